#include <windows.h>
#include "installer_state.h"
#include "main_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    ModuleInstance = instance;
    if (!RegisterInstallerClasses()) return 0;
    if (!CreateInstallerWindow()) return 0;
    ShowWindow(InstallerWindow, show);

    // Every message passes the dialog keyboard handling: Tab, Enter and Escape work as in a dialog.
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        LastQueuedMessage = msg.message;
        if (IsDialogMessageA(InstallerWindow, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}
