#include "installer_state.h"
#include "build_settings.h"

const char InstallerVersion[] = "0.52 \xDF";
const char ProductHomePage[] = QCI_PRODUCT_HOME_PAGE;
const char ProductContact[] = QCI_PRODUCT_CONTACT;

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
