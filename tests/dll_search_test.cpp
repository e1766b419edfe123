// setup.exe's start against DLLs planted beside it. This program is the installer
// with its own entry, resources and manifest, and this WinMain in place of the
// installer's; its folder holds copies of a planted DLL under every name that the
// installer loads at run time and every name of its preload list (the plant marks
// the process when its code runs). It runs in prefixes that report Windows 7, where
// the search is restricted, and Vista, where the preload alone protects it.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tlhelp32.h>
#include "group_title.h"
#include "installer_state.h"
#include "main_window.h"
#include "nice_button.h"
#include "shortcut.h"

extern "C" void __stdcall InstallerEntry();

namespace {

// Loaded by this test only: before the restriction, to show that the plants are within
// reach; after it, to show what the restriction does to any other name.
const char ProbeName[] = "qci_planted_probe.dll";
const char UnknownName[] = "qci_planted.dll";

char folder[MAX_PATH];  // the program's own, with a trailing backslash
int passed, failed;
bool probeReachable;
char ranBeforeStart[4096];    // plants whose code ran before the program's first instruction
char loadedBeforeStart[4096];  // plants that the platform loaded from the folder before it

void Check(bool ok, const char* what, const char* detail = "") {
    printf("%s %s%s%s\n", ok ? "ok" : "FAIL", what, *detail ? ": " : "", detail);
    ok ? ++passed : ++failed;
}

bool InFolder(const char* path) { return _strnicmp(path, folder, strlen(folder)) == 0 && !strchr(path + strlen(folder), '\\'); }

bool Listed(const char* list, const char* name) {
    char word[MAX_PATH + 2];
    snprintf(word, sizeof word, " %s ", name);
    char padded[4100];
    snprintf(padded, sizeof padded, " %s", list);
    return StrStrIA(padded, word) != nullptr;
}

// Calls back with each planted DLL's file name.
template <typename F> void ForEachPlant(F f) {
    char pattern[MAX_PATH + 8];
    snprintf(pattern, sizeof pattern, "%s*.dll", folder);
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do f(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
}

bool IsTestName(const char* name) { return !lstrcmpiA(name, ProbeName) || !lstrcmpiA(name, UnknownName); }

void ModulePath(HMODULE m, char* path) {
    if (!m || !GetModuleFileNameA(m, path, MAX_PATH)) lstrcpyA(path, "");
}

bool RestrictedSearch() {
    OSVERSIONINFOA v = {sizeof v};
    GetVersionExA(&v);
    return !(v.dwMajorVersion == 6 && v.dwMinorVersion == 0);
}

// What the installer does before its first page and while it installs, as far as DLLs go:
// classes, the window with every control painted, the Programs folder, a shell link.
void RunLikeTheInstaller(HINSTANCE instance) {
    ModuleInstance = instance;
    Check(RegisterInstallerClasses(), "classes registered");
    Check(CreateInstallerWindow() != nullptr, "window created");
    ShowWindow(InstallerWindow, SW_SHOW);
    UpdateWindow(InstallerWindow);
    for (DWORD end = GetTickCount() + 300; GetTickCount() < end;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(10);
    }
    WCHAR programs[MAX_PATH];
    Check(SHGetSpecialFolderPathW(nullptr, programs, CSIDL_COMMON_PROGRAMS, FALSE), "Programs folder found");
    WCHAR link[MAX_PATH];
    GetTempPathW(MAX_PATH, link);
    lstrcatW(link, L"qci-dll-search.lnk");
    ShortcutSpec spec = {};
    spec.target = programs;
    Check(SUCCEEDED(CreateShellShortcut(link, &spec)), "shell link made");
    DeleteFileW(link);
    DestroyWindow(InstallerWindow);
}

bool InSystemDirectory(const char* name) {
    char path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    snprintf(path + length, sizeof path - length, "\\%s", name);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

void CheckPlantsByName(bool restricted) {
    ForEachPlant([&](const char* name) {
        if (IsTestName(name)) return;
        if (Listed(loadedBeforeStart, name)) {
            printf("note %s: the platform's own, loaded before the program started (see above)\n", name);
            return;
        }
        char what[MAX_PATH + 64];
        if (!InSystemDirectory(name)) {
            if (!restricted) {
                printf("note %s is not part of this system: nothing asks for it here, and by name the\n"
                       "     folder would be searched for it\n", name);
                return;
            }
            HMODULE m = LoadLibraryA(name);
            snprintf(what, sizeof what, "%s, missing from the system, is not taken from the folder by name", name);
            Check(!m, what);
            return;
        }
        HMODULE m = LoadLibraryA(name);
        char path[MAX_PATH];
        ModulePath(m, path);
        snprintf(what, sizeof what, "%s by name is the system's", name);
        Check(m && !InFolder(path), what, path);
    });
    HMODULE unknown = LoadLibraryA(UnknownName);
    char path[MAX_PATH];
    ModulePath(unknown, path);
    if (restricted)
        Check(!unknown, "restricted: a name that is not the system's is not searched for in the folder", path);
    else
        printf("note Vista: the folder is still searched for a name that is not the system's (%s),\n"
               "     which is why every system DLL that is looked up by name is loaded by full path first\n",
               unknown ? path : "not found");
    if (unknown) FreeLibrary(unknown);
}

void CheckModules(bool restricted) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    MODULEENTRY32 m = {sizeof m};
    int fromFolder = 0;
    for (BOOL ok = Module32First(snap, &m); ok; ok = Module32Next(snap, &m)) {
        if (!InFolder(m.szExePath) || m.hModule == GetModuleHandleA(nullptr)) continue;
        if (Listed(loadedBeforeStart, m.szModule)) continue;
        if (!restricted && !lstrcmpiA(m.szModule, UnknownName)) continue;
        Check(false, "module loaded from the program's folder", m.szExePath);
        ++fromFolder;
    }
    CloseHandle(snap);
    if (!fromFolder) Check(true, "no module but the program's own comes from its folder");
}

void CheckNoPlantRan(bool restricted) {
    char ran[4096] = "";
    GetEnvironmentVariableA("QCI_PLANTED_RAN", ran, sizeof ran);
    int others = 0;
    for (char* name = strtok(ran, " "); name; name = strtok(nullptr, " ")) {
        if (!lstrcmpiA(name, ProbeName) || (!restricted && !lstrcmpiA(name, UnknownName))) continue;
        if (Listed(ranBeforeStart, name)) continue;
        Check(false, "a planted DLL's code ran", name);
        ++others;
    }
    if (!others) Check(true, "no planted DLL's code ran after the program's first instruction");
}

// The titles and buttons draw with DrawShadowText from the common controls that the
// manifest asks for: version 6, from the side-by-side store, not version 5 from the system directory.
void CheckShadowText() {
    Check(GroupTitleShared.shadowText != nullptr, "the title has DrawShadowText");
    Check(ProcessButtonStyle.drawShadowText == GroupTitleShared.shadowText, "the buttons have the same DrawShadowText");
    HMODULE from = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (const char*)(void*)GroupTitleShared.shadowText, &from);
    char path[MAX_PATH];
    ModulePath(from, path);
    CharLowerA(path);
    Check(strstr(path, "\\winsxs\\") && strstr(path, "common-controls") && strstr(path, "_6.0."),
          "DrawShadowText comes from the manifest's common controls 6", path);
}

}  // namespace

