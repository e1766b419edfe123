// The wizard: a page is a number, and everything it shows follows from it.
#pragma once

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

extern int PageIndex;

unsigned PageTitleId();
unsigned PageTextId();
unsigned ForwardCaptionId();  // 0: the button is hidden
unsigned BackCaptionId();     // 0: the button is hidden

// fromUser: a click or a key; false only for the worker's final move.
void WizardNext(bool fromUser);
void WizardBack();
