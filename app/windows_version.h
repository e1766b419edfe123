// The Windows version as the system reports it to this program: 10.0 and later
// only to a program whose manifest names them.
#pragma once
#include <windows.h>

inline OSVERSIONINFOA ReportedWindowsVersion() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    return version;
}
