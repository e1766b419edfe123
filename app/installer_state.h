// Process-wide state shared by the installer's subsystems. The window handles
// are written once while the main window is created, before the worker exists.
#pragma once
#include <windows.h>

// The version text, "0.52 " and the sharp s, and the product's name with it: wide,
// so that every code page shows the sharp s (as a byte, 0xDF is "Я" in Cyrillic).
extern const WCHAR InstallerVersion[];
extern const WCHAR InstallerDisplayName[];
extern const char ProductHomePage[];

// Posted by the worker to the installer window when the installation has ended;
// wParam holds its result.
const UINT InstallationDoneMessage = WM_APP + 1;

// The message the message loop took from the queue last, written by the loop
// before it hands the message on: a command that arrives with WM_LBUTTONUP came
// from a click.
extern UINT LastQueuedMessage;

// A silent installation (/S): written by the entry point before the window exists.
extern bool SilentInstallation;

extern HINSTANCE ModuleInstance;
extern HWND InstallerWindow;
extern HWND PagePanel;
extern HWND TitleControl;
extern HWND BodyText;
extern HWND ProgressBar;
extern HWND BackButton;
extern HWND ForwardButton;
