/*
 * Checks a child window that draws a bitmap at a chosen alignment, hands the controls on it
 * brushes cut from that bitmap, and passes messages up to its parent. The fixture draws a picture
 * whose pixels encode their own coordinates and makes a parent with known answers, so that results
 * can be compared by value. Each test puts a panel on that parent, sends it messages or resizes
 * it, then looks at pixels, brush handles or recorded messages. The window classes are registered
 * once, before any window is made; picture and parent are made afresh for each test.
 */
#include <gtest/gtest.h>
#include "image_panel.h"
#include "test_support.h"

namespace {

// Blue is 3 here, while Picture gives blue 7 for x below 256 and 135 from there to 499, so
// background cannot pass for picture.
const COLORREF PanelBackground = RGB(1, 2, 3);
// The height must stay within 256, as Picture keeps y in one byte; x may go past it, since x = 300
// becomes red 44 with blue 135.
const int BW = 500, BH = 215;

// Every pixel of the test picture tells where it came from.
COLORREF Picture(int x, int y) { return RGB(x & 0xFF, y, (x >> 8) * 128 + 7); }

const LRESULT ParentAnswer = 0x5150;

// Messages the panel must hand up; the parent answers them with its own mark.
bool Forwarded(UINT msg) {
    const UINT listed[] = {WM_MOUSEACTIVATE, WM_DRAWITEM, WM_MEASUREITEM, WM_CONTEXTMENU,
                           WM_KEYDOWN,       WM_KEYUP,    WM_COMMAND,     WM_DROPFILES};
    for (UINT m : listed)
        if (m == msg) return true;
    // The range holds 14 messages, 0x200 to 0x20D; with the 8 listed above that makes the 22 the
    // forwarding test counts.
    return msg >= WM_MOUSEMOVE && msg <= 0x020D;
}

LRESULT CALLBACK ParentProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // Zero means no brush, so a brush the panel returns must be its own. The white text colour is
    // a trace left in the context, which the panel must not undo.
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) {
        SetTextColor((HDC)wp, RGB(255, 255, 255));
        return 0;
    }
    if (Forwarded(msg)) return ParentAnswer;
    return DefWindowProcA(w, msg, wp, lp);
}

// A plain child that paints nothing; the recorder sees its paints.
LRESULT CALLBACK PlainChildProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // BeginPaint empties the update region; without it Windows would go on producing WM_PAINT and
    // pumping the queue would not end.
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(w, &ps);
        EndPaint(w, &ps);
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

class ImagePanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        ASSERT_TRUE(RegisterImagePanelClass(instance));
        RegisterWindowClass("PanelParent", ParentProc);
        RegisterWindowClass("PlainChild", PlainChildProc);
    }
    // GDI allows a bitmap in only one memory context at a time, so the picture is drawn first and
    // then taken out of its canvas.
    void SetUp() override {
        picture = new DibCanvas(BW, BH);
        for (int y = 0; y < BH; ++y)
            for (int x = 0; x < BW; ++x) picture->set(x, y, Picture(x, y));
        // The panel selects the bitmap into contexts of its own.
        SelectObject(picture->dc, picture->previous);
        parent = CreateWindowA("PanelParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
        recorder.Watch(parent);
    }
    void TearDown() override {
        // Destroying the parent destroys the panels and children still on it, so none is using the
        // bitmap when it goes back into its canvas and the canvas is deleted.
        DestroyWindow(parent);
        SelectObject(picture->dc, picture->bitmap);
        delete picture;
    }
    HWND Panel(int align, int w, int h) {
        HWND panel = CreateImagePanel(picture->bitmap, PanelBackground, parent, GetModuleHandleA(nullptr), align, true);
        // ASSERT_NE returns without a value, so it cannot be used in a function that returns a
        // handle.
        EXPECT_NE(panel, nullptr);
        SetWindowPos(panel, nullptr, 0, 0, w, h, SWP_NOZORDER);
        return panel;
    }
    HWND Child(HWND on, int x, int y, int w, int h) {
        return CreateWindowA("PlainChild", "", WS_CHILD | WS_VISIBLE, x, y, w, h, on, nullptr, GetModuleHandleA(nullptr),
                             nullptr);
    }
    DibCanvas* picture = nullptr;
    HWND parent = nullptr;
    MessageRecorder recorder;
};

