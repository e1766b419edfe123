// A page change repaints the page once, when it is complete: the platform's
// buttons would otherwise repaint at once on each change of text or state.
#include <gtest/gtest.h>
#include <windows.h>
#include <map>
#include "installer_state.h"
#include "test_support.h"
#include "wizard.h"

namespace {

std::map<HWND, int> drawings;  // the main window's WM_DRAWITEM, by button

LRESULT CALLBACK RecordDrawing(int code, WPARAM wp, LPARAM lp) {
    const CWPSTRUCT* m = (const CWPSTRUCT*)lp;
    if (code == HC_ACTION && m->message == WM_DRAWITEM && m->hwnd == InstallerWindow)
        ++drawings[((const DRAWITEMSTRUCT*)m->lParam)->hwndItem];
    return CallNextHookEx(nullptr, code, wp, lp);
}

TEST(PageChange, ButtonsPaintOnceWhenThePageIsComplete) {
    ASSERT_TRUE(ShowInstallerWindow());
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, RecordDrawing, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);

    struct Move {
        const char* name;
        void (*move)();
        int page;
    } moves[] = {
        {"forward to the licence", [] { WizardNext(true); }, 1},
        {"forward to ready", [] { WizardNext(true); }, 2},
        {"back to the licence", [] { WizardBack(); }, 1},
        {"back to the about page", [] { WizardBack(); }, 0},
    };
    const HWND buttons[] = {BackButton, ForwardButton};
    for (const Move& m : moves) {
        drawings.clear();
        m.move();
        ASSERT_EQ(PageIndex, m.page) << m.name;
        EXPECT_TRUE(drawings.empty()) << m.name << ": painted while the page was changing";
        PumpPending();
        for (HWND b : buttons) EXPECT_EQ(drawings[b], 1) << m.name << ": drawings of button " << GetDlgCtrlID(b);
        EXPECT_TRUE(IsWindowVisible(PagePanel)) << m.name;
    }
    UnhookWindowsHookEx(hook);
    DestroyWindow(InstallerWindow);
}

}  // namespace
