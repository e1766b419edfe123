// Payload resources: one zlib stream each, inflated and written to a file.
#pragma once

enum ExtractResult {
    ExtractOk = 0,
    ExtractOpenFailed = 4,
    ExtractWriteFailed = 5,
    ExtractBadPackage = 6,
};

// The largest file a payload may inflate to.
const unsigned long PayloadLimitBytes = 2097152;

// Steps the progress bar once and gives the user time to see it.
void ProgressTick();

int ExtractPayload(const char* path, unsigned id);
