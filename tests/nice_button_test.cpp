/*
 * Tests owner-drawn buttons on real windows. The fixture makes a parent window and one style
 * shared by its buttons; the parent's procedure answers background requests with a known brush and
 * records draw requests and commands in globals that the tests read. Drawing tests set up the
 * style first, then have a button drawn into a memory canvas and compare its pixels, either with a
 * colour worked out from the drawing rules or with a second canvas. The last tests put guard words
 * around the drawing surface and move the real mouse pointer.
 */
#include <gtest/gtest.h>
#include "frame_rules.h"
#include "nice_button.h"
#include "test_support.h"

namespace {

// Expected colours start from this one, because the parent's brush is made from it. It differs
// from the marker and text colours used below, so bare background can be told from drawing.
const COLORREF Behind = RGB(40, 90, 140);  // what the parent shows behind the buttons
HBRUSH behindBrush;
COLORREF parentTextColour = CLR_INVALID;  // set on the context while answering, when valid
// SetUp empties this list, but not the background counter or the commands below; a test that reads
// those resets them itself.
std::vector<UINT> drawRequests;
int backgroundRequests;
std::vector<WORD> commands;  // the ids of the commands the parent received

LRESULT CALLBACK ParentProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CTLCOLORBTN:
        ++backgroundRequests;
        // The context in wParam belongs to the button being drawn, so the colour is still selected
        // there when the button goes on to draw its text.
        if (parentTextColour != CLR_INVALID) SetTextColor((HDC)wp, parentTextColour);
        return (LRESULT)behindBrush;
    case WM_DRAWITEM:
        // Notes the request and draws nothing. TRUE tells the system it was handled, so the tests
        // can count repaints.
        drawRequests.push_back(((DRAWITEMSTRUCT*)lp)->itemAction);
        return TRUE;
    case WM_COMMAND:
        // The low word of wParam is the control's id; the high word, the notification code, is
        // dropped.
        commands.push_back(LOWORD(wp));
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

class NiceButtonTest : public ::testing::Test {
protected:
    // A window class lasts for the whole process, so it is registered once for the suite and not
    // for each test.
    static void SetUpTestSuite() {
        RegisterWindowClass("ButtonParent", ParentProc);
        behindBrush = CreateSolidBrush(Behind);
    }
    void SetUp() override {
        memset(&style, 0, sizeof style);
        InitNiceButtonStyle(&style);
        // A popup without a border at the screen's origin: its client coordinates are also screen
        // coordinates, which the pointer test relies on.
        parent = CreateWindowA("ButtonParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
        parentTextColour = CLR_INVALID;
        drawRequests.clear();
    }
    void TearDown() override {
        // The parent goes first and takes its buttons with it. Each button removes its entry from
        // the style as it dies, so the style has to be there until then.
        DestroyWindow(parent);
        DestroyNiceButtonStyle(&style);
    }
    HWND Button(const char* text, int x, int y, int w, int h, BYTE isDefault = 0, int id = 7) {
        HWND b = CreateNiceButton(&style, text, parent, GetModuleHandleA(nullptr), id, x, y, w, h, isDefault, 0, 1);
        // EXPECT and not ASSERT, since ASSERT can return only from a function without a result.
        // After a failure the caller gets the null handle.
        EXPECT_NE(b, nullptr);
        return b;
    }
    // Draws the button into a canvas of its size, as its parent would on WM_DRAWITEM.
    bool Draw(HWND button, DibCanvas& canvas, UINT itemState, NiceButtonStyle* with = nullptr) {
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = itemState;
        item.hwndItem = button;
        item.hDC = canvas.dc;
        // The size comes from the window, not from the canvas, so callers make the canvas as large
        // as the button.
        GetClientRect(button, &item.rcItem);
        return DrawNiceButton(with ? with : &style, &item);
    }
    NiceButtonStyle style;
    HWND parent = nullptr;
};

TEST_F(NiceButtonTest, SettersStoreByStateAndRefuseUnknownStates) {
    // A colour whose red, green and blue are all at most 2 is stored as 0x030000; the top byte
    // does not count. So 0x020202 and 0x01020200 are both replaced, while 0x000003 stays because
    // its red is 3.
    struct { COLORREF given, stored; } colours[] = {
        {0x000000, 0x030000}, {0x020202, 0x030000}, {0x01000000, 0x030000}, {0x01020200, 0x030000},
        {0x000003, 0x000003}, {0x030000, 0x030000}, {0x0000FF, 0x0000FF},   {0x00FFFFFF, 0xFFFFFF},
    };
    for (auto& c : colours) {
        EXPECT_TRUE(SetNiceButtonTextColor(&style, 4, c.given));
        EXPECT_EQ(style.looks[4].textColor, c.stored) << std::hex << c.given;
    }
    EXPECT_TRUE(SetNiceButtonFaceColor(&style, 4, 0x123456, 77));
    EXPECT_EQ(style.looks[4].faceColor, 0x123456u);
    EXPECT_EQ(style.looks[4].faceAlpha, 77);
    EXPECT_TRUE(SetNiceButtonTextShadow(&style, 0, 1, 0x654321));
    EXPECT_EQ(style.looks[0].textShadow, 1);
    EXPECT_EQ(style.looks[0].shadowColor, 0x654321u);
    EXPECT_TRUE(SetNiceButtonFrame(&style, 2, 0));
    EXPECT_EQ(style.looks[2].framed, 0);

    // The whole style is compared afterwards, so a refused call that wrote into some other field
    // would show as well.
    NiceButtonStyle before = style;
    // States run from 0 to 4. Five is the first one past the end, and 0xFFFFFFFF would pass as -1
    // if the check were made on a signed number.
    for (unsigned state : {5u, 6u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(SetNiceButtonTextColor(&style, state, 0xFF));
        EXPECT_FALSE(SetNiceButtonFaceColor(&style, state, 0xFF, 1));
        EXPECT_FALSE(SetNiceButtonTextShadow(&style, state, 1, 0xFF));
        EXPECT_FALSE(SetNiceButtonFrame(&style, state, 0));
    }
    EXPECT_EQ(memcmp(&before, &style, sizeof style), 0) << "a refused setter stored something";
}

TEST_F(NiceButtonTest, DefaultsAfterInitialisation) {
    // One row per state, in the order of the state numbers. The text column names a system colour,
    // whose value is read on the machine that runs the test.
    struct { COLORREF face; BYTE alpha; int text; } expected[] = {
        {0xFFFFFF, 128, COLOR_BTNTEXT}, {0xFFFFFF, 192, COLOR_BTNTEXT}, {0xFFFFFF, 255, COLOR_BTNTEXT},
        {0x000000, 64, COLOR_BTNTEXT},  {0xFFFFFF, 64, COLOR_GRAYTEXT},
    };
    for (int s = 0; s < 5; ++s) {
        SCOPED_TRACE(s);
        const NiceButtonLook& look = style.looks[s];
        EXPECT_EQ(look.faceColor, expected[s].face);
        EXPECT_EQ(look.faceAlpha, expected[s].alpha);
        EXPECT_EQ(look.framed, 1);
        EXPECT_EQ(look.textShadow, 0);
        EXPECT_EQ(look.shadowColor, 0u);
        COLORREF system = GetSysColor(expected[s].text);
        // The same near-black rule as in the setter: a system text colour of 0 must be stored as
        // 0x030000, and any colour with a channel above 2 as it is.
        bool nearBlack = GetRValue(system) <= 2 && GetGValue(system) <= 2 && GetBValue(system) <= 2;
        EXPECT_EQ(look.textColor, nearBlack ? 0x030000 : system);
    }
    if (GetSysColor(COLOR_BTNTEXT) == 0) EXPECT_EQ(style.looks[0].textColor, 0x030000u);
    EXPECT_EQ(style.font, InterfaceFont());
    EXPECT_EQ(style.buttons.count, 0u);
    // No memory is held for drawing until a button is created.
    EXPECT_EQ(style.surface.block, nullptr);
}

TEST_F(NiceButtonTest, CreationGrowsTheSharedSurfaceAndSubclasses) {
    // The surface takes the largest width and height so far. The first button makes it 58 by 29,
    // the next widens it to 128, and the third fits and must leave the block alone.
    HWND www = Button("WWW", 12, 10, 58, 29);
    EXPECT_EQ(style.surface.rowLength, 58u);
    EXPECT_EQ(style.surface.rowCount, 29u);
    HWND back = Button("Back", 80, 10, 128, 29, 1);
    EXPECT_EQ(style.surface.rowLength, 128u);
    EXPECT_EQ(style.surface.rowCount, 29u);
    HLOCAL block = style.surface.block;
    HWND next = Button("Next", 220, 10, 128, 29);
    EXPECT_EQ(style.surface.block, block) << "a button of the same size does not resize";
    EXPECT_EQ(style.surface.rowLength, 128u);

    ASSERT_EQ(style.buttons.count, 3u);
    EXPECT_EQ(style.buttons.items[0], www);
    EXPECT_EQ(style.buttons.items[2], next);
    for (HWND b : {www, back, next}) {
        EXPECT_EQ(GetPropA(b, "NiceButton"), (HANDLE)&style);
        EXPECT_NE(GetPropA(b, "NiceButton::Procedure"), nullptr);
        // Every button runs NiceButtonProc. The procedure it replaced is kept in a window
        // property, which is how other messages can still reach the system's button code.
        EXPECT_EQ(GetWindowLongPtrA(b, GWLP_WNDPROC), (LONG_PTR)NiceButtonProc);
        EXPECT_EQ(GetWindowLongA(b, GWL_STYLE) & (BS_TYPEMASK | WS_TABSTOP | WS_CHILD),
                  (LONG)(BS_OWNERDRAW | WS_TABSTOP | WS_CHILD));
        EXPECT_EQ(SendMessageA(b, WM_GETFONT, 0, 0), (LRESULT)InterfaceFont());
    }
    // BS_OWNERDRAW fills the same style bits that BS_DEFPUSHBUTTON would use, so a button created
    // as the default one is marked by a property instead.
    EXPECT_EQ(GetPropA(back, "NiceButton::Default"), (HANDLE)1);
    EXPECT_EQ(GetPropA(www, "NiceButton::Default"), nullptr);
    // Class styles are shared by all windows of the class, so a change made for one button would
    // alter the others too.
    EXPECT_EQ(GetClassLongA(www, GCL_STYLE) & CS_DBLCLKS, 0u) << "BUTTON keeps its double clicks";
    EXPECT_EQ(SendMessageA(back, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON, DLGC_BUTTON) << "messages reach the button";
}

TEST_F(NiceButtonTest, ErasingLeavesThePixelsAndAsksTheParentNothing) {
    HWND b = Button("Next", 10, 10, 40, 20);
    DibCanvas canvas(40, 20);
    const COLORREF Before = RGB(1, 2, 3);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) canvas.set(x, y, Before);
    // Counting starts here, so that requests made while the button was created do not matter.
    backgroundRequests = 0;
    // A nonzero answer tells the system that the background is dealt with, though not one pixel
    // has changed.
    EXPECT_NE(SendMessageA(b, WM_ERASEBKGND, (WPARAM)canvas.dc, 0), 0);
    EXPECT_EQ(backgroundRequests, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(canvas.at(x, y), Before) << x << "," << y;
}

TEST_F(NiceButtonTest, DestroyingAButtonRemovesExactlyItsEntry) {
    HWND a = Button("a", 0, 0, 30, 20), b = Button("b", 40, 0, 30, 20), c = Button("c", 80, 0, 30, 20);
    DestroyWindow(b);
    // The gap closes and the order stays: a, b, c becomes a, c.
    ASSERT_EQ(style.buttons.count, 2u);
    EXPECT_EQ(style.buttons.items[0], a);
    EXPECT_EQ(style.buttons.items[1], c);
    DestroyNiceButtonStyle(&style);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(c));
    EXPECT_EQ(style.buttons.count, 0u);
    // The style has just been destroyed, and TearDown will destroy it once more, so it is made
    // valid again.
    InitNiceButtonStyle(&style);
}

// Enter through the dialog keys, as the installer's message loop passes every
// message: the focused button's own command, not the forward button's; with no
// button focused, the dialog's IDOK.
TEST_F(NiceButtonTest, EnterPressesTheFocusedButton) {
    const WORD Forward = IDOK, Back = IDCANCEL, Home = 102;
    HWND forward = Button("Continue", 10, 10, 80, 24, 1, Forward), back = Button("Decline", 100, 10, 80, 24, 0, Back),
         home = Button("WWW", 190, 10, 60, 24, 0, Home);
    const struct {
        // The rows for the forward button and for the parent both expect IDOK; the two in the
        // middle are the ones that tell the focused button from the forward button.
        HWND focus;
        WORD command;
    } cases[] = {{forward, Forward}, {back, Back}, {home, Home}, {parent, IDOK}};
    for (const auto& c : cases) {
        SetFocus(c.focus);
        ASSERT_EQ(GetFocus(), c.focus);
        commands.clear();
        // A hand-made key press with a repeat count of 1, passed straight to the dialog code
        // without going through the message queue.
        MSG enter = {c.focus, WM_KEYDOWN, VK_RETURN, 1};
        EXPECT_TRUE(IsDialogMessageA(parent, &enter));
        // Comparing the whole list also catches a command that is sent twice.
        EXPECT_EQ(commands, std::vector<WORD>{c.command}) << "focus on " << c.command;
    }
    // Only the focused button is the default one.
    SetFocus(back);
    // The forward button was created as the default one, yet it must give up that role while
    // another button has the focus.
    EXPECT_EQ(SendMessageA(forward, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0);
    EXPECT_EQ(SendMessageA(back, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_BUTTON),
              DLGC_DEFPUSHBUTTON | DLGC_BUTTON);
}

// The plate by the drawing rules: face fill, then the recessed outline, then the bevel.
struct Look {
    // Pixels left free on each side of the face fill: with 3, a plate 40 wide is filled from x = 3
    // to 36, both included.
    int faceMargin;
    enum { None, Sunken, Plain } outline;
    bool bevel;
    // The two shades for the bevel, added after the face colour is blended in. Negative values
    // give the pushed look.
    int light, dark;
};

// The colour expected at one pixel. Each step works on the colour left by the one before, so their
// order matters. For 40 by 22 with a margin of 3, the fill covers 3..36 by 3..18, the outline runs
// along 0..39 by 0..21 and the bevel along 1..38 by 1..20.
COLORREF PlateRule(int x, int y, int w, int h, const Look& look, COLORREF face, int alpha) {
    COLORREF v = Behind;
    int m = look.faceMargin, delta;
    if (InFaceFill(x, y, m, m, w - 1 - m, h - 1 - m)) v = BlendColor(v, face, alpha);
    FramePlace ring = Where(x, y, 0, 0, w - 1, h - 1);
    // The helper fills in delta when it returns true, and delta is read just in that case. A
    // sunken outline mixes -32 and 32 over its parts; a plain one uses -32 for all four.
    if (look.outline == Look::Sunken && OutlineDelta(ring, -32, 32, -32, 32, &delta)) v = ShadeColor(v, delta);
    if (look.outline == Look::Plain && OutlineDelta(ring, -32, -32, -32, -32, &delta)) v = ShadeColor(v, delta);
    // A bevel pixel gets the face colour blended in before it is shaded, so a bevel with shades of
    // 0 still shows the face.
    if (look.bevel && BevelDelta(Where(x, y, 1, 1, w - 2, h - 2), look.light, look.dark, &delta))
        v = ShadeColor(BlendColor(v, face, alpha), delta);
    return v;
}

TEST_F(NiceButtonTest, DrawsThePlateOfEachStatePixelByPixel) {
    // The rows also fix which state wins when several apply: pushed beats hot, hot beats disabled,
    // and disabled beats default. A disabled plate keeps its plain outline even when unframed.
    struct Case {
        const char* what;
        UINT itemState;
        bool hot, isDefault, framed;
        int state;
        Look look;
    } cases[] = {
        {"normal", 0, false, false, true, Normal, {3, Look::Sunken, true, 24, 96}},
        {"normal unframed", 0, false, false, false, Normal, {3, Look::None, true, 0, 0}},
        {"default", 0, false, true, true, Default, {3, Look::Sunken, true, 64, 128}},
        {"hot", 0, true, false, true, Hot, {3, Look::Sunken, true, 64, 128}},
        {"hot unframed", 0, true, false, false, Hot, {3, Look::None, true, 8, 16}},
        {"pushed", ODS_SELECTED, false, false, true, Pushed, {3, Look::Sunken, true, -64, -32}},
        {"pushed while hot", ODS_SELECTED, true, false, true, Pushed, {3, Look::Sunken, true, -64, -32}},
        {"pushed unframed", ODS_SELECTED, false, false, false, Pushed, {3, Look::None, true, -32, -16}},
        {"hot while disabled", ODS_DISABLED, true, false, true, Hot, {3, Look::Sunken, true, 64, 128}},
        {"disabled default", ODS_DISABLED, false, true, true, Disabled, {1, Look::Plain, false, 0, 0}},
        {"disabled unframed", ODS_DISABLED, false, false, false, Disabled, {1, Look::Plain, false, 0, 0}},
    };
    // Each state has its own face and alpha, so drawing with the wrong state's look gives wrong
    // colours.
    const COLORREF faces[] = {0x2060A0, 0x00FF00, 0x805020, 0x000000, 0x3F003F};
    const BYTE alphas[] = {127, 63, 200, 255, 90};
    for (int s = 0; s < 5; ++s) SetNiceButtonFaceColor(&style, s, faces[s], alphas[s]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int s = 0; s < 5; ++s) SetNiceButtonFrame(&style, s, c.framed);
        HWND b = Button("", 10, 10, 40, 22, c.isDefault);
        // Sets the hot mark by hand, so that no pointer has to be over the button.
        SetPropA(b, "NiceButton::Hot", (HANDLE)(INT_PTR)c.hot);
        DibCanvas canvas(40, 22);
        ASSERT_TRUE(Draw(b, canvas, c.itemState));
        ExpectPixels(
            canvas, [&](int x, int y) { return PlateRule(x, y, 40, 22, c.look, faces[c.state], alphas[c.state]); },
            "the plate");
        DestroyWindow(b);
    }
}

TEST_F(NiceButtonTest, FaceAlphaZeroKeepsTheBackgroundAnd255GivesTheFace) {
    for (int s = 0; s < 5; ++s) SetNiceButtonFrame(&style, s, 0);
    HWND b = Button("", 0, 0, 30, 20);
    DibCanvas canvas(30, 20);
    // With alpha 0 the face adds nothing, and the unframed normal bevel shades by 0, so the
    // background must come through right up to the edges.
    SetNiceButtonFaceColor(&style, Normal, 0x123456, 0);
    ASSERT_TRUE(Draw(b, canvas, 0));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(canvas.at(x, y), Behind) << x << "," << y;
    SetNiceButtonFaceColor(&style, Normal, 0x123456, 255);
    ASSERT_TRUE(Draw(b, canvas, 0));
    // In 30 by 20 with a margin of 3 the fill is x 3..26 and y 3..16. Alpha 255 must give the
    // exact face colour; the top left and bottom right corners of the fill are left out of the
    // check.
    for (int y = 3; y < 17; ++y)
        for (int x = 3; x < 27; ++x)
            if (!(x == 3 && y == 3) && !(x == 26 && y == 16)) ASSERT_EQ(canvas.at(x, y), 0x123456u) << x << "," << y;
}

TEST_F(NiceButtonTest, RefusesRequestsThatAreNotItsButtons) {
    HWND b = Button("x", 0, 0, 30, 20);
    NiceButtonStyle other;
    memset(&other, 0, sizeof other);
    InitNiceButtonStyle(&other);
    HWND plain = CreateWindowA("BUTTON", "p", WS_CHILD | BS_OWNERDRAW, 0, 30, 30, 20, parent, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    DibCanvas canvas(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) canvas.set(x, y, 0x010203);
    // Three refusals: a button that belongs to another style, an owner-drawn button that has no
    // style at all, and a null request.
    EXPECT_FALSE(Draw(b, canvas, 0, &other));
    EXPECT_FALSE(Draw(plain, canvas, 0));
    EXPECT_FALSE(DrawNiceButton(&style, nullptr));
    // A refusal has to come before the first pixel is drawn, so the marker colour must still be
    // everywhere.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(canvas.at(x, y), 0x010203u) << "drawn at " << x << "," << y;
    DestroyNiceButtonStyle(&other);
}

// Bounding box of the pixels that differ between two drawings.
RECT Differences(const DibCanvas& a, const DibCanvas& b) {
    // Starts inside out, so two equal drawings give a right edge of -1; callers test for right <
    // 0. The second canvas must be at least as large as the first.
    RECT box = {a.width, a.height, -1, -1};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x);
                box.bottom = std::max<LONG>(box.bottom, y);
            }
    return box;
}

TEST_F(NiceButtonTest, CaptionAndFocusMoveOnePixelWhenPushed) {
    for (int s = 0; s < 5; ++s) {
        // Alpha 0 and no frame leave little but the text. What remains of the bevel when pushed
        // cancels out, since the drawings compared share the same state.
        SetNiceButtonFaceColor(&style, s, 0, 0);
        SetNiceButtonFrame(&style, s, 0);
        SetNiceButtonTextColor(&style, s, RGB(255, 0, 0));
    }
    HWND empty = Button("", 0, 0, 60, 24), captioned = Button("Wi", 0, 0, 60, 24);
    struct { UINT state; int shift; } cases[] = {{0, 0}, {ODS_SELECTED, 1}};
    RECT text[2], focus[2];
    for (int i = 0; i < 2; ++i) {
        DibCanvas bare(60, 24), withText(60, 24), withFocus(60, 24);
        ASSERT_TRUE(Draw(empty, bare, cases[i].state));
        ASSERT_TRUE(Draw(captioned, withText, cases[i].state));
        ASSERT_TRUE(Draw(empty, withFocus, cases[i].state | ODS_FOCUS));
        text[i] = Differences(bare, withText);
        focus[i] = Differences(bare, withFocus);
        // An empty box has right = -1 and left = 60, so this fails when no caption was drawn.
        EXPECT_GE(text[i].right, text[i].left) << "no caption drawn";
        EXPECT_EQ(focus[i].left, 3 + cases[i].shift);
        EXPECT_EQ(focus[i].top, 3 + cases[i].shift);
        // The focus rectangle spans 3..55 by 3..19 in a 60 by 24 button, and 4..56 by 4..20 when
        // pushed.
        EXPECT_EQ(focus[i].right, 60 - 4 - 1 + cases[i].shift);
        EXPECT_EQ(focus[i].bottom, 24 - 4 - 1 + cases[i].shift);
        DibCanvas noRect(60, 24);
        ASSERT_TRUE(Draw(empty, noRect, cases[i].state | ODS_FOCUS | ODS_NOFOCUSRECT));
        EXPECT_LT(Differences(bare, noRect).right, 0) << "ODS_NOFOCUSRECT still drew a focus rectangle";
    }
    // All four edges move by one, so the caption shifts without changing its size.
    EXPECT_EQ(text[1].left, text[0].left + 1);
    EXPECT_EQ(text[1].top, text[0].top + 1);
    EXPECT_EQ(text[1].right, text[0].right + 1);
    EXPECT_EQ(text[1].bottom, text[0].bottom + 1);
}

// The buttons' text without smoothing, made once.
HFONT ButtonFont() {
    // Created on the first call and then shared. The buttons only borrow the font, so it must not
    // be deleted with one of them. Without smoothing, text pixels have exactly the text colour,
    // which the searches for a colour below depend on.
    static HFONT font = CrispFont(-13);
    return font;
}

// Whether the platform's DrawTextA itself hides the underline for DT_HIDEPREFIX.
bool PlatformHidesPrefixes() {
    // Draws "&N" with the prefix hidden and a plain "N" in the same font. Any pixel that differs
    // means the flag was ignored.
    DibCanvas with(40, 24), without(40, 24);
    RECT r = {0, 0, 40, 24};
    for (DibCanvas* c : {&with, &without}) {
        FillRect(c->dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
        SelectObject(c->dc, ButtonFont());
    }
    DrawTextA(with.dc, "&N", -1, &r, DT_SINGLELINE | DT_HIDEPREFIX);
    DrawTextA(without.dc, "N", -1, &r, DT_SINGLELINE);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            if (with.at(x, y) != without.at(x, y)) return false;
    return true;
}

TEST_F(NiceButtonTest, MnemonicUnderlineHiddenWithoutKeyboardCues) {
    for (int s = 0; s < 5; ++s) SetNiceButtonTextColor(&style, s, RGB(255, 0, 0));
    // Without the platform's help the hidden underline cannot be expected, so the test is skipped
    // instead of failing.
    if (!PlatformHidesPrefixes()) GTEST_SKIP() << "this platform's DrawTextA ignores DT_HIDEPREFIX";
    HWND marked = Button("&N", 0, 0, 60, 24), plain = Button("N", 0, 0, 60, 24);
    DibCanvas hidden(60, 24), shown(60, 24), bare(60, 24);
    // ODS_NOACCEL is how the system asks for a drawing without keyboard cues.
    ASSERT_TRUE(Draw(marked, hidden, ODS_NOACCEL));
    ASSERT_TRUE(Draw(marked, shown, 0));
    ASSERT_TRUE(Draw(plain, bare, 0));
    EXPECT_LT(Differences(hidden, bare).right, 0) << "\"&N\" without cues draws as \"N\"";
    EXPECT_GE(Differences(shown, bare).right, 0) << "with cues the N is underlined";
}

bool HasColour(const DibCanvas& c, COLORREF colour) {
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.at(x, y) == colour) return true;
    return false;
}

TEST_F(NiceButtonTest, ParentTextColourReachesOnlyThePlainTextPaths) {
    // Three colours that do not occur in the background, so finding one proves which text or
    // shadow was drawn.
    const COLORREF own = RGB(255, 0, 0), parents = RGB(0, 0, 255), shadow = RGB(0, 0, 0);
    for (int s = 0; s < 5; ++s) {
        SetNiceButtonFaceColor(&style, s, 0, 0);
        SetNiceButtonFrame(&style, s, 0);
        SetNiceButtonTextColor(&style, s, own);
    }
    HWND b = Button("HHH", 0, 0, 60, 24);
    SendMessageA(b, WM_SETFONT, (WPARAM)ButtonFont(), FALSE);
    parentTextColour = parents;
    // Plain text and the halo take the colour the parent left in the context, while DrawShadowText
    // is given its colour as an argument, so the style's own colour shows there.
    struct { const char* what; BYTE shadowOn; bool shadowFunction; COLORREF expected; } cases[] = {
        {"no shadow", 0, true, parents},
        {"halo fallback", 1, false, parents},
        {"shadowed text", 1, true, own},
    };
    DrawShadowTextFunction found = style.drawShadowText;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.shadowFunction && c.shadowOn && !found) {
            ADD_FAILURE() << "the common controls have no DrawShadowText here";
            continue;
        }
        // A null function pointer makes the button fall back to drawing the halo itself.
        style.drawShadowText = c.shadowFunction ? found : nullptr;
        SetNiceButtonTextShadow(&style, Normal, c.shadowOn, shadow);
        DibCanvas canvas(60, 24);
        ASSERT_TRUE(Draw(b, canvas, 0));
        EXPECT_TRUE(HasColour(canvas, c.expected));
        // The other of the two colours must be missing altogether, so a mix of both paths fails as
        // well.
        EXPECT_FALSE(HasColour(canvas, c.expected == own ? parents : own));
        if (c.shadowOn) EXPECT_TRUE(HasColour(canvas, shadow));
    }
    style.drawShadowText = found;
}

