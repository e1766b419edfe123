#include <windows.h>
#include "installer_state.h"
#include "main_window.h"

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);
const DWORD SearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// A setup program often runs from a downloads folder: a DLL planted beside it
// must never be loaded, so DLLs come from the system directory only.
void RestrictDllSearch() {
    SetDllDirectoryA("");  // at least leave the current directory out
    SetDefaultDllDirectoriesFunction restrict = (SetDefaultDllDirectoriesFunction)(void*)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (!restrict) return;
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    // On Vista the shell-link object cannot be created with the restriction in force.
    if (version.dwMajorVersion == 6 && version.dwMinorVersion == 0) return;
    restrict(SearchSystem32);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    RestrictDllSearch();
    ModuleInstance = instance;
    if (!RegisterInstallerClasses()) return 0;
    if (!CreateInstallerWindow()) return 0;
    ShowWindow(InstallerWindow, show);

    // Every message passes the dialog keyboard handling: Tab, Enter and Escape work as in a dialog.
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        if (IsDialogMessageA(InstallerWindow, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}
