// Measurements of setup.exe and of a peer installer, printed as "name value" lines
// (milliseconds). Run by scripts/bench.sh under Wine; it is not a test.
//   bench_harness extract SETUP.EXE TARGET_DIR REPS
//   bench_harness work SETUP.EXE REPS  (a silent installation's work, in this process)
//   bench_harness repaint REPS          (the window made in this process, from its own resources)
//   bench_harness parts REPS            (each window of the installer repainted alone)
//   bench_harness startup EXE WINDOW_TITLE
//   bench_harness install SETUP.EXE
//   bench_harness silent EXE          (the peer's whole silent run)
//   bench_harness startparts          (where the window's start-up goes, in this process)
//   bench_harness gdi REPS            (single drawing calls on a child of the page)
//   bench_harness steps REPS         (progress steps sent to the installer's bar from another thread)
//   bench_harness redraw EXE WINDOW_TITLE REPS [install]
//                                     (full repaints of a running program's windows, from
//                                      outside it; "install": on the page after its installation)
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <io.h>
#include <zlib.h>
#include <algorithm>
#include <string>
#include <vector>
#include "import_hook.h"
#include "inflate.h"
#include "installer_window.h"
#include "installation_names.h"
#include "installer_state.h"
#include "main_window.h"
#include "message_pump.h"
#include "payload.h"
#include "progress_bar.h"
#include "resource_ids.h"
#include "system_library.h"
#include "transaction.h"
#include "wizard.h"
#include "worker.h"

