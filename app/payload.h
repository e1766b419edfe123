// Payload resources: one zlib stream each, inflated and written to a file.
#pragma once

// Each failure has its result page: the code plus one (4 access rights, 5 free
// space, 6 a damaged package or memory); the process ends with the code.
enum ExtractResult {
    ExtractOk = 0,
    ExtractOpenFailed = 4,
    ExtractWriteFailed = 5,
    ExtractBadPackage = 6,
};

// The largest file a payload may inflate to.
const unsigned long PayloadLimitBytes = 2097152;

// Waits ms so the user can follow the installation; a silent one has no one
// watching and goes on at once.
void DesignedPause(unsigned long ms);

// Steps the progress bar once and gives the user time to see it.
void ProgressTick();

// Inflates payload id into a new file at path, complete and flushed to the disk
// when the result is ExtractOk; on any failure no file is left at path. Paths in
// the system directory are the native ones.
int WritePayloadFile(const char* path, unsigned id);

// Puts payload id at path at once, as one installation does with each of its
// files: written beside it first, then moved over it in one step, so an existing
// file is replaced only by a complete one (and never when it is read-only).
int ExtractPayload(const char* path, unsigned id);
