#include "test_support.h"
#include <objbase.h>
#include <shlobj.h>
#include <string.h>
#include <stdio.h>
#include <stdlib.h>

// "/src/a.txt" becomes "Z:\src\a.txt". A relative path gets no backslash after the colon.
std::string WindowsPath(const std::string& unixPath) {
    std::string out = "Z:";
    for (char c : unixPath) out += c == '/' ? '\\' : c;
    return out;
}

// An unset variable reads the same as an empty one.
std::string Env(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

// The first call only measures. The length is passed explicitly, so no terminator is counted, and
// an empty text gives an empty result.
std::wstring Widen(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), &out[0], n);
    return out;
}

// Measures and then converts, as Widen does. A character the code page lacks is replaced, not
// reported, so expected texts made here carry the same substitutes.
std::string Narrow(const std::wstring& wide, UINT codePage) {
    int n = WideCharToMultiByte(codePage, 0, wide.c_str(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(codePage, 0, wide.c_str(), (int)wide.size(), &out[0], n, nullptr, nullptr);
    return out;
}

// Empties the directory depth first, because RemoveDirectoryA takes only an empty one. A directory
// that does not exist is passed over quietly.
void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            std::string path = dir + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
            else DeleteFileA(path.c_str());
        } while (FindNextFileA(h, &found));
        // The search handle is closed first, since an open one can keep the directory from being
        // removed.
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

std::string MakeScratchDir(const char* tag) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    char dir[MAX_PATH];
    // GetTempPathA ends its result with a backslash, so none is added. The process id keeps
    // simultaneous runs apart; with tag "a" and process 42 the name is "qci-a-42". A second call
    // with the same tag in one process empties the same directory again.
    snprintf(dir, sizeof dir, "%sqci-%s-%lu", temp, tag, GetCurrentProcessId());
    RemoveTree(dir);
    CreateDirectoryA(dir, nullptr);
    return dir;
}

bool FileBytes(const std::string& path, std::vector<unsigned char>* out) {
    FILE* f = fopen(path.c_str(), "rb");
    // When the file cannot be opened, the caller's vector keeps its old contents.
    if (!f) return false;
    out->clear();
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}

bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteText(const std::string& path, const std::string& text) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, text.data(), (DWORD)text.size(), &written, nullptr);
    // CloseHandle stands first so that the handle is closed even when the write failed.
    return CloseHandle(h) && ok && written == text.size();
}

void RegisterWindowClass(const char* name, WNDPROC proc) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