namespace {

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart * 1000.0 / frequency.QuadPart;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A stand-in for one of this program's imports, which the installer's code calls
// through them: it adds the real call's time to an accumulator.
#define TIMED_IMPORT(prefix, ret, function, params, args, accumulator)      \
    void* untimed##prefix##function;                                        \
    ret WINAPI prefix##function params {                                    \
        double t0 = Now();                                                  \
        ret result = ((decltype(&function))untimed##prefix##function) args; \
        accumulator += Now() - t0;                                          \
        return result;                                                      \
    }

// One hook: its import, the timed stand-in and where the real function's address goes.
struct TimedImport {
    const char* dll;
    const char* function;
    void* timed;
    void** real;
};
#define HOOK(prefix, dll, function) {dll, #function, (void*)prefix##function, &untimed##prefix##function}

template <size_t N>
bool HookAll(const TimedImport (&hooks)[N]) {
    for (const TimedImport& h : hooks)
        if (!(*h.real = HookImport(h.dll, h.function, h.timed))) return false;
    return true;
}

template <size_t N>
void UnhookAll(const TimedImport (&hooks)[N]) {
    for (const TimedImport& h : hooks) HookImport(h.dll, h.function, *h.real);
}

// Where ExtractPayload's time goes: the file calls it makes.
struct FileCallTimes {
    double write, flush, move;
};
FileCallTimes fileCalls;

TIMED_IMPORT(Extract, BOOL, WriteFile, (HANDLE a, LPCVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e), (a, b, c, d, e),
             fileCalls.write)
TIMED_IMPORT(Extract, BOOL, FlushFileBuffers, (HANDLE a), (a), fileCalls.flush)
// Renames (and the deletions of what is taken back) go through the file's own handle.
TIMED_IMPORT(Extract, BOOL, SetFileInformationByHandle, (HANDLE a, FILE_INFO_BY_HANDLE_CLASS b, LPVOID c, DWORD d),
             (a, b, c, d), fileCalls.move)
const TimedImport extractImports[] = {
    HOOK(Extract, "kernel32.dll", WriteFile),
    HOOK(Extract, "kernel32.dll", FlushFileBuffers),
    HOOK(Extract, "kernel32.dll", SetFileInformationByHandle),
};

int Extract(const char* setup, const char* dir, int reps) {
    ModuleInstance = LoadLibraryExA(setup, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!ModuleInstance) return 1;
    // A designed pause as the progress bar's steps make it, overshoot and all.
    std::vector<double> ticks;
    BeginDesignedPauses();
    for (int i = 0; i < reps; ++i) {
        double t0 = Now();
        ProgressTick();
        ticks.push_back(Now() - t0);
    }
    // The designed pauses count from the step before, so they would take in the
    // work they wait beside: extraction is timed as a silent run makes it, without them.
    SilentInstallation = true;
    if (!HookAll(extractImports)) return 3;
    char path[MAX_PATH];
    // Per payload the median of each, summed over the three.
    double oursTotal = 0, bareTotal = 0, inflateTotal = 0, bareInflateTotal = 0, bareWriteTotal = 0, bareFlushTotal = 0;
    FileCallTimes callsTotal = {};
    for (int id = 1; id <= 3; ++id) {
        std::vector<double> ours, bare, inflate, bareInflate, bareWrite, bareFlush, write, flush, move;
        for (int i = 0; i < reps; ++i) {
            snprintf(path, sizeof path, "%s\\ours%d.bin", dir, id);
            fileCalls = {};
            double t0 = Now();
            if (ExtractPayload(path, id) != InstallResult::Ok) return 2;
            ours.push_back(Now() - t0);
            write.push_back(fileCalls.write);
            flush.push_back(fileCalls.flush);
            move.push_back(fileCalls.move);

            HRSRC r = FindResourceA(ModuleInstance, MAKEINTRESOURCEA(id), "DATA");
            snprintf(path, sizeof path, "%s\\bare%d.bin", dir, id);
            t0 = Now();
            const Bytef* packed = (const Bytef*)LockResource(LoadResource(ModuleInstance, r));
            uLong packedBytes = SizeofResource(ModuleInstance, r);
            Bytef* work = (Bytef*)LocalAlloc(LPTR, PayloadLimitBytes);
            uLongf length = PayloadLimitBytes;
            double i0 = Now();
            uncompress(work, &length, packed, packedBytes);
            double w0 = Now();
            FILE* f = fopen(path, "wb");
            fwrite(work, length, 1, f);
            fflush(f);
            double f0 = Now();
            // Durability needs the flush; the bare figure pays for it as ExtractPayload does.
            ((decltype(&FlushFileBuffers))untimedExtractFlushFileBuffers)((HANDLE)_get_osfhandle(_fileno(f)));
            double f1 = Now();
            fclose(f);
            double w1 = Now();
            LocalFree(work);
            bare.push_back(Now() - t0);
            bareInflate.push_back(w0 - i0);

            // The call ExtractPayload makes, alone, into the same kind of block.
            work = (BYTE*)LocalAlloc(LPTR, PayloadLimitBytes);
            i0 = Now();
            InflateStream(packed, packedBytes, work, PayloadLimitBytes);
            inflate.push_back(Now() - i0);
            LocalFree(work);
            bareWrite.push_back(w1 - w0 - (f1 - f0));
            bareFlush.push_back(f1 - f0);
        }
        oursTotal += Median(ours);
        bareTotal += Median(bare);
        inflateTotal += Median(inflate);
        bareInflateTotal += Median(bareInflate);
        bareWriteTotal += Median(bareWrite);
        bareFlushTotal += Median(bareFlush);
        callsTotal.write += Median(write);
        callsTotal.flush += Median(flush);
        callsTotal.move += Median(move);
    }
    UnhookAll(extractImports);
    SilentInstallation = false;
    printf("extract_ours %.3f\nextract_bare %.3f\ntick %.3f\n", oursTotal, bareTotal, Median(ticks));
    printf("extract_bare_flush %.3f\nextract_bare_inflate %.3f\n", bareFlushTotal, bareInflateTotal);
    printf("extract_inflate %.3f\nextract_bare_write %.3f\nextract_write %.3f\nextract_flush %.3f\nextract_move %.3f\n",
           inflateTotal, bareWriteTotal, callsTotal.write, callsTotal.flush, callsTotal.move);
    return 0;
}

// Where a silent installation's work goes once it changes the machine: the whole
// installation made in this process as a silent run makes it, after a first run
// that starts COM (the silent run starts it while its window is made), its calls
// timed through this program's imports by kind, on the worker's thread (this one)
// apart from the shortcut thread's.
struct WorkTimes {
    double files, flushes, registry, waits;
};
WorkTimes workerTimes, shortcutTimes;
DWORD workerThread;
bool timing;

// Calls before the first change of a run go to a sink.
WorkTimes* TimesHere() {
    static WorkTimes untimed;
    return !timing ? &untimed : GetCurrentThreadId() == workerThread ? &workerTimes : &shortcutTimes;
}

TIMED_IMPORT(Work, HANDLE, CreateFileW,
             (LPCWSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE g), (a, b, c, d, e, f, g),
             TimesHere()->files)
TIMED_IMPORT(Work, BOOL, WriteFile, (HANDLE a, LPCVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e), (a, b, c, d, e),
             TimesHere()->files)
TIMED_IMPORT(Work, BOOL, FlushFileBuffers, (HANDLE a), (a), TimesHere()->flushes)
TIMED_IMPORT(Work, BOOL, SetFileInformationByHandle, (HANDLE a, FILE_INFO_BY_HANDLE_CLASS b, LPVOID c, DWORD d),
             (a, b, c, d), TimesHere()->files)
TIMED_IMPORT(Work, BOOL, GetFileInformationByHandleEx, (HANDLE a, FILE_INFO_BY_HANDLE_CLASS b, LPVOID c, DWORD d),
             (a, b, c, d), TimesHere()->files)
TIMED_IMPORT(Work, DWORD, GetFinalPathNameByHandleW, (HANDLE a, LPWSTR b, DWORD c, DWORD d), (a, b, c, d),
             TimesHere()->files)
TIMED_IMPORT(Work, DWORD, GetFileAttributesW, (LPCWSTR a), (a), TimesHere()->files)
TIMED_IMPORT(Work, BOOL, CloseHandle, (HANDLE a), (a), TimesHere()->files)
TIMED_IMPORT(Work, LONG, RegCreateKeyExW,
             (HKEY a, LPCWSTR b, DWORD c, LPWSTR d, DWORD e, REGSAM f, LPSECURITY_ATTRIBUTES g, PHKEY h, LPDWORD i),
             (a, b, c, d, e, f, g, h, i), TimesHere()->registry)
TIMED_IMPORT(Work, LONG, RegOpenKeyExW, (HKEY a, LPCWSTR b, DWORD c, REGSAM d, PHKEY e), (a, b, c, d, e),
             TimesHere()->registry)
TIMED_IMPORT(Work, LONG, RegSetValueExW, (HKEY a, LPCWSTR b, DWORD c, DWORD d, const BYTE* e, DWORD f),
             (a, b, c, d, e, f), TimesHere()->registry)
TIMED_IMPORT(Work, LONG, RegQueryValueExW, (HKEY a, LPCWSTR b, LPDWORD c, LPDWORD d, LPBYTE e, LPDWORD f),
             (a, b, c, d, e, f), TimesHere()->registry)
TIMED_IMPORT(Work, LONG, RegDeleteValueW, (HKEY a, LPCWSTR b), (a, b), TimesHere()->registry)
TIMED_IMPORT(Work, DWORD, WaitForSingleObject, (HANDLE a, DWORD b), (a, b), TimesHere()->waits)

const TimedImport workImports[] = {
    HOOK(Work, "kernel32.dll", CreateFileW),
    HOOK(Work, "kernel32.dll", WriteFile),
    HOOK(Work, "kernel32.dll", FlushFileBuffers),
    HOOK(Work, "kernel32.dll", SetFileInformationByHandle),
    HOOK(Work, "kernel32.dll", GetFileInformationByHandleEx),
    HOOK(Work, "kernel32.dll", GetFinalPathNameByHandleW),
    HOOK(Work, "kernel32.dll", GetFileAttributesW),
    HOOK(Work, "kernel32.dll", CloseHandle),
    HOOK(Work, "advapi32.dll", RegCreateKeyExW),
    HOOK(Work, "advapi32.dll", RegOpenKeyExW),
    HOOK(Work, "advapi32.dll", RegSetValueExW),
    HOOK(Work, "advapi32.dll", RegQueryValueExW),
    HOOK(Work, "advapi32.dll", RegDeleteValueW),
    HOOK(Work, "kernel32.dll", WaitForSingleObject),
};

// The first change of a run: from here on the work is what the silent run does
// after its window, and only that is timed.
double firstChange;
void NoteChange(unsigned) {
    if (timing) return;
    firstChange = Now();
    workerTimes = shortcutTimes = WorkTimes{};
    timing = true;
}

int Work(const char* setup, int reps) {
    ModuleInstance = LoadLibraryExA(setup, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!ModuleInstance) return 1;
    SilentInstallation = true;
    workerThread = GetCurrentThreadId();
    if (RunInstallation() != InstallResult::Ok) return 2;  // COM's first start, and a product to replace
    if (!HookAll(workImports)) return 3;
    BeforeChange = NoteChange;
    std::vector<double> plan, changes, files, flushes, registry, waits, shortcutWork;
    for (int i = 0; i < reps; ++i) {
        timing = false;
        double t0 = Now();
        if (RunInstallation() != InstallResult::Ok) return 2;
        double t1 = Now();
        timing = false;
        plan.push_back(firstChange - t0);
        changes.push_back(t1 - firstChange);
        files.push_back(workerTimes.files);
        flushes.push_back(workerTimes.flushes);
        registry.push_back(workerTimes.registry);
        waits.push_back(workerTimes.waits);
        shortcutWork.push_back(shortcutTimes.files + shortcutTimes.flushes);
    }
    BeforeChange = nullptr;
    UnhookAll(workImports);
    SilentInstallation = false;
    printf("work_plan %.3f\nwork_changes %.3f\nwork_files %.3f\nwork_flushes %.3f\nwork_registry %.3f\n"
           "work_waits %.3f\nwork_shortcut_files %.3f\n",
           Median(plan), Median(changes), Median(files), Median(flushes), Median(registry), Median(waits),
           Median(shortcutWork));
    return 0;
}

int Repaint(int reps) {
    if (!ShowInstallerWindow()) return 1;
    std::vector<double> full, blit;
    HBITMAP header = LoadBitmapA(ModuleInstance, MAKEINTRESOURCEA(HEADER_BITMAP_ID));
    HBITMAP page = LoadBitmapA(ModuleInstance, MAKEINTRESOURCEA(PAGE_BITMAP_ID));
    for (int i = 0; i < reps; ++i) {
        double t0 = Now();
        RedrawWindow(InstallerWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpPending();
        GdiFlush();
        full.push_back(Now() - t0);

        t0 = Now();
        HDC dc = GetDC(InstallerWindow);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ previous = SelectObject(memory, header);
        BitBlt(dc, 1, 1, 500, 45, memory, 0, 0, SRCCOPY);
        SelectObject(memory, page);
        BitBlt(dc, 1, 46, 500, 215, memory, 0, 0, SRCCOPY);
        SelectObject(memory, previous);
        DeleteDC(memory);
        ReleaseDC(InstallerWindow, dc);
        GdiFlush();
        blit.push_back(Now() - t0);
    }
    printf("repaint_full %.3f\nrepaint_blit %.3f\n", Median(full), Median(blit));
    return 0;
}

HBITMAP Dib(int width, int height) {
    BITMAPINFOHEADER header = {sizeof header, width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits;
    return CreateDIBSection(nullptr, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// What the drawing's single calls cost on a child of the page, each the median of reps.
int GdiCalls(int reps) {
    if (!ShowInstallerWindow()) return 1;
    HWND child = GetWindow(PagePanel, GW_CHILD);
    struct Timing {
        const char* name;
        std::vector<double> t;
    } timings[] = {{"getdc"}, {"memory_dc"}, {"dib_24"}, {"dib_500x215"}, {"pattern_brush"}, {"fill_pattern"},
                   {"blit_to_window"}, {"ctlcolor"}, {"releasedc"}, {"begin_end_paint"}};
    for (int i = 0; i < reps; ++i) {
        int k = 0;
        double t0 = Now();
        HDC dc = GetDC(child);
        timings[k++].t.push_back(Now() - t0);
        t0 = Now();
        HDC memory = CreateCompatibleDC(dc);
        timings[k++].t.push_back(Now() - t0);
        t0 = Now();
        HBITMAP small = Dib(24, 24);
        timings[k++].t.push_back(Now() - t0);
        t0 = Now();
        HBITMAP large = Dib(500, 215);
        timings[k++].t.push_back(Now() - t0);
        HGDIOBJ previous = SelectObject(memory, small);
        t0 = Now();
        HBRUSH brush = CreatePatternBrush(small);
        timings[k++].t.push_back(Now() - t0);
        RECT r = {0, 0, 24, 24};
        t0 = Now();
        FillRect(memory, &r, brush);
        timings[k++].t.push_back(Now() - t0);
        t0 = Now();
        BitBlt(dc, 0, 0, 24, 24, memory, 0, 0, SRCCOPY);
        GdiFlush();
        timings[k++].t.push_back(Now() - t0);
        t0 = Now();
        SendMessageA(PagePanel, WM_CTLCOLORSTATIC, (WPARAM)memory, (LPARAM)GetWindow(child, GW_HWNDNEXT));
        timings[k++].t.push_back(Now() - t0);
        SelectObject(memory, previous);
        DeleteObject(brush);
        DeleteObject(small);
        DeleteObject(large);
        DeleteDC(memory);
        t0 = Now();
        ReleaseDC(child, dc);
        timings[k++].t.push_back(Now() - t0);
        InvalidateRect(child, nullptr, FALSE);
        t0 = Now();
        PAINTSTRUCT ps;
        BeginPaint(child, &ps);
        EndPaint(child, &ps);
        timings[k++].t.push_back(Now() - t0);
    }
    for (const Timing& t : timings) printf("gdi_%s %.3f\n", t.name, Median(t.t));
    return 0;
}

struct StepRun {
    int reps;
    std::vector<double> times;
};

DWORD WINAPI SendSteps(void* context) {
    StepRun* run = (StepRun*)context;
    for (int i = 0; i < run->reps; ++i) {
        double t0 = Now();
        SendMessageA(ProgressBar, ProgressStepIt, 0, 0);
        run->times.push_back(Now() - t0);
        Sleep(20);  // as the worker pauses, while the window repaints the bar
    }
    return 0;
}

// What one progress step costs the worker: a message to the bar on the window's thread.
int Steps(int reps) {
    if (!ShowInstallerWindow()) return 1;
    ShowWindow(ProgressBar, SW_SHOW);
    StepRun run = {reps, {}};
    HANDLE thread = CreateThread(nullptr, 0, SendSteps, &run, 0, nullptr);
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) PumpPending();
    CloseHandle(thread);
    printf("step %.3f\n", Median(run.times));
    return 0;
}

void PaintTimes(HWND w, int reps, int depth) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        double t0 = Now();
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_NOCHILDREN);
        GdiFlush();
        times.push_back(Now() - t0);
    }
    char name[64] = "", text[32] = "";
    GetClassNameA(w, name, sizeof name);
    GetWindowTextA(w, text, sizeof text);
    RECT r;
    GetClientRect(w, &r);
    printf("%*s%s \"%s\" %ldx%ld%s: %.3f ms\n", depth * 2, "", name, text, r.right, r.bottom,
           IsWindowVisible(w) ? "" : " (hidden)", Median(times));
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) PaintTimes(c, reps, depth + 1);
}

