#include "system_library.h"

namespace {
HMODULE commonControls;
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
