#include <windows.h>
#include <shellapi.h>
#include "installation_names.h"
#include "installer_state.h"
#include "main_window.h"
#include "payload.h"
#include "wizard.h"

namespace {

// The exit code of a silent run that cannot begin: as for a worker that cannot start.
const int CouldNotStart = ExtractWriteFailed;

// "/S" among the arguments asks for a silent installation; every other argument is ignored.
bool SilentRequested() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    bool silent = false;
    for (int i = 1; arguments && i < count; ++i) silent |= lstrcmpW(arguments[i], L"/S") == 0;
    if (arguments) LocalFree(arguments);
    return silent;
}

// One installer at a time on the machine, in every session: two at once would move
// each other's files aside and undo each other's registry values. The handle stays
// open until the process ends. When one runs already, the user's window of it comes
// to the front instead.
const char InstallerGuardName[] = "Global\\" QCI_INSTALLER_WINDOW;

bool AnotherInstallerRuns() {
    // Made by another administrator's installer it is theirs, and opened all the same:
    // the default access of an elevated token is the Administrators'.
    CreateMutexA(nullptr, FALSE, InstallerGuardName);
    bool runs = GetLastError() == ERROR_ALREADY_EXISTS;
    if (runs && !SilentInstallation) ShowOtherInstaller();
    return runs;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    ModuleInstance = instance;
    SilentInstallation = SilentRequested();
    if (AnotherInstallerRuns() || !RegisterInstallerClasses() || !CreateInstallerWindow())
        return SilentInstallation ? CouldNotStart : 0;
    // Silent, the window is never shown: it is there for the installation's messages
    // and to hold the session while files are being replaced.
    if (SilentInstallation) WizardInstallAtOnce();
    else ShowWindow(InstallerWindow, show);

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
