#include <windows.h>
#include "install_log.h"
#include "installation_names.h"
#include "installer_state.h"
#include "main_window.h"
#include "resource_ids.h"
#include "strings.h"
#include "switches.h"
#include "transaction.h"
#include "wizard.h"

namespace {

const WCHAR LogProgram[] = L"Setup";
InstallLog setupLog;
// Message boxes only where somebody looks and none are declined: a passive run,
// like a silent one, must end without anybody pressing a button.
bool boxesShown;

void Say(const char* text, UINT icon) {
    if (boxesShown) MessageBoxA(nullptr, text, InstallerClassName, MB_OK | icon);
}

// The switches and exit codes, after the argument that was not understood, if any.
void ShowHelp(const WCHAR* notUnderstood) {
    char text[3072] = "";
    if (notUnderstood) {
        lstrcpyA(text, LoadUiString(IDS_NOT_UNDERSTOOD));
        int length = lstrlenA(text);
        WideCharToMultiByte(CP_ACP, 0, notUnderstood, -1, text + length, MAX_PATH, nullptr, nullptr);
        lstrcatA(text, "\n\n");
    }
    const char* help = LoadUiString(IDS_HELP);
    if (lstrlenA(text) + lstrlenA(help) < (int)sizeof text) lstrcatA(text, help);
    Say(text, notUnderstood ? MB_ICONWARNING : MB_ICONINFORMATION);
}

// Everything before the window: what the command line asks, the log, the guard,
// and the rollback of a run cut short. An exit code when the run ends here.
bool Start(const Switches& s, WCHAR* const* arguments, DWORD* exitCode) {
    if (s.unknown || s.help) {
        ShowHelp(s.unknown ? arguments[s.unknown] : nullptr);
        *exitCode = s.unknown ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
        return false;
    }
    if (s.log) {
        DWORD error = OpenInstallLog(&setupLog, s.logPath, LogProgram);
        if (error != ERROR_SUCCESS) {
            char text[256];
            wsprintfA(text, "%s%lu.", LoadUiString(IDS_NO_LOG), error);
            Say(text, MB_ICONERROR);
            *exitCode = ERROR_OPEN_FAILED;
            return false;
        }
    }
    TransactionLog = &setupLog;
    LogStart(&setupLog, GetCommandLineW());
    if (AnotherInstallerRuns()) {
        LogLine(&setupLog, "An installation or removal is running: this one gives way");
        // Shown, the run that gives way says so, then brings the running one forward.
        Say(LoadUiString(IDS_ANOTHER_INSTALLATION), MB_ICONINFORMATION);
        if (s.mode != RunSilent) ShowOtherInstaller();
        *exitCode = ERROR_INSTALL_ALREADY_RUNNING;
        return false;
    }
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    ModuleInstance = instance;
    int count = 0;
    WCHAR** arguments = SplitCommandLine(GetCommandLineW(), &count);
    if (!arguments) return ERROR_NOT_ENOUGH_MEMORY;
    Switches s;
    ParseSwitches(&s, count, arguments);
    SilentInstallation = s.mode == RunSilent;
    PassiveInstallation = s.mode == RunPassive;
    boxesShown = s.mode == RunInteractive && !s.suppressMessageBoxes;
    DWORD exitCode = ERROR_SUCCESS;
    if (Start(s, arguments, &exitCode)) {
        // A run cut short left the machine between two states: it is put back first.
        InstallResult recovered = RecoverInterruptedInstallation();
        // Silent, the worker plans and starts COM while the window is made: the
        // first window of a session may wait for the desktop to start.
        if (SilentInstallation && recovered == InstallResult::Ok) WizardPlanEarly();
        if (SilentInstallation && recovered != InstallResult::Ok) {
            exitCode = OutcomeOf(recovered).exitCode;
        } else if (!RegisterInstallerClasses() || !CreateInstallerWindow()) {
            WizardAbandonPlan();
            exitCode = OutcomeOf(InstallResult::NoMemory).exitCode;
        } else {
            // Silent, the window is never shown: it is there for the installation's
            // messages and to hold the session while files are being replaced.
            if (recovered != InstallResult::Ok) WizardShowResult(recovered);
            else if (s.mode != RunInteractive) WizardInstallAtOnce();
            if (!SilentInstallation) ShowWindow(InstallerWindow, show);

            // Every message passes the dialog keyboard handling: Tab, Enter and Escape work as in a dialog.
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0)) {
                if (IsRepeatedDialogKey(msg)) continue;
                LastQueuedMessage = msg.message;
                if (IsDialogMessageA(InstallerWindow, &msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            exitCode = (DWORD)msg.wParam;
        }
    }
    LogLine(&setupLog, "Exit code %lu", exitCode);
    CloseInstallLog(&setupLog);
    LocalFree(arguments);
    return (int)exitCode;
}
