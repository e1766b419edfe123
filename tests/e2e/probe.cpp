// Reports the installer window's state as the platform sees it, one control a line:
//   window <left> <top> <right> <bottom>
//   control <class>|<visible>|<enabled>|<text as UTF-8>
// Exit code 1 when there is no installer window.
//   probe saver             the modules of the running full-screen saver, one "module <path>" a line
//   probe preview <scr>     runs the saver in a preview window of its own; "preview <child class> <exit code>"
//   probe registry          what the installation keeps in the registry, as a 32-bit program sees it:
//                           "<key> absent" or one "<key> <name> <type> <hex data>" a value
//   probe hold <path>       holds the file open as a running program would (others may read it, not
//                           rename or delete it); prints "held", and lets go when its input ends
//   probe run <program> [<argument>...]
//                           runs the program, prints "pid <id>" and waits for it; then "exit <code>", the
//                           whole code, which the exit status of Wine itself cuts to its low 8 bits
//   probe kill <id>         ends that process at once, as a kill does
//   probe squat             an object of another kind (an event) under the installers' guard name; prints
//                           "squatting", and lets go when its input ends
//   probe front <seconds>   a window of its own in the foreground for that long; prints "front"
//   probe endsession        asks the installer window whether the session may end; "endsession <answer>"
//   probe forward           posts the forward button's command to the installer window, as its click does
//   probe shown             "shown <painted> <foreground>": whether the window and each control it shows
//                           have nothing left to paint, and whether it is the foreground window (1 or 0)
//   probe watch <seconds>   the state above each time it changes, each ended by a line "end", until the
//                           window goes or the time is up: a page that lasts a second is seen for sure
//   probe dpi               the DPI this program sees: "dpi <n>"
//   probe box <title>       the text of the message box of that title (UTF-8): "box <text>", a line break
//                           shown as ~; exit code 1 when there is none
//   probe access            each control as a screen reader reads it, through its accessible object:
//                           "access <class>|<role>|<state, hex>|<name>|<value>|<description>|<default action>"
//                           (UTF-8; a line break in a text shows as ~; "-" where a text is absent)
//   probe press <name>      the default action of the control of that accessible name; "press <HRESULT, hex>"
//   probe progress <seconds> the progress bar's accessible value each time it changes ("value <text>"), then
//                           "events <n>": the value-change events it sent meanwhile; ends at 100 % or the time
#include <windows.h>
#include <oleacc.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <stdlib.h>
#include <stdarg.h>
#include <string.h>
#include "installation_names.h"

// One report of the window's state, built whole so that two can be compared.
struct Report {
    char text[65536];
    int length;
};

static void Append(Report& report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int room = (int)sizeof report.text - report.length;
    int n = vsnprintf(report.text + report.length, room, format, args);
    va_end(args);
    if (n > 0) report.length += n < room ? n : room - 1;
}

static BOOL CALLBACK AppendControl(HWND w, LPARAM to) {
    Report& report = *(Report*)to;
    char cls[64], text[4096];
    WCHAR wide[4096];
    char utf8[8192];
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, text, sizeof text);
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 4096);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
    for (char* p = utf8; *p; ++p)
        if (*p == '\n') *p = '~';  // one control per line
    RECT r;
    GetWindowRect(w, &r);
    Append(report, "control %s|%d|%d|%ld,%ld,%ld,%ld|%s\n", cls, (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) ? 1 : 0,
           IsWindowEnabled(w) ? 1 : 0, r.left, r.top, r.right - r.left, r.bottom - r.top, utf8);
    return TRUE;
}