// Where a full repaint's time goes.
int Parts(int reps) {
    if (!ShowInstallerWindow()) return 1;
    PaintTimes(InstallerWindow, reps, 0);
    return 0;
}

PROCESS_INFORMATION Start(const char* exe, const char* args = "") {
    char command[2048];
    snprintf(command, sizeof command, "\"%s\" %s", exe, args);
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    return pi;
}

// The first complete paint: the window is shown and no part of it waits to be painted.
bool Painted(HWND w) {
    if (!w || !IsWindowVisible(w) || GetUpdateRect(w, nullptr, FALSE)) return false;
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (!Painted(c) && IsWindowVisible(c)) return false;
    return true;
}

// The window's own creation, call by call: each window made, by class, through this
// program's imports (the installer's code here calls the platform through them).
struct Made {
    char name[32];
    double ms;
};
Made made[24];
int madeCount;
void* realCreateWindowExA;
void* realCreateWindowExW;
void* realLoadImageA;

HANDLE WINAPI TimedLoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int w, int h, UINT flags);

void NoteMade(const char* name, double ms) {
    if (madeCount < 24) {
        lstrcpynA(made[madeCount].name, name, sizeof made[madeCount].name);
        made[madeCount++].ms = ms;
    }
}

HWND WINAPI TimedCreateWindowExA(DWORD ex, LPCSTR cls, LPCSTR text, DWORD style, int x, int y, int w, int h,
                                 HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    int slot = madeCount;
    NoteMade(HIWORD(cls) ? cls : "(atom)", 0);
    double t0 = Now();
    HWND r = ((HWND(WINAPI*)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                             LPVOID))realCreateWindowExA)(ex, cls, text, style, x, y, w, h, parent, menu, instance, param);
    if (slot < 24) made[slot].ms = Now() - t0;  // the top window's time includes its children's
    return r;
}

