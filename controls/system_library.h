// What the control kit takes from the platform's DLLs at run time.
#pragma once
#include <windows.h>
#include <objbase.h>

// A system DLL by its full path in the system directory, nothing left to the search:
// name is at most 11 characters. Null when it cannot be loaded.
HMODULE LoadSystemLibrary(const char* name);

// A function of a DLL that the process has loaded already, or null: nothing is loaded for it.
FARPROC LoadedFunction(const char* module, const char* name);

// A function of the common controls, or null. The library is loaded by name once and
// kept for the process's life: the program restricts the DLL search before, and by
// name the manifest's side-by-side version 6 is the one found.
void* CommonControlsFunction(const char* name);

// The shell's and COM's functions, loaded from the system directory on first use:
// the first page needs neither. A test may replace an entry to watch the calls.
struct ShellFunctions {
    HRESULT(WINAPI* coInitialize)(LPVOID);
    void(WINAPI* coUninitialize)();
    HRESULT(WINAPI* coCreateInstance)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
    HRESULT(WINAPI* createStreamOnHGlobal)(HGLOBAL, BOOL, LPSTREAM*);
    BOOL(WINAPI* getSpecialFolderPath)(HWND, LPWSTR, int, BOOL);
};
// Every one of them, or null when a library or a function is missing. Safe from
// any thread.
ShellFunctions* SystemShell();

// The common controls' shadowed text: version 5 lacks it.
typedef int(WINAPI* DrawShadowTextFunction)(HDC, LPCWSTR, UINT, RECT*, DWORD, COLORREF, COLORREF, int, int);

// The common controls' DrawShadowText, or null where they lack it.
DrawShadowTextFunction FindDrawShadowText();

// How a window's text is shadowed: by draw where it is given (the shadow colour
// and offset are its), or else by copies of the text moved by each offset, drawn
// in the copies' colour before the text; the text after them takes the colour
// text, or the one the context had before the copies where keepsColour.
struct TextShadow {
    DrawShadowTextFunction draw;
    COLORREF shadow;
    int dx, dy;
    COLORREF copyColour;
    const signed char (*copies)[2];
    unsigned copyCount;
    bool keepsColour;
};
// Draws the window's text (at most 1023 characters) into r: the shadowed text
// reads it as UTF-16 and draws it in the colour text, the copies and the plain
// text read it as 8-bit.
void DrawWindowText(HWND w, HDC dc, const RECT& r, UINT format, COLORREF text, const TextShadow& shadow);

// A control class of this kit: arrow cursor, no background brush, no extra bytes.
bool RegisterControlClass(HINSTANCE instance, WNDPROC proc, const char* name);

// The stock GUI font's face at the height it has at 96 DPI, made once and kept for
// the process's life: the stock font grows with the DPI while the layout is in
// pixels, so the window looks the same at every DPI.
HFONT InterfaceFont();

// Whether two records of count double words are the same, word by word: a
// comparison of records whole would call memcmp, which setup.exe lacks.
bool SameWords(const void* a, const void* b, unsigned count);
