// The log that /LOG asks for: one line a step, for support. UTF-8 text, each line
// written to the disk as it is made, so that the log survives a killed process.
// Safe from two threads at once; with logging off every call returns at once.
#pragma once
#include <windows.h>

struct InstallLog {
    HANDLE file;  // null: logging off
    CRITICAL_SECTION lock;
};

// Makes the log: at path (/LOG=<path>), or with path null in %TEMP% as
// "Veridane Screensaver <program> <YYYY-MM-DD> #<NNN>.log", the first free number
// from 001. Never overwrites and never follows a link, at the name or on the way.
// ERROR_SUCCESS, or why there is no log: the run must stop before any change.
DWORD OpenInstallLog(InstallLog* log, const WCHAR* path, const WCHAR* program);
void CloseInstallLog(InstallLog* log);

// One line, formatted as wsprintfW does (at most 1024 characters). The format
// is ASCII, its %s arguments wide. Both write nothing to a null log or one that is off.
void LogLine(InstallLog* log, const char* format, ...);
// The same, its arguments as a list: for a caller that passes its own on.
void LogLineList(InstallLog* log, const char* format, va_list arguments);
// "<what> <path>: error <code>: <the system's text for it>"; what is ASCII.
void LogFailure(InstallLog* log, const char* what, const WCHAR* path, DWORD error);
// The command line as given and the Windows version: the first lines of a run.
void LogStart(InstallLog* log, const WCHAR* commandLine);
