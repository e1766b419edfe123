#include "system_library.h"

namespace {
HMODULE commonControls;
HFONT interfaceFont;
const int PointsPerInch = 72;
const int LayoutDpi = 96;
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
    // Through whole points: 8 points are 11 pixels at 96 DPI, 13 at 120 and 16 at 144.
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    f.lfHeight = MulDiv(MulDiv(f.lfHeight, PointsPerInch, dpi), LayoutDpi, PointsPerInch);
    interfaceFont = CreateFontIndirectA(&f);
    return interfaceFont ? interfaceFont : (HFONT)stock;
}
