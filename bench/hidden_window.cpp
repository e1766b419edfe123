// The one window a silent setup.exe makes, made by setup.exe's own code and then
// taken down at once: its run less that of the empty program with setup.exe's
// imports is what the platform charges for a process's first window.
#include <windows.h>
#include "installer_state.h"
#include "main_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    ModuleInstance = instance;
    SilentInstallation = true;
    if (!RegisterInstallerClasses() || !CreateInstallerWindow()) return 1;
    DestroyWindow(InstallerWindow);
    return 0;
}