static void ReportWindow(Report& report, HWND w) {
    report.length = 0;
    report.text[0] = 0;
    RECT r;
    GetWindowRect(w, &r);
    Append(report, "window %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    EnumChildWindows(w, AppendControl, (LPARAM)&report);
}

static HWND InstallerWindow() { return FindWindowA(QCI_INSTALLER_WINDOW, nullptr); }

static int Watch(int seconds) {
    static Report last, now;
    DWORD end = GetTickCount() + (DWORD)seconds * 1000;
    for (HWND w; (int)(end - GetTickCount()) > 0 && (w = InstallerWindow()); Sleep(10)) {
        ReportWindow(now, w);
        if (!strcmp(now.text, last.text)) continue;
        last = now;
        fputs(now.text, stdout);
        fputs("end\n", stdout);
        fflush(stdout);
    }
    return 0;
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

static void PrintKey(const char* label, const char* path, const WCHAR* only) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        printf("%s absent\n", label);
        return;
    }
    static BYTE data[65536];
    for (DWORD i = 0;; ++i) {
        WCHAR name[1024];
        DWORD chars = 1024, size = sizeof data, type = 0;
        if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        if (only && lstrcmpiW(name, only)) continue;
        char utf8[4096];
        WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
        printf("%s %s %lu ", label, utf8, type);
        for (DWORD b = 0; b < size; ++b) printf("%02x", data[b]);
        putchar('\n');
    }
    RegCloseKey(key);
}

static int Registry() {
    PrintKey("uninstall", QCI_UNINSTALL_KEY, nullptr);
    PrintKey("shared", QCI_SHARED_DLLS_KEY, nullptr);
    PrintKey("pending", QCI_SESSION_MANAGER_KEY, QCI_WIDE(QCI_PENDING_VALUE));
    return 0;
}

typedef BOOL(WINAPI* Redirection)(void**);

// Says it holds what it was asked to, or why not, then keeps the handle until the
// driver closes the probe's input.
static int HoldUntilInputEnds(HANDLE held, const char* holding, const char* failed) {
    if (held == INVALID_HANDLE_VALUE || !held) {
        printf("%s %lu\n", failed, GetLastError());
        return 1;
    }
    printf("%s\n", holding);
    fflush(stdout);
    char c;
    while (fread(&c, 1, 1, stdin) == 1) {
    }
    CloseHandle(held);
    return 0;
}

static int Hold(const char* path) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    Redirection disable = (Redirection)(void*)GetProcAddress(kernel, "Wow64DisableWow64FsRedirection");
    Redirection revert = (Redirection)(void*)GetProcAddress(kernel, "Wow64RevertWow64FsRedirection");
    void* previous = nullptr;
    bool off = disable && revert && disable(&previous);  // the installer's files are the native ones
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (off) revert((void**)previous);
    return HoldUntilInputEnds(file, "held", "not held");
}

// An object of another kind under the installers' guard name.
static int Squat() {
    return HoldUntilInputEnds(CreateEventA(nullptr, TRUE, FALSE, QCI_INSTALLER_GUARD), "squatting", "not squatting");
}

static int Run(int argc, char** argv) {
    static char line[32768];
    for (int i = 0; i < argc; ++i) {
        bool quoted = strchr(argv[i], ' ') != nullptr;
        snprintf(line + strlen(line), sizeof line - strlen(line), "%s%s%s%s", i ? " " : "", quoted ? "\"" : "",
                 argv[i], quoted ? "\"" : "");
    }
    STARTUPINFOA si = {sizeof si};
    // A show state of the starting program's choice, as a shortcut or start /max gives.
    if (const char* show = getenv("QCI_PROBE_SHOW")) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = (WORD)atoi(show);
    }
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        printf("not run %lu\n", GetLastError());
        return 1;
    }
    // Its process id first, for a driver that may have to end it.
    printf("pid %lu\n", pi.dwProcessId);
    fflush(stdout);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    printf("exit %lu\n", code);
    return 0;
}

// Nothing of the window or of a control it shows waits to be painted.
static bool Painted(HWND w) {
    if (!IsWindowVisible(w) || GetUpdateRect(w, nullptr, FALSE)) return false;
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c) && !Painted(c)) return false;
    return true;
}