HWND WINAPI TimedCreateWindowExW(DWORD ex, LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int w, int h,
                                 HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    int slot = madeCount;
    NoteMade("STATIC (W)", 0);
    double t0 = Now();
    HWND r = ((HWND(WINAPI*)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                             LPVOID))realCreateWindowExW)(ex, cls, text, style, x, y, w, h, parent, menu, instance, param);
    if (slot < 24) made[slot].ms = Now() - t0;
    return r;
}

HANDLE WINAPI TimedLoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int w, int h, UINT flags) {
    int slot = madeCount;
    NoteMade("(picture loaded)", 0);
    double t0 = Now();
    HANDLE r = ((HANDLE(WINAPI*)(HINSTANCE, LPCSTR, UINT, int, int, UINT))realLoadImageA)(instance, name, type, w, h,
                                                                                        flags);
    if (slot < 24) made[slot].ms = Now() - t0;
    return r;
}

// Where the window's start-up goes, in this process from setup.exe's own resources.
// What any window or dialog pays comes first, each at its first use: the desktop and
// the system's fonts (under Wine the first device context waits for the desktop), the
// display driver; then what setup.exe's manifest and code ask for: the common
// controls' version 6, the system's button and static controls of that version (their
// theme among it), the classes, the window with its controls, the first complete paint.
int StartParts() {
    ModuleInstance = GetModuleHandleA(nullptr);
    const char* const phases[] = {"fonts", "driver", "comctl", "system_controls", "classes", "window", "show", "paint"};
    double t[sizeof phases / sizeof *phases + 1];
    int n = 0;
    t[n++] = Now();
    HDC measure = CreateCompatibleDC(nullptr);
    HGDIOBJ font = SelectObject(measure, GetStockObject(DEFAULT_GUI_FONT));
    SIZE extent;
    GetTextExtentPoint32A(measure, "0.52", 4, &extent);
    SelectObject(measure, font);
    DeleteDC(measure);
    t[n++] = Now();
    WNDCLASSA plain = {};
    plain.lpfnWndProc = DefWindowProcA;
    plain.hInstance = ModuleInstance;
    plain.lpszClassName = "BenchPlainWindow";
    RegisterClassA(&plain);
    HWND first = CreateWindowExA(0, plain.lpszClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 ModuleInstance, nullptr);
    t[n++] = Now();
    // Loaded and initialised before the first button, as setup.exe does: the manifest's
    // version 6, whose load would otherwise fall to the button, which is that version's.
    if (void* init = CommonControlsFunction("InitCommonControls")) ((void(WINAPI*)())init)();
    t[n++] = Now();
    const char* const systemControls[] = {"BUTTON", "STATIC"};
    for (const char* name : systemControls)
        CreateWindowExA(0, name, "0.52", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, first, nullptr, ModuleInstance, nullptr);
    DestroyWindow(first);
    t[n++] = Now();
    bool classes = RegisterInstallerClasses();
    t[n++] = Now();
    realCreateWindowExA = HookImport("user32.dll", "CreateWindowExA", (void*)TimedCreateWindowExA);
    realCreateWindowExW = HookImport("user32.dll", "CreateWindowExW", (void*)TimedCreateWindowExW);
    realLoadImageA = HookImport("user32.dll", "LoadImageA", (void*)TimedLoadImageA);
    bool window = classes && CreateInstallerWindow();
    if (realLoadImageA) HookImport("user32.dll", "LoadImageA", realLoadImageA);
    t[n++] = Now();
    if (realCreateWindowExA) HookImport("user32.dll", "CreateWindowExA", realCreateWindowExA);
    if (realCreateWindowExW) HookImport("user32.dll", "CreateWindowExW", realCreateWindowExW);
    if (!window) return 1;
    ShowWindow(InstallerWindow, SW_SHOW);
    t[n++] = Now();
    while (!Painted(InstallerWindow) && Now() - t[n - 1] < 20000) {
        PumpPending();
        Sleep(0);
    }
    t[n++] = Now();
    for (int i = 0; i + 1 < n; ++i) printf("start_%s %.3f\n", phases[i], t[i + 1] - t[i]);
    for (int i = 0; i < madeCount; ++i) printf("made %s %.3f\n", made[i].name, made[i].ms);
    return 0;
}

