// The program's first instruction, in place of the C runtime's start-up code,
// which the installer does not need (no arguments, no environment, no console).
// Nothing runs before the DLL search is restricted, not even static constructors.
// Nor does it need the runtime's exit: the handlers are few and kept here, so
// setup.exe imports nothing from the C runtime library.
#include <windows.h>
#include "dll_search.h"

// The linker's list of static constructors: -1, the constructors, a null. Their
// destructors register themselves through atexit; the list of destructors the
// linker keeps beside it stays empty for C++.
extern "C" void (*__CTOR_LIST__[])();

namespace {
// The static destructors and the process style's teardown: a handful, registered
// once each.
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
    // From the last to the first, as the runtime's __main runs them.
    int constructors = 0;
    while (__CTOR_LIST__[constructors + 1]) ++constructors;
    for (; constructors > 0; --constructors) __CTOR_LIST__[constructors]();
    STARTUPINFOA startup;
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    char noArguments[] = "";
    UINT code = WinMain(GetModuleHandleA(nullptr), nullptr, noArguments, show);
    while (exitHandlerCount > 0) exitHandlers[--exitHandlerCount]();
    ExitProcess(code);
}