TEST_F(NiceButtonTest, HaloFallbackSurroundsTheTextOnFourSides) {
    for (int s = 0; s < 5; ++s) {
        SetNiceButtonFaceColor(&style, s, 0, 0);
        SetNiceButtonFrame(&style, s, 0);
        SetNiceButtonTextColor(&style, s, RGB(255, 255, 255));
        SetNiceButtonTextShadow(&style, s, 1, RGB(0, 0, 0));
    }
    style.drawShadowText = nullptr;
    HWND b = Button("I", 0, 0, 40, 24);
    SendMessageA(b, WM_SETFONT, (WPARAM)ButtonFont(), FALSE);
    DibCanvas canvas(40, 24);
    ASSERT_TRUE(Draw(b, canvas, 0));
    // Each side of every white pixel's run ends in the shadow colour.
    int checked = 0;
    for (int y = 1; y < 23; ++y)
        for (int x = 1; x < 39; ++x) {
            if (canvas.at(x, y) != RGB(255, 255, 255)) continue;
            ++checked;
            // Walks from the white pixel in each of the four directions until the colour changes;
            // that first other pixel must be black.
            for (POINT d : {POINT{-1, 0}, POINT{1, 0}, POINT{0, -1}, POINT{0, 1}}) {
                int nx = x, ny = y;
                while (canvas.at(nx, ny) == RGB(255, 255, 255)) nx += d.x, ny += d.y;
                EXPECT_EQ(canvas.at(nx, ny), RGB(0, 0, 0)) << "beside (" << x << ", " << y << ")";
            }
        }
    // Without this the test would pass when no white pixel was drawn at all.
    EXPECT_GT(checked, 0);
}

