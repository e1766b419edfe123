// A program that does nothing: what starting and ending any program costs, taken
// off the installers' silent runs and beside their start-ups. With
// QCI_WINDOW_IMPORTS it imports the DLLs of any window (user32, gdi32, advapi32),
// with QCI_SETUP_IMPORTS the shell and COM too, as setup.exe does: the differences
// are what those imports cost at start.
#include <windows.h>
#if defined QCI_SETUP_IMPORTS || defined QCI_WINDOW_IMPORTS
#define QCI_ANY_IMPORTS
#endif
#ifdef QCI_SETUP_IMPORTS
#include <objbase.h>
#include <shellapi.h>
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef QCI_ANY_IMPORTS
    // Referenced, never called: the loader loads each DLL all the same.
    static void* volatile imports[] = {(void*)GetDC, (void*)CreateCompatibleDC, (void*)RegOpenKeyExA,
#ifdef QCI_SETUP_IMPORTS
                                       (void*)CoInitialize, (void*)ShellExecuteA
#endif
    };
    return imports[0] ? 0 : 1;
#else
    return 0;
#endif
}
