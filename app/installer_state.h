// Process-wide state shared by the installer's subsystems. The window handles
// are written once while the main window is created, before the worker exists.
#pragma once
#include <windows.h>

// The version text: "0.52 " and the sharp s of code pages 1250 and 1252.
extern const char InstallerVersion[];
extern const char ProductHomePage[];
extern const char ProductContact[];

extern HINSTANCE ModuleInstance;
extern HWND InstallerWindow;
extern HWND PagePanel;
extern HWND TitleControl;
extern HWND BodyText;
extern HWND ProgressBar;
extern HWND BackButton;
extern HWND ForwardButton;