// A window of another program in front, for seconds: who takes the foreground from it.
static int Front(int seconds) {
    HWND w = CreateWindowA("STATIC", "probe in front", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr,
                           nullptr, nullptr);
    SetForegroundWindow(w);
    printf("front\n");
    fflush(stdout);
    DWORD end = GetTickCount() + (DWORD)seconds * 1000;
    while ((int)(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(20);
    }
    DestroyWindow(w);
    return 0;
}

// Ends a process as a kill would: no code of its own runs.
static int Kill(DWORD pid) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!p) return 1;
    BOOL ended = TerminateProcess(p, 9);
    WaitForSingleObject(p, 10000);
    CloseHandle(p);
    return ended ? 0 : 1;
}

static int EndSession() {
    HWND w = InstallerWindow();
    if (!w) return 1;
    DWORD_PTR answer = 99;
    SendMessageTimeoutA(w, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    printf("endsession %lu\n", (unsigned long)answer);
    return 0;
}

// A text of the accessible object as UTF-8, "-" where it has none.
static void Utf8(BSTR text, char* out, int size) {
    if (!text) {
        lstrcpynA(out, "-", size);
        return;
    }
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, size, nullptr, nullptr);
    SysFreeString(text);
    for (char* p = out; *p; ++p)
        if (*p == '\n' || *p == '|') *p = '~';
}

static IAccessible* AccessibleOf(HWND w) {
    IAccessible* a = nullptr;
    if (FAILED(AccessibleObjectFromWindow(w, OBJID_CLIENT, IID_IAccessible, (void**)&a))) return nullptr;
    return a;
}

struct AccessibleTexts {
    char name[4096], value[256], description[8192], action[256];
    LONG role, state;
};

static void ReadAccessible(IAccessible* a, AccessibleTexts* t) {
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text;
    VARIANT v;
    text = nullptr;
    a->get_accName(self, &text);
    Utf8(text, t->name, sizeof t->name);
    text = nullptr;
    a->get_accValue(self, &text);
    Utf8(text, t->value, sizeof t->value);
    text = nullptr;
    a->get_accDescription(self, &text);
    Utf8(text, t->description, sizeof t->description);
    text = nullptr;
    a->get_accDefaultAction(self, &text);
    Utf8(text, t->action, sizeof t->action);
    VariantInit(&v);
    t->role = SUCCEEDED(a->get_accRole(self, &v)) && v.vt == VT_I4 ? v.lVal : -1;
    VariantInit(&v);
    t->state = SUCCEEDED(a->get_accState(self, &v)) && v.vt == VT_I4 ? v.lVal : -1;
}

static BOOL CALLBACK PrintAccessible(HWND w, LPARAM) {
    char cls[64];
    GetClassNameA(w, cls, sizeof cls);
    static AccessibleTexts t;
    IAccessible* a = AccessibleOf(w);
    if (!a) {
        printf("access %s|none\n", cls);
        return TRUE;
    }
    ReadAccessible(a, &t);
    a->Release();
    printf("access %s|%ld|%lx|%s|%s|%s|%s\n", cls, t.role, t.state, t.name, t.value, t.description, t.action);
    return TRUE;
}

struct PressSearch {
    const char* name;
    HRESULT result;
    bool found;
};

static BOOL CALLBACK PressNamed(HWND w, LPARAM to) {
    PressSearch& search = *(PressSearch*)to;
    static AccessibleTexts t;
    IAccessible* a = AccessibleOf(w);
    if (!a) return TRUE;
    ReadAccessible(a, &t);
    if (!strcmp(t.name, search.name)) {
        VARIANT self;
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        search.result = a->accDoDefaultAction(self);
        search.found = true;
    }
    a->Release();
    return !search.found;
}

static int Press(HWND w, const char* ansiName) {
    static WCHAR wide[4096];
    static char name[4096];
    MultiByteToWideChar(CP_ACP, 0, ansiName, -1, wide, 4096);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, sizeof name, nullptr, nullptr);
    PressSearch search = {name, E_FAIL, false};
    EnumChildWindows(w, PressNamed, (LPARAM)&search);
    if (!search.found) return 1;
    printf("press %lx\n", (unsigned long)search.result);
    return 0;
}

static LONG valueEvents;
static HWND progressBar;