// Top-left corner of the picture in a client area of cw x ch: 1 is right, 2 bottom, 3 both,
// anything else top-left. A negative coordinate means the picture is cut off on that side.
POINT PlaceOf(int align, int cw, int ch) {
    switch (align) {
    case 1: return {cw - BW, 0};
    case 2: return {0, ch - BH};
    case 3: return {cw - BW, ch - BH};
    }
    return {0, 0};
}

TEST_F(ImagePanelTest, PaintsTheBitmapAtItsAlignment) {
    // 7 and -1 name no alignment and are expected to act like 0.
    for (int align : {0, 1, 2, 3, 7, -1}) {
        SCOPED_TRACE(align);
        HWND panel = Panel(align, 400, 300);
        UpdateWindow(panel);
        Snapshot shot = TakeSnapshot(panel);
        POINT at = PlaceOf(align, 400, 300);
        // Worked out by hand, 400 - 500 and 300 - 215, so that a mistake in PlaceOf does not go
        // unnoticed.
        if (align == 3) {
            EXPECT_EQ(at.x, -100);
            EXPECT_EQ(at.y, 85);
        }
        ExpectPixels(
            shot,
            [&](int x, int y) {
                int bx = x - at.x, by = y - at.y;
                return bx >= 0 && bx < BW && by >= 0 && by < BH ? Picture(bx, by) : PanelBackground;
            },
            "the panel");
        DestroyWindow(panel);
    }
}

TEST_F(ImagePanelTest, CutOutBrushShowsThePictureBehindTheChild) {
    struct Case { int align, cw, ch, x, y, w, h; } cases[] = {
        {0, 500, 215, 55, 100, 392, 24},
        {3, 400, 300, 10, 60, 120, 50},  // partly above the picture: background there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << c.align << " child at " << c.x << "," << c.y);
        HWND panel = Panel(c.align, c.cw, c.ch);
        HWND child = Child(panel, c.x, c.y, c.w, c.h);
        DibCanvas childCanvas(c.w, c.h);
        for (UINT msg : {WM_CTLCOLORBTN, WM_CTLCOLORSTATIC}) {
            recorder.Clear();
            // Starting from OPAQUE makes a change visible: the panel must switch to TRANSPARENT
            // for static controls and leave buttons as they were.
            SetBkMode(childCanvas.dc, OPAQUE);
            HBRUSH brush = (HBRUSH)SendMessageA(panel, msg, (WPARAM)childCanvas.dc, (LPARAM)child);
            ASSERT_NE(brush, nullptr);
            EXPECT_EQ(GetBkMode(childCanvas.dc), msg == WM_CTLCOLORSTATIC ? TRANSPARENT : OPAQUE);
            ExpectSequence(recorder, {{msg, parent, CheckWParam | CheckLParam, (WPARAM)childCanvas.dc, (LPARAM)child}},
                           "the request goes up first, unchanged");
            EXPECT_EQ(GetTextColor(childCanvas.dc), RGB(255, 255, 255)) << "what the parent set stays";
            RECT all = {0, 0, c.w, c.h};
            FillRect(childCanvas.dc, &all, brush);
            POINT at = PlaceOf(c.align, c.cw, c.ch);
            ExpectPixels(
                childCanvas,
                [&](int x, int y) {
                    // From child to panel to picture coordinates. In the second case the picture
                    // starts at (-100, 85), so child rows 0 to 24 are background and child pixel
                    // (0, 25) is Picture(110, 0).
                    int bx = c.x + x - at.x, by = c.y + y - at.y;
                    return bx >= 0 && bx < BW && by >= 0 && by < BH ? Picture(bx, by) : PanelBackground;
                },
                "the brush");
        }
        DestroyWindow(panel);
    }
}

