/*
 * The guard's constructor fetches the shared switch, tests the path against the system directory
 * and keeps the previous state, which its destructor hands back.
 */
#include "redirection.h"

RedirectionSwitch* FileSystemRedirection() {
    static RedirectionSwitch functions;
    static bool lookedUp;
    if (!lookedUp) {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        functions.disable =
            (BOOL(WINAPI*)(void**))(void*)GetProcAddress(kernel, "Wow64DisableWow64FsRedirection");
        functions.revert = (BOOL(WINAPI*)(void*))(void*)GetProcAddress(kernel, "Wow64RevertWow64FsRedirection");
        // Both or neither: a switch that cannot be turned back is never turned.
        if (!functions.disable || !functions.revert) functions.disable = nullptr, functions.revert = nullptr;
        lookedUp = true;
    }
    return &functions;
}

namespace {
bool InSystemDirectory(const WCHAR* path) {
    WCHAR system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // For C:\Windows\System32 the length is 19, so path[19] must be a backslash:
    // C:\Windows\System32x\a fails, and so does the directory itself.
    return length > 0 && length < MAX_PATH && (UINT)lstrlenW(path) > length &&
           CompareStringOrdinal(path, (int)length, system, (int)length, TRUE) == CSTR_EQUAL && path[length] == L'\\';
}
}  // namespace

NativePaths::NativePaths(const WCHAR* path) : previous(nullptr), off(false) {
    RedirectionSwitch* s = FileSystemRedirection();
    if (s->disable && InSystemDirectory(path)) off = s->disable(&previous) != FALSE;
}

NativePaths::~NativePaths() {
    // Redirection is a state of the thread, so a guard must end on the thread that made it; after
    // a failed disable there is nothing to revert.
    if (off) FileSystemRedirection()->revert(previous);
}