TEST_F(NiceButtonTest, AButtonThatGrewAfterCreationIsDrawnWithinTheBuffer) {
    HWND b = Button("", 0, 0, 58, 29);
    // The surface was made for 58 by 29, so the next drawing has to enlarge it before it writes
    // 200 by 60 pixels.
    SetWindowPos(b, nullptr, 0, 0, 200, 60, SWP_NOZORDER | SWP_NOMOVE);
    for (int s = 0; s < 5; ++s) SetNiceButtonFrame(&style, s, 0);
    DibCanvas canvas(200, 60);
    ASSERT_TRUE(Draw(b, canvas, 0));
    EXPECT_GE(style.surface.rowLength, 200u);
    EXPECT_GE(style.surface.rowCount, 60u);
    Look look = {3, Look::None, true, 0, 0};
    // Points chosen for their place: (198, 58) is the bevel's far corner, (196, 56) the far corner
    // of the fill, (100, 0) lies on the top edge, (150, 40) is beyond the old surface and (5, 5)
    // within it.
    for (POINT p : {POINT{150, 40}, POINT{198, 58}, POINT{196, 56}, POINT{100, 0}, POINT{5, 5}})
        EXPECT_EQ(canvas.at(p.x, p.y), PlateRule(p.x, p.y, 200, 60, look, style.looks[Normal].faceColor,
                                                 style.looks[Normal].faceAlpha))
            << p.x << "," << p.y;
}

