// The installer's one window: a header band and the page panel with its controls.
#pragma once
#include <windows.h>

// The window's class (QCI_INSTALLER_WINDOW), also its title and the message boxes' title.
extern const char InstallerClassName[];

const int InstallerWindowWidth = 502;
const int InstallerWindowHeight = 262;

// Class style by the system version that GetVersionExA reports.
UINT InstallerClassStyle(DWORD major, DWORD minor);
// Left or top edge of the window, centred; rounds down on a screen smaller than the window.
int CentredEdge(int screenSize, int windowSize);

// A key-down of Enter or Escape repeated while the key is held, which the message loop drops.
bool IsRepeatedDialogKey(const MSG& msg);

// The installer's classes; before them, the input method is turned off for the process.
bool RegisterInstallerClasses();
HWND CreateInstallerWindow();
// Brings another running installer's window to the front (none: nothing happens).
void ShowOtherInstaller();
LRESULT CALLBACK InstallerWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
