/*
 * Checks the group title and group grip windows by painting them and comparing screen pixels with
 * the same drawing worked out again in plain arithmetic. The fixture makes a parent of one known
 * colour for each test; a test creates a control on it, paints it at once through Painted, and
 * hands the snapshot and a per-pixel rule to ExpectPixels. Fixed numbers beside that check the
 * rules' own arithmetic. The other tests cover text and shadow placement, font messages, memory
 * released on destruction, and borders added to finished controls. GroupTitleShared is state
 * common to all titles, so a test that changes it relies on the fixture to put it back.
 */
#include <gtest/gtest.h>
#include <math.h>
#include "group_grip.h"
#include "group_title.h"
#include "image_panel.h"
#include "installer_state.h"
#include "nice_button.h"
#include "pixel_surface.h"
#include "test_support.h"

namespace {

// Three different channel values, so a blend that swaps two channels gives a visibly different
// result.
const COLORREF Behind = RGB(100, 50, 150);
const COLORREF Green = 0x00FF00;
class GroupControls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        ASSERT_TRUE(RegisterGroupTitleClass(instance));
        ASSERT_TRUE(RegisterGroupGripClass(instance));
        // Remembered once, after registration. Some tests replace the shared pointer with null to
        // force the fallback drawing, and SetUp and TearDown restore it from here.
        shadowText = GroupTitleShared.shadowText;
    }
    void SetUp() override {
        parent = CreateBackgroundParent(Behind, 400, 200);
        ASSERT_NE(parent, nullptr);
        GroupTitleShared.shadowText = shadowText;
    }
    void TearDown() override {
        // Destroying the parent destroys its child windows too, so a test need not destroy each
        // control it made.
        DestroyWindow(parent);
        GroupTitleShared.shadowText = shadowText;
    }
    // UpdateWindow sends WM_PAINT directly instead of waiting for the message loop, so the
    // snapshot is taken after the drawing. The whole client area is invalidated first, since
    // without an update region UpdateWindow would do nothing.
    Snapshot Painted(HWND w) {
        InvalidateRect(w, nullptr, FALSE);
        UpdateWindow(w);
        return TakeSnapshot(w);
    }
    HWND parent = nullptr;
    // Static because googletest builds a new fixture object for each test, while the value has to
    // last for the whole suite.
    static DrawShadowTextFunction shadowText;
};
DrawShadowTextFunction GroupControls::shadowText;

// --- Group title ---------------------------------------------------------

// The ornament by its rule: the glow, then the four edge lines, each blended over what lies below.
COLORREF TitleRule(int x, int y, int W, int H, COLORREF k) {
    COLORREF v = Behind;
    int i = y - 2, j = x - 2;
    if (i >= 0 && i < H && j >= 0) {
        // The glow is a triangle whose rows shrink downwards: at 256 x 48, row i = 0 is 256 wide
        // and row i = 24 is 256 * 24 / 48 = 128. The division truncates, which matters for sizes
        // such as 33 x 7.
        int n = W * (H - i) / H;
        if (j < n) {
            int a = (int)(128.0 * (1.0 - (double)i / H) * (1.0 - (double)j / n));
            v = BlendColor(v, k, a);
        }
    }
    int hw = W / 2, hh = H / 2;
    // The outer lines fade over half a side. With hw = 128, x = 0 gives alpha 255 and x = 127
    // gives 255 - 253 = 2. The test x < hw also keeps a zero hw out of the division.
    if (y == 0 && x < hw) v = BlendColor(v, k, 255 - 255 * x / hw);
    if (x == 0 && y < hh) v = BlendColor(v, k, 255 - 255 * y / hh);
    // The inner lines start one pixel in and fade over the full side, so their position is counted
    // from 1. Pixel (1, 1) lies on both, each time with alpha 255.
    if (y == 1 && x >= 1 && x - 1 < W) v = BlendColor(v, k, 255 - 255 * (x - 1) / W);
    if (x == 1 && y >= 1 && y - 1 < H) v = BlendColor(v, k, 255 - 255 * (y - 1) / H);
    return v;
}

