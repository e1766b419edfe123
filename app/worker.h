// The installation, on a thread of its own.
#pragma once
#include <windows.h>

// Where the installation puts things; the uninstaller removes them by the same names.
extern const char UninstallKey[];
extern const char ShortcutFolderName[];

DWORD WINAPI InstallWorker(void* unused);
