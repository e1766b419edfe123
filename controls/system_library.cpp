/*
 * Looks up functions of system DLLs at run time and gives controls shared helpers for text, fonts,
 * window classes and record comparison. SystemShell has FindShell fill one table through
 * LoadSystemLibrary, once for the process, while FindDrawShadowText goes through
 * CommonControlsFunction, which loads by bare name. A failed lookup gives null, so callers must
 * test the result before calling it. DrawWindowText takes such a function in its TextShadow and
 * draws 8-bit text when there is none. The library handles, the table and the created font stay in
 * file-level variables and are not released here.
 */
#include "system_library.h"

namespace {
HMODULE commonControls;

// The libraries and their functions, in the order of ShellFunctions.
struct ShellLibrary {
    const char* name;
    // Each name ends in a zero; the literal's own terminator then reads as an empty name, which
    // ends the walk in FindShell.
    const char* functions;
};
const ShellLibrary shellLibraries[] = {
    {"ole32.dll", "CoInitialize\0CoUninitialize\0CoCreateInstance\0CreateStreamOnHGlobal\0"},
    {"shell32.dll", "SHGetSpecialFolderPathW\0"},
};
const unsigned ShellEntries = 5;
const unsigned LongestLibraryName = 13;  // "\\shell32.dll" and its terminator, the longest loaded so
static_assert(sizeof(ShellFunctions) == ShellEntries * sizeof(FARPROC), "one entry a function");
ShellFunctions shell;
bool shellFound;
INIT_ONCE shellOnce = INIT_ONCE_STATIC_INIT;


BOOL CALLBACK FindShell(INIT_ONCE*, void*, void**) {
    FARPROC* entry = (FARPROC*)&shell;
    for (const ShellLibrary& l : shellLibraries) {
        HMODULE library = LoadSystemLibrary(l.name);
        for (const char* name = l.functions; *name; name += lstrlenA(name) + 1) {
            *entry = library ? GetProcAddress(library, name) : nullptr;
            // TRUE on failure too: it marks the one-time run as complete, so the search is not
            // repeated. shellFound stays false, and SystemShell hides the partly filled table.
            if (!*entry++) return TRUE;
        }
    }
    shellFound = true;
    return TRUE;
}

HFONT interfaceFont;
// The stock GUI font's height at 96 DPI (8 points), which the layout is made for.
const int LayoutFontHeight = -11;
}  // namespace

HMODULE LoadSystemLibrary(const char* name) {
    char path[MAX_PATH + LongestLibraryName];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // A length of MAX_PATH or more is the size needed, not a path written. Eleven characters of
    // name pass, twelve are refused.
    if (!length || length >= MAX_PATH || lstrlenA(name) >= (int)LongestLibraryName - 1) return nullptr;
    path[length] = '\\';
    lstrcpyA(path + length + 1, name);
    return LoadLibraryA(path);
}

FARPROC LoadedFunction(const char* module, const char* name) {
    // This takes no reference: the function found is valid only while something else keeps the
    // module loaded.
    HMODULE loaded = GetModuleHandleA(module);
    return loaded ? GetProcAddress(loaded, name) : nullptr;
}

void* CommonControlsFunction(const char* name) {
    // Never by full path: that bypasses the manifest's redirection and finds version 5.
    if (!commonControls) commonControls = LoadLibraryA("comctl32.dll");
    return commonControls ? (void*)GetProcAddress(commonControls, name) : nullptr;
}

ShellFunctions* SystemShell() {
    InitOnceExecuteOnce(&shellOnce, FindShell, nullptr, nullptr);
    return shellFound ? &shell : nullptr;
}

DrawShadowTextFunction FindDrawShadowText() { return (DrawShadowTextFunction)CommonControlsFunction("DrawShadowText"); }

void DrawWindowText(HWND w, HDC dc, const RECT& r, UINT format, COLORREF text, const TextShadow& shadow) {
    const unsigned Chars = 1024;
    if (shadow.draw) {
        WCHAR wide[Chars];
        GetWindowTextW(w, wide, Chars);
        shadow.draw(dc, wide, (UINT)-1, (RECT*)&r, format, text, shadow.shadow, shadow.dx, shadow.dy);
        return;
    }
    char narrow[Chars];
    SendMessageA(w, WM_GETTEXT, Chars, (LPARAM)narrow);  // as GetWindowTextA does
    if (shadow.copyCount) {
        COLORREF before = SetTextColor(dc, shadow.copyColour);
        for (unsigned i = 0; i < shadow.copyCount; ++i) {
            // An offset of {1, 1} moves a rectangle 10, 20, 50, 40 to 11, 21, 51, 41, so its size
            // stays.
            int dx = shadow.copies[i][0], dy = shadow.copies[i][1];
            RECT moved = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
            DrawTextA(dc, narrow, -1, &moved, format);
        }
        SetTextColor(dc, shadow.keepsColour ? before : text);
    }
    // Without copies the colour parameter is not applied here: the context's current text colour
    // draws.
    DrawTextA(dc, narrow, -1, (RECT*)&r, format);
}

bool RegisterControlClass(HINSTANCE instance, WNDPROC proc, const char* name) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    wc.lpszClassName = name;
    return RegisterClassExA(&wc) != 0;  // the call the main window uses too
}

HFONT InterfaceFont() {
    if (interfaceFont) return interfaceFont;
    HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
    LOGFONTA f;
    // The stock font returned on a failure is not cached, so the next call tries again.
    if (!GetObjectA(stock, sizeof f, &f)) return (HFONT)stock;
    // Not scaled back from the stock height: systems round that differently at each DPI.
    f.lfHeight = LayoutFontHeight;
    interfaceFont = CreateFontIndirectA(&f);
    return interfaceFont ? interfaceFont : (HFONT)stock;
}

bool SameWords(const void* a, const void* b, unsigned count) {
    // count is in double words, not bytes: 4 for a RECT. A count of 0 gives true.
    const DWORD *x = (const DWORD*)a, *y = (const DWORD*)b;
    for (unsigned i = 0; i < count; ++i)
        if (x[i] != y[i]) return false;
    return true;
}
