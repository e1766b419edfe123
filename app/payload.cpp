#include "payload.h"
#include "installer_state.h"
#include "progress_bar.h"
#include <stdio.h>
#include <windows.h>
#include <zlib.h>

namespace {
const DWORD ProgressTickPauseMs = 20;
const char PayloadType[] = "DATA";
}  // namespace

void ProgressTick() {
    SendMessageA(ProgressBar, ProgressStepIt, 0, 0);
    Sleep(ProgressTickPauseMs);
}

int ExtractPayload(const char* path, unsigned id) {
    HRSRC found = FindResourceA(ModuleInstance, MAKEINTRESOURCEA(id & 0xFFFF), PayloadType);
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

    FILE* file = fopen(path, "wb");
    if (!file) {
        LocalFree(work);
        return ExtractOpenFailed;
    }
    // Unbuffered, the one write goes straight to the file and reports a full disk
    // itself; buffered, a short file's bytes would fail unnoticed at close.
    setvbuf(file, nullptr, _IONBF, 0);
    // An empty file is complete once it is created; fwrite counts 0 items for it.
    bool complete = length == 0 || fwrite(work, length, 1, file) == 1;
    if (fclose(file) != 0) complete = false;
    LocalFree(work);
    ProgressTick();
    return complete ? ExtractOk : ExtractWriteFailed;
}
