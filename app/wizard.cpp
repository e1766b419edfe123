#include "wizard.h"
#include <windows.h>
#include "accessible.h"
#include "installer_state.h"
#include "progress_bar.h"
#include "resource_ids.h"
#include "strings.h"
#include "system_library.h"
#include "transaction.h"
#include "worker.h"

namespace {

typedef BOOL(WINAPI* ShutdownBlockCreate)(HWND, LPCWSTR);
typedef BOOL(WINAPI* ShutdownBlockDestroy)(HWND);
const unsigned ReasonChars = 1024;
const UINT_PTR PassiveCloseTimer = 1;
const UINT PassiveCloseMs = 2000;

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

// A passive installation's result page stays a moment, then the window goes.
void CALLBACK CloseAfterResult(HWND w, UINT, UINT_PTR timer, DWORD) {
    KillTimer(w, timer);
    CloseWizard();
}

// A passive run is watched by nobody who could press Finish.
void CloseWhenPassive() {
    if (PassiveInstallation) SetTimer(InstallerWindow, PassiveCloseTimer, PassiveCloseMs, CloseAfterResult);
}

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

FARPROC User32Function(const char* name) { return LoadedFunction("user32.dll", name); }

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

// Every result page, the installation's and a failed recovery's at the start, has
// its forward button read out the result.
void DescribeResult() {
    lstrcpynA(resultDescription, LoadUiString(PageTitleId()), ResultChars);
    int length = lstrlenA(resultDescription);
    if (length < (int)ResultChars - 2) {
        resultDescription[length] = '\n';
        lstrcpynA(resultDescription + length + 1, LoadUiString(PageTextId()), ResultChars - length - 1);
    }
    SetAccessibleDescription(ForwardButton, resultDescription);
}

// The focus returns to the forward button, which describes the result.
void FocusResultPage() { SetFocus(ForwardButton); }

const Outcome outcomes[] = {
    {InstallResult::Ok, PageFinished, ERROR_SUCCESS},
    {InstallResult::OkAfterRestart, PageFinished, ERROR_SUCCESS_REBOOT_REQUIRED},
    {InstallResult::AccessDenied, PageFailedAccess, ERROR_ACCESS_DENIED},
    {InstallResult::DiskFull, PageFailedSpace, ERROR_DISK_FULL},
    {InstallResult::DamagedPackage, PageFailedPackage, ERROR_FILE_CORRUPT},
    {InstallResult::NoMemory, PageFailedPackage, ERROR_NOT_ENOUGH_MEMORY},
};

// Every change of page: everything shown follows from the page.
void ShowPage(int page) {
    PageIndex = page;
    // Silent, the window is never shown: nothing on it need follow.
    if (SilentInstallation) return;
    HoldPagePainting();
    EnableWindow(ForwardButton, PageIndex != PageInstalling);
    ShowByCaption(BackButton, BackCaptionId());
    ShowByCaption(ForwardButton, ForwardCaptionId());
    ShowWindow(ProgressBar, PageIndex == PageInstalling ? SW_SHOW : SW_HIDE);
    ShowPageTexts();
    FitBodyAndRepaint();
    FocusInstallingPage();
}

void ShowResult(InstallResult result) {
    InstallationResult = result;
    InstallationEnded = true;
    LogLine(TransactionLog, "Result %d: page %d, exit code %lu", (int)result, (int)OutcomeOf(result).page,
            OutcomeOf(result).exitCode);
    ShowPage(OutcomeOf(result).page);
    if (!SilentInstallation) DescribeResult();
}

// Once the worker has ended, nothing but this thread uses the texts and the windows.
void JoinWorker() {
    if (!WorkerThread) return;
    WaitForSingleObject(WorkerThread, INFINITE);
    CloseHandle(WorkerThread);
    WorkerThread = nullptr;
}

void BeginWorker() {
    PrepareInstallation();
    WorkerThread = StartInstallWorker();
}

void StartInstallation() {
    if (!WorkerThread) BeginWorker();
    if (!WorkerThread) {
        ShowResult(InstallResult::NoMemory);
        return;
    }
    ShowPage(PageInstalling);
    BlockShutdown();  // its reason is the installing page's text
    // The session is held from here on: the worker may change the machine.
    ReleaseInstallWorker(true);
}

}  // namespace

const Outcome& OutcomeOf(InstallResult result) {
    for (const Outcome& o : outcomes)
        if (o.result == result) return o;
    return outcomes[2];  // nothing else comes; were it to, it is no success
}

DWORD WizardExitCode() { return InstallationEnded ? OutcomeOf(InstallationResult).exitCode : ERROR_INSTALL_USEREXIT; }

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
    if (PageIndex + 1 == PageInstalling) StartInstallation();
    else ShowPage(PageIndex + 1);
}

void WizardBack() {
    // Escape gives this command on every page. It must not move the page under the
    // worker, nor from a result page back to the installing page, which cannot be left.
    if (PageIndex >= PageInstalling) return;
    if (PageIndex == PageAbout) {
        CloseWizard();
        return;
    }
    ShowPage(PageIndex - 1);
}

void WizardInstallationDone(InstallResult result) {
    if (PageIndex != PageInstalling) return;
    JoinWorker();  // the worker posts its result as its last act
    AllowShutdown();
    if (Succeeded(result)) CompleteProgress();
    ShowResult(result);
    if (SilentInstallation) {
        CloseWizard();
        return;
    }
    CloseWhenPassive();
    MessageBeep(MB_ICONASTERISK);
    SetForegroundWindow(InstallerWindow);
    // Disabled while installing, the button lost the keyboard focus: Enter finishes again.
    FocusResultPage();
}

void WizardInstallAtOnce() {
    StartInstallation();
    // The installation could not start: its result page is already there.
    if (PageIndex != PageInstalling) CloseWizard();
}

void WizardShowResult(InstallResult result) {
    ShowResult(result);
    CloseWhenPassive();
}

void WizardPlanEarly() { BeginWorker(); }

void WizardAbandonPlan() {
    if (!WorkerThread) return;
    ReleaseInstallWorker(false);
    JoinWorker();
}

bool IsSecondClick(const Click& first, const Click& now, DWORD doubleClickTime, SIZE doubleClickSize) {
    LONG dx = now.at.x - first.at.x, dy = now.at.y - first.at.y;
    return now.time - first.time <= doubleClickTime && dx * 2 <= doubleClickSize.cx && -dx * 2 <= doubleClickSize.cx &&
           dy * 2 <= doubleClickSize.cy && -dy * 2 <= doubleClickSize.cy;
}
