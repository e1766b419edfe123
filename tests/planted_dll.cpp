// A DLL planted beside a program under a name the program or the system asks for.
// Its code leaves two marks: its file name appended to the process's environment
// variable QCI_PLANTED_RAN, and a file "<its own path>.ran".
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char path[MAX_PATH + 8];
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    char ran[4096] = "";
    GetEnvironmentVariableA("QCI_PLANTED_RAN", ran, sizeof ran - MAX_PATH - 2);
    const char* name = path + length;
    while (name > path && name[-1] != '\\') --name;
    lstrcatA(lstrcatA(ran, name), " ");
    SetEnvironmentVariableA("QCI_PLANTED_RAN", ran);
    lstrcatA(path, ".ran");
    CloseHandle(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    return TRUE;
}
