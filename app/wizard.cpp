#include "wizard.h"
#include <windows.h>
#include "installer_state.h"
#include "strings.h"
#include "worker.h"

int PageIndex;

namespace {

const unsigned FirstTitleId = 48;
const unsigned FailureTitleId = 53;
const unsigned FirstTextId = 16;
const unsigned forwardCaptions[] = {1, 5, 6, 7, 8, 8, 8, 8};
const unsigned backCaptions[] = {3, 4, 2};
const int BodyWidth = 462;
const int BodyHeight = 120;
const int BodyHeightInstalling = 64;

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

}  // namespace

unsigned PageTitleId() { return PageIndex <= PageFailedAccess ? FirstTitleId + PageIndex : FailureTitleId; }

unsigned PageTextId() { return FirstTextId + PageIndex; }

unsigned ForwardCaptionId() { return (unsigned)PageIndex <= PageFailedPackage ? forwardCaptions[PageIndex] : 0; }

unsigned BackCaptionId() { return (unsigned)PageIndex <= PageReady ? backCaptions[PageIndex] : 0; }

void WizardNext(bool fromUser) {
    // Enter reaches here whatever the buttons show; while installing only the worker moves on.
    if (fromUser && PageIndex == PageInstalling) return;
    if (fromUser && PageIndex > PageInstalling) {
        PostMessageA(InstallerWindow, WM_CLOSE, 0, 0);
        return;
    }
    ++PageIndex;
    if (PageIndex == PageInstalling) {
        HANDLE thread = CreateThread(nullptr, 0, InstallWorker, nullptr, 0, nullptr);
        if (thread) CloseHandle(thread);
        else PageIndex = PageFailedSpace;
    }
    HoldPagePainting();
    EnableWindow(ForwardButton, PageIndex != PageInstalling);
    ShowByCaption(BackButton, BackCaptionId());
    ShowByCaption(ForwardButton, ForwardCaptionId());
    ShowWindow(ProgressBar, PageIndex == PageInstalling ? SW_SHOW : SW_HIDE);
    ShowPageTexts();
    FitBodyAndRepaint();
}

void WizardBack() {
    // Escape gives this command on every page. It must not move the page under the
    // worker, nor from a result page back to the installing page, which cannot be left.
    if (PageIndex >= PageInstalling) return;
    if (PageIndex == PageAbout) {
        PostMessageA(InstallerWindow, WM_CLOSE, 0, 0);
        return;
    }
    --PageIndex;
    HoldPagePainting();
    ShowByCaption(BackButton, BackCaptionId());
    ShowByCaption(ForwardButton, ForwardCaptionId());
    ShowPageTexts();
    FitBodyAndRepaint();
}
