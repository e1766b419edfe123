// The platform's pending list (renames and deletions carried out at its next
// start): a REG_MULTI_SZ of pairs of wide strings, source then destination, an
// empty destination for a deletion. Anybody may have written it, so it is taken
// as the bytes the registry returned and their size, whatever they hold.
#pragma once
#include <windows.h>

// The list's value under the session manager's key.
extern const WCHAR PendingValue[];

// The pairs to take out. A listed path may carry the device prefix "\??\" and a
// leading "!"; both are dropped before a case-insensitive comparison.
struct PendingMatch {
    const WCHAR* const* deleted;  // a deletion of any of these files...
    unsigned deletedCount;
    const WCHAR* source;          // ...and, when source is given, source -> destination
    const WCHAR* destination;
};

struct PendingEdit {
    DWORD size;    // bytes written to out
    bool removed;  // a pair was taken out
};

// Writes list without the pairs that match to out, which has room for size
// bytes and may be list itself. The rest stays byte for byte: a pair counts only
// when both its strings end in a zero within size; an unpaired or unterminated
// last entry, a missing final zero, an odd last byte and whatever follows the
// list's end are copied as they are. Nothing outside [0, size) of either buffer
// is read or written.
PendingEdit RemovePendingPairs(const void* list, DWORD size, void* out, const PendingMatch& match);

// Writes list to out with the deletions of recorded (an earlier copy of the
// list) that match and that list does not hold, appended after list's last pair
// in their order, and returns the size written. Pairs count as in
// RemovePendingPairs; list holds a deletion when it has one of the same file.
// What follows list's pairs follows them still, and a list with nothing after
// its pairs (none at all, or no final zero) gets its final zero after what was
// put back. out has room for size + recordedSize + 2 bytes and is neither buffer;
// when nothing is put back it receives list as it is, size bytes.
DWORD RestorePendingDeletes(const void* recorded, DWORD recordedSize, const void* list, DWORD size, void* out,
                            const PendingMatch& match);

// True when the list holds a deletion of path.
bool PendingDeletion(const void* list, DWORD size, const WCHAR* path);

// True when the list holds no pair: it has no whole character or begins with the
// empty string that ends it. Such a list is deleted rather than written.
bool NoPendingPairs(const void* list, DWORD size);

// The pending value of key (open with KEY_QUERY_VALUE) in a block of the size the
// registry reports, LocalFree'd by the caller; a value of 0 bytes gives a null
// block. ERROR_FILE_NOT_FOUND when there is none, ERROR_INVALID_DATATYPE for a
// value that is no REG_MULTI_SZ (to be left alone), else the registry's error.
LONG ReadPendingList(HKEY key, BYTE** list, DWORD* size);

// The registry reads the character after a string value's size and, where the
// last character is not a zero but that one is, stores it too. This sets the
// two bytes after size non-zero so that a write of list stores size bytes, no
// more: list's block needs that room, and an edited list has it (a removed pair
// is six bytes at least). For every write of an edited list.
void SealPendingList(void* list, DWORD size);

// Writes list as the pending value of key (open with KEY_SET_VALUE), sealed, or
// deletes the value when NoPendingPairs (ERROR_SUCCESS when it is gone already).
LONG WritePendingList(HKEY key, void* list, DWORD size);