// Runs before the installer's entry: what lies in the folder, and what the platform
// already loaded from it while resolving the imports, before any instruction of the program.
extern "C" void __stdcall DllSearchTestEntry() {
    GetModuleFileNameA(nullptr, folder, MAX_PATH);
    *(strrchr(folder, '\\') + 1) = 0;
    GetEnvironmentVariableA("QCI_PLANTED_RAN", ranBeforeStart, sizeof ranBeforeStart);
    ForEachPlant([](const char* name) {
        char path[MAX_PATH];
        ModulePath(GetModuleHandleA(name), path);
        if (!InFolder(path)) return;
        lstrcatA(lstrcatA(loadedBeforeStart, name), " ");
    });
    HMODULE probe = LoadLibraryA(ProbeName);
    probeReachable = probe != nullptr;
    if (probe) FreeLibrary(probe);
    InstallerEntry();
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    bool restricted = RestrictedSearch();
    const char* expected = getenv("QCI_REPORTED_WINDOWS");
    Check(expected && !strcmp(expected, "vista") == !restricted, "the prefix reports the version the test is for",
          restricted ? "not Vista: the search is restricted" : "Vista: the search is not restricted");
    Check(probeReachable, "a DLL beside the program loads by name before the installer's entry");
    if (*loadedBeforeStart)
        printf("note loaded from the program's folder before its first instruction, as imports of the\n"
               "     platform's own DLLs (Wine has no known DLLs; Windows resolves their imports from the\n"
               "     system directory): %s\n", loadedBeforeStart);
    if (*ranBeforeStart) printf("note of these, code ran before the program's first instruction: %s\n", ranBeforeStart);
    RunLikeTheInstaller(instance);
    CheckPlantsByName(restricted);
    CheckModules(restricted);
    CheckNoPlantRan(restricted);
    CheckShadowText();
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
