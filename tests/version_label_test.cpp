// The version label on the real window: "0.52 ß" on one line, as wide as its
// text, ending at x 472 of the page panel, the sharp s drawn in full.
#include <gtest/gtest.h>
#include <windows.h>
#include "gdi_guard.h"
#include "installer_state.h"
#include "test_support.h"

namespace {

const int LabelRight = 472;

HWND FindVersionLabel() {
    for (HWND w = GetWindow(PagePanel, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        WCHAR text[16] = {};
        GetWindowTextW(w, text, 16);
        if (text[0] == L'0' && text[1] == L'.') return w;
    }
    return nullptr;
}

int TextWidth(HWND w, const WCHAR* text) {
    SIZE size = {};
    HDC dc = GetDC(w);
    {
        SelectedObject font(dc, (HFONT)SendMessageW(w, WM_GETFONT, 0, 0));
        GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
    }
    ReleaseDC(w, dc);
    return size.cx;
}

TEST(VersionLabel, ShowsTheWholeVersionOnOneLine) {
    ASSERT_TRUE(ShowInstallerWindow());
    HWND label = FindVersionLabel();
    ASSERT_NE(label, nullptr);
    WCHAR text[16] = {};
    GetWindowTextW(label, text, 16);
    EXPECT_TRUE(std::wstring(text) == L"0.52 \u00DF") << "the sharp s as a character, on every code page";

    RECT r;
    GetWindowRect(label, &r);
    MapWindowPoints(nullptr, PagePanel, (POINT*)&r, 2);
    EXPECT_EQ(r.right, LabelRight);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, TextWidth(label, text)) << "as wide as its text";

    // The white text over the dark picture: right of "0.52 " only the sharp s is drawn.
    Snapshot shot = TakeSnapshot(label);
    int from = TextWidth(label, L"0.52 ");
    ASSERT_LT(from, shot.width);
    int lit = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = from; x < shot.width; ++x) {
            COLORREF c = shot.at(x, y);
            lit += GetRValue(c) > 128 && GetGValue(c) > 128 && GetBValue(c) > 128;
        }
    EXPECT_GT(lit, 3) << "the sharp s is not drawn in the label";
    DestroyWindow(InstallerWindow);
}

}  // namespace
