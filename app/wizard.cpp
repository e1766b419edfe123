#include "wizard.h"
#include <windows.h>
#include "accessible.h"
#include "installer_state.h"
#include "progress_bar.h"
#include "resource_ids.h"
#include "strings.h"
#include "worker.h"

namespace {

typedef BOOL(WINAPI* ShutdownBlockCreate)(HWND, LPCWSTR);
typedef BOOL(WINAPI* ShutdownBlockDestroy)(HWND);
const unsigned ReasonChars = 1024;

const unsigned forwardCaptions[] = {IDS_CONTINUE, IDS_ACCEPT, IDS_INSTALL, IDS_PLEASE_WAIT,
                                    IDS_FINISH,   IDS_FINISH, IDS_FINISH,  IDS_FINISH};
const unsigned backCaptions[] = {IDS_CLOSE, IDS_DECLINE, IDS_BACK};
const int BodyWidth = 462;
const int BodyHeight = 120;
const int BodyHeightInstalling = 64;
const unsigned ResultChars = 1024;  // the kit reads out texts of up to 1535 characters

// The result page's heading and text, which its forward button reads out.
char resultDescription[ResultChars];

// The wizard ends only this way: the window's close rule decides.
void CloseWizard() { PostMessageA(InstallerWindow, WM_CLOSE, 0, 0); }

void ShowByCaption(HWND button, unsigned captionId) { ShowWindow(button, captionId ? SW_SHOW : SW_HIDE); }

void ShowPageTexts() {
    SetWindowTextA(ForwardButton, LoadUiString(ForwardCaptionId()));
    SetWindowTextA(BackButton, LoadUiString(BackCaptionId()));
    SetWindowTextA(TitleControl, LoadUiString(PageTitleId()));
    SetWindowTextA(BodyText, LoadUiString(PageTextId()));
}

// The platform's buttons repaint at once on every change of text or state. With
// the panel's redrawing held they wait, and the page shows in one repaint at its end.
void HoldPagePainting() { SendMessageA(PagePanel, WM_SETREDRAW, FALSE, 0); }

void RepaintPage() {
    SendMessageA(PagePanel, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(PagePanel, nullptr, FALSE);
}

void FitBodyAndRepaint() {
    int height = PageIndex == PageInstalling ? BodyHeightInstalling : BodyHeight;
    SetWindowPos(BodyText, nullptr, 0, 0, BodyWidth, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    RepaintPage();
}

FARPROC User32Function(const char* name) { return GetProcAddress(GetModuleHandleA("user32.dll"), name); }

// While files are being replaced the session must not end; where the platform
// asks for a reason, it is the installing page's text.
void BlockShutdown() {
    ShutdownBlockCreate create = (ShutdownBlockCreate)(void*)User32Function("ShutdownBlockReasonCreate");
    WCHAR reason[ReasonChars];
    if (create && MultiByteToWideChar(CP_ACP, 0, LoadUiString(PageTextId()), -1, reason, ReasonChars))
        create(InstallerWindow, reason);
}

void AllowShutdown() {
    ShutdownBlockDestroy destroy = (ShutdownBlockDestroy)(void*)User32Function("ShutdownBlockReasonDestroy");
    if (destroy) destroy(InstallerWindow);
}

// The forward button is disabled while installing: the progress bar takes the focus,
// so that a screen reader reads it with the page's text and follows its value.
void FocusInstallingPage() {
    if (PageIndex == PageInstalling) SetFocus(ProgressBar);
}

// The worker's steps end one short of the full scale; a completed installation
// reads as 100 % to a screen reader.
void CompleteProgress() {
    SendMessageA(ProgressBar, ProgressSetPosition, (WPARAM)SendMessageA(ProgressBar, ProgressGetRange, FALSE, 0), 0);
}

// The focus returns to the forward button with the result as its description.
void FocusResultPage() {
    lstrcpynA(resultDescription, LoadUiString(PageTitleId()), ResultChars);
    int length = lstrlenA(resultDescription);
    if (length < (int)ResultChars - 2) {
        lstrcpyA(resultDescription + length, "\n");
        lstrcpynA(resultDescription + length + 1, LoadUiString(PageTextId()), ResultChars - length - 1);
    }
    SetAccessibleDescription(ForwardButton, resultDescription);
    SetFocus(ForwardButton);
}

void StartInstallation() {
    PrepareInstallation();
    WorkerThread = CreateThread(nullptr, 0, InstallWorker, nullptr, 0, nullptr);
    if (WorkerThread) BlockShutdown();
    else PageIndex = PageFailedSpace;
}

}  // namespace

unsigned PageTitleId() { return PageIndex <= PageFailedAccess ? IDS_TITLE_ABOUT + PageIndex : IDS_TITLE_FAILED; }

unsigned PageTextId() { return IDS_TEXT_ABOUT + PageIndex; }

unsigned ForwardCaptionId() { return (unsigned)PageIndex <= PageFailedPackage ? forwardCaptions[PageIndex] : 0; }

unsigned BackCaptionId() { return (unsigned)PageIndex <= PageReady ? backCaptions[PageIndex] : 0; }

void WizardNext(bool fromUser) {
    // Enter reaches here whatever the buttons show; while installing only the worker moves on.
    if (fromUser && PageIndex == PageInstalling) return;
    if (fromUser && PageIndex > PageInstalling) {
        CloseWizard();
        return;
    }
    ++PageIndex;
    if (PageIndex == PageInstalling) StartInstallation();
    HoldPagePainting();
    EnableWindow(ForwardButton, PageIndex != PageInstalling);
    ShowByCaption(BackButton, BackCaptionId());
    ShowByCaption(ForwardButton, ForwardCaptionId());
    ShowWindow(ProgressBar, PageIndex == PageInstalling ? SW_SHOW : SW_HIDE);
    ShowPageTexts();
    FitBodyAndRepaint();
    FocusInstallingPage();
}

void WizardBack() {
    // Escape gives this command on every page. It must not move the page under the
    // worker, nor from a result page back to the installing page, which cannot be left.
    if (PageIndex >= PageInstalling) return;
    if (PageIndex == PageAbout) {
        CloseWizard();
        return;
    }
    --PageIndex;
    HoldPagePainting();
    ShowByCaption(BackButton, BackCaptionId());
    ShowByCaption(ForwardButton, ForwardCaptionId());
    ShowPageTexts();
    FitBodyAndRepaint();
}

void WizardInstallationDone(int result) {
    if (PageIndex != PageInstalling) return;
    // The worker posts its result as its last act: once it has ended, nothing
    // but this thread uses the texts and the windows.
    if (WorkerThread) {
        WaitForSingleObject(WorkerThread, INFINITE);
        CloseHandle(WorkerThread);
        WorkerThread = nullptr;
    }
    AllowShutdown();
    if (result != 0) PageIndex = result;
    else CompleteProgress();
    WizardNext(false);
    if (SilentInstallation) {
        CloseWizard();
        return;
    }
    MessageBeep(MB_ICONASTERISK);
    SetForegroundWindow(InstallerWindow);
    // Disabled while installing, the button lost the keyboard focus: Enter finishes again.
    FocusResultPage();
}

void WizardInstallAtOnce() {
    PageIndex = PageReady;
    WizardNext(true);
    // The installation could not start: its result page is already there.
    if (PageIndex != PageInstalling) CloseWizard();
}

int ExitCodeOfPage(int page) { return page >= PageFailedAccess && page <= PageFailedPackage ? page - 1 : 0; }

bool IsSecondClick(const Click& first, const Click& now, DWORD doubleClickTime, SIZE doubleClickSize) {
    LONG dx = now.at.x - first.at.x, dy = now.at.y - first.at.y;
    return now.time - first.time <= doubleClickTime && dx * 2 <= doubleClickSize.cx && -dx * 2 <= doubleClickSize.cx &&
           dy * 2 <= doubleClickSize.cy && -dy * 2 <= doubleClickSize.cy;
}
