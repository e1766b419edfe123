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
bool InSystemDirectory(const char* path) {
    char system[MAX_PATH];
    UINT length = GetSystemDirectoryA(system, MAX_PATH);
    return length > 0 && length < MAX_PATH && (UINT)lstrlenA(path) > length &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, (int)length,
                                                             system, (int)length) == CSTR_EQUAL &&
           path[length] == '\\';
}
}  // namespace

NativePaths::NativePaths(const char* path) : previous(nullptr), off(false) {
    RedirectionSwitch* s = FileSystemRedirection();
    if (s->disable && InSystemDirectory(path)) off = s->disable(&previous) != FALSE;
}

NativePaths::~NativePaths() {
    if (off) FileSystemRedirection()->revert(previous);
}
