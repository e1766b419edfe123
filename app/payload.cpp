#include "payload.h"
#include <windows.h>
#include <zlib.h>
#include "installer_state.h"
#include "progress_bar.h"
#include "redirection.h"
#include "transaction.h"

namespace {
const DWORD ProgressTickPauseMs = 20;
const WCHAR PayloadType[] = L"DATA";

bool IsDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Writes the whole buffer and makes sure the file holds it: a full disk can
// show at any of these steps.
bool WriteComplete(HANDLE file, const BYTE* data, DWORD length) {
    DWORD done = 0;
    while (done < length) {
        DWORD written = 0;
        if (!WriteFile(file, data + done, length - done, &written, nullptr) || written == 0) return false;
        done += written;
    }
    LARGE_INTEGER size;
    return FlushFileBuffers(file) && GetFileSizeEx(file, &size) && size.QuadPart == (LONGLONG)length;
}

int WriteFileFrom(const char* path, const BYTE* data, DWORD length) {
    HANDLE file;
    {
        NativePaths native(path);
        file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return IsDiskFull(GetLastError()) ? ExtractWriteFailed : ExtractOpenFailed;
    bool complete = WriteComplete(file, data, length);
    if (!CloseHandle(file)) complete = false;
    if (complete) return ExtractOk;
    NativePaths native(path);
    DeleteFileA(path);
    return ExtractWriteFailed;
}

}  // namespace

void DesignedPause(unsigned long ms) {
    if (!SilentInstallation) Sleep(ms);
}

void ProgressTick() {
    SendMessageA(ProgressBar, ProgressStepIt, 0, 0);
    DesignedPause(ProgressTickPauseMs);
}

int WritePayloadFile(const char* path, unsigned id) {
    // As FindResource looks them up: the neutral language stands for the thread's.
    HRSRC found = FindResourceExW(ModuleInstance, PayloadType, MAKEINTRESOURCEW(id & 0xFFFF),
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    if (!found) return ExtractBadPackage;
    HGLOBAL loaded = LoadResource(ModuleInstance, found);
    if (!loaded) return ExtractBadPackage;
    ProgressTick();

    const Bytef* packed = (const Bytef*)LockResource(loaded);
    uLong packedBytes = SizeofResource(ModuleInstance, found);
    ProgressTick();

    Bytef* work = (Bytef*)LocalAlloc(LPTR, PayloadLimitBytes);
    if (!work) return ExtractBadPackage;
    ProgressTick();

    uLongf length = PayloadLimitBytes;
    if (uncompress(work, &length, packed, packedBytes) != Z_OK) {
        LocalFree(work);
        return ExtractBadPackage;
    }
    ProgressTick();

    int result = WriteFileFrom(path, work, (DWORD)length);
    LocalFree(work);
    if (result == ExtractOpenFailed) return result;
    ProgressTick();
    return result;
}

int ExtractPayload(const char* path, unsigned id) {
    char temporary[MAX_PATH];
    if (!TemporaryName(temporary, path)) return ExtractOpenFailed;
    int result = WritePayloadFile(temporary, id);
    if (result != ExtractOk) return result;
    UndoEntry entry;
    Transaction placing;
    BeginTransaction(&placing, &entry, 1);
    result = PlaceFile(&placing, temporary, path, false, nullptr);
    Commit(&placing);
    return result;
}