// The glow term of TitleRule without its bounds checks: pass only points with x and y of at least
// 2 that lie inside the triangle's row.
int GlowAlpha(int x, int y, int W, int H) {
    int i = y - 2, j = x - 2, n = W * (H - i) / H;
    return (int)(128.0 * (1.0 - (double)i / H) * (1.0 - (double)j / n));
}

TEST_F(GroupControls, TitleOrnamentFollowsItsRule) {
    HWND title = CreateGroupTitle("", "", parent, GetModuleHandleA(nullptr), Green, 12, 12, 256, 48);
    ASSERT_NE(title, nullptr);
    Snapshot shot = Painted(title);
    ASSERT_EQ(shot.width, 256);
    ExpectPixels(shot, [](int x, int y) { return TitleRule(x, y, 256, 48, Green); }, "title 256 x 48");

    // The values the rule gives at a few places, as the drawing intends them.
    struct { int x, y, alpha; } glow[] = {{2, 2, 128}, {3, 2, 127}, {130, 2, 64}, {2, 26, 64}, {2, 14, 96}, {12, 47, 3}};
    // This tests the rule itself, not the window. For (12, 47): i = 45, j = 10, n = 256 * 3 / 48 =
    // 16, so alpha is 128 * 0.0625 * 0.375 = 3.
    for (auto& g : glow) EXPECT_EQ(GlowAlpha(g.x, g.y, 256, 48), g.alpha) << g.x << "," << g.y;
    EXPECT_EQ(shot.at(0, 0), Green);
    EXPECT_EQ(shot.at(1, 1), Green);
    EXPECT_EQ(shot.at(127, 0), BlendColor(Behind, Green, 2));
    EXPECT_EQ(shot.at(128, 0), Behind) << "the outer top line ends at 127";
    // 255 * 23 / 24 truncates to 244, leaving 11. The inner left line reaches the same value at y
    // = 47, from 255 * 46 / 48.
    EXPECT_EQ(shot.at(0, 23), BlendColor(Behind, Green, 11));
    EXPECT_EQ(shot.at(255, 1), BlendColor(Behind, Green, 2));
    EXPECT_EQ(shot.at(1, 47), BlendColor(Behind, Green, 11));
    EXPECT_EQ(shot.at(2, 2), BlendColor(Behind, Green, 128));
    EXPECT_EQ(shot.at(130, 2), BlendColor(Behind, Green, 64));
}

TEST_F(GroupControls, TitleOfOtherSizesAndNone) {
    for (SIZE size : {SIZE{60, 20}, SIZE{33, 7}}) {
        // A COLORREF keeps red in its low byte, so 0x0000FF is pure red.
        HWND title = CreateGroupTitle("", "", parent, GetModuleHandleA(nullptr), 0x0000FF, 0, 0, size.cx, size.cy);
        Snapshot shot = Painted(title);
        ExpectPixels(shot, [&](int x, int y) { return TitleRule(x, y, size.cx, size.cy, 0x0000FF); }, "title");
        DestroyWindow(title);
    }
    HWND empty = CreateGroupTitle("Heading", "sub", parent, GetModuleHandleA(nullptr), Green, 20, 20, 0, 0);
    ASSERT_NE(empty, nullptr);
    UpdateWindow(empty);  // paints nothing, and does not fault
    // The title's surface record hangs on the window as a property, which lets the test look at it
    // from outside.
    PixelSurface* s = (PixelSurface*)GetPropA(empty, "GroupTitle::OffPx");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->block, nullptr) << "a 0 x 0 title keeps an empty surface";
}

// Pixels of the text lines: where the drawing differs from the ornament alone.
std::vector<POINT> TextPixels(const Snapshot& shot, COLORREF colour) {
    // Only exact matches are collected, so a text pixel blended with what lies below it is left
    // out.
    std::vector<POINT> out;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) == colour) out.push_back({x, y});
    return out;
}

