// The platform's use counts of shared files (the SharedDLLs key): one value per
// file, its number of installed products using it. Other installers write these
// values too, not always as a REG_DWORD, so a count is read by its type and never
// trusted beyond what it says. Pure functions over a value's type and bytes.
#pragma once
#include <windows.h>

const DWORD SaturatedCount = 0xFFFFFFFF;

struct SharedCount {
    bool number;  // the value holds a count; false: a use by another product, of unknown number
    DWORD uses;   // the count, saturated at SaturatedCount; 1 when it is not a number
};

// REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_QWORD, or REG_SZ / REG_EXPAND_SZ holding a
// decimal number (UTF-16, as RegQueryValueExW gives it); anything else is one use
// by another product. found: false when the file has no value at all (no use).
SharedCount ReadSharedCount(bool found, DWORD type, const BYTE* data, DWORD size);

// The count after one more use: it never wraps.
DWORD IncrementedCount(DWORD uses);

enum ReleaseAction {
    ReleaseLastUse,  // ours was the last use: the value goes, and the file with it
    ReleaseStore,    // store the count one lower
    ReleaseKeep,     // touch neither the value nor the file
};

struct SharedRelease {
    ReleaseAction action;
    DWORD uses;  // for ReleaseStore
};

// The uninstaller's decision for its own use: the file goes only when the count it
// read says exactly one, ours. A saturated count has lost its number and stays;
// what is not a number, or no count at all, is left as it is.
SharedRelease ReleaseSharedCount(SharedCount count);

// The bytes of uses as a value of type (one of those ReadSharedCount reads as a
// number), so that a count is rewritten in the type it was found in. out has room
// for 11 UTF-16 units; returns the size in bytes, the terminator included.
DWORD EncodeSharedCount(DWORD type, DWORD uses, BYTE* out);
