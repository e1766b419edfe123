// Process-wide state shared by the installer's subsystems.
#pragma once
#include <windows.h>

// The version text: "0.52 " and the sharp s of code pages 1250 and 1252.
extern const char InstallerVersion[];
extern const char ProductHomePage[];
extern const char ProductContact[];

extern HINSTANCE ModuleInstance;
extern HWND InstallerWindow;
extern HWND ProgressBar;