// Copies into a 32-bit canvas first, so the pixels have one known layout whatever the source's
// format.
Snapshot TakeSnapshot(HDC dc, int width, int height) {
    DibCanvas copy(width, height);
    BitBlt(copy.dc, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    GdiFlush();
    Snapshot s;
    s.width = width;
    s.height = height;
    s.pixels.resize(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s.pixels[x + y * width] = copy.at(x, y);
    return s;
}

Snapshot TakeSnapshot(HWND w) {
    RECT r;
    GetClientRect(w, &r);
    HDC dc = GetDC(w);
    // A client rectangle starts at (0, 0), so right and bottom are its width and height.
    Snapshot s = TakeSnapshot(dc, r.right, r.bottom);
    ReleaseDC(w, dc);
    return s;
}

DibCanvas::DibCanvas(int w, int h) : width(w), height(h) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // The negative height puts the top row first in memory. With 32 bits a pixel the rows have no
    // padding, so x + y * width is the index.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, (void**)&bits, nullptr, 0);
    dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    previous = SelectObject(dc, bitmap);
}

DibCanvas::~DibCanvas() {
    // A bitmap cannot be deleted while it is selected into a context, so the earlier one goes back
    // first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

COLORREF DibCanvas::at(int x, int y) const {
    // GDI may still hold batched drawing calls; without the flush the memory could lag behind
    // them.
    GdiFlush();
    DWORD v = bits[x + y * width];
    // The memory has red above blue, a COLORREF the reverse: 0x00112233 in bits is returned as
    // 0x00332211.
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

void DibCanvas::set(int x, int y, COLORREF c) {
    GdiFlush();
    bits[x + y * width] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

namespace {
// Ties a subclassed window to its former procedure and its recorder, which must stay at one
// address while it is listed.
struct Watched {
    HWND window;
    WNDPROC original;
    MessageRecorder* recorder;
};
std::vector<Watched> watched;

LRESULT CALLBACK RecordingProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    for (Watched& entry : watched)
        if (entry.window == w) {
            // Logged before it is handled, so messages sent during the handling come after it in
            // the log.
            entry.recorder->log.push_back({w, msg, wp, lp});
            return CallWindowProcA(entry.original, w, msg, wp, lp);
        }
    return DefWindowProcA(w, msg, wp, lp);
}
}  // namespace

MessageRecorder::~MessageRecorder() {
    // Runs backwards, so that erasing an entry does not move those still to be visited.
    for (size_t i = watched.size(); i-- > 0;) {
        if (watched[i].recorder != this) continue;
        HWND w = watched[i].window;
        // The procedure is put back only while RecordingProc is still the window's current one;
        // otherwise the later subclass would be cut off.
        if (IsWindow(w) && (WNDPROC)GetWindowLongPtrA(w, GWLP_WNDPROC) == RecordingProc)
            SetWindowLongPtrA(w, GWLP_WNDPROC, (LONG_PTR)watched[i].original);
        watched.erase(watched.begin() + i);
    }
}

void MessageRecorder::Watch(HWND w) {
    WNDPROC original = (WNDPROC)GetWindowLongPtrA(w, GWLP_WNDPROC);
    // Listed before the procedure is swapped, so that RecordingProc finds the entry from its first
    // message on.
    watched.push_back({w, original, this});
    SetWindowLongPtrA(w, GWLP_WNDPROC, (LONG_PTR)RecordingProc);
}

// A null window counts the message for all watched windows together.
int MessageRecorder::Count(UINT msg, HWND w) const {
    int n = 0;
    for (const Recorded& r : log) n += r.msg == msg && (!w || r.window == w);
    return n;
}

namespace {
bool Matches(const Recorded& r, const Expected& e) {
    return r.msg == e.msg && (!e.window || r.window == e.window) && (!(e.flags & CheckWParam) || r.wp == e.wp) &&
           (!(e.flags & CheckLParam) || r.lp == e.lp);
}

std::string Describe(UINT msg, HWND w, WPARAM wp, LPARAM lp) {
    char text[128];
    snprintf(text, sizeof text, "message 0x%04x to %p (wParam %#lx, lParam %#lx)", msg, (void*)w, (unsigned long)wp,
             (unsigned long)lp);
    return text;
}
}  // namespace

// First keeps the recorded messages whose number occurs in the sequence, then walks both lists
// together. With A, optional B and C expected, a log of A, X, C passes: X is filtered out, and B
// is skipped because C does not match it.
void ExpectSequence(const MessageRecorder& recorder, const std::vector<Expected>& sequence, const char* what) {
    std::vector<Recorded> got;
    for (const Recorded& r : recorder.log)
        for (const Expected& e : sequence)
            if (r.msg == e.msg) {
                got.push_back(r);
                // One copy is enough, even when several entries name the same message.
                break;
            }
    size_t i = 0;
    for (size_t j = 0; j < sequence.size(); ++j) {
        const Expected& e = sequence[j];
        // An optional entry that matches uses up the message; one that does not leaves i in place
        // for the next entry.
        if (i < got.size() && Matches(got[i], e)) {
            ++i;
        } else if (!(e.flags & Optional)) {
            ADD_FAILURE() << what << ": at " << i << ", expected " << Describe(e.msg, e.window, e.wp, e.lp) << ", got "
                          << (i < got.size() ? Describe(got[i].msg, got[i].window, got[i].wp, got[i].lp) : "nothing");
            return;
        }
    }
    // Messages left over after the last entry fail too, such as a repeated one.
    if (i < got.size())
        ADD_FAILURE() << what << ": unexpected " << Describe(got[i].msg, got[i].window, got[i].wp, got[i].lp) << " at "
                      << i;
}

// The fields are filled only after the file has loaded; on failure they keep their former values
// and the failing result is returned.
HRESULT ReadShellLink(const std::wstring& file, ShellLinkInfo* out) {
    IShellLinkW* link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, (void**)&link);
    if (FAILED(hr)) return hr;
    IPersistFile* persist = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, (void**)&persist);
    if (SUCCEEDED(hr)) hr = persist->Load(file.c_str(), STGM_READ);
    if (SUCCEEDED(hr)) {
        const int Chars = 1024;
        WCHAR buf[Chars];
        // The buffer is emptied before each call, so a call that writes nothing gives an empty
        // text instead of the previous field's.
        buf[0] = 0, link->GetPath(buf, Chars, nullptr, 0), out->path = buf;
        buf[0] = 0, link->GetDescription(buf, Chars), out->description = buf;
        buf[0] = 0, link->GetArguments(buf, Chars), out->arguments = buf;
        buf[0] = 0, link->GetIconLocation(buf, Chars, &out->iconIndex), out->iconPath = buf;
        buf[0] = 0, link->GetWorkingDirectory(buf, Chars), out->workingDir = buf;
        link->GetHotkey(&out->hotkey);
        // Wine's link object does not load the show command back, so it is read
        // from the file's fixed header, where the shell-link format keeps it.
        const DWORD ShowCmdOffset = 0x3C;
        HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD read = 0;
            int showCmd;
            // Taken only when all its bytes were read; otherwise showCmd keeps its earlier value,
            // and the function's result is unaffected.
            if (SetFilePointer(h, ShowCmdOffset, nullptr, FILE_BEGIN) == ShowCmdOffset &&
                ReadFile(h, &showCmd, sizeof showCmd, &read, nullptr) && read == sizeof showCmd)
                out->showCmd = showCmd;
            CloseHandle(h);
        }
    }
    if (persist) persist->Release();
    link->Release();
    return hr;
}

// CountSteps only adds to this, so a test must zero it or compare with an earlier value.
int progressSteps;

namespace {
const UINT StepMessage = WM_USER + 5;  // the progress bar's step

LRESULT CALLBACK CountSteps(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == StepMessage) ++progressSteps;
    return DefWindowProcA(w, msg, wp, lp);
}

HBRUSH backgroundBrush;
LRESULT CALLBACK AnswerBackground(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) return (LRESULT)backgroundBrush;
    return DefWindowProcA(w, msg, wp, lp);
}
}  // namespace

HWND CreateStepCounter(HWND parent) {
    RegisterWindowClass("QciStepCounter", CountSteps);
    // Without a parent the style is 0, which makes a hidden top-level window.
    return CreateWindowA("QciStepCounter", "", parent ? WS_CHILD : 0, 0, 0, 10, 10, parent, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

// A positive height asks for the cell height, a negative one for the character height.
HFONT CrispFont(int height, bool italic) {
    return CreateFontA(height, 0, 0, 0, FW_BOLD, italic, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0, "Tahoma");
}

HWND CreateBackgroundParent(COLORREF colour, int width, int height) {
    RegisterWindowClass("QciBackgroundParent", AnswerBackground);
    // The brush is shared, so a new colour also becomes the answer of background windows made
    // earlier.
    if (backgroundBrush) DeleteObject(backgroundBrush);
    backgroundBrush = CreateSolidBrush(colour);
    return CreateWindowA("QciBackgroundParent", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}
