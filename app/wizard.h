// The wizard: a page is a number, and everything it shows follows from it.
#pragma once
#include <windows.h>
#include "installer_state.h"
#include "result.h"

enum Page {
    PageAbout = 0,
    PageLicence = 1,
    PageReady = 2,
    PageInstalling = 3,
    PageFinished = 4,
    PageFailedAccess = 5,
    PageFailedSpace = 6,
    PageFailedPackage = 7,
};

unsigned PageTitleId();
unsigned PageTextId();
unsigned ForwardCaptionId();  // 0: the button is hidden
unsigned BackCaptionId();     // 0: the button is hidden

// fromUser: a click or a key (false: the wizard's own move).
void WizardNext(bool fromUser);
void WizardBack();

// A silent installation: from the ready page straight to the installation; the
// window closes at its end.
void WizardInstallAtOnce();

// A silent installation starts its worker before the window is made: it plans
// and starts COM meanwhile, and changes nothing before WizardInstallAtOnce holds
// the session. Abandoned (the window could not be made), it ends without a change.
void WizardPlanEarly();
void WizardAbandonPlan();
// Opens on a result page: a run cut short earlier could not be undone now.
void WizardShowResult(InstallResult result);

// The installation's result has arrived (on the user-interface thread): the
// worker has ended, and the wizard moves to the result page.
void WizardInstallationDone(InstallResult result);

// What a result shows and what the process ends with, as Windows error codes,
// which deployment tools read.
struct Outcome {
    InstallResult result;
    Page page;
    DWORD exitCode;
};
const Outcome& OutcomeOf(InstallResult result);

// The process's exit code now: the outcome of the installation, or "closed by
// the user" (ERROR_INSTALL_USEREXIT) when none has ended.
DWORD WizardExitCode();

// True when now is the second click of a double-click whose first click was first.
bool IsSecondClick(const Click& first, const Click& now, DWORD doubleClickTime, SIZE doubleClickSize);