// The looks whose frames differ: by item state and Hot mark, framed and not.
struct PlateLook {
    UINT itemState;
    bool hot, framed;
    int smallest;  // the least side that draws a plate; below it only the background shows
};
// The disabled plates appear from a side of 3, the others from 5.
const PlateLook plateLooks[] = {
    {0, false, true, 5},  {0, false, false, 5},           {0, true, true, 5}, {ODS_SELECTED, false, true, 5},
    {ODS_DISABLED, false, true, 3}, {ODS_DISABLED, false, false, 3},
};

// Every size from 0 x 0 to 8 x 8, the thin ones of wide buttons, and one taller and
// wider than the surface.
std::vector<SIZE> PlateSizes() {
    std::vector<SIZE> sizes;
    // Nine widths by nine heights, zero included, make 81 sizes; the four added below bring the
    // list to 85.
    for (int h = 0; h <= 8; ++h)
        for (int w = 0; w <= 8; ++w) sizes.push_back({w, h});
    for (SIZE s : {SIZE{100, 2}, SIZE{2, 100}, SIZE{100, 3}, SIZE{300, 200}}) sizes.push_back(s);
    return sizes;
}

// Draws the button at its size into a canvas two pixels larger each way; false when a
// pixel outside the plate changed, or a plate below its least size shows more than the background.
bool DrawsOnlyItsPlate(NiceButtonStyle* style, HWND b, SIZE size, const PlateLook& look, std::string* why) {
    const COLORREF Outside = RGB(1, 2, 3);
    // The extra two columns and rows, right and below, catch drawing past the plate. Even a button
    // of 0 x 0 gets a canvas of 2 x 2.
    DibCanvas canvas(size.cx + 2, size.cy + 2);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) canvas.set(x, y, Outside);
    SetPropA(b, "NiceButton::Hot", (HANDLE)(INT_PTR)look.hot);
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.itemState = look.itemState;
    item.hwndItem = b;
    item.hDC = canvas.dc;
    GetClientRect(b, &item.rcItem);
    // The comma expression stores the reason first and then returns false.
    if (!DrawNiceButton(style, &item)) return *why = "not drawn", false;
    // One short side is enough: 100 x 3 must show just the background in the looks that need 5,
    // but a plate in the disabled ones that need 3.
    bool plain = size.cx < look.smallest || size.cy < look.smallest;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            bool inPlate = x < size.cx && y < size.cy;
            COLORREF got = canvas.at(x, y);
            if (!inPlate && got != Outside) return *why = "drawn outside at " + std::to_string(x) + "," + std::to_string(y), false;
            if (inPlate && plain && got != Behind) return *why = "plate drawn at " + std::to_string(x) + "," + std::to_string(y), false;
        }
    return true;
}

