// Loads a DLL of the platform from the system directory, never from the
// program's own folder (a setup program often runs from a downloads folder).
#pragma once
#include <windows.h>

HMODULE LoadSystemLibrary(const char* name);

// The common controls' shadowed text, looked up at run time: older versions lack it.
typedef int(WINAPI* DrawShadowTextFunction)(HDC, LPCWSTR, UINT, RECT*, DWORD, COLORREF, COLORREF, int, int);
