// Taken in ahead of every file of the installer's code (CMakeLists.txt).
//
// The system's headers declare its functions as imported, so that each call is an
// indirect one through the import table: six bytes and a relocation at every place
// that calls. Declared again here as plain functions, the imports called from about
// four places or more are called directly, five bytes and no relocation, at the
// import library's jump through the same table: one jump, eight bytes, for all the
// places. What a call does is the same either way.
#pragma once
// The system's headers are read here, first and once: a macro that a file needs
// before them goes here too, as the cursor numbers that one file asks for.
#define OEMRESOURCE
#include <windows.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"  // the import declaration is what is set aside
#ifdef __cplusplus
extern "C" {
#endif
// kernel32
BOOL WINAPI CloseHandle(HANDLE);
int WINAPI CompareStringOrdinal(LPCWCH, int, LPCWCH, int, BOOL);
DWORD WINAPI GetLastError(void);
HLOCAL WINAPI LocalAlloc(UINT, SIZE_T);
HLOCAL WINAPI LocalFree(HLOCAL);
BOOL WINAPI SetFileInformationByHandle(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
DWORD WINAPI WaitForSingleObject(HANDLE, DWORD);
LPWSTR WINAPI lstrcpyW(LPWSTR, LPCWSTR);
int WINAPI lstrlenA(LPCSTR);
int WINAPI lstrlenW(LPCWSTR);
// user32
LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM);
BOOL WINAPI DestroyWindow(HWND);
int WINAPI FillRect(HDC, const RECT*, HBRUSH);
HANDLE WINAPI GetPropA(HWND, LPCSTR);
BOOL WINAPI InvalidateRect(HWND, const RECT*, BOOL);
LRESULT WINAPI SendMessageA(HWND, UINT, WPARAM, LPARAM);
BOOL WINAPI SetPropA(HWND, LPCSTR, HANDLE);
BOOL WINAPI SetWindowPos(HWND, HWND, int, int, int, int, UINT);
int WINAPIV wsprintfW(LPWSTR, LPCWSTR, ...);
// gdi32
BOOL WINAPI BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD);
BOOL WINAPI DeleteObject(HGDIOBJ);
HGDIOBJ WINAPI SelectObject(HDC, HGDIOBJ);
COLORREF WINAPI SetTextColor(HDC, COLORREF);
// advapi32
LONG WINAPI RegCloseKey(HKEY);
#ifdef __cplusplus
}
#endif
#pragma GCC diagnostic pop

// Of the same kind: a record whose address the optimizer knows (a global that a
// function is only ever given) is reached through a register after this, each
// field a byte's offset from it instead of an address of four bytes with a
// relocation. What the code does is the same.
#define QCI_THROUGH_REGISTER(pointer) __asm__("" : "+r"(pointer))
