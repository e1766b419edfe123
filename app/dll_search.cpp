#include "dll_search.h"
#include <windows.h>

namespace {
typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);
const DWORD SearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
}  // namespace

void RestrictDllSearch() {
    SetDllDirectoryA("");  // at least leave the current directory out
    SetDefaultDllDirectoriesFunction restrict = (SetDefaultDllDirectoriesFunction)(void*)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (!restrict) return;
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    // On Vista the shell-link object cannot be created with the restriction in force.
    if (version.dwMajorVersion == 6 && version.dwMinorVersion == 0) return;
    restrict(SearchSystem32);
}
