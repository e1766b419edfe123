// Many repaints and hot-tracking cycles of the real window in one process: the
// picture stays exact and memory does not grow (a GDI object leaked per paint
// would exhaust the handle table, and painting would then fail).
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>
#include <stdlib.h>
#include "installer_state.h"
#include "test_support.h"

namespace {

int Count(const char* name, int fallback) {
    const char* v = getenv(name);
    return v ? atoi(v) : fallback;
}

// Private memory: the platform's count where it keeps one, else the process's data
// size as the Unix kernel under Wine reports it.
SIZE_T PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&counters, sizeof counters);
    if (counters.PrivateUsage) return counters.PrivateUsage;
    std::vector<unsigned char> status;
    if (!FileBytes("Z:\\proc\\self\\status", &status)) return 0;
    std::string text(status.begin(), status.end());
    size_t at = text.find("VmData:");
    return at == std::string::npos ? 0 : (SIZE_T)strtoul(text.c_str() + at + 7, nullptr, 10) * 1024;
}

BOOL CALLBACK CollectButton(HWND w, LPARAM list) {
    char cls[16];
    GetClassNameA(w, cls, sizeof cls);
    if (!lstrcmpiA(cls, "Button")) ((std::vector<HWND>*)list)->push_back(w);
    return TRUE;
}

TEST(Soak, RepaintsAndHotTrackingLeaveNoTrace) {
    ASSERT_TRUE(ShowInstallerWindow());
    auto repaint = [] {
        RedrawWindow(InstallerWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpPending();
    };
    repaint();
    Snapshot before = TakeSnapshot(InstallerWindow);
    std::vector<HWND> buttons;
    EnumChildWindows(InstallerWindow, CollectButton, (LPARAM)&buttons);
    ASSERT_EQ(buttons.size(), 3u);

    // Warm up, so that caches of the platform are full before the baseline.
    for (int i = 0; i < 50; ++i) repaint();
    SIZE_T baseline = PrivateBytes();

    // A repaint under Wine takes tens of milliseconds: 100,000 of them would take most of an
    // hour, so the full count is a setting (QCI_SOAK_REPAINTS=100000); the hot-tracking cycles run in full.
    int repaints = Count("QCI_SOAK_REPAINTS", 1000), hovers = Count("QCI_SOAK_HOVERS", 10000);
    for (int i = 0; i < repaints; ++i) repaint();
    for (int i = 0; i < hovers; ++i) {
        HWND b = buttons[i % buttons.size()];
        SendMessageA(b, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        UpdateWindow(b);
        SendMessageA(b, WM_MOUSELEAVE, 0, 0);
        UpdateWindow(b);
    }
    PumpFor(300);  // the platform's own mouse-leave notices come in late
    repaint();
    SIZE_T after = PrivateBytes();
    Snapshot now = TakeSnapshot(InstallerWindow);
    ASSERT_EQ(now.pixels.size(), before.pixels.size());
    // Other programs on the display may take the activation meanwhile, and with it the
    // keyboard focus: the focus rectangle may come or go, nothing else may change.
    std::vector<RECT> focusRings;
    for (HWND b : buttons) {
        RECT r;
        GetClientRect(b, &r);
        MapWindowPoints(b, InstallerWindow, (POINT*)&r, 2);
        focusRings.push_back({r.left + 3, r.top + 3, r.right - 4, r.bottom - 4});
    }
    auto onFocusRing = [&](int x, int y) {
        for (const RECT& f : focusRings) {
            bool across = x >= f.left && x < f.right && (y == f.top || y == f.bottom - 1);
            bool down = y >= f.top && y < f.bottom && (x == f.left || x == f.right - 1);
            if (across || down) return true;
        }
        return false;
    };
    int differing = ExpectPixels(
        now, [&](int x, int y) { return onFocusRing(x, y) ? now.at(x, y) : before.at(x, y); },
        "after the repaints and hot-tracking cycles, against the first paint");
    EXPECT_EQ(differing, 0) << "the window no longer paints the same after " << repaints << " repaints and " << hovers
                            << " hot-tracking cycles";
    EXPECT_GT(baseline, 0u) << "no memory reading";
    EXPECT_LT(after > baseline ? after - baseline : 0, (SIZE_T)4 << 20) << "private memory grew";
    printf("soak: %d repaints, %d hot-tracking cycles; private memory %lu -> %lu bytes\n", repaints, hovers,
           (unsigned long)baseline, (unsigned long)after);
    DestroyWindow(InstallerWindow);
}

}  // namespace
