// The one window a silent setup.exe makes, made by setup.exe's own code and then
// taken down at once: its run less that of the empty program with setup.exe's
// imports is what the platform charges for a process's first window. With
// QCI_PLAN_BESIDE the worker plans beside it as in setup.exe's silent run (the
// files inflated, COM started) and is then let go without a change: the
// difference is what that work costs the run while the window is being made.
#include <windows.h>
#include "installer_state.h"
#include "main_window.h"
#include "wizard.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    ModuleInstance = instance;
    SilentInstallation = true;
#ifdef QCI_PLAN_BESIDE
    WizardPlanEarly();
#endif
    bool made = RegisterInstallerClasses() && CreateInstallerWindow();
#ifdef QCI_PLAN_BESIDE
    WizardAbandonPlan();
#endif
    if (!made) return 1;
    DestroyWindow(InstallerWindow);
    return 0;
}