static void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD, HWND w, LONG object, LONG, DWORD, DWORD) {
    if (w == progressBar && object == OBJID_CLIENT) ++valueEvents;
}

static int Progress(HWND w, int seconds) {
    progressBar = FindWindowExA(FindWindowExA(w, nullptr, nullptr, nullptr), nullptr, "SimpleLink_Class", nullptr);
    if (!progressBar) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, OnWinEvent,
                                         pid, 0, WINEVENT_OUTOFCONTEXT);
    static AccessibleTexts t;
    char last[256] = "";
    DWORD end = GetTickCount() + (DWORD)seconds * 1000;
    while ((int)(end - GetTickCount()) > 0 && IsWindow(progressBar)) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        IAccessible* a = AccessibleOf(progressBar);
        if (!a) break;
        ReadAccessible(a, &t);
        a->Release();
        if (strcmp(t.value, last)) {
            lstrcpynA(last, t.value, sizeof last);
            printf("value %s\n", last);
            fflush(stdout);
        }
        if (!strcmp(last, "100 %")) break;
        Sleep(5);
    }
    Sleep(200);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (hook) UnhookWinEvent(hook);
    printf("events %ld\n", valueEvents);
    return 0;
}

// A message box's text is its static control's, of the dialog manager's id -1.
static int BoxText(const char* title) {
    HWND box = FindWindowA("#32770", title);
    WCHAR text[4096];
    if (!box || !GetDlgItemTextW(box, 0xFFFF, text, 4096)) return 1;
    char utf8[12288];
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    for (char* c = utf8; *c; ++c)
        if (*c == '\n') *c = '~';
    printf("box %s\n", utf8);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && !strcmp(argv[1], "dpi")) {
        HDC screen = GetDC(nullptr);
        printf("dpi %d\n", GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
        return 0;
    }
    if (argc > 1 && !strcmp(argv[1], "saver")) return SaverModules();
    if (argc > 2 && !strcmp(argv[1], "preview")) return Preview(argv[2]);
    if (argc > 1 && !strcmp(argv[1], "registry")) return Registry();
    if (argc > 2 && !strcmp(argv[1], "hold")) return Hold(argv[2]);
    if (argc > 1 && !strcmp(argv[1], "endsession")) return EndSession();
    if (argc > 2 && !strcmp(argv[1], "run")) return Run(argc - 2, argv + 2);
    if (argc > 1 && !strcmp(argv[1], "squat")) return Squat();
    if (argc > 2 && !strcmp(argv[1], "kill")) return Kill((DWORD)strtoul(argv[2], nullptr, 10));
    if (argc > 2 && !strcmp(argv[1], "front")) return Front(atoi(argv[2]));
    if (argc > 2 && !strcmp(argv[1], "watch")) return Watch(atoi(argv[2]));
    if (argc > 2 && !strcmp(argv[1], "box")) return BoxText(argv[2]);
    HWND w = InstallerWindow();
    if (!w) return 1;
    if (argc > 1 && !strcmp(argv[1], "forward")) return PostMessageA(w, WM_COMMAND, IDOK, 0) ? 0 : 1;
    if (argc > 1 && !strcmp(argv[1], "zoomed")) return printf("zoomed %d\n", IsZoomed(w) ? 1 : 0), 0;
    if (argc > 1 && !strcmp(argv[1], "shown")) {
        printf("shown %d %d\n", Painted(w) ? 1 : 0, GetForegroundWindow() == w ? 1 : 0);
        return 0;
    }
    if (argc > 1 && (!strcmp(argv[1], "access") || !strcmp(argv[1], "press") || !strcmp(argv[1], "progress"))) {
        CoInitialize(nullptr);
        if (!strcmp(argv[1], "access")) return EnumChildWindows(w, PrintAccessible, 0), 0;
        if (argc > 2 && !strcmp(argv[1], "press")) return Press(w, argv[2]);
        if (argc > 2) return Progress(w, atoi(argv[2]));
        return 1;
    }
    static Report report;
    ReportWindow(report, w);
    fputs(report.text, stdout);
    return 0;
}
