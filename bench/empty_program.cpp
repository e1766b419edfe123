// A program that does nothing: what starting and ending any program costs, taken
// off the installers' silent runs and beside their start-ups. With
// QCI_WINDOW_IMPORTS it imports the DLLs of any window (user32, gdi32, advapi32),
// which are all that setup.exe imports besides kernel32: the difference is what
// those imports cost at start.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef QCI_WINDOW_IMPORTS
    // Referenced, never called: the loader loads each DLL all the same.
    static void* volatile imports[] = {(void*)GetDC, (void*)CreateCompatibleDC, (void*)RegOpenKeyExA};
    return imports[0] ? 0 : 1;
#else
    return 0;
#endif
}