// Pixels of a brush that should show the picture behind a w x h child at (x, y) of a
// panel of cw x ch aligned top-left, that differ from it.
int WrongBrushPixels(HBRUSH brush, int x, int y, int w, int h, int cw, int ch) {
    DibCanvas canvas(w, h);
    RECT all = {0, 0, w, h};
    FillRect(canvas.dc, &all, brush);
    int wrong = 0;
    for (int cy = 0; cy < h; ++cy)
        for (int cx = 0; cx < w; ++cx) {
            int bx = x + cx, by = y + cy;
            // There is no lower bound here, so x and y must not be negative. Parts of the child
            // outside the panel count as background, even where the picture would go on.
            COLORREF want = bx < BW && by < BH && bx < cw && by < ch ? Picture(bx, by) : PanelBackground;
            wrong += canvas.at(cx, cy) != want;
        }
    return wrong;
}

TEST_F(ImagePanelTest, AChildAskingAgainAtTheSamePlaceGetsTheSameBrush) {
    HWND panel = Panel(0, 500, 215);
    HWND child = Child(panel, 10, 10, 40, 20);
    DibCanvas dc(40, 20);
    HBRUSH first = (HBRUSH)SendMessageA(panel, WM_CTLCOLORBTN, (WPARAM)dc.dc, (LPARAM)child);
    HBRUSH again = (HBRUSH)SendMessageA(panel, WM_CTLCOLORSTATIC, (WPARAM)dc.dc, (LPARAM)child);
    EXPECT_EQ(again, first);
    // GetObjectType gives 0 for a handle that is no longer an object, which is how these tests
    // tell a live brush from a deleted one.
    EXPECT_EQ(GetObjectType(first), (DWORD)OBJ_BRUSH);
    EXPECT_EQ(WrongBrushPixels(again, 10, 10, 40, 20, 500, 215), 0);
    // Moved, resized, or on a panel of another size: a brush cut afresh.
    struct { int x, y, w, h, cw, ch; } moves[] = {{30, 40, 40, 20, 500, 215}, {30, 40, 60, 30, 500, 215},
                                                  {30, 40, 60, 30, 300, 100}};
    HBRUSH previous = again;
    // Each row changes one thing from the state before it: the child's place, then its size, then
    // only the panel's size.
    for (auto& m : moves) {
        SCOPED_TRACE(testing::Message() << m.x << "," << m.y << " " << m.w << "x" << m.h << " on " << m.cw << "x" << m.ch);
        SetWindowPos(panel, nullptr, 0, 0, m.cw, m.ch, SWP_NOZORDER | SWP_NOMOVE);
        SetWindowPos(child, nullptr, m.x, m.y, m.w, m.h, SWP_NOZORDER);
        HBRUSH cut = (HBRUSH)SendMessageA(panel, WM_CTLCOLORBTN, (WPARAM)dc.dc, (LPARAM)child);
        EXPECT_EQ(GetObjectType(previous), 0u) << "the brush of the old place is gone";
        EXPECT_EQ(WrongBrushPixels(cut, m.x, m.y, m.w, m.h, m.cw, m.ch), 0);
        previous = cut;
    }
}

// A brush from the panel is good only until another child asks, so it has to be used before the
// next request.
TEST_F(ImagePanelTest, HoldsOneCutOutBrushAtATime) {
    HWND panel = Panel(0, 500, 215);
    HWND first = Child(panel, 10, 10, 40, 20), second = Child(panel, 100, 50, 30, 30);
    DibCanvas a(40, 20), b(30, 30);
    HBRUSH one = (HBRUSH)SendMessageA(panel, WM_CTLCOLORBTN, (WPARAM)a.dc, (LPARAM)first);
    EXPECT_EQ(GetObjectType(one), (DWORD)OBJ_BRUSH);
    HBRUSH two = (HBRUSH)SendMessageA(panel, WM_CTLCOLORSTATIC, (WPARAM)b.dc, (LPARAM)second);
    EXPECT_EQ(GetObjectType(one), 0u) << "the first child's brush is gone";
    EXPECT_EQ(GetObjectType(two), (DWORD)OBJ_BRUSH);
}

