// Payload resources: one zlib stream each, inflated into memory.
#pragma once
#include <windows.h>
#include "result.h"

// The largest file a payload may inflate to.
const unsigned long PayloadLimitBytes = 2097152;

// Waits until ms have passed since the previous step, so that the user can follow
// the installation while the work of the step runs inside the pause; a silent
// installation has no one watching and goes on at once.
void DesignedPause(unsigned long ms);
// The steps of an installation count from here.
void BeginDesignedPauses();

// Steps the progress bar once (when it is shown) and gives the user time to see it.
void ProgressTick();

// Inflates payload id into a block of the local heap (*data, LocalFree) of *length
// bytes; four progress steps. A missing or damaged stream is DamagedPackage, a
// block that cannot be had NoMemory; *data is null then.
InstallResult InflatePayload(unsigned id, BYTE** data, DWORD* length);

// Puts payload id at path at once, as one installation does with each of its
// files: written beside it first, then moved over it in one step, so an existing
// file is replaced only by a complete one (and never when it is read-only); five
// progress steps for a file written.
InstallResult ExtractPayload(const char* path, unsigned id);
