/*
 * Gives the process-wide variables their storage and builds the version texts from one literal, so
 * that the version and the display name cannot differ; other modules fill in the rest.
 */
#include "installer_state.h"
#include <stdlib.h>
#include "build_settings.h"

#define VERSION_TEXT L"0.52 \u00DF"
const WCHAR InstallerVersion[] = VERSION_TEXT;
const WCHAR InstallerDisplayName[] = L"Veridane Screensaver " VERSION_TEXT;
const char ProductHomePage[] = QCI_PRODUCT_HOME_PAGE;

HINSTANCE ModuleInstance;
bool SilentInstallation;
bool PassiveInstallation;
NiceButtonStyle ProcessButtonStyle;

HWND InstallerWindow;
HWND PagePanel;
HWND TitleControl;
HWND BodyText;
HWND ProgressBar;
HWND BackButton;
HWND ForwardButton;
FrameTracker InstallerFrame;
HBRUSH HeaderBrush;

int PageIndex;
HANDLE WorkerThread;
InstallResult InstallationResult;
bool InstallationEnded;
UINT LastQueuedMessage;
Click PageClick;
bool PageClicked;

namespace {
void DestroyProcessStyle() { DestroyNiceButtonStyle(&ProcessButtonStyle); }
bool processStyleReady;
}  // namespace

// The flag lets only the first call through, so the teardown is registered once;
// DestroyProcessStyle exists because atexit takes a function without arguments.
void SetUpProcessButtonStyle() {
    if (processStyleReady) return;
    processStyleReady = true;
    InitNiceButtonStyle(&ProcessButtonStyle);
    atexit(DestroyProcessStyle);
}
