#include "pending_list.h"
#include "installation_names.h"

const WCHAR PendingValue[] = QCI_WIDE(QCI_PENDING_VALUE);

namespace {

const WCHAR DevicePrefix[] = L"\\??\\";
const DWORD DevicePrefixLength = sizeof DevicePrefix / sizeof(WCHAR) - 1;
// A value that grows again between each query of its size and the read is
// given up on after this many tries rather than chased for ever.
const int ReadAttempts = 4;

// The list is the registry's bytes: a string of it may begin at any byte.
typedef WCHAR __attribute__((aligned(1))) ListChar;

// The string at from, up to its zero or the list's end.
DWORD LengthAt(const ListChar* chars, DWORD from, DWORD count) {
    DWORD end = from;
    while (end < count && chars[end]) ++end;
    return end - from;
}

// A pair that ends in a zero within the list: its source at at, its destination
// after it, the next pair at next.
struct Pair {
    DWORD at, sourceLength, destination, destinationLength, next;
};

// The whole pair at at; false at the list's end: its first empty string or a
// pair cut short.
bool PairAt(const ListChar* chars, DWORD count, DWORD at, Pair* p) {
    if (at >= count || !chars[at]) return false;
    p->at = at;
    p->sourceLength = LengthAt(chars, at, count);
    p->destination = at + p->sourceLength + 1;
    if (p->destination >= count) return false;
    p->destinationLength = LengthAt(chars, p->destination, count);
    p->next = p->destination + p->destinationLength + 1;
    return p->next <= count;
}

// The listed string without a leading "!" and the device prefix.
const ListChar* Bare(const ListChar* listed, DWORD* length) {
    if (*length && *listed == L'!') ++listed, --*length;
    DWORD same = 0;
    while (same < DevicePrefixLength && same < *length && listed[same] == DevicePrefix[same]) ++same;
    if (same == DevicePrefixLength) listed += same, *length -= same;
    return listed;
}

// The listed string of length characters names path. Ordinal, as the file
// system compares names: a linguistic comparison ignores some characters and
// would take somebody else's pair for ours.
bool Names(const ListChar* listed, DWORD length, const WCHAR* path) {
    listed = Bare(listed, &length);
    return CompareStringOrdinal((const WCHAR*)listed, (int)length, path, -1, TRUE) == CSTR_EQUAL;
}

bool Matches(const PendingMatch& m, const ListChar* chars, const Pair& p) {
    if (!p.destinationLength) {
        for (unsigned i = 0; i < m.deletedCount; ++i)
            if (Names(chars + p.at, p.sourceLength, m.deleted[i])) return true;
        return false;
    }
    return m.source && Names(chars + p.at, p.sourceLength, m.source) &&
           Names(chars + p.destination, p.destinationLength, m.destination);
}

// Forward, one byte at a time: out may be the list itself, never ahead of it.
void CopyBytes(BYTE* out, DWORD* written, const BYTE* in, DWORD from, DWORD to) {
    while (from < to) out[(*written)++] = in[from++];
}

}  // namespace

bool PendingDeletion(const void* list, DWORD size, const WCHAR* path) {
    const ListChar* chars = (const ListChar*)list;
    Pair p;
    for (DWORD at = 0; PairAt(chars, size / sizeof(WCHAR), at, &p); at = p.next)
        if (!p.destinationLength && Names(chars + p.at, p.sourceLength, path)) return true;
    return false;
}

PendingEdit RemovePendingPairs(const void* list, DWORD size, void* out, const PendingMatch& match) {
    const ListChar* chars = (const ListChar*)list;
    PendingEdit edit = {0, false};
    DWORD at = 0;
    for (Pair p; PairAt(chars, size / sizeof(WCHAR), at, &p); at = p.next) {
        if (Matches(match, chars, p)) edit.removed = true;
        else CopyBytes((BYTE*)out, &edit.size, (const BYTE*)list, at * sizeof(WCHAR), p.next * sizeof(WCHAR));
    }
    CopyBytes((BYTE*)out, &edit.size, (const BYTE*)list, at * sizeof(WCHAR), size);
    return edit;
}

DWORD RestorePendingDeletes(const void* recorded, DWORD recordedSize, const void* list, DWORD size, void* out,
                            const PendingMatch& match) {
    const ListChar* was = (const ListChar*)recorded;
    const ListChar* chars = (const ListChar*)list;
    const DWORD count = size / sizeof(WCHAR);
    DWORD end = 0, written = 0;
    Pair p;
    while (PairAt(chars, count, end, &p)) end = p.next;
    CopyBytes((BYTE*)out, &written, (const BYTE*)list, 0, end * sizeof(WCHAR));
    for (DWORD at = 0; PairAt(was, recordedSize / sizeof(WCHAR), at, &p); at = p.next) {
        // The file's name ends with the recorded string's zero.
        DWORD length = p.sourceLength;
        const WCHAR* file = (const WCHAR*)Bare(was + at, &length);
        if (!p.destinationLength && Matches(match, was, p) && !PendingDeletion(list, size, file))
            CopyBytes((BYTE*)out, &written, (const BYTE*)recorded, at * sizeof(WCHAR), p.next * sizeof(WCHAR));
    }
    // Nothing after the pairs: the list ends after what came back.
    if (end == count && written > end * sizeof(WCHAR)) {
        ((BYTE*)out)[written++] = 0;
        ((BYTE*)out)[written++] = 0;
    }
    CopyBytes((BYTE*)out, &written, (const BYTE*)list, end * sizeof(WCHAR), size);
    return written;
}

bool NoPendingPairs(const void* list, DWORD size) {
    return size < sizeof(WCHAR) || !*(const ListChar*)list;
}

LONG ReadPendingList(HKEY key, BYTE** list, DWORD* size) {
    *list = nullptr;
    *size = 0;
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        DWORD type, bytes = 0;
        LONG result = RegQueryValueExW(key, PendingValue, nullptr, &type, nullptr, &bytes);
        if (result != ERROR_SUCCESS) return result;
        if (type != REG_MULTI_SZ) return ERROR_INVALID_DATATYPE;
        if (!bytes) return ERROR_SUCCESS;
        BYTE* block = (BYTE*)LocalAlloc(LMEM_FIXED, bytes);
        if (!block) return ERROR_OUTOFMEMORY;
        result = RegQueryValueExW(key, PendingValue, nullptr, &type, block, &bytes);
        if (result == ERROR_SUCCESS && type == REG_MULTI_SZ) {
            *list = block;
            *size = bytes;
            return ERROR_SUCCESS;
        }
        LocalFree(block);
        // Grown since its size was asked: ask again.
        if (result != ERROR_MORE_DATA) return result == ERROR_SUCCESS ? ERROR_INVALID_DATATYPE : result;
    }
    return ERROR_MORE_DATA;
}

void SealPendingList(void* list, DWORD size) {
    BYTE* after = (BYTE*)list + size;
    after[0] = after[1] = 0xFF;
}

LONG WritePendingList(HKEY key, void* list, DWORD size) {
    if (!NoPendingPairs(list, size)) {
        SealPendingList(list, size);
        return RegSetValueExW(key, PendingValue, 0, REG_MULTI_SZ, (const BYTE*)list, size);
    }
    LONG result = RegDeleteValueW(key, PendingValue);
    return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}
