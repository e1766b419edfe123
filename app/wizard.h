// The wizard: a page is a number, and everything it shows follows from it.
#pragma once
#include <windows.h>
#include "installer_state.h"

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

// fromUser: a click or a key; false only for the move to the result page.
void WizardNext(bool fromUser);
void WizardBack();

// A silent installation: from the ready page straight to the installation; the
// window closes at its end.
void WizardInstallAtOnce();

// The installation's result has arrived (on the user-interface thread): the
// worker has ended, and the wizard moves to the result page.
void WizardInstallationDone(int result);

// The process's exit code after a page: the failure code (the page less one) for
// a failure page, 0 otherwise.
int ExitCodeOfPage(int page);

// True when now is the second click of a double-click whose first click was first.
bool IsSecondClick(const Click& first, const Click& now, DWORD doubleClickTime, SIZE doubleClickSize);
