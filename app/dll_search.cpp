#include "dll_search.h"
#include <windows.h>
#include "system_library.h"
#include "windows_version.h"

namespace {
typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);
const DWORD SearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// System DLLs that are not known DLLs on every version and that the system's own DLLs
// look up by name while the installer runs (themes, the shell link, COM, security).
// Once one is loaded by full path, a load by name finds it and searches nothing. A DLL's
// own imports are looked up by name, so what others import comes first.
// Never comctl32: by name it is redirected to the manifest's version 6, by path it is not.
// Without an extension the loader adds ".dll".
const char Preloaded[] =
    "version\0cryptbase\0ntmarta\0userenv\0dwmapi\0apphelp\0setupapi\0propsys\0uxtheme\0oleacc\0clbcatq\0";

void PreloadSystemLibraries() {
    for (const char* name = Preloaded; *name; name += lstrlenA(name) + 1) LoadSystemLibrary(name);
}
}  // namespace

void RestrictDllSearch() {
    // A system DLL missing on this Windows must fail quietly, not stop the program with a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    SetDllDirectoryA("");  // leaves the current directory out
    SetDefaultDllDirectoriesFunction restrict =
        (SetDefaultDllDirectoriesFunction)(void*)LoadedFunction("kernel32.dll", "SetDefaultDllDirectories");
    OSVERSIONINFOA version = ReportedWindowsVersion();
    // On Vista the shell-link object cannot be created with the restriction in force. There, and
    // on Windows 7 without the loader update, the program's folder is still searched first.
    bool vista = version.dwMajorVersion == 6 && version.dwMinorVersion == 0;
    if (restrict && !vista && restrict(SearchSystem32)) return;
    PreloadSystemLibraries();
}
