// The command line of setup.exe and of the uninstaller, as deployment tools write
// it: switches of either program's habit, case-insensitive, with '/' or '-'.
#pragma once
#include <windows.h>

enum RunMode {
    RunInteractive,  // the wizard, or the uninstaller's question
    RunPassive,      // no input needed: progress and result only
    RunSilent,       // nothing shown at all
};

struct Switches {
    RunMode mode;
    bool help;              // /?, /h, /help
    bool log;               // /LOG or /LOG=<path>
    const WCHAR* logPath;   // the <path> of /LOG=<path>, inside its argument; null for the default place
    int unknown;            // index of the first argument not understood; 0 when all were
    bool noRestart;         // /NORESTART: accepted, nothing here ever restarts
    bool suppressMessageBoxes;  // /SUPPRESSMSGBOXES: accepted, no box is shown without a window
};

// The command line split into its arguments as CommandLineToArgvW splits it, in
// one block of the local heap (LocalFree frees it), without loading the shell:
// the program's name first, to its closing quote or the first space or tab; then
// each argument to a space or tab outside quotes, where 2n backslashes before a
// quote are n and the quote opens or closes, 2n + 1 are n and a quote, and two
// quotes inside quotes are one, which closes them. Null when memory is short.
WCHAR** SplitCommandLine(const WCHAR* line, int* count);

// arguments[0] is the program, as SplitCommandLine gives it. When two modes are
// asked for, the quieter one holds.
void ParseSwitches(Switches* s, int count, WCHAR* const* arguments);
