// Apart from the other helpers, so that only the tests that show the real window link it.
#include "installer_state.h"
#include "main_window.h"
#include "test_support.h"

bool ShowInstallerWindow() {
    SetCursorPos(0, 0);  // no real pointer over the buttons
    ModuleInstance = GetModuleHandleA(nullptr);
    if (!RegisterInstallerClasses() || !CreateInstallerWindow()) return false;
    ShowWindow(InstallerWindow, SW_SHOW);
    UpdateWindow(InstallerWindow);
    PumpFor(200);
    return true;
}
