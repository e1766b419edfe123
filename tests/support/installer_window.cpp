// Apart from the other helpers, so that only the programs that show the real window link it.
#include "installer_window.h"
#include "installer_state.h"
#include "main_window.h"
#include "message_pump.h"

bool ShowInstallerWindow() {
    ModuleInstance = GetModuleHandleA(nullptr);
    if (!RegisterInstallerClasses() || !CreateInstallerWindow()) return false;
    ShowWindow(InstallerWindow, SW_SHOW);
    // No button may start hot: the real pointer may rest where an earlier program's
    // window had its buttons, and the platform's notice that it left comes late, if
    // at all, so the buttons are told it has.
    SetCursorPos(0, 0);
    PumpFor(100);
    for (HWND b = GetWindow(PagePanel, GW_CHILD); b; b = GetWindow(b, GW_HWNDNEXT)) SendMessageA(b, WM_MOUSELEAVE, 0, 0);
    UpdateWindow(InstallerWindow);
    PumpFor(200);
    return true;
}