TEST_F(NiceButtonTest, PlatesOfEverySizeWriteOnlyInsideTheSurface) {
    // On the shared surface of a larger button, its pixels in a block of the test's
    // own between guard words: no write may land outside the block.
    const unsigned R = 128, C = 104, Guard = 256;
    const DWORD Mark = 0x00C0FFEE;
    // The large button exists to size the shared surface; the small one is then resized and drawn
    // on it.
    Button("", 0, 0, R, C);
    HWND b = Button("", 0, 0, 1, 1);
    HLOCAL own = style.surface.block;
    DWORD* memory = (DWORD*)LocalAlloc(LMEM_FIXED, (R * C + 2 * Guard) * sizeof(DWORD));
    ASSERT_NE(memory, nullptr);
    // The handle of a fixed block is its address, so an address inside the test's memory can serve
    // as the surface. It is no allocation of its own and must not be resized or freed.
    style.surface.block = (HLOCAL)(memory + Guard);
    std::string why;
    for (SIZE size : PlateSizes()) {
        // A larger size would make the style enlarge the borrowed block. This leaves out 300 x
        // 200; it is drawn in the second part.
        if ((unsigned)size.cx > R || (unsigned)size.cy > C) continue;
        SetWindowPos(b, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE);
        for (const PlateLook& look : plateLooks) {
            SCOPED_TRACE(testing::Message() << size.cx << " x " << size.cy << ", item state " << look.itemState
                                            << (look.hot ? ", hot" : "") << (look.framed ? ", framed" : ""));
            for (int s = 0; s < 5; ++s) SetNiceButtonFrame(&style, s, look.framed);
            // Marked afresh for each look, so a changed guard word belongs to the drawing just
            // made.
            for (unsigned i = 0; i < R * C + 2 * Guard; ++i) memory[i] = Mark;
            EXPECT_TRUE(DrawsOnlyItsPlate(&style, b, size, look, &why)) << why;
            // The capture fills the whole buffer; the guards must keep their marks.
            int changed = 0, first = 0;
            // The position kept is that of the first changed word, counted from the start of the
            // surface: negative in the front guard, 13312 or more in the rear one.
            for (unsigned i = 0; i < R * C + 2 * Guard; ++i)
                if ((i < Guard || i >= Guard + R * C) && memory[i] != Mark && !changed++) first = (int)i - (int)Guard;
            EXPECT_EQ(changed, 0) << "guard words written, the first at word " << first << " of the block";
        }
    }
    // The style gets its own block back before the code below destroys it; otherwise it would
    // release memory that belongs to the test.
    style.surface.block = own;
    LocalFree(memory);

    // A fresh style each time: no block at all for 0 x 0, then one that grows to each size.
    for (SIZE size : PlateSizes()) {
        SCOPED_TRACE(testing::Message() << size.cx << " x " << size.cy << " on a fresh style");
        // Also destroys the button of the round before, so each size starts without a surface.
        DestroyNiceButtonStyle(&style);
        InitNiceButtonStyle(&style);
        HWND fresh = Button("", 0, 0, 0, 0);
        SetWindowPos(fresh, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE);
        for (const PlateLook& look : plateLooks) {
            for (int s = 0; s < 5; ++s) SetNiceButtonFrame(&style, s, look.framed);
            EXPECT_TRUE(DrawsOnlyItsPlate(&style, fresh, size, look, &why)) << why;
        }
        // Here the surface is a real allocation without guard words, so a write past its end is
        // looked for in the heap's own records.
        ASSERT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr)) << "the heap is broken";
    }
}