TEST_F(ImagePanelTest, ADestroyedPanelHoldsNoGdiObject) {
    HWND panel = Panel(0, 500, 215);
    HWND child = Child(panel, 10, 10, 40, 20);
    DibCanvas a(40, 20);
    HBRUSH cut = (HBRUSH)SendMessageA(panel, WM_CTLCOLORBTN, (WPARAM)a.dc, (LPARAM)child);
    HGDIOBJ background = GetPropA(panel, "ImagePanel::Bg");
    // Must be fatal: with no such property the handle would be null, and the check for 0 after the
    // destruction would pass without proving anything.
    ASSERT_EQ(GetObjectType(background), (DWORD)OBJ_BRUSH);
    UpdateWindow(panel);
    DestroyWindow(panel);
    EXPECT_EQ(GetObjectType(cut), 0u);
    EXPECT_EQ(GetObjectType(background), 0u);
    EXPECT_EQ(GetObjectType(picture->bitmap), (DWORD)OBJ_BITMAP) << "the bitmap is the caller's";
}

TEST_F(ImagePanelTest, ForwardsInputCommandsAndDrawingToTheParentUnchanged) {
    HWND panel = Panel(0, 500, 215);
    DRAWITEMSTRUCT item = {};
    std::vector<UINT> forwarded;
    for (UINT m = 0; m < 0x400; ++m)
        if (Forwarded(m)) forwarded.push_back(m);
    ASSERT_EQ(forwarded.size(), 22u);
    for (UINT msg : forwarded) {
        SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << msg);
        recorder.Clear();
        // The two values differ from each other and from zero, so swapped or dropped parameters
        // show up.
        WPARAM wp = msg == WM_COMMAND ? MAKEWPARAM(102, BN_CLICKED) : 0x1234;
        LPARAM lp = msg == WM_DRAWITEM ? (LPARAM)&item : MAKELPARAM(17, 9);
        EXPECT_EQ(SendMessageA(panel, msg, wp, lp), ParentAnswer);
        ExpectSequence(recorder, {{msg, parent, CheckWParam | CheckLParam, wp, lp}}, "passed up unchanged");
    }
    // Close relatives of forwarded messages that must stay with the panel: WM_CHAR though key
    // presses go up, WM_CTLCOLOREDIT though the static and button requests do.
    for (UINT msg : {(UINT)WM_CHAR, (UINT)WM_NOTIFY, (UINT)WM_HSCROLL, (UINT)WM_CTLCOLOREDIT, (UINT)WM_ERASEBKGND}) {
        SCOPED_TRACE(testing::Message() << "message 0x" << std::hex << msg);
        recorder.Clear();
        SendMessageA(panel, msg, 0, 0);
        EXPECT_EQ(recorder.Count(msg, parent), 0);
    }
}

TEST_F(ImagePanelTest, RepaintsEveryDescendantAfterItsPaintAndOnResize) {
    HWND panel = Panel(0, 500, 215);
    HWND child = Child(panel, 10, 10, 100, 50);
    HWND grandchild = Child(child, 5, 5, 20, 20);
    // Paints owed since creation are used up before the recorder watches these windows.
    PumpPending();
    for (HWND w : {panel, child, grandchild}) recorder.Watch(w);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after a paint" : "after a resize");
        // With nothing left to paint in the descendants, a paint recorded below must come from
        // what the panel does in this round.
        ValidateRect(child, nullptr);
        ValidateRect(grandchild, nullptr);
        recorder.Clear();
        if (round == 0) {
            InvalidateRect(panel, nullptr, FALSE);
            UpdateWindow(panel);
        } else {
            // SWP_NOREDRAW keeps Windows from invalidating anything, so the descendants' paints
            // must be asked for by the panel itself.
            SetWindowPos(panel, nullptr, 0, 0, 450, 200, SWP_NOZORDER | SWP_NOMOVE | SWP_NOREDRAW);
        }
        PumpPending();
        // The panel's own paint (none after a resize without redrawing), then each descendant once.
        ExpectSequence(recorder,
                       {{WM_PAINT, panel, round == 0 ? AnyWindow : Optional}, {WM_PAINT, child}, {WM_PAINT, grandchild}},
                       "paints");
    }
}

}  // namespace
