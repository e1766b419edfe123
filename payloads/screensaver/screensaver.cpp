// The sample screensaver, installed as "Veridane.scr": columns of green symbols
// that fall through the dark, glowing with the beat of the sound library.
//   /s          full screen until a key, a click or a mouse move
//   /p <hwnd>   inside the preview window it is given
//   /c, none    a short note on its settings
#include <windows.h>
#include <stdlib.h>

namespace {

const char ClassName[] = "VeridaneSaver";
const UINT FrameTimer = 1;
const UINT FrameMs = 50;
// The size of the per-column arrays. A narrow window shows fewer: 152 pixels at a cell of 6 show
// columns 0 to 25.
const int Columns = 96;
const int MoveTolerance = 4;  // pixels the mouse may drift before the saver ends

typedef int(WINAPI* SoundLevelFunction)(unsigned);

// The state shared by WinMain, which fills it before creating the window, and the window's
// messages, which move and draw the columns. Heads count rows, not pixels, and are negative while
// a column waits above the top edge.
struct Saver {
    bool fullScreen;
    POINT firstMouse;
    bool mouseSeen;
    int cell;
    int heads[Columns];
    int speeds[Columns];
    SoundLevelFunction soundLevel;
    unsigned seed;
};
Saver saver;

// A linear congruential step that relies on unsigned wrap-around. The upper half is returned, 0 to
// 65535, because the low bits of such a generator repeat after short cycles.
unsigned Next(unsigned* seed) {
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 16;
}

// The library sits in the native system directory; a 32-bit program on a
// 64-bit system reaches it through "Sysnative".
HMODULE LoadSoundLibrary() {
    char path[MAX_PATH];
    BOOL wow = FALSE;
    typedef BOOL(WINAPI * IsWow64)(HANDLE, BOOL*);
    IsWow64 isWow = (IsWow64)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process");
    if (isWow) isWow(GetCurrentProcess(), &wow);
    UINT n = wow ? GetWindowsDirectoryA(path, MAX_PATH) : GetSystemDirectoryA(path, MAX_PATH);
    // The longer suffix takes 19 characters and a terminator, so this one check covers both
    // appends below.
    if (n == 0 || n + 20 >= MAX_PATH) return nullptr;
    lstrcatA(path, wow ? "\\Sysnative\\fmod.dll" : "\\fmod.dll");
    HMODULE library = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The plain system directory is the second try; for a 32-bit program there, Windows redirects
    // it to the 32-bit one.
    if (!library && wow) {
        GetSystemDirectoryA(path, MAX_PATH);
        lstrcatA(path, "\\fmod.dll");
        library = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return library;
}

void Reset(Saver* s, int height) {
    for (int i = 0; i < Columns; ++i) {
        // Heads start between 0 and height rows above the top, so the columns do not enter
        // together. Speeds are 1 to 3 rows a timer tick and stay as set here.
        s->heads[i] = -(int)(Next(&s->seed) % (unsigned)(height + 1));
        s->speeds[i] = 1 + (int)(Next(&s->seed) % 3);
    }
}

void DrawFrame(HWND w, HDC dc) {
    RECT r;
    GetClientRect(w, &r);
    // The frame is composed in a memory bitmap and copied in one step, so the black fill never
    // shows as flicker.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, r.right, r.bottom);
    HGDIOBJ previousBitmap = SelectObject(memory, bitmap);
    FillRect(memory, &r, (HBRUSH)GetStockObject(BLACK_BRUSH));
    SetBkMode(memory, TRANSPARENT);
    int glow = saver.soundLevel ? saver.soundLevel(GetTickCount()) : 0;
    int cell = saver.cell;
    int rows = r.bottom / cell + 1;
    for (int c = 0; c < Columns && c * cell < r.right; ++c) {
        for (int k = 0; k < 12; ++k) {
            int row = saver.heads[c] - k;
            if (row < 0 || row > rows) continue;
            // The trail fades from 255 at the head to 35 at its twelfth symbol. A glow of 255
            // raises the head's green from 200 to 251.
            int level = 255 - k * 20;
            SetTextColor(memory, RGB(k == 0 ? 200 : 0, level * (200 + glow / 5) / 255, k == 0 ? 200 : 40));
            // The symbol depends on column and row alone, so it stays in place while the trail
            // passes over it. The range is '0' to 'Z'; row is not negative here, so neither is the
            // remainder.
            char symbol = (char)('0' + (c * 7 + row * 13) % 43);
            TextOutA(memory, c * cell, row * cell, &symbol, 1);
        }
    }
    if (!saver.soundLevel) {
        SetTextColor(memory, RGB(255, 255, 255));
        const char note[] = "The sound library fmod.dll is missing: reinstall Veridane Screensaver.";
        TextOutA(memory, 4, 4, note, sizeof note - 1);
    }
    BitBlt(dc, 0, 0, r.right, r.bottom, memory, 0, 0, SRCCOPY);
    // The bitmap must leave the context before it is deleted, since GDI does not delete a selected
    // one.
    SelectObject(memory, previousBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

void Advance(HWND w) {
    RECT r;
    GetClientRect(w, &r);
    int rows = r.bottom / saver.cell + 1;
    for (int c = 0; c < Columns; ++c) {
        saver.heads[c] += saver.speeds[c];
        // A column starts again once its whole trail is below the edge: with 68 rows, at head 81,
        // and then from 0 to 7 rows above the top.
        if (saver.heads[c] - 12 > rows) saver.heads[c] = -(int)(Next(&saver.seed) % 8);
    }
    InvalidateRect(w, nullptr, FALSE);
}

LRESULT OnPaint(HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    DrawFrame(w, dc);
    EndPaint(w, &ps);
    return 0;
}

// Full screen, any input ends the saver; a slight drift of the mouse does not.
bool EndsSaver(UINT msg, LPARAM lp) {
    if (!saver.fullScreen) return false;
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: return true;
    case WM_MOUSEMOVE: {
        POINT p = {(short)LOWORD(lp), (short)HIWORD(lp)};
        // Windows can send a mouse move when the window appears, with no hand on the mouse, so the
        // first one only sets the reference point.
        if (!saver.mouseSeen) {
            saver.firstMouse = p;
            saver.mouseSeen = true;
            return false;
        }
        // Measured from the first position, not the last one, so slow drift adds up: from x 500,
        // 504 keeps the saver running and 505 ends it.
        return abs(p.x - saver.firstMouse.x) > MoveTolerance || abs(p.y - saver.firstMouse.y) > MoveTolerance;
    }
    }
    return false;
}

LRESULT CALLBACK SaverProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (EndsSaver(msg, lp)) {
        // DestroyWindow sends WM_DESTROY before it returns, which stops the timer and posts the
        // quit message that ends WinMain's loop.
        DestroyWindow(w);
        return 0;
    }
    switch (msg) {
    case WM_CREATE: SetTimer(w, FrameTimer, FrameMs, nullptr); return 0;
    case WM_TIMER: Advance(w); return 0;
    case WM_PAINT: return OnPaint(w);
    // Claims the background as erased: DrawFrame covers the whole client area, and an erase before
    // it would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
        if (saver.fullScreen) {
            SetCursor(nullptr);
            // TRUE ends the handling; DefWindowProcA would otherwise put the class's arrow back.
            return TRUE;
        }
        break;
    case WM_DESTROY:
        KillTimer(w, FrameTimer);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

// The argument after the switch: "/p 1234" or "/p:1234".
HWND PreviewParent(const char* args) {
    const char* p = args + 2;
    while (*p == ' ' || *p == ':') ++p;
    // Without digits this gives a null handle, which WinMain's IsWindow check turns into exit code
    // 1.
    return (HWND)(UINT_PTR)strtoul(p, nullptr, 10);
}

int ShowSettingsNote() {
    MessageBoxA(nullptr,
                "Veridane Screensaver (sample)\n\nThis sample has no settings of its own. "
                "Choose it in the screen saver settings of your desktop.",
                "Veridane Screensaver", MB_OK | MB_ICONINFORMATION);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    const char* args = commandLine;
    while (*args == ' ') ++args;
    // Setting bit 0x20 makes the letter lower case, so "/S" and "-s" both give 's'. A lone "/"
    // gives a space and so the settings note.
    char mode = (args[0] == '/' || args[0] == '-') ? (char)(args[1] | 0x20) : 'c';
    if (mode != 's' && mode != 'p') return ShowSettingsNote();

    saver.soundLevel = nullptr;
    HMODULE sound = LoadSoundLibrary();
    // The library is not freed, since frames call this function until the end. A library without
    // it counts as missing.
    if (sound) saver.soundLevel = (SoundLevelFunction)(void*)GetProcAddress(sound, "SoundLevel");
    saver.seed = GetTickCount();
    saver.fullScreen = mode == 's';

    WNDCLASSA wc = {};
    wc.lpfnWndProc = SaverProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    wc.lpszClassName = ClassName;
    RegisterClassA(&wc);

    HWND window;
    if (saver.fullScreen) {
        int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        // The cell must be set before the window exists: painting and the timer divide by it.
        saver.cell = 16;
        Reset(&saver, h / saver.cell);
        window = CreateWindowExA(WS_EX_TOPMOST, ClassName, "Veridane Screensaver", WS_POPUP | WS_VISIBLE, 0, 0, w, h,
                                 nullptr, nullptr, instance, nullptr);
    } else {
        HWND parent = PreviewParent(args);
        RECT r;
        if (!IsWindow(parent) || !GetClientRect(parent, &r)) return 1;
        saver.cell = 6;
        Reset(&saver, r.bottom / saver.cell);
        window = CreateWindowExA(0, ClassName, "Veridane Screensaver preview", WS_CHILD | WS_VISIBLE, 0, 0, r.right,
                                 r.bottom, parent, nullptr, instance, nullptr);
    }
    if (!window) return 1;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Exit code 2 says that the saver ran without its sound function; 1 above means that it had no
    // window to show.
    return saver.soundLevel ? 0 : 2;
}
