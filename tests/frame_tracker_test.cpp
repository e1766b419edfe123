/*
 * Checks how a frame tracker divides a borderless window into zones, picks a cursor for each, and
 * turns presses and moves into moving or resizing. The table tests need no window: they hand a
 * position and a window size to the hit test or the cursor choice and compare the answer. The drag
 * tests build a real popup window, send client positions through the tracker's message handler and
 * read the result back as a screen rectangle. A drag needs the tracker initialised and its metrics
 * set first, then a press, moves and a release. The tracker keeps the drag between messages, so
 * tests that loop over presses release the button before the next one.
 */
#include <gtest/gtest.h>
#include "frame_tracker.h"
#include "test_support.h"

namespace {

// A tracker without a window is enough here, because the hit test and the cursor choice take the
// window's size as arguments.
FrameTracker Tracker(unsigned border, unsigned caption, unsigned corner) {
    FrameTracker t;
    Init(&t, nullptr);
    SetMetrics(&t, border, caption, corner);
    return t;
}

TEST(FrameTracker, InitSetsTheDocumentedDefaults) {
    FrameTracker t;
    // Filling the struct with nonzero bytes first makes a field that Init leaves unset show up as
    // a failure instead of passing as a lucky zero.
    memset(&t, 0x5A, sizeof t);
    Init(&t, (HWND)0x1234);
    EXPECT_EQ(t.window, (HWND)0x1234);
    EXPECT_EQ(t.borderWidth + t.captionHeight + t.cornerSize, 0u);
    EXPECT_EQ(t.minWidth, 100u);
    EXPECT_EQ(t.minHeight, 20u);
    EXPECT_EQ(t.dragZone, 0);
    EXPECT_EQ(t.cursorChoice, 0);
    EXPECT_EQ(t.hotCursor, nullptr);
    // The AND of the four sides is -1 only when each of them is -1, so one comparison covers the
    // whole rectangle.
    EXPECT_EQ(t.exclusionRect.left & t.exclusionRect.top & t.exclusionRect.right & t.exclusionRect.bottom, -1);
    EXPECT_EQ(t.hotRect.left & t.hotRect.top & t.hotRect.right & t.hotRect.bottom, -1);
    EXPECT_EQ(t.arrow, LoadCursorA(nullptr, (LPCSTR)IDC_ARROW));
    // The sizing cursors wait for their first use.
    for (HCURSOR sizing : {t.sizeNeSw, t.sizeNwSe, t.sizeNs, t.sizeWe}) EXPECT_EQ(sizing, nullptr);
    EXPECT_EQ(GetCursor(), t.arrow);
}

TEST(FrameTracker, ZonesByTable) {
    // The columns are border, caption and corner sizes, the position, the window size and the
    // expected zone. The rows sit on both sides of each limit. Corners and caption include their
    // limit: with corner 10, x = 10 is a corner and 11 is not. A border does not on the left and
    // top: with border 5, x = 4 is the edge and 5 is not. From the right, 300 - 5 = 295 is already
    // the edge, 300 still belongs to it and 301 does not.
    struct Case { unsigned b, k, c; int x, y, w, h, zone; } cases[] = {
        // The installer's metrics on its 502 x 262 window.
        {0, 48, 0, 10, 48, 502, 262, ZoneCaption},
        {0, 48, 0, 10, 49, 502, 262, ZoneNone},
        {0, 48, 0, 499, 0, 502, 262, ZoneCaption},
        {0, 48, 0, 0, 0, 502, 262, ZoneTopLeft},
        {0, 48, 0, 502, 0, 502, 262, ZoneTopRight},
        {0, 48, 0, 0, 262, 502, 262, ZoneBottomLeft},
        {0, 48, 0, 502, 262, 502, 262, ZoneBottomRight},
        {0, 48, 0, 1, 0, 502, 262, ZoneCaption},
        // Edges and corners of a resizable frame.
        {5, 30, 10, 10, 10, 300, 200, ZoneTopLeft},
        {5, 30, 10, 11, 10, 300, 200, ZoneCaption},
        {5, 30, 10, 290, 0, 300, 200, ZoneTopRight},
        {5, 30, 10, 289, 0, 300, 200, ZoneTop},
        {5, 30, 10, 0, 190, 300, 200, ZoneBottomLeft},
        {5, 30, 10, 300, 200, 300, 200, ZoneBottomRight},
        {5, 30, 10, 150, 4, 300, 200, ZoneTop},
        {5, 30, 10, 150, 5, 300, 200, ZoneCaption},
        {5, 30, 10, 150, 195, 300, 200, ZoneBottom},
        {5, 30, 10, 150, 194, 300, 200, ZoneNone},
        {5, 30, 10, 4, 100, 300, 200, ZoneLeft},
        {5, 30, 10, 5, 100, 300, 200, ZoneNone},
        {5, 30, 10, 295, 100, 300, 200, ZoneRight},
        {5, 30, 10, 301, 100, 300, 200, ZoneNone},
        {5, 30, 10, 150, 100, 300, 200, ZoneNone},
        {5, 30, 10, -1, 100, 300, 200, ZoneNone},
        // Metrics larger than the window: nothing measured from the right or the bottom.
        {0, 0, 400, 299, 199, 300, 200, ZoneTopLeft},
        {500, 0, 0, 299, 199, 300, 200, ZoneTop},
        {0, 0, 250, 260, 100, 240, 300, ZoneNone},
    };
    for (const Case& c : cases) {
        FrameTracker t = Tracker(c.b, c.k, c.c);
        EXPECT_EQ(HitZone(&t, c.x, c.y, c.w, c.h), c.zone)
            << "b " << c.b << " k " << c.k << " c " << c.c << " at " << c.x << "," << c.y;
        // Zones 1 to 9 count as frame; ZoneNone must answer false.
        EXPECT_EQ(IsFrameHit(&t, c.x, c.y, c.w, c.h), c.zone >= 1 && c.zone <= 9);
    }
}

TEST(FrameTracker, HotRectangleIsAZoneOfItsOwnBelowTheFrame) {
    FrameTracker t = Tracker(0, 48, 0);
    // The rectangle starts inside the 48-pixel caption and reaches below it, so one rectangle
    // tests both the overlap and the part of its own.
    RECT hot = {100, 10, 120, 100};
    SetHotRect(&t, &hot, nullptr);
    EXPECT_EQ(HitZone(&t, 110, 60, 502, 262), ZoneHot);
    EXPECT_FALSE(IsFrameHit(&t, 110, 60, 502, 262));
    EXPECT_EQ(HitZone(&t, 110, 20, 502, 262), ZoneCaption) << "the frame zones come first";
    // Unlike PtInRect, which leaves out the right and bottom sides, the hit test includes them:
    // (120, 100) is in, 121 is out.
    EXPECT_EQ(HitZone(&t, 120, 100, 502, 262), ZoneHot) << "all four bounds count";
    EXPECT_EQ(HitZone(&t, 121, 100, 502, 262), ZoneNone);
}

TEST(FrameTracker, CursorChoicesByTable) {
    // The corner, 3, is smaller than the border, 5, so a position such as (4, 4) is past the
    // corner yet inside two edges.
    FrameTracker t = Tracker(5, 30, 3);
    RECT exclusion = {200, 10, 220, 20}, hot = {100, 100, 120, 120};
    SetExclusionRect(&t, &exclusion);
    SetHotRect(&t, &hot, nullptr);
    struct Case { int x, y, choice; } cases[] = {
        {2, 2, CursorNwSe},        {300, 200, CursorNwSe},    {297, 1, CursorNeSw},     {0, 199, CursorNeSw},
        {4, 4, CursorWestEast},    // in the top and the left edge: west-east, though a press drags the top
        {298, 100, CursorWestEast}, {150, 1, CursorNorthSouth}, {150, 196, CursorNorthSouth},
        {150, 20, CursorCaption},   {210, 15, CursorArrow},      // excluded
        {110, 110, CursorHot},      {150, 100, CursorArrow},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseCursor(&t, c.x, c.y, 300, 200), c.choice) << c.x << "," << c.y;
    // Pins the difference on purpose: at the same position the hit test answers top while the
    // cursor choice answers west-east.
    EXPECT_EQ(HitZone(&t, 4, 4, 300, 200), ZoneTop);
}

// Drags on a real top-level window, driven through the messages the tracker reads.
class FrameDrag : public ::testing::Test {
protected:
    void SetUp() override {
        // A popup without a border has its client origin at its window origin, so the client
        // positions sent below can be read as offsets from the window's corner.
        window = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 100, 100, 502, 262, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        // A fatal failure here makes the framework skip the test body, so no drag runs without a
        // window.
        ASSERT_NE(window, nullptr);
        Init(&t, window);
    }
    void TearDown() override { DestroyWindow(window); }

