// Reports the installer window's state as the platform sees it, one control a line:
//   window <left> <top> <right> <bottom>
//   control <class>|<visible>|<enabled>|<text as UTF-8>
// Exit code 1 when there is no installer window.
//   probe saver             the modules of the running full-screen saver, one "module <path>" a line
//   probe preview <scr>     runs the saver in a preview window of its own; "preview <child class> <exit code>"
//   probe forward           posts the forward button's command to the installer window, as its click does
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <string.h>

static void PrintUtf8(const char* ansi) {
    WCHAR wide[4096];
    char utf8[8192];
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 4096);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
    for (char* p = utf8; *p; ++p)
        if (*p == '\n') *p = '~';  // one control per line
    fputs(utf8, stdout);
}

static BOOL CALLBACK Report(HWND w, LPARAM) {
    char cls[64], text[4096];
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, text, sizeof text);
    RECT r;
    GetWindowRect(w, &r);
    printf("control %s|%d|%d|%ld,%ld,%ld,%ld|", cls, (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) ? 1 : 0,
           IsWindowEnabled(w) ? 1 : 0, r.left, r.top, r.right - r.left, r.bottom - r.top);
    PrintUtf8(text);
    putchar('\n');
    return TRUE;
}

static int SaverModules() {
    HWND w = FindWindowA("VeridaneSaver", nullptr);
    if (!w) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    MODULEENTRY32 m = {sizeof m};
    for (BOOL ok = Module32First(snap, &m); ok; ok = Module32Next(snap, &m)) printf("module %s\n", m.szExePath);
    CloseHandle(snap);
    return 0;
}

static int Preview(const char* saver) {
    HWND parent = CreateWindowA("STATIC", "preview", WS_POPUP | WS_VISIBLE, 600, 500, 152, 112, nullptr, nullptr,
                                nullptr, nullptr);
    char command[1024];
    snprintf(command, sizeof command, "\"%s\" /p %lu", saver, (unsigned long)(UINT_PTR)parent);
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
    char cls[64] = "none";
    for (int i = 0; i < 100; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        HWND child = GetWindow(parent, GW_CHILD);
        if (child) {
            GetClassNameA(child, cls, sizeof cls);
            break;
        }
        Sleep(50);
    }
    Sleep(300);  // a few frames
    DestroyWindow(parent);  // the preview ends with its window
    DWORD code = 99;
    if (WaitForSingleObject(pi.hProcess, 5000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    printf("preview %s %lu\n", cls, code);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && !strcmp(argv[1], "saver")) return SaverModules();
    if (argc > 2 && !strcmp(argv[1], "preview")) return Preview(argv[2]);
    HWND w = FindWindowA("Veridane Screensaver Installer", nullptr);
    if (!w) return 1;
    if (argc > 1 && !strcmp(argv[1], "forward")) return PostMessageA(w, WM_COMMAND, IDOK, 0) ? 0 : 1;
    RECT r;
    GetWindowRect(w, &r);
    printf("window %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    EnumChildWindows(w, Report, 0);
    return 0;
}
