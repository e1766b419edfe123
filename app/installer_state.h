// The program's state at a glance: every variable that lives as long as the
// process and that more than one function reads, with who writes it and when.
// (Caches that only their own module reads stay with it: the text cache in
// strings.cpp, the common-controls module in system_library.cpp, the
// redirection switch in redirection.cpp.)
//
// Threads: the user-interface thread writes everything here; the worker thread
// (and the shortcut thread it starts) only reads what is written before it starts.
#pragma once
#include <windows.h>
#include "frame_tracker.h"
#include "nice_button.h"
#include "result.h"

// --- Constants of the program and settings of the build ---

// The version text, "0.52 " and the sharp s, and the product's name with it: wide,
// so that every code page shows the sharp s (as a byte, 0xDF is "Я" in Cyrillic).
extern const WCHAR InstallerVersion[];
extern const WCHAR InstallerDisplayName[];
extern const char ProductHomePage[];
// The version's numbers, as the uninstall entry gives them to inventory tools.
const DWORD InstallerVersionMajor = 0;
const DWORD InstallerVersionMinor = 52;

// Posted by the worker to the installer window when the installation has ended;
// wParam holds its result.
const UINT InstallationDoneMessage = WM_APP + 1;

// --- Written once at start, before the installer window exists ---

// The entry point: the program's module.
extern HINSTANCE ModuleInstance;
// The entry point, from the command line: a silent installation (nothing shown),
// or a passive one (the progress and the result, no questions).
extern bool SilentInstallation;
extern bool PassiveInstallation;
// The one style of every button of the installer: SetUpProcessButtonStyle fills it
// once and registers its teardown at exit; WM_CREATE sets its looks.
extern NiceButtonStyle ProcessButtonStyle;
// Not a static constructor: it loads the common controls, which a silent run never
// needs; their start-up waits for the desktop holding the loader's lock, which would
// hold the silent run's early worker too (RegisterInstallerClasses calls it, shown only).
void SetUpProcessButtonStyle();

// --- Written by the installer window's WM_CREATE, before the worker exists ---

extern HWND InstallerWindow;  // (by the creating call itself)
extern HWND PagePanel;
extern HWND TitleControl;
extern HWND BodyText;
extern HWND ProgressBar;
extern HWND BackButton;
extern HWND ForwardButton;
// The tracker that moves the window; its window is null until WM_CREATE.
extern FrameTracker InstallerFrame;
// The header band's pattern brush.
extern HBRUSH HeaderBrush;

// --- Written on the user-interface thread while it runs ---

// The wizard's page, 0 to 7: WizardNext, WizardBack and the arrival of the
// installation's result; 0 when the window is made.
extern int PageIndex;
// The wizard, on entering the installing page: the worker thread, until its result arrives.
extern HANDLE WorkerThread;
// The wizard, when a result arrives: what the installation came to.
extern InstallResult InstallationResult;
extern bool InstallationEnded;
// The message loop, before it hands each message on: the message it took from
// the queue last. A command that arrives with WM_LBUTTONUP came from a click.
extern UINT LastQueuedMessage;

// A click at a place and time (GetMessageTime and GetMessagePos).
struct Click {
    DWORD time;
    POINT at;
};
// The main window, when a click on a wizard button moved the page: that click.
extern Click PageClick;
extern bool PageClicked;
