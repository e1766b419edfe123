// Helpers shared by the tests that run under Wine.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>
#include "import_hook.h"
#include "installer_window.h"
#include "message_pump.h"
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
// Makes or replaces the file with the text; true only when all of it was written.
bool WriteText(const std::string& path, const std::string& text);

// Registers a window class of this program with the procedure; a second
// registration of the name fails, harmlessly.
void RegisterWindowClass(const char* name, WNDPROC proc);

// What a window shows now, read back from its device context: pixel (x, y) is
// element x + y * width, as a COLORREF (0x00BBGGRR).
struct Snapshot {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;
    COLORREF at(int x, int y) const { return pixels[x + y * width]; }
};
Snapshot TakeSnapshot(HDC dc, int width, int height);
Snapshot TakeSnapshot(HWND w);

// Compares each pixel of a width x height area, read as got(x, y), with the colour
// the drawing rule gives, rule(x, y); reports the first few that differ with their
// places and both colours. Returns how many differ.
template <class Got, class Rule>
int ExpectPixels(int width, int height, Got got, Rule rule, const char* what) {
    const int Reported = 6;
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            COLORREF have = got(x, y), want = rule(x, y);
            if (have != want && differing++ < Reported)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex << have << ", the rule gives "
                              << want << std::dec;
        }
    return differing;
}

// The same for the whole of a picture that has width, height and at(x, y).
template <class Picture, class Rule>
int ExpectPixels(const Picture& picture, Rule rule, const char* what) {
    return ExpectPixels(picture.width, picture.height, [&](int x, int y) { return picture.at(x, y); }, rule, what);
}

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

// Records the messages that reach windows it has subclassed, in order; puts the
// windows' own procedures back when it goes.
struct Recorded {
    HWND window;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
class MessageRecorder {
public:
    MessageRecorder() = default;
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
    ~MessageRecorder();
    void Watch(HWND w);
    void Clear() { log.clear(); }
    int Count(UINT msg, HWND w = nullptr) const;
    std::vector<Recorded> log;
};

// One entry of an expected sequence: the message, and what else must match.
enum ExpectedFlags : unsigned {
    AnyWindow = 0,
    CheckWParam = 1,
    CheckLParam = 2,
    Optional = 4,  // may be missing from the log
};
struct Expected {
    UINT msg;
    HWND window;  // null: any window
    unsigned flags;
    WPARAM wp;
    LPARAM lp;
};
// The recorded messages, of the kinds that the sequence names, must be the
// sequence in order; optional entries may be missing. Other kinds of message
// are not looked at. Reports the first difference as a test failure.
void ExpectSequence(const MessageRecorder& recorder, const std::vector<Expected>& sequence, const char* what);

// A shortcut read back through the shell's own link object, in wide characters,
// so that names the ANSI code page cannot show read back as they are.
struct ShellLinkInfo {
    std::wstring path, description, arguments, iconPath, workingDir;
    int iconIndex = -1, showCmd = -1;
    WORD hotkey = 0xFFFF;
};
// The caller has initialised COM.
HRESULT ReadShellLink(const std::wstring& file, ShellLinkInfo* out);

// A window that counts the progress bar's step messages, to stand in for the bar.
extern int progressSteps;
HWND CreateStepCounter(HWND parent);

// Bold Tahoma without smoothing, so that the pixels of its text carry exactly the
// colour drawn; the caller deletes it.
HFONT CrispFont(int height, bool italic = false);

// A visible top-level window that answers every background request with a solid brush.
HWND CreateBackgroundParent(COLORREF colour, int width, int height);