struct TitleSearch {
    const char* prefix;
    HWND found;
};

BOOL CALLBACK MatchTitle(HWND w, LPARAM lp) {
    TitleSearch* search = (TitleSearch*)lp;
    char text[256];
    GetWindowTextA(w, text, sizeof text);
    if (strncmp(text, search->prefix, strlen(search->prefix)) != 0) return TRUE;
    search->found = w;
    return FALSE;
}

// The top-level window whose title begins with the text (the peer adds its page's name).
HWND FindByTitle(const char* prefix) {
    TitleSearch search = {prefix, nullptr};
    EnumWindows(MatchTitle, (LPARAM)&search);
    return search.found;
}

int Startup(const char* exe, const char* title) {
    double t0 = Now();
    PROCESS_INFORMATION pi = Start(exe);
    if (!pi.hProcess) return 1;
    HWND w = nullptr;
    while (Now() - t0 < 20000) {
        w = FindByTitle(title);
        if (w && Painted(w)) break;
        Sleep(0);
    }
    printf("startup %.3f\n", Now() - t0);
    PostMessageA(w, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 3000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 0);
    return 0;
}

std::string TitleText(HWND installer) {
    HWND panel = GetWindow(installer, GW_CHILD);
    HWND title = FindWindowExA(panel, nullptr, "Ctrl_GroupTitle", nullptr);
    char text[256] = "";
    GetWindowTextA(title, text, sizeof text);
    return text;
}

