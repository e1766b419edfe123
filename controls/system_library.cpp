#include "system_library.h"

namespace {
HMODULE commonControls;
HFONT interfaceFont;
// The stock GUI font's height at 96 DPI (8 points), which the layout is made for.
const int LayoutFontHeight = -11;
}  // namespace

void* CommonControlsFunction(const char* name) {
    // Never by full path: that bypasses the manifest's redirection and finds version 5.
    if (!commonControls) commonControls = LoadLibraryA("comctl32.dll");
    return commonControls ? (void*)GetProcAddress(commonControls, name) : nullptr;
}

DrawShadowTextFunction FindDrawShadowText() { return (DrawShadowTextFunction)CommonControlsFunction("DrawShadowText"); }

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
    if (!GetObjectA(stock, sizeof f, &f)) return (HFONT)stock;
    // Not scaled back from the stock height: systems round that differently at each DPI.
    f.lfHeight = LayoutFontHeight;
    interfaceFont = CreateFontIndirectA(&f);
    return interfaceFont ? interfaceFont : (HFONT)stock;
}
