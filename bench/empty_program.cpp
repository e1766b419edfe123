// A program that does nothing: what starting and ending any program costs, taken
// off the installers' silent runs and beside their start-ups. With
// QCI_WINDOW_IMPORTS it imports the DLLs of any window (user32, gdi32, advapi32),
// which are all that setup.exe imports besides kernel32: the difference is what
// those imports cost at start. With QCI_HIDDEN_WINDOW it also makes the one window
// a silent setup.exe makes, of a class of its own and never shown: the difference
// is what the platform charges for a process's first window.
#include <windows.h>

#ifdef QCI_HIDDEN_WINDOW
#define QCI_WINDOW_IMPORTS
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
#ifdef QCI_HIDDEN_WINDOW
    // As setup.exe does: no thread takes typed text, so the window gets no input method's.
    typedef BOOL(WINAPI * DisableFunction)(DWORD);
    if (HMODULE imm = GetModuleHandleA("imm32.dll"))
        if (DisableFunction disable = (DisableFunction)(void*)GetProcAddress(imm, "ImmDisableIME")) disable((DWORD)-1);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = "BenchHiddenWindow";
    if (!RegisterClassExA(&wc)) return 1;
    // Where setup.exe puts its window: in the middle of the screen.
    HWND w = CreateWindowExA(0, wc.lpszClassName, wc.lpszClassName, WS_POPUPWINDOW | WS_MINIMIZEBOX,
                             GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 500, 260, nullptr,
                             nullptr, instance, nullptr);
    if (!w) return 1;
    DestroyWindow(w);
    return 0;
#elif defined(QCI_WINDOW_IMPORTS)
    (void)instance;
    // Referenced, never called: the loader loads each DLL all the same.
    static void* volatile imports[] = {(void*)GetDC, (void*)CreateCompatibleDC, (void*)RegOpenKeyExA};
    return imports[0] ? 0 : 1;
#else
    (void)instance;
    return 0;
#endif
}