int Install(const char* exe) {
    PROCESS_INFORMATION pi = Start(exe);
    HWND w = nullptr;
    for (int i = 0; i < 20000 && !(w = FindWindowA(QCI_INSTALLER_WINDOW, nullptr)); ++i) Sleep(1);
    if (!w) return 1;
    for (int page = 0; page < 2; ++page) SendMessageA(w, WM_COMMAND, IDOK, 0);
    double t0 = Now();
    SendMessageA(w, WM_COMMAND, IDOK, 0);  // Install
    while (TitleText(w) != "Finished" && Now() - t0 < 30000) Sleep(0);
    printf("install %.3f\n", Now() - t0);
    PostMessageA(w, WM_COMMAND, IDOK, 0);  // Finish
    WaitForSingleObject(pi.hProcess, 5000);
    return 0;
}

int Silent(const char* exe) {
    double t0 = Now();
    PROCESS_INFORMATION pi = Start(exe, "/S");
    if (!pi.hProcess) return 1;
    WaitForSingleObject(pi.hProcess, 60000);
    printf("silent %.3f\n", Now() - t0);
    return 0;
}

struct ProcessWindows {
    DWORD process;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND w, LPARAM lp) {
    ProcessWindows* p = (ProcessWindows*)lp;
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process == p->process && IsWindowVisible(w)) p->windows.push_back(w);
    return TRUE;
}

