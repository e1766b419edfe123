// What an installation, or one step of it, came to. The failure values are those
// its pages have always had; what each shows and ends the process with is the
// wizard's table of outcomes.
#pragma once
#include <windows.h>

enum class InstallResult : int {
    Ok = 0,
    OkAfterRestart = 1,  // installed; a file in use is replaced when Windows starts again
    AccessDenied = 4,    // no rights, a read-only or held file, a link where a file goes
    DiskFull = 5,
    DamagedPackage = 6,
    NoMemory = 7,
};

inline bool Succeeded(InstallResult r) { return r == InstallResult::Ok || r == InstallResult::OkAfterRestart; }

// A failed file or registry call, by its error: a full disk is the space page's,
// anything else the access page's.
inline InstallResult ResultOfError(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? InstallResult::DiskFull
           : error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? InstallResult::NoMemory
                                                                           : InstallResult::AccessDenied;
}
