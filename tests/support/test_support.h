// Helpers shared by the tests that run under Wine.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// A Unix path of the build tree as Wine's Z: drive sees it.
std::string WindowsPath(const std::string& unixPath);
std::string Env(const char* name);
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide, UINT codePage = CP_UTF8);

// A fresh, empty directory of the test's own under the prefix's temp folder.
std::string MakeScratchDir(const char* tag);
void RemoveTree(const std::string& dir);
bool FileBytes(const std::string& path, std::vector<unsigned char>* out);
bool PathExists(const std::string& path);

// Delivers every message already queued for this thread.
void PumpPending();

// What a window shows now, read back from its device context: pixel (x, y) is
// element x + y * width, as a COLORREF (0x00BBGGRR).
struct Snapshot {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;
    COLORREF at(int x, int y) const { return pixels[x + y * width]; }
};
Snapshot TakeSnapshot(HDC dc, int width, int height);
Snapshot TakeSnapshot(HWND w);

// A 32-bit top-down DIB section with a memory context, for drawing tests.
struct DibCanvas {
    DibCanvas(int width, int height);
    ~DibCanvas();
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;
    COLORREF at(int x, int y) const;
    void set(int x, int y, COLORREF c);
    int width, height;
    HDC dc;
    HBITMAP bitmap;
    DWORD* bits;  // 0x00RRGGBB
    HGDIOBJ previous;
};

// Records the messages that reach windows it has subclassed.
struct Recorded {
    HWND window;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
class MessageRecorder {
public:
    void Watch(HWND w);
    void Clear() { log.clear(); }
    int Count(UINT msg, HWND w = nullptr) const;
    std::vector<Recorded> log;
};

// Pumps messages until nothing is pending for a short while.
void PumpFor(DWORD milliseconds);

// A shortcut read back through the shell's own link object.
struct ShellLinkInfo {
    std::string path, description, arguments, iconPath, workingDir;
    int iconIndex = -1, showCmd = -1;
    WORD hotkey = 0xFFFF;
};
// file is in the ANSI code page; the caller has initialised COM.
HRESULT ReadShellLink(const std::string& file, ShellLinkInfo* out);

// A window that counts the progress bar's step messages, to stand in for the bar.
extern int progressSteps;
HWND CreateStepCounter(HWND parent);

// A visible top-level window that answers every background request with a solid brush.
HWND CreateBackgroundParent(COLORREF colour, int width, int height);

// The installer's real window, made in this process from the test's own copy of the
// resources, shown and painted, with the real pointer moved away from it. False when
// it cannot be made.
bool ShowInstallerWindow();

// Points this program's own import of dll!function at replacement and returns
// the original, or null when the program does not import it: a seam at the
// platform's edge, for recording the calls the code under test makes.
void* HookImport(const char* dll, const char* function, void* replacement);
