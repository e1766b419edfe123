// The program's first instruction, in place of the C runtime's start-up code,
// which the installer does not need (no arguments, no environment, no console).
// Nothing runs before the DLL search is restricted, not even static constructors.
// Nor does it need the runtime's exit: the handlers are few and kept here, so
// setup.exe imports nothing from the C runtime library.
#include <windows.h>
#include "dll_search.h"

extern "C" void __main();  // runs the static constructors and registers their destructors

namespace {
// The static destructors, the constructors' own teardown and the process style's:
// a handful, registered once each.
const int ExitHandlerSlots = 8;
void(__cdecl* exitHandlers[ExitHandlerSlots])();
int exitHandlerCount;
}  // namespace

// Handlers run in the reverse order of their registration, as the C library's do.
extern "C" int __cdecl atexit(void(__cdecl* handler)()) {
    if (exitHandlerCount == ExitHandlerSlots) return -1;
    exitHandlers[exitHandlerCount++] = handler;
    return 0;
}

extern "C" void __stdcall InstallerEntry() {
    RestrictDllSearch();
    // The floating-point state the runtime's start-up sets (its _fpreset), which the
    // drawing is tested under: the x87 unit's defaults, control word 0x037F.
    __asm__ volatile("fninit");
    __main();
    STARTUPINFOA startup;
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    char noArguments[] = "";
    UINT code = WinMain(GetModuleHandleA(nullptr), nullptr, noArguments, show);
    while (exitHandlerCount > 0) exitHandlers[--exitHandlerCount]();
    ExitProcess(code);
}