TEST_F(GroupControls, TitleTextWithAndWithoutShadowedTextDrawing) {
    HFONT crisp = CrispFont(-13);
    // The shadow colour is compared only in the fallback case. There 0x007F00 is the accent's
    // green halved, 255 / 2 = 127.
    struct { const char* what; bool function; COLORREF shadow; POINT offset; } cases[] = {
        {"two-pass fallback", false, 0x007F00, {1, 1}},
        {"shadowed text", true, 0x000000, {3, 2}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The skip leaves the whole test, but the fallback case stands first in the table and has
        // been checked by then.
        if (c.function && !shadowText) GTEST_SKIP() << "no DrawShadowText on this platform";
        GroupTitleShared.shadowText = c.function ? shadowText : nullptr;
        HWND title = CreateGroupTitle("Ilk", "", parent, GetModuleHandleA(nullptr), Green, 12, 12, 256, 48);
        SendMessageA(title, WM_SETFONT, (WPARAM)crisp, 0);
        Snapshot shot = Painted(title);
        std::vector<POINT> white = TextPixels(shot, RGB(255, 255, 255));
        ASSERT_FALSE(white.empty());
        int left = 1000, top = 1000;
        // The template argument is spelled out because POINT holds LONG values while left and top
        // are int, and std::min cannot deduce one type from both.
        for (POINT p : white) left = std::min<int>(left, p.x), top = std::min<int>(top, p.y);
        EXPECT_GE(left, 4) << "the title line starts 4 right";
        EXPECT_GE(top, 2) << "and 2 down";
        // The shadow lies at its offset from the text. The fallback draws it solid, so every
        // white pixel whose offset neighbour is not white shows the shadow colour there;
        // the platform's shadowed text may soften it, so there it need only darken the ornament.
        auto brightness = [](COLORREF v) { return GetRValue(v) + GetGValue(v) + GetBValue(v); };
        // Guards against an empty pass: if every offset neighbour were itself white, the loop
        // would check nothing.
        int shadowed = 0;
        for (POINT p : white) {
            int sx = p.x + c.offset.x, sy = p.y + c.offset.y;
            COLORREF there = shot.at(sx, sy);
            if (there == RGB(255, 255, 255)) continue;
            if (!c.function) EXPECT_EQ(there, c.shadow) << "at " << sx << "," << sy;
            shadowed += c.function ? brightness(there) < brightness(TitleRule(sx, sy, 256, 48, Green)) : 1;
        }
        EXPECT_GT(shadowed, 0);
        DestroyWindow(title);
    }
}

TEST_F(GroupControls, TitleSubTextInTheAccentColour) {
    GroupTitleShared.shadowText = nullptr;
    HWND title = CreateGroupTitle("", "Sub", parent, GetModuleHandleA(nullptr), 0xFF0000, 12, 12, 256, 48);
    // The high word 1 selects the sub-text's font; the low word 0 asks for no repaint, which
    // Painted forces anyway.
    SendMessageA(title, WM_SETFONT, (WPARAM)CrispFont(-10, true), MAKELPARAM(0, 1));
    Snapshot shot = Painted(title);
    std::vector<POINT> sub = TextPixels(shot, 0xFF0000);
    ASSERT_FALSE(sub.empty());
    int left = 1000, top = 1000;
    // The accent colour also appears undiluted in the ornament's corner, at (0, 0) and (1, 1), so
    // pixels near the top and left edges are not counted as text.
    for (POINT p : sub)
        if (p.x > 2 && p.y > 2) left = std::min<int>(left, p.x), top = std::min<int>(top, p.y);
    EXPECT_GE(left, 20) << "the sub-text starts 20 pixels from the left";
    EXPECT_GE(top, 48 / 2 + 2);
}

TEST_F(GroupControls, TitleFontMessagesSelectByTheHighWord) {
    HWND title = CreateGroupTitle("T", "", parent, GetModuleHandleA(nullptr), Green, 0, 0, 100, 30);
    EXPECT_EQ((HFONT)SendMessageA(title, WM_GETFONT, 0, 0), GroupTitleShared.font);
    EXPECT_EQ((HFONT)SendMessageA(title, WM_GETFONT, 0, 0x10000), GroupTitleShared.subFont);
    HFONT a = CrispFont(-11), b = CrispFont(-9);
    RECT update;
    // Empties the update region left from creation; otherwise GetUpdateRect would report a repaint
    // whatever WM_SETFONT did. The same is done before the second font is set.
    UpdateWindow(title);
    SendMessageA(title, WM_SETFONT, (WPARAM)a, 0x10001);
    EXPECT_EQ((HFONT)SendMessageA(title, WM_GETFONT, 0, 0x10000), a);
    EXPECT_TRUE(GetUpdateRect(title, &update, FALSE)) << "low word 1 repaints";
    UpdateWindow(title);
    SendMessageA(title, WM_SETFONT, (WPARAM)b, 0);
    EXPECT_EQ((HFONT)SendMessageA(title, WM_GETFONT, 0, 0), b);
    // Setting the title line's font must leave the sub-text's font alone.
    EXPECT_EQ((HFONT)SendMessageA(title, WM_GETFONT, 0, 0x10000), a);
    EXPECT_FALSE(GetUpdateRect(title, &update, FALSE)) << "low word 0 does not";
    DestroyWindow(title);
    EXPECT_EQ(GetObjectType(a), (DWORD)OBJ_FONT) << "fonts set into the title stay the caller's";
    DeleteObject(a);
    DeleteObject(b);
}

TEST_F(GroupControls, ADestroyedTitleReleasesItsMemory) {
    HWND title = CreateGroupTitle("T", "a sub-text", parent, GetModuleHandleA(nullptr), Green, 0, 0, 100, 30);
    PixelSurface* s = (PixelSurface*)GetPropA(title, "GroupTitle::OffPx");
    // The addresses are taken while the window lives, because its properties cannot be read after
    // it is destroyed. Afterwards they are only passed to HeapValidate, never read through.
    HLOCAL block = s->block, record = (HLOCAL)s, subText = (HLOCAL)GetPropA(title, "GroupTitle::SubText");
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ((const char*)subText, "a sub-text");
    // Shows that the buffer is a valid local block beforehand, so that the failed validation below
    // means it was released.
    EXPECT_NE(LocalFlags(block), LMEM_INVALID_HANDLE);
    DestroyWindow(title);
    // Fixed blocks of the local heap are blocks of the process heap.
    EXPECT_FALSE(HeapValidate(GetProcessHeap(), 0, block)) << "the pixel buffer";
    EXPECT_FALSE(HeapValidate(GetProcessHeap(), 0, record)) << "the surface record";
    EXPECT_FALSE(HeapValidate(GetProcessHeap(), 0, subText)) << "the sub-text copy";
}

// --- Group grip ----------------------------------------------------------

int GripGlow(int x, int y, int W, int H) {
    // Counts from the bottom right corner, where the glow is strongest. The result is -1 outside
    // the triangle, while 0 means inside but too faint to show; the coverage counts depend on that
    // difference.
    int i = H - 1 - y, j = W - 1 - x, n = W * (H - i) / H;
    if (j >= n) return -1;
    double f = (1.0 - (double)i / H) * (1.0 - (double)j / n);
    return (int)(96.0 * f * f * f) & 0xFF;
}

COLORREF GripRule(int x, int y, int W, int H, COLORREF k) {
    COLORREF v = Behind;
    int glow = GripGlow(x, y, W, H);
    // Leaves out both the points outside the triangle and those whose alpha truncated to 0.
    if (glow > 0) v = BlendColor(v, k, glow);
    // The edge lines grow towards the corner without reaching full colour: at width 24 the last
    // pixel has 255 * 23 / 24 = 244. The corner pixel itself is blended three times, by the glow
    // and both lines.
    if (y == H - 1) v = BlendColor(v, k, (255 * x / W) & 0xFF);
    if (x == W - 1) v = BlendColor(v, k, (255 * y / H) & 0xFF);
    return v;
}

TEST_F(GroupControls, GripTriangleAndLinesFollowTheirRule) {
    HWND grip = CreateGroupGrip(parent, GetModuleHandleA(nullptr), Green, 300, 100, 24, 24);
    ASSERT_NE(grip, nullptr);
    Snapshot shot = Painted(grip);
    ASSERT_EQ(shot.width, 24);
    ExpectPixels(shot, [](int x, int y) { return GripRule(x, y, 24, 24, Green); }, "grip 24 x 24");

    int covered = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) covered += GripGlow(x, y, 24, 24) >= 0;
    // Row i is 24 - i pixels wide, and 24 + 23 + ... + 1 = 300.
    EXPECT_EQ(covered, 300);
    const int byDistance[] = {96, 84, 73, 64, 55, 47, 40, 34, 28, 23, 19, 15, 12, 9, 6, 5, 3, 2, 1, 0};
    for (int d = 0; d < 20; ++d)
        for (int i = 0; i <= d && i < 24; ++i) {
            // In a square the two factors reduce to f = (24 - d) / 24, where d = i + j, so all
            // points of one diagonal share a value. At d = 12, f is 0.5 and 96 * 0.125 = 12.
            int got = GripGlow(23 - (d - i), 23 - i, 24, 24);
            // Where 96 f^3 is whole, rounding may give one less.
            EXPECT_TRUE(got == byDistance[d] || got == byDistance[d] - 1) << "distance " << d << ": " << got;
        }
    const int line[] = {0, 10, 21, 31, 42, 53, 63, 74, 85, 95, 106, 116, 127, 138, 148, 159, 170, 180, 191, 201, 212, 223, 233, 244};
    for (int c = 0; c < 24; ++c) EXPECT_EQ(255 * c / 24, line[c]);
    EXPECT_EQ(shot.at(23, 0), Behind);
    EXPECT_EQ(shot.at(0, 23), Behind);
}