// Waits until the program's window shows a complete first paint.
HWND WaitForPaintedWindow(const char* title) {
    double t0 = Now();
    while (Now() - t0 < 20000) {
        HWND w = FindByTitle(title);
        if (w && Painted(w)) return w;
        Sleep(1);
    }
    return nullptr;
}

// The installation's page: the peer's main button reads "Close" once its work is done.
bool InstallAndWait(HWND w) {
    SendMessageA(w, WM_COMMAND, IDOK, 0);
    double t0 = Now();
    char text[64] = "";
    while (Now() - t0 < 30000) {
        HWND button = GetDlgItem(w, IDOK);
        GetWindowTextA(button, text, sizeof text);
        if (strstr(text, "Close") && IsWindowEnabled(button) && Painted(w)) return true;
        Sleep(1);
    }
    return false;
}

// Each visible window of another program repainted alone, from outside: where a
// full repaint's time goes.
void RedrawParts(HWND w, int reps, int depth) {
    std::vector<double> times;
    for (int i = 0; i < reps; ++i) {
        double t0 = Now();
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
        DWORD_PTR result;
        SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &result);
        times.push_back(Now() - t0);
    }
    char name[64] = "", text[32] = "";
    GetClassNameA(w, name, sizeof name);
    GetWindowTextA(w, text, sizeof text);
    for (char* c = text; *c; ++c)
        if ((unsigned char)*c < ' ' || (unsigned char)*c >= 0x7F) *c = '?';
    RECT r;
    GetClientRect(w, &r);
    printf("part %*s%s \"%s\" %ldx%ld: %.3f ms\n", depth * 2, "", name, text, r.right, r.bottom, Median(times));
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c)) RedrawParts(c, reps, depth + 1);
}

