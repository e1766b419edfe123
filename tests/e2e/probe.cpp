// Reports the installer window's state as the platform sees it, one control a line:
//   window <left> <top> <right> <bottom>
//   control <class>|<visible>|<enabled>|<text as UTF-8>
// Exit code 1 when there is no installer window.
#include <windows.h>
#include <stdio.h>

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

int main() {
    HWND w = FindWindowA("Veridane Screensaver Installer", nullptr);
    if (!w) return 1;
    RECT r;
    GetWindowRect(w, &r);
    printf("window %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    EnumChildWindows(w, Report, 0);
    return 0;
}