    // Coordinates travel as 16-bit words, so -5 is sent as 0xFFFB and the tracker has to extend
    // the sign. The key flags are 0: a drag has to follow from the tracker's own state, not from a
    // button flag.
    void Send(UINT msg, int x, int y) { OnMouseMessage(&t, msg, 0, MAKELPARAM((WORD)(short)x, (WORD)(short)y)); }
    void Place(int l, int tp, int w, int h) { SetWindowPos(window, nullptr, l, tp, w, h, SWP_NOZORDER); }
    RECT Now() {
        RECT r;
        GetWindowRect(window, &r);
        return r;
    }
    void ExpectAt(int l, int tp, int w, int h) {
        RECT r = Now();
        EXPECT_EQ(r.left, l);
        EXPECT_EQ(r.top, tp);
        EXPECT_EQ(r.right - r.left, w);
        EXPECT_EQ(r.bottom - r.top, h);
    }
    HWND window = nullptr;
    FrameTracker t;
};

TEST_F(FrameDrag, CaptionMovesTheWindowAlsoBeyondItsClientArea) {
    SetMetrics(&t, 0, 48, 0);
    Send(WM_LBUTTONDOWN, 10, 10);
    EXPECT_EQ(t.dragZone, ZoneCaption);
    EXPECT_EQ(GetCapture(), window);
    Send(WM_MOUSEMOVE, 30, 25);
    ExpectAt(120, 115, 502, 262);
    Send(WM_MOUSEMOVE, -5, -8);  // captured: positions left of and above the client area
    // Positions are relative to the window where it now stands: 120 - 5 = 115 and 115 - 8 = 107 on
    // the screen, less the grip at (10, 10), give (105, 97).
    ExpectAt(105, 97, 502, 262);
    Send(WM_MOUSEMOVE, 10, 10);
    // The pointer is back on the grip point of the moved window, so nothing may shift.
    ExpectAt(105, 97, 502, 262);
    Send(WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(t.dragZone, ZoneNone);
    EXPECT_EQ(GetCapture(), nullptr);
    Send(WM_MOUSEMOVE, 40, 40);
    ExpectAt(105, 97, 502, 262);
}

// The mouse taken by another window mid-drag ends the drag: no release will come.
TEST_F(FrameDrag, ALostCaptureEndsTheDrag) {
    SetMetrics(&t, 0, 48, 0);
    Send(WM_LBUTTONDOWN, 10, 10);
    ASSERT_EQ(t.dragZone, ZoneCaption);
    OnMouseMessage(&t, WM_CAPTURECHANGED, 0, 0);
    EXPECT_EQ(t.dragZone, ZoneNone);
    Send(WM_MOUSEMOVE, 30, 25);
    // Had the drag survived, the window would now be at (120, 115).
    ExpectAt(100, 100, 502, 262);
}

TEST_F(FrameDrag, PressesOutsideTheZonesStartNothing) {
    SetMetrics(&t, 0, 48, 0);
    // One pixel below the last caption row, 48.
    Send(WM_LBUTTONDOWN, 10, 49);
    EXPECT_EQ(t.dragZone, ZoneNone);
    EXPECT_NE(GetCapture(), window);
    Send(WM_MOUSEMOVE, 60, 90);
    ExpectAt(100, 100, 502, 262);
}

TEST_F(FrameDrag, ExclusionAndHotRectanglesStartNothing) {
    SetMetrics(&t, 0, 48, 0);
    RECT exclusion = {400, 0, 500, 40}, hot = {0, 100, 50, 120};
    SetExclusionRect(&t, &exclusion);
    SetHotRect(&t, &hot, nullptr);
    // The first two points would be caption without the exclusion; (400, 40) lies on its left and
    // bottom sides, so these count as inside.
    for (POINT p : {POINT{450, 20}, POINT{400, 40}, POINT{20, 110}}) {
        Send(WM_LBUTTONDOWN, p.x, p.y);
        EXPECT_EQ(t.dragZone, ZoneNone) << p.x << "," << p.y;
        EXPECT_NE(GetCapture(), window);
        Send(WM_MOUSEMOVE, p.x + 30, p.y + 30);
        ExpectAt(100, 100, 502, 262);
        Send(WM_LBUTTONUP, p.x, p.y);
    }
}

TEST_F(FrameDrag, TopLeftResizeHeldAtTheMinimumKeepsTheRightEdge) {
    SetMetrics(&t, 5, 0, 10);
    Place(1000, 100, 310, 200);
    Send(WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(t.dragZone, ZoneTopLeft);
    // The drag asks for a width of 310 - 250 = 60, which is held at 100. The right edge stays at
    // 1310, so the left one stops at 1210.
    Send(WM_MOUSEMOVE, 250, 0);
    ExpectAt(1210, 100, 100, 200);
    Send(WM_LBUTTONUP, 0, 0);
}

TEST_F(FrameDrag, ResizesFollowTheDragTable) {
    // A row's expected rectangle follows from the move less the press. Top-left from (2, 2) to
    // (12, 22) is a shift of (10, 20): the origin goes to (210, 170) and the size shrinks to 300 x
    // 180.
    struct Case {
        int zone, pressX, pressY, moveX, moveY;
        int l, tp, w, h;  // expected, from a window at (200, 150), 310 x 200
    } cases[] = {
        {ZoneTopLeft, 2, 2, 12, 22, 210, 170, 300, 180},
        {ZoneTopRight, 308, 2, 318, 22, 200, 170, 320, 180},
        {ZoneBottomLeft, 2, 198, 12, 178, 210, 150, 300, 180},
        {ZoneBottomRight, 308, 198, 318, 178, 200, 150, 320, 180},
        {ZoneTop, 150, 1, 160, 21, 200, 170, 310, 180},
        {ZoneBottom, 150, 199, 160, 179, 200, 150, 310, 180},
        {ZoneLeft, 1, 100, 11, 120, 210, 150, 300, 200},
        {ZoneRight, 309, 100, 319, 120, 200, 150, 320, 200},
        {ZoneCaption, 150, 40, 160, 60, 210, 170, 310, 200},
        // A press left of the window's origin, as on a monitor left of the primary one.
        {ZoneCaption, -10, 40, 0, 60, 210, 170, 310, 200},
        // Held: the bottom-right at the minimum keeps its top-left corner.
        {ZoneBottomRight, 308, 198, 0, 0, 200, 150, 100, 20},
        {ZoneBottomRight, 308, 198, -400, -400, 200, 150, 100, 20},
        {ZoneBottom, 150, 199, 150, 0, 200, 150, 310, 20},
        {ZoneTop, 150, 1, 150, 190, 200, 330, 310, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zone " << c.zone << " to " << c.moveX << "," << c.moveY);
        SetMetrics(&t, 5, 60, 5);
        // Each row starts from the same rectangle, since the row before has moved or resized the
        // window.
        Place(200, 150, 310, 200);
        Send(WM_LBUTTONDOWN, c.pressX, c.pressY);
        EXPECT_EQ(t.dragZone, c.zone);
        Send(WM_MOUSEMOVE, c.moveX, c.moveY);
        ExpectAt(c.l, c.tp, c.w, c.h);
        Send(WM_LBUTTONUP, c.moveX, c.moveY);
    }
}

TEST_F(FrameDrag, SetsTheCursorOnlyWhenTheChoiceChanges) {
    SetMetrics(&t, 0, 48, 0);
    HCURSOR mark = LoadCursorA(nullptr, (LPCSTR)IDC_HELP), cross = LoadCursorA(nullptr, (LPCSTR)IDC_CROSS);
    RECT hot = {0, 100, 50, 120};
    SetHotRect(&t, &hot, cross);
    Send(WM_MOUSEMOVE, 10, 10);  // caption
    EXPECT_EQ(t.cursorChoice, CursorCaption);
    EXPECT_EQ(GetCursor(), t.arrow);
    // A cursor the tracker never sets serves as a marker: if it is still there after the next
    // move, the tracker made no call.
    SetCursor(mark);
    Send(WM_MOUSEMOVE, 20, 30);  // still the caption: no new call
    EXPECT_EQ(GetCursor(), mark);
    Send(WM_MOUSEMOVE, 200, 80);  // outside every zone: choice 5 to 0
    EXPECT_EQ(t.cursorChoice, CursorArrow);
    // The caption and the plain area share the arrow, so it is the change of choice, not of
    // handle, that replaces the marker.
    EXPECT_EQ(GetCursor(), t.arrow);
    Send(WM_MOUSEMOVE, 20, 110);
    EXPECT_EQ(GetCursor(), cross);
}

// Each sizing zone shows the system's cursor for it, loaded when first needed.
TEST_F(FrameDrag, HoveringASizingZoneShowsTheSystemsCursor) {
    SetMetrics(&t, 5, 48, 5);
    Place(100, 100, 300, 200);
    // The member pointer names the field in which the tracker must keep the loaded cursor.
    struct Case { int x, y; LPCSTR id; HCURSOR FrameTracker::*kept; } cases[] = {
        {2, 2, IDC_SIZENWSE, &FrameTracker::sizeNwSe},    {297, 2, IDC_SIZENESW, &FrameTracker::sizeNeSw},
        {150, 198, IDC_SIZENS, &FrameTracker::sizeNs},     {298, 100, IDC_SIZEWE, &FrameTracker::sizeWe},
        {297, 197, IDC_SIZENWSE, &FrameTracker::sizeNwSe},  // loaded once, shown again
        {150, 100, IDC_ARROW, &FrameTracker::arrow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Send(WM_MOUSEMOVE, c.x, c.y);
        // The system's cursors are shared, so loading one again returns the same handle and the
        // two can be compared directly.
        HCURSOR system = LoadCursorA(nullptr, c.id);
        EXPECT_EQ(GetCursor(), system);
        EXPECT_EQ(t.*c.kept, system);
    }
}

TEST_F(FrameDrag, OtherMessagesAreIgnored) {
    SetMetrics(&t, 0, 48, 0);
    EXPECT_EQ(OnMouseMessage(&t, WM_RBUTTONDOWN, 0, MAKELPARAM(10, 10)), 0);
    EXPECT_EQ(t.dragZone, ZoneNone);
    // A plain left press at this caption position would start a drag, so only the kind of message
    // can be what prevents it.
    EXPECT_EQ(OnMouseMessage(&t, WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10)), 0);
    EXPECT_EQ(t.dragZone, ZoneNone);
}

}  // namespace