// Every top-level window of a running program invalidated with its children and
// repainted at once, as the platform does when something uncovers them; the message
// sent to each afterwards returns once its thread has done all of it.
int Redraw(const char* exe, const char* title, int reps, bool afterInstall) {
    PROCESS_INFORMATION pi = Start(exe);
    if (!pi.hProcess) return 1;
    HWND w = WaitForPaintedWindow(title);
    int status = w && (!afterInstall || InstallAndWait(w)) ? 0 : 1;
    if (status == 0) {
        Sleep(200);  // anything the program still does after showing the page
        ProcessWindows p = {pi.dwProcessId, {}};
        EnumWindows(CollectWindow, (LPARAM)&p);
        std::vector<double> times;
        for (int i = 0; i < reps; ++i) {
            double t0 = Now();
            for (HWND top : p.windows) {
                RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                DWORD_PTR result;
                SendMessageTimeoutA(top, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &result);
            }
            times.push_back(Now() - t0);
        }
        printf("redraw %.3f\n", Median(times));
        for (HWND top : p.windows) RedrawParts(top, reps / 4 + 1, 0);
    }
    if (w) PostMessageA(w, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 3000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 0);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && !strcmp(argv[1], "extract")) return Extract(argv[2], argv[3], atoi(argv[4]));
    if (argc >= 4 && !strcmp(argv[1], "work")) return Work(argv[2], atoi(argv[3]));
    if (argc >= 3 && !strcmp(argv[1], "repaint")) return Repaint(atoi(argv[2]));
    if (argc >= 3 && !strcmp(argv[1], "parts")) return Parts(atoi(argv[2]));
    if (argc >= 2 && !strcmp(argv[1], "startparts")) return StartParts();
    if (argc >= 3 && !strcmp(argv[1], "gdi")) return GdiCalls(atoi(argv[2]));
    if (argc >= 3 && !strcmp(argv[1], "steps")) return Steps(atoi(argv[2]));
    if (argc >= 4 && !strcmp(argv[1], "startup")) return Startup(argv[2], argv[3]);
    if (argc >= 3 && !strcmp(argv[1], "install")) return Install(argv[2]);
    if (argc >= 3 && !strcmp(argv[1], "silent")) return Silent(argv[2]);
    if (argc >= 5 && !strcmp(argv[1], "redraw"))
        return Redraw(argv[2], argv[3], atoi(argv[4]), argc >= 6 && !strcmp(argv[5], "install"));
    fprintf(stderr, "usage: see the top of bench_harness.cpp\n");
    return 2;
}