// Real pointer movement on the display: enter, move about, leave.
void MovePointer(int x, int y) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    // Absolute positions run from 0 to 65535 across the screen. On one 1920 pixels wide, x = 150
    // becomes 150 * 65535 / 1919 = 5122.
    in.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
    // SendInput merely queues the movement; the messages arrive while the queue is pumped.
    PumpFor(30);
}

TEST_F(NiceButtonTest, HotTrackingRequestsOneLeavePerEntry) {
    HWND b = Button("Hot", 100, 60, 128, 29);
    MessageRecorder recorder;
    recorder.Watch(b);
    // Starts beside the button, so that the next move is a real entry. The first painting is
    // finished before the records are cleared.
    MovePointer(380, 190);
    UpdateWindow(parent);
    PumpFor(100);
    recorder.Clear();
    drawRequests.clear();
    MovePointer(150, 70);
    EXPECT_EQ(GetPropA(b, "NiceButton::Hot"), (HANDLE)1);
    // The path goes from (140, 65) to (195, 76) and stays within the button, which covers 100..227
    // by 60..88.
    for (int i = 0; i < 12; ++i) MovePointer(140 + i * 5, 65 + i);
    // Windows may merge mouse moves that are waiting, so fewer than the twelve sent can arrive.
    EXPECT_GE(recorder.Count(WM_MOUSEMOVE, b), 5);
    EXPECT_EQ(drawRequests.size(), 1u) << "one repaint on entry, however many moves";
    MovePointer(380, 190);
    // Waits longer than after a plain move, to give the leave message time to arrive.
    PumpFor(400);
    EXPECT_EQ(recorder.Count(WM_MOUSELEAVE, b), 1);
    EXPECT_EQ(GetPropA(b, "NiceButton::Hot"), (HANDLE)0);
    EXPECT_EQ(drawRequests.size(), 2u) << "and one on leaving";
    // A second entry asks again.
    MovePointer(150, 70);
    MovePointer(156, 73);
    PumpFor(100);
    EXPECT_EQ(GetPropA(b, "NiceButton::Hot"), (HANDLE)1);
    MovePointer(380, 190);
    PumpFor(400);
    // The recorder was not cleared in between, so 2 means one more. A leave request is used up
    // once it is answered; the second entry must have made its own.
    EXPECT_EQ(recorder.Count(WM_MOUSELEAVE, b), 2);
}

}  // namespace