TEST_F(GroupControls, GripOfAWideShape) {
    HWND grip = CreateGroupGrip(parent, GetModuleHandleA(nullptr), 0x0000FF, 10, 10, 30, 10);
    Snapshot shot = Painted(grip);
    ExpectPixels(shot, [](int x, int y) { return GripRule(x, y, 30, 10, 0x0000FF); }, "grip 30 x 10");
    int bottom = 0, top = 0;
    // In the top row i = 9, so n = 30 * 1 / 10 = 3; the bottom row has i = 0 and keeps all 30.
    for (int x = 0; x < 30; ++x) bottom += GripGlow(x, 9, 30, 10) >= 0, top += GripGlow(x, 0, 30, 10) >= 0;
    EXPECT_EQ(bottom, 30);
    EXPECT_EQ(top, 3);
}

// --- What the kit's controls leave to the procedure after them ----------------

// Made without a frame, the kit's controls end a non-client paint at once; one given
// a border afterwards has it drawn still, by the procedure after the control.
TEST_F(GroupControls, ABorderGivenToAControlIsStillPainted) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterImagePanelClass(instance);
    NiceButtonStyle style = {};
    InitNiceButtonStyle(&style);
    struct Made {
        const char* what;
        HWND w;
    };
    const Made made[] = {
        {"title", CreateGroupTitle("Title", "", parent, instance, Green, 10, 10, 80, 30)},
        {"grip", CreateGroupGrip(parent, instance, Green, 100, 10, 20, 20)},
        {"panel", CreateImagePanel(nullptr, Green, parent, instance, 0, true)},
        {"button", CreateNiceButton(&style, "Button", parent, instance, 7, 10, 100, 80, 25, 0, 0, 1)},
    };
    for (const Made& m : made) {
        // A control that could not be made is reported and passed over, so the others are still
        // tested.
        if (!m.w) {
            ADD_FAILURE() << m.what << ": not made";
            continue;
        }
        SetWindowLongA(m.w, GWL_STYLE, GetWindowLongA(m.w, GWL_STYLE) | WS_BORDER);
        // SWP_FRAMECHANGED makes the window recalculate its frame; a style changed by
        // SetWindowLongA alone would not give it room for the border.
        SetWindowPos(m.w, nullptr, 0, 0, 60, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
        HDC dc = GetWindowDC(m.w);
        // The window DC includes the frame, so (0, 0) is the border's corner. It is marked with a
        // known colour first, and only a border drawn over it can change the pixel.
        SetPixel(dc, 0, 0, Behind);
        // A wParam of 1 stands for the whole window instead of a region handle.
        SendMessageA(m.w, WM_NCPAINT, 1, 0);
        EXPECT_NE(GetPixel(dc, 0, 0), Behind) << m.what << ": the border was not drawn";
        ReleaseDC(m.w, dc);
    }
    // Index 3 is the button's place in the table above. It goes before its style, so that no
    // button outlives the style it was made with; the other controls go with the parent.
    DestroyWindow(made[3].w);
    DestroyNiceButtonStyle(&style);
}

}  // namespace
