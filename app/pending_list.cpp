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

// The listed string of length characters names path. Ordinal, as the file
// system compares names: a linguistic comparison ignores some characters and
// would take somebody else's pair for ours.
bool Names(const ListChar* listed, DWORD length, const WCHAR* path) {
    if (length && *listed == L'!') ++listed, --length;
    DWORD same = 0;
    while (same < DevicePrefixLength && same < length && listed[same] == DevicePrefix[same]) ++same;
    if (same == DevicePrefixLength) listed += same, length -= same;
    return CompareStringOrdinal((const WCHAR*)listed, (int)length, path, -1, TRUE) == CSTR_EQUAL;
}

bool Matches(const PendingMatch& m, const ListChar* source, DWORD sourceLength, const ListChar* destination,
             DWORD destinationLength) {
    if (!destinationLength) {
        for (unsigned i = 0; i < m.deletedCount; ++i)
            if (Names(source, sourceLength, m.deleted[i])) return true;
        return false;
    }
    return m.source && Names(source, sourceLength, m.source) && Names(destination, destinationLength, m.destination);
}

// Forward, one byte at a time: out may be the list itself, never ahead of it.
void CopyBytes(BYTE* out, DWORD* written, const BYTE* in, DWORD from, DWORD to) {
    while (from < to) out[(*written)++] = in[from++];
}

}  // namespace

PendingEdit RemovePendingPairs(const void* list, DWORD size, void* out, const PendingMatch& match) {
    const ListChar* chars = (const ListChar*)list;
    const DWORD count = size / sizeof(WCHAR);
    PendingEdit edit = {0, false};
    DWORD at = 0;
    // The list ends at its first empty string, or where a pair is cut short.
    while (at < count && chars[at]) {
        DWORD sourceLength = LengthAt(chars, at, count);
        DWORD destination = at + sourceLength + 1;
        if (destination >= count) break;
        DWORD destinationLength = LengthAt(chars, destination, count);
        DWORD next = destination + destinationLength + 1;
        if (next > count) break;
        if (Matches(match, chars + at, sourceLength, chars + destination, destinationLength))
            edit.removed = true;
        else
            CopyBytes((BYTE*)out, &edit.size, (const BYTE*)list, at * sizeof(WCHAR), next * sizeof(WCHAR));
        at = next;
    }
    CopyBytes((BYTE*)out, &edit.size, (const BYTE*)list, at * sizeof(WCHAR), size);
    return edit;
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
