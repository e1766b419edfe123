#include "install_log.h"
#include "redirection.h"
#include "safe_files.h"
#include "windows_version.h"

namespace {

const int FormattedChars = 1025;  // wvsprintfW's limit and its terminator
const int TextChars = 256;  // of a format or a failure's heading
const char ByteOrderMark[] = "\xEF\xBB\xBF";  // the platform's editors read UTF-8 by it
const WCHAR LineEnd[] = L"\r\n";
const int MaxNumber = 999;

// Writes the pieces as one line after the local time, in one WriteFile: two
// threads' lines never interleave, and a line is on the disk once it returns.
void WritePieces(InstallLog* log, const WCHAR* const* pieces, int count) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    WCHAR stamp[32];
    wsprintfW(stamp, L"%04u-%02u-%02u %02u:%02u:%02u.%03u ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
              t.wSecond, t.wMilliseconds);
    // The stamp, the pieces, the line's end.
    auto piece = [&](int i) { return i == 0 ? stamp : i > count ? LineEnd : pieces[i - 1]; };
    int chars = 0;
    for (int i = 0; i <= count + 1; ++i) chars += lstrlenW(piece(i));
    // One block: the line, then its UTF-8, three bytes at most for each UTF-16 unit.
    WCHAR* line = (WCHAR*)LocalAlloc(LMEM_FIXED, (chars + 1) * sizeof(WCHAR) + chars * 3);
    if (!line) return;
    WCHAR* end = line;
    for (int i = 0; i <= count + 1; ++i) end += lstrlenW(lstrcpyW(end, piece(i)));
    char* bytes = (char*)(line + chars + 1);
    int size = WideCharToMultiByte(CP_UTF8, 0, line, chars, bytes, chars * 3, nullptr, nullptr);
    DWORD written;
    EnterCriticalSection(&log->lock);
    WriteFile(log->file, bytes, (DWORD)size, &written, nullptr);
    LeaveCriticalSection(&log->lock);
    LocalFree(line);
}

// The log's own texts are ASCII, kept narrow: half the bytes of wide ones.
void Widen(WCHAR* out, const char* ascii) {
    int i = 0;
    for (; ascii[i] && i < TextChars - 1; ++i) out[i] = (BYTE)ascii[i];
    out[i] = 0;
}

// %TEMP%\Veridane Screensaver <program> <date> #<number>.log
bool DefaultName(WCHAR* out, DWORD room, const WCHAR* program, int number) {
    DWORD length = GetTempPathW(room, out);
    if (!length || length >= room || room - length < (DWORD)lstrlenW(program) + 48) return false;
    SYSTEMTIME t;
    GetLocalTime(&t);
    wsprintfW(out + length, L"Veridane Screensaver %s %04u-%02u-%02u #%03d.log", program, t.wYear, t.wMonth, t.wDay,
              number);
    return true;
}

HANDLE CreateLog(const WCHAR* path) {
    // CreateNewFile makes no file through a link at the name; a linked folder on
    // the way is refused before anything is made. In the system directory the log
    // is where its name says, not in the 32-bit one, whose name the handle would give.
    NativePaths native(path);
    if (ThroughLink(path)) {
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return INVALID_HANDLE_VALUE;
    }
    return CreateNewFile(path);
}

}  // namespace

DWORD OpenInstallLog(InstallLog* log, const WCHAR* path, const WCHAR* program) {
    log->file = nullptr;
    WCHAR name[MAX_PATH * 2];
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    if (path) {
        // A name relative to the current folder, as the administrator typed it.
        DWORD length = GetFullPathNameW(path, MAX_PATH * 2, name, nullptr);
        if (!length || length >= MAX_PATH * 2) return ERROR_FILENAME_EXCED_RANGE;
        h = CreateLog(name);
        if (h == INVALID_HANDLE_VALUE) error = GetLastError();
    } else {
        for (int number = 1; number <= MaxNumber; ++number) {
            if (!DefaultName(name, MAX_PATH * 2, program, number)) return ERROR_FILENAME_EXCED_RANGE;
            h = CreateLog(name);
            if (h != INVALID_HANDLE_VALUE) break;
            error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
        }
    }
    if (h == INVALID_HANDLE_VALUE) return error == ERROR_SUCCESS ? ERROR_OPEN_FAILED : error;
    DWORD written;
    if (!WriteFile(h, ByteOrderMark, sizeof ByteOrderMark - 1, &written, nullptr)) {
        error = GetLastError();
        CloseHandle(h);
        return error;
    }
    InitializeCriticalSection(&log->lock);
    log->file = h;
    return ERROR_SUCCESS;
}

void CloseInstallLog(InstallLog* log) {
    if (!log->file) return;
    CloseHandle(log->file);
    DeleteCriticalSection(&log->lock);
    log->file = nullptr;
}

void LogLineList(InstallLog* log, const char* format, va_list arguments) {
    if (!log || !log->file) return;
    WCHAR wide[TextChars], text[FormattedChars];
    Widen(wide, format);
    wvsprintfW(text, wide, arguments);
    const WCHAR* pieces[] = {text};
    WritePieces(log, pieces, 1);
}

void LogLine(InstallLog* log, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogLineList(log, format, arguments);
    va_end(arguments);
}

void LogFailure(InstallLog* log, const char* what, const WCHAR* path, DWORD error) {
    if (!log || !log->file) return;
    WCHAR heading[TextChars], code[32];
    Widen(heading, what);
    wsprintfW(code, L": error %lu: ", error);
    WCHAR* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, (WCHAR*)&text, 0, nullptr);
    // The system's text ends in a line break of its own.
    while (length && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' '))
        text[--length] = 0;
    const WCHAR* pieces[] = {heading, L" ", path, code, length ? text : L"(no text)"};
    WritePieces(log, pieces, 5);
    if (text) LocalFree(text);
}

void LogStart(InstallLog* log, const WCHAR* commandLine) {
    if (!log->file) return;
    const WCHAR* pieces[] = {L"Command line: ", commandLine};
    WritePieces(log, pieces, 2);
    OSVERSIONINFOA v = ReportedWindowsVersion();
    LogLine(log, "Windows %lu.%lu.%lu, platform %lu", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber,
            v.dwPlatformId);
}
