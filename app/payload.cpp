/*
 * Unpacks a compressed resource into memory and can place it on disk as a one-step transaction.
 * ExtractPayload plans the target before it inflates, so a path that cannot be planned costs no
 * unpacking; the outcome of placing then decides between commit and rollback. Progress ticks
 * between the steps share one clock, which a silent run neither reads nor waits on.
 */
#include "payload.h"
#include "inflate.h"
#include "installer_state.h"
#include "progress_bar.h"
#include "transaction.h"

namespace {
const DWORD ProgressTickPauseMs = 20;
const WCHAR PayloadType[] = L"DATA";

DWORD previousStep;
bool stepped;
}  // namespace

void BeginDesignedPauses() {
    previousStep = GetTickCount();
    stepped = true;
}

void DesignedPause(unsigned long ms) {
    if (SilentInstallation) return;
    if (!stepped) BeginDesignedPauses();
    // With the previous step at 1000 and ms 20, a call at 1005 sleeps 15; one at 1050 does not
    // sleep and makes 1050 the new base. The signed difference holds when the tick count wraps.
    DWORD now = GetTickCount(), due = previousStep + ms;
    // A step whose work took longer than its pause counts from its end.
    if ((int)(due - now) < 0) due = now;
    else Sleep(due - now);
    previousStep = due;
}

void ProgressTick() {
    if (!SilentInstallation) SendMessageA(ProgressBar, ProgressStepIt, 0, 0);
    DesignedPause(ProgressTickPauseMs);
}

// On Ok the caller owns *data and releases it with LocalFree; on failure it is null. The block
// keeps its full PayloadLimitBytes, of which *length bytes are filled.
InstallResult InflatePayload(unsigned id, BYTE** data, DWORD* length) {
    *data = nullptr;
    // As FindResource looks them up: the neutral language stands for the thread's.
    HRSRC found = FindResourceExW(ModuleInstance, PayloadType, MAKEINTRESOURCEW(id & 0xFFFF),
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    HGLOBAL loaded = found ? LoadResource(ModuleInstance, found) : nullptr;
    if (!loaded) return InstallResult::DamagedPackage;
    ProgressTick();

    const BYTE* packed = (const BYTE*)LockResource(loaded);
    DWORD packedBytes = SizeofResource(ModuleInstance, found);
    ProgressTick();

    BYTE* work = (BYTE*)LocalAlloc(LMEM_FIXED, PayloadLimitBytes);
    if (!work) return InstallResult::NoMemory;
    ProgressTick();

    // Too large for the limit is as damaged as a fault: the build packs nothing larger.
    long inflated = InflateStream(packed, packedBytes, work, PayloadLimitBytes);
    if (inflated < 0) {
        LocalFree(work);
        return InstallResult::DamagedPackage;
    }
    ProgressTick();
    *data = work;
    *length = (DWORD)inflated;
    return InstallResult::Ok;
}

InstallResult ExtractPayload(const char* path, unsigned id) {
    WCHAR target[StepPathChars];
    // Fails too when the path and its terminator exceed StepPathChars.
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, target, StepPathChars)) return InstallResult::AccessDenied;
    Step room[1];
    Transaction placing;
    BeginTransaction(&placing, room, 1);
    Step* s = PlanFile(&placing, target, false);
    BYTE* data;
    DWORD length;
    InstallResult result = s ? InflatePayload(id, &data, &length) : InstallResult::AccessDenied;
    if (result != InstallResult::Ok) return result;
    result = WriteTemporary(s, data, length);
    LocalFree(data);
    if (result != InstallResult::Ok) return result;
    ProgressTick();
    result = PlaceFile(s);
    if (result == InstallResult::Ok) Commit(&placing);
    else Rollback(&placing);
    return result;
}
