// Loads a DLL of the platform from the system directory, never from the
// program's own folder (a setup program often runs from a downloads folder).
#pragma once
#include <windows.h>

HMODULE LoadSystemLibrary(const char* name);

// The common controls' shadowed text, looked up at run time: older versions lack it.
typedef int(WINAPI* DrawShadowTextFunction)(HDC, LPCWSTR, UINT, RECT*, DWORD, COLORREF, COLORREF, int, int);

// The common controls' DrawShadowText, or null where they lack it. The library
// reference is kept, so the address stays valid.
DrawShadowTextFunction FindDrawShadowText();

// A control class of this kit: arrow cursor, no background brush, no extra bytes.
bool RegisterControlClass(HINSTANCE instance, WNDPROC proc, const char* name);
