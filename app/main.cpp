#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include "installation_names.h"
#include "installer_state.h"
#include "main_window.h"
#include "resource_ids.h"
#include "strings.h"
#include "transaction.h"
#include "wizard.h"
#include "worker.h"

namespace {

// "/S" among the arguments, in any case, asks for a silent installation.
bool SilentRequested() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    bool silent = false;
    for (int i = 1; arguments && i < count; ++i) silent |= lstrcmpiW(arguments[i], L"/S") == 0;
    if (arguments) LocalFree(arguments);
    return silent;
}

// One installer at a time on the machine, in every session: two at once would move
// each other's files aside and undo each other's registry values. The handle stays
// open until the process ends. The guard fails closed: a mutex that cannot be made
// or opened (another kind of object under the name, an access list that denies)
// is an installation running, never an unguarded run. Administrators and the
// system alone may open it.
const WCHAR InstallerGuardName[] = L"Global\\" QCI_WIDE(QCI_INSTALLER_WINDOW);
const WCHAR GuardAccess[] = L"D:P(A;;GA;;;BA)(A;;GA;;;SY)";

bool AnotherInstallerRuns() {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    ConvertStringSecurityDescriptorToSecurityDescriptorW(GuardAccess, SDDL_REVISION_1, &sa.lpSecurityDescriptor,
                                                         nullptr);
    HANDLE guard = CreateMutexW(&sa, FALSE, InstallerGuardName);
    bool runs = !guard || GetLastError() == ERROR_ALREADY_EXISTS;
    if (sa.lpSecurityDescriptor) LocalFree(sa.lpSecurityDescriptor);
    return runs;
}

// Shown, the run that gives way says so, then brings the running one forward.
void GiveWay() {
    if (SilentInstallation) return;
    MessageBoxA(nullptr, LoadUiString(IDS_ANOTHER_INSTALLATION), QCI_INSTALLER_WINDOW, MB_OK | MB_ICONINFORMATION);
    ShowOtherInstaller();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    ModuleInstance = instance;
    SilentInstallation = SilentRequested();
    if (AnotherInstallerRuns()) {
        GiveWay();
        return ERROR_INSTALL_ALREADY_RUNNING;
    }
    // A run cut short left the machine between two states: it is put back first.
    InstallResult recovered = RecoverInterruptedInstallation();
    if (SilentInstallation && recovered != InstallResult::Ok) return (int)OutcomeOf(recovered).exitCode;
    if (!RegisterInstallerClasses() || !CreateInstallerWindow()) return (int)OutcomeOf(InstallResult::NoMemory).exitCode;
    // Silent, the window is never shown: it is there for the installation's messages
    // and to hold the session while files are being replaced.
    if (recovered != InstallResult::Ok) WizardShowResult(recovered);
    else if (SilentInstallation) WizardInstallAtOnce();
    if (!SilentInstallation) ShowWindow(InstallerWindow, show);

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
