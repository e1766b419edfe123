// The program's first instruction, in place of the C runtime's start-up code,
// which the installer does not need (no arguments, no environment, no console).
// Nothing runs before the DLL search is restricted, not even static constructors.
#include <windows.h>
#include <float.h>
#include <stdlib.h>
#include "dll_search.h"

extern "C" void __main();  // runs the static constructors and registers their destructors

// The runtime library exports atexit only for its own start-up code to wrap; this
// one enters the handler into the library's table, which exit runs.
extern "C" int __cdecl atexit(void(__cdecl* handler)()) { return _onexit((_onexit_t)handler) ? 0 : -1; }

extern "C" void __stdcall InstallerEntry() {
    RestrictDllSearch();
    // The floating-point state the runtime's start-up sets, which the drawing is tested under.
    _fpreset();
    __main();
    STARTUPINFOA startup;
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    char noArguments[] = "";
    // exit runs the exit handlers, then ends the process with the code.
    exit(WinMain(GetModuleHandleA(nullptr), nullptr, noArguments, show));
}
