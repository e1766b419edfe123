#include "transaction.h"
#include "installation_names.h"
#include "payload.h"
#include "redirection.h"

namespace {

const WCHAR PendingValue[] = QCI_WIDE(QCI_PENDING_VALUE);
const WCHAR DevicePrefix[] = L"\\??\\";

UndoEntry* NextEntry(Transaction* t) {
    if (t->count == t->capacity) return nullptr;
    UndoEntry* e = &t->entries[t->count];
    ZeroMemory(e, sizeof *e);
    return e;
}

// Renames fail this way while another program holds the file open.
bool InUse(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

void Remove(const char* path) {
    NativePaths native(path);
    DeleteFileA(path);
}

// A run cut short (a power cut) may have left a file kept aside. Where the target
// is gone it is the only copy and goes back; otherwise it is stale.
void RecoverKeptAside(const char* target, const char* aside) {
    if (!Exists(aside)) return;
    if (Exists(target)) DeleteFileA(aside);
    else MoveFileExA(aside, target, MOVEFILE_WRITE_THROUGH);
}

bool ToWide(WCHAR* out, const char* text) { return MultiByteToWideChar(CP_ACP, 0, text, -1, out, MAX_PATH) > 0; }

// A path of the pending list may carry the device prefix, and a replacement's
// target a leading "!".
bool SamePath(const WCHAR* listed, const WCHAR* ours) {
    if (*listed == L'!') ++listed;
    const WCHAR* p = DevicePrefix;
    const WCHAR* rest = listed;
    while (*p && *rest == *p) ++p, ++rest;
    if (!*p) listed = rest;
    return lstrcmpiW(listed, ours) == 0;
}

struct PendingMatch {
    const WCHAR (*sources)[MAX_PATH];
    unsigned count;
    const WCHAR* destination;  // null: a deletion
};

bool Matches(const PendingMatch& m, const WCHAR* source, const WCHAR* destination) {
    if (m.destination ? !SamePath(destination, m.destination) : *destination != 0) return false;
    for (unsigned i = 0; i < m.count; ++i)
        if (SamePath(source, m.sources[i])) return true;
    return false;
}

// Rewrites the platform's pending list without the pairs that match; logged
// when t is given. A list that cannot be read is left as it is.
bool EditPending(Transaction* t, const PendingMatch& match) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    bool ok = true;
    if (RegQueryValueExW(key, PendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
        // Zeros after the list end it even when its last pair or final zero is missing;
        // the kept pairs, in the second half, are never longer than the list.
        DWORD chars = size / sizeof(WCHAR) + 2;
        WCHAR* list = (WCHAR*)LocalAlloc(LPTR, chars * sizeof(WCHAR) * 2);
        ok = list != nullptr;
        if (ok && RegQueryValueExW(key, PendingValue, nullptr, &type, (BYTE*)list, &size) == ERROR_SUCCESS) {
            WCHAR* kept = list + chars;
            WCHAR* out = kept;
            bool dropped = false;
            for (WCHAR* source = list; *source;) {
                WCHAR* destination = source + lstrlenW(source) + 1;
                WCHAR* next = destination + lstrlenW(destination) + 1;
                if (Matches(match, source, destination)) {
                    dropped = true;
                } else {
                    CopyMemory(out, source, (next - source) * sizeof(WCHAR));
                    out += next - source;
                }
                source = next;
            }
            *out++ = 0;
            if (dropped) {
                DWORD keptSize = (DWORD)((out - kept) * sizeof(WCHAR));
                const WCHAR* data = out - kept > 1 ? kept : nullptr;
                ok = t ? SetValue(t, key, SessionManagerKey, PendingValue, REG_MULTI_SZ, data, keptSize)
                       : (data ? RegSetValueExW(key, PendingValue, 0, REG_MULTI_SZ, (const BYTE*)data, keptSize)
                               : RegDeleteValueW(key, PendingValue)) == ERROR_SUCCESS;
            }
        }
        if (list) LocalFree(list);
    }
    RegCloseKey(key);
    return ok;
}

void Undo(UndoEntry* e) {
    switch (e->kind) {
    case UndoPlacedFile: {
        NativePaths native(e->path);
        if (e->aside[0]) MoveFileExA(e->aside, e->path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        else DeleteFileA(e->path);
        break;
    }
    case UndoDeferredFile: {
        WCHAR temporary[1][MAX_PATH], target[MAX_PATH];
        if (ToWide(temporary[0], e->path) && ToWide(target, e->aside)) EditPending(nullptr, {temporary, 1, target});
        Remove(e->path);
        break;
    }
    case UndoCreatedFolder: RemoveDirectoryA(e->path); break;
    case UndoCreatedKey: RegDeleteKeyA(HKEY_LOCAL_MACHINE, e->key); break;
    case UndoChangedValue: {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, e->key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) break;
        if (e->hadOld) RegSetValueExW(key, e->name, 0, e->type, e->data, e->size);
        else RegDeleteValueW(key, e->name);
        RegCloseKey(key);
        break;
    }
    }
}

void Forget(UndoEntry* e) {
    if (e->data) LocalFree(e->data);
    e->data = nullptr;
}

bool WithSuffix(char* out, const char* target, const char* suffix) {
    int length = lstrlenA(target);
    if (length + lstrlenA(suffix) >= MAX_PATH) return false;
    lstrcpyA(out, target);
    lstrcpyA(out + length, suffix);
    return true;
}

}  // namespace

bool TemporaryName(char* out, const char* target) { return WithSuffix(out, target, TemporarySuffix); }

bool KeptAsideName(char* out, const char* target) { return WithSuffix(out, target, KeptAsideSuffix); }

void BeginTransaction(Transaction* t, UndoEntry* room, unsigned capacity) {
    t->entries = room;
    t->count = 0;
    t->capacity = capacity;
}

void Commit(Transaction* t) {
    for (unsigned i = 0; i < t->count; ++i) {
        UndoEntry* e = &t->entries[i];
        if (e->kind == UndoPlacedFile && e->aside[0]) {
            NativePaths native(e->aside);
            // A replaced program that is still running goes when Windows starts again.
            if (!DeleteFileA(e->aside)) MoveFileExA(e->aside, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
        Forget(e);
    }
    t->count = 0;
}

void Rollback(Transaction* t) {
    while (t->count > 0) {
        UndoEntry* e = &t->entries[--t->count];
        Undo(e);
        Forget(e);
    }
}

int PlaceFile(Transaction* t, const char* temporary, const char* target, bool mayDefer, bool* existed) {
    UndoEntry* e = NextEntry(t);
    char aside[MAX_PATH];
    if (!e || !KeptAsideName(aside, target)) {
        Remove(temporary);
        return ExtractOpenFailed;
    }
    NativePaths native(target);
    RecoverKeptAside(target, aside);
    DWORD attributes = GetFileAttributesA(target);
    bool present = attributes != INVALID_FILE_ATTRIBUTES;
    if (existed) *existed = present;
    if (present && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        DeleteFileA(temporary);
        return ExtractOpenFailed;
    }
    if (present && !MoveFileExA(target, aside, MOVEFILE_WRITE_THROUGH)) {
        if (mayDefer && InUse(GetLastError()) &&
            MoveFileExA(temporary, target, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) {
            e->kind = UndoDeferredFile;
            lstrcpyA(e->path, temporary);
            lstrcpyA(e->aside, target);
            ++t->count;
            return ExtractOk;
        }
        DeleteFileA(temporary);
        return ExtractOpenFailed;
    }
    if (!MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (present) MoveFileExA(aside, target, MOVEFILE_WRITE_THROUGH);
        DeleteFileA(temporary);
        return ExtractOpenFailed;
    }
    e->kind = UndoPlacedFile;
    lstrcpyA(e->path, target);
    if (present) lstrcpyA(e->aside, aside);
    ++t->count;
    return ExtractOk;
}

bool MakeFolder(Transaction* t, const char* folder) {
    UndoEntry* e = NextEntry(t);
    if (!e) return false;
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!CreateDirectoryA(folder, nullptr)) return false;
    e->kind = UndoCreatedFolder;
    lstrcpyA(e->path, folder);
    ++t->count;
    return true;
}

bool ThroughReparsePoint(const char* path) {
    char partial[MAX_PATH];
    if (lstrlenA(path) >= MAX_PATH) return true;
    lstrcpyA(partial, path);
    // From the first folder on: "C:" alone would name the drive's current folder.
    for (char* p = partial + 3;; ++p) {
        if (*p != '\\' && *p != 0) continue;
        char end = *p;
        *p = 0;
        DWORD attributes = GetFileAttributesA(partial);
        *p = end;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
        if (!end) return false;
    }
}

bool OpenKey(Transaction* t, const char* key, HKEY* opened, bool* existed) {
    UndoEntry* e = NextEntry(t);
    DWORD disposition = 0;
    if (!e || RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              opened, &disposition) != ERROR_SUCCESS)
        return false;
    *existed = disposition == REG_OPENED_EXISTING_KEY;
    if (!*existed) {
        e->kind = UndoCreatedKey;
        e->key = key;
        ++t->count;
    }
    return true;
}

bool SetValue(Transaction* t, HKEY opened, const char* key, const WCHAR* name, DWORD type, const void* data,
              DWORD size) {
    UndoEntry* e = NextEntry(t);
    if (!e || lstrlenW(name) >= MAX_PATH) return false;
    e->kind = UndoChangedValue;
    e->key = key;
    lstrcpyW(e->name, name);
    LONG found = RegQueryValueExW(opened, name, nullptr, &e->type, nullptr, &e->size);
    if (found == ERROR_SUCCESS) {
        e->data = (BYTE*)LocalAlloc(LMEM_FIXED, e->size + 1);
        if (!e->data || RegQueryValueExW(opened, name, nullptr, &e->type, e->data, &e->size) != ERROR_SUCCESS) {
            Forget(e);
            return false;
        }
        e->hadOld = true;
    } else if (found != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    LONG written = data ? RegSetValueExW(opened, name, 0, type, (const BYTE*)data, size) : RegDeleteValueW(opened, name);
    if (written != ERROR_SUCCESS && !(written == ERROR_FILE_NOT_FOUND && !data)) {
        Forget(e);
        return false;
    }
    ++t->count;
    return true;
}

bool CancelPendingDeletes(Transaction* t, const char* const* paths, unsigned count) {
    WCHAR wide[3][MAX_PATH];
    if (count > 3) return false;
    for (unsigned i = 0; i < count; ++i)
        if (!ToWide(wide[i], paths[i])) return false;
    return EditPending(t, {wide, count, nullptr});
}
