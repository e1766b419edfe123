// The file-system redirection of 64-bit Windows, turned off for one file
// operation at a time. A 32-bit program's paths in the system directory lead to
// the 32-bit one; while the switch is off they lead to the native one, but the
// thread can load no DLL (a COM server, the shell's folders): so it is off only
// around calls that touch files, never around anything else.
#pragma once
#include <windows.h>

struct RedirectionSwitch {
    BOOL(WINAPI* disable)(void** previous);
    BOOL(WINAPI* revert)(void* previous);
};

// The kernel's two functions, looked up once; both null on 32-bit systems. Tests
// replace them to record the order of the calls.
RedirectionSwitch* FileSystemRedirection();

// Off for the guard's life when path lies in the system directory.
class NativePaths {
public:
    explicit NativePaths(const WCHAR* path);
    ~NativePaths();
    NativePaths(const NativePaths&) = delete;
    NativePaths& operator=(const NativePaths&) = delete;

private:
    void* previous;
    bool off;
};
