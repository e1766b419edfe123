#include "installer_state.h"
#include "build_settings.h"

#define VERSION_TEXT L"0.52 \u00DF"
const WCHAR InstallerVersion[] = VERSION_TEXT;
const WCHAR InstallerDisplayName[] = L"Veridane Screensaver " VERSION_TEXT;
const char ProductHomePage[] = QCI_PRODUCT_HOME_PAGE;

UINT LastQueuedMessage;
bool SilentInstallation;
HINSTANCE ModuleInstance;
HWND InstallerWindow;
HWND PagePanel;
HWND TitleControl;
HWND BodyText;
HWND ProgressBar;
HWND BackButton;
HWND ForwardButton;
