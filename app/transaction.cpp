#include "transaction.h"
#include <sddl.h>
#include "installation_names.h"
#include "pending_list.h"
#include "redirection.h"
#include "safe_files.h"

const WCHAR* const RegistryKeyNames[RegistryKeys] = {
    QCI_WIDE(QCI_UNINSTALL_KEY),
    QCI_WIDE(QCI_SHARED_DLLS_KEY),
    QCI_WIDE(QCI_SESSION_MANAGER_KEY),
};

void (*BeforeChange)(unsigned change);

// Null, no log: an initialised pointer would be the program's only initialised data.
InstallLog* TransactionLog;

namespace {

const DWORD JournalMagic = 0x4A494351;  // "QCIJ"
const DWORD JournalVersion = 1;
// What a recovery reads back; a journal is never written larger. The old bytes of
// the platform's pending list can reach megabytes.
const DWORD JournalLimit = 64 << 20;
unsigned changes;

// The transaction's log, read here and not at each step that writes a line: a
// shorter call at each.
void Note(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogLineList(TransactionLog, format, arguments);
    va_end(arguments);
}

void NoteFailure(const char* what, const WCHAR* path, DWORD error) { LogFailure(TransactionLog, what, path, error); }

// Each change is announced first: a test may end the process there.
void Changing() {
    if (BeforeChange) BeforeChange(++changes);
}

bool InUse(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

InstallResult Result(DWORD error) { return error ? ResultOfError(error) : InstallResult::Ok; }

// A failed call, logged with its path and the system's words for it.
InstallResult Failed(const char* what, const WCHAR* path, DWORD error) {
    if (!error) return InstallResult::Ok;
    NoteFailure(what, path, error);
    return ResultOfError(error);
}

// The files a step holds let go: a temporary not placed goes, a copy kept aside stays.
void LetGo(Step* s) {
    if (s->written) DeleteAndClose(s->written);
    if (s->keptAside) CloseHandle(s->keptAside);
    s->written = s->keptAside = nullptr;
}

bool WithSuffix(WCHAR* out, const WCHAR* target, const WCHAR* suffix) {
    int length = lstrlenW(target);
    if (length + lstrlenW(suffix) >= (int)StepPathChars) return false;
    lstrcpyW(out, target);
    lstrcpyW(out + length, suffix);
    return true;
}

// A copy kept aside goes now; one that cannot (a program runs from it) goes when
// Windows starts again, under a name of its own: its own name is free at once for
// the next copy kept aside, which an undo would otherwise take for this one.
DWORD RemoveCopyAside(const WCHAR* aside) {
    WCHAR spare[StepPathChars];
    if (!RemoveName(aside)) return ERROR_SUCCESS;
    if (lstrlenW(aside) + 10 >= (int)StepPathChars) return ERROR_FILENAME_EXCED_RANGE;
    wsprintfW(spare, L"%s.%08lx", aside, GetTickCount());
    DWORD error = MoveName(aside, spare, false);
    if (!error && !MoveFileExW(spare, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) error = GetLastError();
    if (!error) Note("Removed at the next start: %s", spare);
    return error;
}

// Before the journal: a copy kept aside beside a file that stands is an earlier
// run's, which committed (its removal may wait for a restart). It goes, so that
// every copy kept aside that an undo finds is this run's own.
InstallResult ClearStaleCopies(Transaction* t) {
    for (unsigned i = 0; i < t->count; ++i) {
        Step* s = &t->steps[i];
        WCHAR aside[StepPathChars];
        if (s->kind != StepFile || !KeptAsideName(aside, s->path)) continue;
        NativePaths native(s->path);
        if (!NameStands(aside) || !NameStands(s->path)) continue;
        Changing();
        DWORD error = RemoveCopyAside(aside);
        if (error) return Failed("Cannot clear", aside, error);
    }
    return InstallResult::Ok;
}

Step* NextStep(Transaction* t, StepKind kind, const WCHAR* path) {
    if (t->count == t->capacity || lstrlenW(path) >= (int)StepPathChars) return nullptr;
    Step* s = &t->steps[t->count++];
    ZeroMemory(s, sizeof *s);
    s->kind = kind;
    lstrcpyW(s->path, path);
    return s;
}

// Reads the value into a block of the local heap, with room and a seal after it:
// the registry reads the character after a string's size when it writes it back.
LONG ReadValue(HKEY key, const WCHAR* name, DWORD* type, BYTE** data, DWORD* size) {
    *data = nullptr;
    *size = 0;
    for (;;) {
        DWORD need = 0;
        LONG found = RegQueryValueExW(key, name, nullptr, type, nullptr, &need);
        if (found != ERROR_SUCCESS) return found;
        BYTE* block = (BYTE*)LocalAlloc(LMEM_FIXED, need + sizeof(WCHAR));
        if (!block) return ERROR_NOT_ENOUGH_MEMORY;
        DWORD got = need;
        LONG read = RegQueryValueExW(key, name, nullptr, type, block, &got);
        if (read == ERROR_SUCCESS) {
            SealPendingList(block, got);
            *data = block;
            *size = got;
            return ERROR_SUCCESS;
        }
        LocalFree(block);
        if (read != ERROR_MORE_DATA) return read;  // it grew between the two calls: again
    }
}

// Rewrites the platform's pending list without the pairs that match or, given
// the list as the plan found it, with those of its pairs that match put back.
DWORD EditPending(const PendingMatch& match, const Step* found = nullptr) {
    HKEY key;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, RegistryKeyNames[SessionManager], 0,
                               KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (error != ERROR_SUCCESS) return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : (DWORD)error;
    BYTE* list = nullptr;
    DWORD size = 0;
    error = ReadPendingList(key, &list, &size);
    if (error == ERROR_FILE_NOT_FOUND && found) error = ERROR_SUCCESS;  // made with what goes back
    BYTE* out = list;
    DWORD edited = size;
    if (error == ERROR_SUCCESS && found) {
        // Room for a final zero and the seal, too.
        out = (BYTE*)LocalAlloc(LMEM_FIXED, size + found->size + 2 * sizeof(WCHAR));
        if (!out) error = ERROR_NOT_ENOUGH_MEMORY;
        else edited = RestorePendingDeletes(found->data, found->size, list, size, out, match);
    } else if (error == ERROR_SUCCESS && list) {
        edited = RemovePendingPairs(list, size, list, match).size;
    }
    // A pair taken out or put back is six bytes at least.
    if (edited != size) {
        Changing();
        error = WritePendingList(key, out, edited);
        if (error) NoteFailure("Cannot write value", PendingValue, (DWORD)error);
        else if (found) Note("Pending deletions of installed files put back: %lu bytes", edited - size);
        else Note("Pending renames at the next start: %lu of %lu bytes kept", edited, size);
    } else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_INVALID_DATATYPE) {
        error = ERROR_SUCCESS;  // no list, or none of the platform's kind: nothing of ours in it
    }
    if (out != list) LocalFree(out);
    if (list) LocalFree(list);
    RegCloseKey(key);
    return (DWORD)error;
}

const struct {
    UINT(WINAPI* folder)(LPWSTR, UINT);
    const WCHAR* name;
} installedFiles[InstalledFiles] = {
    {GetSystemDirectoryW, QCI_WIDE(QCI_SCREENSAVER_FILE)},
    {GetSystemDirectoryW, QCI_WIDE(QCI_SOUND_LIBRARY_FILE)},
    {GetWindowsDirectoryW, QCI_WIDE(QCI_UNINSTALLER_FILE)},
};

// The pending deletions of the installed files taken out or, given the list the
// plan found, put back. The names are made again each time: a recovery has
// nothing but the journal.
DWORD EditInstalledDeletes(const Step* found) {
    WCHAR paths[InstalledFiles][MAX_PATH];
    const WCHAR* names[InstalledFiles];
    for (unsigned f = 0; f < InstalledFiles; ++f) {
        if (!InstalledFilePath(paths[f], (InstalledFile)f)) return ERROR_FILENAME_EXCED_RANGE;
        names[f] = paths[f];
    }
    return EditPending({names, InstalledFiles, nullptr, nullptr}, found);
}

// --- Undoing a step: right whether or not its change was made. ---

DWORD UndoFile(Step* s) {
    LetGo(s);
    WCHAR temporary[StepPathChars], aside[StepPathChars];
    TemporaryName(temporary, s->path);
    KeptAsideName(aside, s->path);
    if (s->mayDefer) {
        DWORD error = EditPending({nullptr, 0, temporary, s->path});
        if (error) return error;
    }
    NativePaths native(s->path);
    DWORD error = ERROR_SUCCESS;
    NameKind kept = KindOfName(aside);
    if (kept == NameFile) {
        Changing();
        error = MoveName(aside, s->path, true);
        if (!error) Note("Put back: %s", s->path);
        else NoteFailure("Cannot put back", s->path, error);
    } else if (kept != NameAbsent) {
        error = RemoveName(aside);  // not a copy of ours: removed as a name
        if (error) NoteFailure("Cannot remove", aside, error);
    } else if (!s->existed && KindOfName(s->path) == NameFile) {
        Changing();
        error = RemoveName(s->path);
        if (!error) Note("Removed: %s", s->path);
        else NoteFailure("Cannot remove", s->path, error);
    }
    if (NameStands(temporary)) {
        DWORD removed = RemoveName(temporary);
        if (removed) NoteFailure("Cannot remove", temporary, removed);
        if (!error) error = removed;
    }
    return error;
}

DWORD UndoFolder(Step* s) {
    if (s->existed || KindOfName(s->path) != NameFolder) return ERROR_SUCCESS;
    Changing();
    // Only empty: what somebody else put there stays, and so does the folder.
    if (RemoveDirectoryW(s->path)) {
        Note("Removed folder: %s", s->path);
        return ERROR_SUCCESS;
    }
    DWORD error = GetLastError();
    if (error == ERROR_DIR_NOT_EMPTY || error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    NoteFailure("Cannot remove folder", s->path, error);
    return error;
}

DWORD UndoKey(Step* s) {
    if (s->existed) return ERROR_SUCCESS;
    Changing();
    LONG error = RegDeleteKeyW(HKEY_LOCAL_MACHINE, RegistryKeyNames[s->key]);
    if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (error) NoteFailure("Cannot delete key", RegistryKeyNames[s->key], (DWORD)error);
    else Note("Deleted key: %s", RegistryKeyNames[s->key]);
    return (DWORD)error;
}

DWORD UndoValue(Step* s) {
    HKEY key;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, RegistryKeyNames[s->key], 0, KEY_SET_VALUE, &key);
    if (error == ERROR_FILE_NOT_FOUND && !s->existed) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) return (DWORD)error;
    Changing();
    error = s->existed ? RegSetValueExW(key, s->path, 0, s->type, s->data, s->size) : RegDeleteValueW(key, s->path);
    RegCloseKey(key);
    if (error == ERROR_FILE_NOT_FOUND && !s->existed) return ERROR_SUCCESS;
    if (error) NoteFailure("Cannot restore value", s->path, (DWORD)error);
    else Note(s->existed ? "Restored value: %s\\%s" : "Deleted value: %s\\%s", RegistryKeyNames[s->key], s->path);
    return (DWORD)error;
}

// Only a list of the platform's kind had deletions taken out.
DWORD UndoPending(Step* s) {
    return s->existed && s->type == REG_MULTI_SZ ? EditInstalledDeletes(s) : ERROR_SUCCESS;
}

DWORD Undo(Step* s) {
    switch (s->kind) {
    case StepFolder: return UndoFolder(s);
    case StepFile: return UndoFile(s);
    case StepKey: return UndoKey(s);
    case StepValue: return s->key == SessionManager ? UndoPending(s) : UndoValue(s);
    }
    return ERROR_SUCCESS;
}

void Forget(Step* s) {
    LetGo(s);
    if (s->data) LocalFree(s->data);
    s->data = nullptr;
}

// --- The journal: a header, then each step with its old bytes. ---

struct JournalHeader {
    DWORD magic, version, steps;
};
struct JournalStep {
    BYTE kind, existed, mayDefer, key;
    DWORD type, size, pathChars;
};

DWORD JournalBytes(const Transaction* t) {
    DWORD bytes = sizeof(JournalHeader);
    for (unsigned i = 0; i < t->count; ++i)
        bytes += sizeof(JournalStep) + (DWORD)lstrlenW(t->steps[i].path) * sizeof(WCHAR) + t->steps[i].size;
    return bytes;
}

void LetGoOfJournal(Transaction* t) {
    if (t->journalFile) CloseHandle(t->journalFile);
    t->journalFile = nullptr;
}

// Written beside the journal, flushed, then moved over it in one step: a journal
// is always whole, the old one or the new.
DWORD SaveJournal(Transaction* t) {
    DWORD bytes = JournalBytes(t);
    // One the recovery would refuse is a plan that cannot be kept, as one without memory.
    BYTE* block = bytes <= JournalLimit ? (BYTE*)LocalAlloc(LMEM_FIXED, bytes) : nullptr;
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    JournalHeader header = {JournalMagic, JournalVersion, t->count};
    CopyMemory(block, &header, sizeof header);
    BYTE* at = block + sizeof header;
    for (unsigned i = 0; i < t->count; ++i) {
        const Step& s = t->steps[i];
        JournalStep j = {s.kind, s.existed, s.mayDefer, s.key, s.type, s.size, (DWORD)lstrlenW(s.path)};
        CopyMemory(at, &j, sizeof j);
        at += sizeof j;
        CopyMemory(at, s.path, j.pathChars * sizeof(WCHAR));
        at += j.pathChars * sizeof(WCHAR);
        if (s.size) CopyMemory(at, s.data, s.size);
        at += s.size;
    }
    WCHAR temporary[StepPathChars];
    LetGoOfJournal(t);
    DWORD error = TemporaryName(temporary, t->journal) ? ERROR_SUCCESS : ERROR_FILENAME_EXCED_RANGE;
    HANDLE file = error ? INVALID_HANDLE_VALUE : CreateNewFileOver(temporary);
    if (!error && file == INVALID_HANDLE_VALUE) error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (!WriteFile(file, block, bytes, &written, nullptr) || written != bytes || !FlushFileBuffers(file))
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        // Moved over the journal through the handle that wrote it, and held.
        if (!error) error = RenameHandle(file, t->journal, true);
        if (error) DeleteAndClose(file);
        else t->journalFile = file;
    }
    LocalFree(block);
    return error;
}

// Reads a journal back as steps on the local heap: Ok, DamagedPackage when the
// file is not a whole journal of ours, or what stopped the reading.
InstallResult LoadJournal(HANDLE file, Transaction* t) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return Result(GetLastError());
    if (size.QuadPart < (LONGLONG)sizeof(JournalHeader) || size.QuadPart > JournalLimit)
        return InstallResult::DamagedPackage;
    DWORD bytes = (DWORD)size.QuadPart, got = 0;
    BYTE* block = (BYTE*)LocalAlloc(LMEM_FIXED, bytes);
    if (!block) return InstallResult::NoMemory;
    if (!ReadFile(file, block, bytes, &got, nullptr) || got != bytes) {
        LocalFree(block);
        return Result(GetLastError() ? GetLastError() : ERROR_READ_FAULT);
    }
    JournalHeader header;
    CopyMemory(&header, block, sizeof header);
    // Each step takes at least its own record: a count beyond that is no journal.
    bool ok = header.magic == JournalMagic && header.version == JournalVersion &&
              header.steps <= (bytes - sizeof header) / sizeof(JournalStep);
    t->steps = ok ? (Step*)LocalAlloc(LPTR, (header.steps + 1) * sizeof(Step)) : nullptr;
    t->capacity = ok ? header.steps : 0;
    if (ok && !t->steps) {
        LocalFree(block);
        return InstallResult::NoMemory;
    }
    const BYTE* at = block + sizeof header;
    const BYTE* end = block + bytes;
    for (DWORD i = 0; ok && i < header.steps; ++i) {
        JournalStep j;
        ok = end - at >= (int)sizeof j;
        if (!ok) break;
        CopyMemory(&j, at, sizeof j);
        at += sizeof j;
        ok = j.kind <= StepValue && j.key < RegistryKeys && j.pathChars < StepPathChars &&
             (DWORD)(end - at) >= j.pathChars * sizeof(WCHAR) &&
             (DWORD)(end - at) - j.pathChars * sizeof(WCHAR) >= j.size;
        if (!ok) break;
        Step& s = t->steps[t->count++];
        s.kind = (StepKind)j.kind;
        s.existed = j.existed;
        s.mayDefer = j.mayDefer;
        s.key = (RegistryKey)j.key;
        s.type = j.type;
        s.size = j.size;
        CopyMemory(s.path, at, j.pathChars * sizeof(WCHAR));
        at += j.pathChars * sizeof(WCHAR);
        if (j.size) {
            s.data = (BYTE*)LocalAlloc(LMEM_FIXED, j.size + sizeof(WCHAR));
            if (s.data) SealPendingList(s.data, j.size);
            if (!s.data) {
                LocalFree(block);
                return InstallResult::NoMemory;
            }
            CopyMemory(s.data, at, j.size);
        }
        at += j.size;
    }
    LocalFree(block);
    return ok ? InstallResult::Ok : InstallResult::DamagedPackage;
}

bool InFolder(const WCHAR* path, const WCHAR* folder) {
    int length = lstrlenW(folder);
    return CompareStringOrdinal(path, length, folder, length, TRUE) == CSTR_EQUAL && path[length] == L'\\';
}

// The journal's name in the folder that holds folder: "<parent>\<journal's name>".
bool JournalBeside(WCHAR* out, const WCHAR* journal, const WCHAR* folder) {
    const WCHAR* name = journal + lstrlenW(journal);
    while (name > journal && name[-1] != L'\\') --name;
    const WCHAR* end = folder + lstrlenW(folder);
    while (end > folder && *end != L'\\') --end;
    int parent = (int)(end - folder);
    if (parent <= 0 || parent + 1 + lstrlenW(name) >= (int)StepPathChars) return false;
    lstrcpynW(out, folder, parent + 2);  // the parent and its backslash
    lstrcpyW(out + parent + 1, name);
    return true;
}

}  // namespace

bool TemporaryName(WCHAR* out, const WCHAR* target) { return WithSuffix(out, target, QCI_WIDE(QCI_TEMPORARY_SUFFIX)); }

bool KeptAsideName(WCHAR* out, const WCHAR* target) { return WithSuffix(out, target, QCI_WIDE(QCI_KEPT_ASIDE_SUFFIX)); }

void BeginTransaction(Transaction* t, Step* room, unsigned capacity) {
    t->steps = room;
    t->count = 0;
    t->capacity = capacity;
    t->journal[0] = 0;
    t->journalFile = nullptr;
}

Step* PlanFolder(Transaction* t, const WCHAR* folder) {
    Step* s = NextStep(t, StepFolder, folder);
    if (s) s->existed = NameStands(folder);
    return s;
}

Step* PlanFile(Transaction* t, const WCHAR* target, bool mayDefer) {
    Step* s = NextStep(t, StepFile, target);
    if (!s) return nullptr;
    NativePaths native(target);
    s->existed = NameStands(target);
    s->mayDefer = mayDefer;
    return s;
}

Step* PlanKey(Transaction* t, RegistryKey key) {
    Step* s = NextStep(t, StepKey, L"");
    if (!s) return nullptr;
    s->key = key;
    HKEY opened;
    s->existed = RegOpenKeyExW(HKEY_LOCAL_MACHINE, RegistryKeyNames[key], 0, KEY_READ, &opened) == ERROR_SUCCESS;
    if (s->existed) RegCloseKey(opened);
    return s;
}

Step* PlanValue(Transaction* t, RegistryKey key, const WCHAR* name) {
    Step* s = NextStep(t, StepValue, name);
    if (!s) return nullptr;
    s->key = key;
    HKEY opened;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, RegistryKeyNames[key], 0, KEY_QUERY_VALUE, &opened);
    if (error == ERROR_SUCCESS) {
        error = ReadValue(opened, name, &s->type, &s->data, &s->size);
        RegCloseKey(opened);
    }
    s->existed = error == ERROR_SUCCESS;
    if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) return s;
    --t->count;  // an old value that cannot be read could not be put back
    return nullptr;
}

InstallResult WriteJournal(Transaction* t, const WCHAR* path) {
    if (lstrlenW(path) >= (int)StepPathChars) return InstallResult::AccessDenied;
    InstallResult cleared = ClearStaleCopies(t);
    if (cleared != InstallResult::Ok) return cleared;
    lstrcpyW(t->journal, path);
    DWORD error = SaveJournal(t);
    if (error) t->journal[0] = 0;
    else Note("Journal written: %s, %u steps", path, t->count);
    return Failed("Cannot write the journal", path, error);
}

InstallResult MakeFolder(Step* s) {
    NameKind kind = KindOfName(s->path);
    if (kind == NameFolder) return InstallResult::Ok;
    if (kind != NameAbsent || ThroughLink(s->path, true)) return InstallResult::AccessDenied;
    Changing();
    if (!CreateDirectoryW(s->path, nullptr)) return Failed("Cannot make folder", s->path, GetLastError());
    if (KindOfName(s->path) != NameFolder) return Failed("Not a folder once made", s->path, ERROR_CANT_ACCESS_FILE);
    Note("Made folder: %s", s->path);
    return InstallResult::Ok;
}

InstallResult WriteTemporary(Step* s, const void* data, DWORD length) {
    WCHAR temporary[StepPathChars];
    if (!TemporaryName(temporary, s->path)) return InstallResult::AccessDenied;
    NativePaths native(s->path);
    Changing();
    HANDLE file = CreateNewFileOver(temporary);
    if (file == INVALID_HANDLE_VALUE) return Failed("Cannot create", temporary, GetLastError());
    DWORD error = ERROR_SUCCESS;
    const BYTE* bytes = (const BYTE*)data;
    for (DWORD done = 0; !error && done < length;) {
        DWORD written = 0;
        if (!WriteFile(file, bytes + done, length - done, &written, nullptr) || !written)
            error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        done += written;
    }
    // A full disk can show at any of these steps.
    LARGE_INTEGER size;
    if (!error && (!FlushFileBuffers(file) || !GetFileSizeEx(file, &size))) error = GetLastError();
    if (!error && size.QuadPart != (LONGLONG)length) error = ERROR_DISK_FULL;
    if (error) {
        DeleteAndClose(file);
        return Failed("Cannot write", temporary, error);
    }
    // Held until it is placed, through this handle: what was flushed is what goes in.
    s->written = file;
    Note("Written: %s, %lu bytes", temporary, length);
    return InstallResult::Ok;
}

InstallResult PlaceFile(Step* s) {
    WCHAR temporary[StepPathChars], aside[StepPathChars];
    if (!s->written || !TemporaryName(temporary, s->path) || !KeptAsideName(aside, s->path)) {
        LetGo(s);
        return InstallResult::AccessDenied;
    }
    NativePaths native(s->path);
    DWORD attributes = 0;
    // A file at the target is opened once, for its look and for its keeping aside.
    HANDLE old = INVALID_HANDLE_VALUE;
    NameKind target = KindOfName(s->path, &attributes, &old);
    NameKind kept = KindOfName(aside);
    DWORD error = ERROR_SUCCESS;
    // A copy kept aside beside a missing target is the only one left by a run cut
    // short before journals: it goes back. Beside a target it is stale.
    if (kept == NameFile && target == NameAbsent) {
        Changing();
        error = MoveName(aside, s->path, false);
        if (!error) Note("Put back, the only copy: %s", s->path);
        target = KindOfName(s->path, &attributes, &old);
    } else if (kept != NameAbsent) {
        Changing();
        error = RemoveName(aside);
    }
    const WCHAR* where = aside;
    const char* what = "Cannot clear";
    // A file's own handle ended at its name, so no folder on the way is a link; only
    // for a name yet to be made does the way need its own look.
    if (!error && (target == NameLink || target == NameFolder || (attributes & FILE_ATTRIBUTE_READONLY) ||
                   (target == NameAbsent && ThroughLink(s->path, true)))) {
        where = s->path;
        what = target == NameFile ? "Read-only, not replaced:" : "A link, a folder or a link on the way at";
        error = ERROR_ACCESS_DENIED;
    }
    if (error) {
        if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
        LetGo(s);
        return Failed(what, where, error);
    }
    bool present = target == NameFile;
    if (present) {
        Changing();
        // Held from here to the commit, which deletes it through the same handle. One
        // another program holds is opened again, for the reason it cannot be moved.
        if (old == INVALID_HANDLE_VALUE) old = OpenPlainFile(s->path, DELETE);
        error = old == INVALID_HANDLE_VALUE ? GetLastError() : RenameHandle(old, aside, false);
        if (old != INVALID_HANDLE_VALUE && error) CloseHandle(old);
        else if (!error) s->keptAside = old;
        if (InUse(error) && s->mayDefer) {
            // The temporary stays on the disk for the replacement at the next start.
            CloseHandle(s->written);
            s->written = nullptr;
            Changing();
            if (!MoveFileExW(temporary, s->path, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
                return Failed("Cannot schedule the replacement of", s->path, GetLastError());
            s->deferred = true;
            Note("In use, replaced at the next start: %s", s->path);
            return InstallResult::Ok;
        }
        if (!error) Note("Kept aside: %s", aside);
    }
    if (!error) {
        Changing();
        error = RenameHandle(s->written, s->path, true);
        if (error && present) RenameHandle(s->keptAside, s->path, false);
    }
    if (error) {
        LetGo(s);
        return Failed("Cannot place", s->path, error);
    }
    CloseHandle(s->written);
    s->written = nullptr;
    Note("Placed: %s", s->path);
    return InstallResult::Ok;
}

InstallResult OpenKey(Step* s, HKEY* opened) {
    Changing();
    return Failed("Cannot open key", RegistryKeyNames[s->key],
                  (DWORD)RegCreateKeyExW(HKEY_LOCAL_MACHINE, RegistryKeyNames[s->key], 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, opened, nullptr));
}

InstallResult SetValue(Step* s, HKEY opened, DWORD type, const void* data, DWORD size) {
    Changing();
    LONG error = data ? RegSetValueExW(opened, s->path, 0, type, (const BYTE*)data, size)
                      : RegDeleteValueW(opened, s->path);
    if (error == ERROR_FILE_NOT_FOUND && !data) error = ERROR_SUCCESS;
    if (!error) Note(data ? "Value written: %s\\%s" : "Value deleted: %s\\%s", RegistryKeyNames[s->key], s->path);
    return Failed("Cannot write value", s->path, (DWORD)error);
}

void Commit(Transaction* t) {
    // From here on nothing is undone: the journal goes through its own handle, and
    // one that cannot go is emptied instead.
    HANDLE journal = t->journalFile;
    t->journalFile = nullptr;
    bool gone = journal && DeleteAndClose(journal);
    if (t->journal[0] && !gone && RemoveName(t->journal)) {
        unsigned count = t->count;
        t->count = 0;
        SaveJournal(t);
        LetGoOfJournal(t);
        t->count = count;
    }
    if (t->journal[0]) Note("Committed; journal removed: %s", t->journal);
    for (unsigned i = 0; i < t->count; ++i) {
        Step* s = &t->steps[i];
        WCHAR aside[StepPathChars];
        // The copy this run replaced goes through the handle that kept it aside (the
        // only copy an earlier run left aside was first put back, then kept aside again).
        HANDLE kept = s->keptAside;
        s->keptAside = nullptr;
        if (kept) {
            Changing();
            // A replaced program that is still running goes when Windows starts again.
            if (!DeleteAndClose(kept) && KeptAsideName(aside, s->path)) {
                NativePaths native(aside);
                if (KindOfName(aside) == NameFile && RemoveCopyAside(aside))
                    MoveFileExW(aside, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            }
        }
        Forget(s);
    }
    t->count = 0;
}

InstallResult Rollback(Transaction* t) {
    // The journal is kept, moved or removed by its name from here.
    LetGoOfJournal(t);
    DWORD first = ERROR_SUCCESS;
    unsigned left = 0;
    for (unsigned i = t->count; i-- > 0;) {
        DWORD error = Undo(&t->steps[i]);
        t->steps[i].stuck = error != ERROR_SUCCESS;
        if (!error) continue;
        if (!first) first = error;
        ++left;
    }
    if (left) {
        // What could not be undone stays in the journal, in its order, for the next run;
        // so does a folder the run made that still stands, which may wait for it.
        unsigned kept = 0;
        for (unsigned i = 0; i < t->count; ++i) {
            Step* s = &t->steps[i];
            if (s->stuck || (s->kind == StepFolder && !s->existed && NameStands(s->path))) t->steps[kept++] = *s;
            else Forget(s);
        }
        t->count = kept;
        DWORD saved = t->journal[0] ? SaveJournal(t) : ERROR_SUCCESS;
        LetGoOfJournal(t);
        if (saved) NoteFailure("Cannot keep the journal", t->journal, saved);
        else Note("Rolled back but for %u steps, kept in the journal", kept);
        return ResultOfError(first);
    }
    // A folder the run made that holds the journal can go only without it: the
    // journal moves beside the folder first, where the next run looks too, so a
    // kill between the two steps still finds it.
    for (unsigned i = 0; i < t->count; ++i) {
        Step* s = &t->steps[i];
        WCHAR beside[StepPathChars];
        if (s->kind != StepFolder || s->existed || !t->journal[0] || !InFolder(t->journal, s->path) ||
            !JournalBeside(beside, t->journal, s->path) || MoveName(t->journal, beside, true))
            continue;
        lstrcpyW(t->journal, beside);
        UndoFolder(s);
    }
    if (t->journal[0]) RemoveName(t->journal);
    Note("Rolled back");
    for (unsigned i = 0; i < t->count; ++i) Forget(&t->steps[i]);
    t->count = 0;
    return InstallResult::Ok;
}

InstallResult RecoverJournal(const WCHAR* path) {
    NameKind kind = KindOfName(path);
    if (kind == NameAbsent) return InstallResult::Ok;
    Note("An interrupted installation's journal: %s", path);
    if (kind != NameFile) return Failed("Not a journal, cannot remove", path, RemoveName(path));
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Result(GetLastError());
    Transaction t = {};
    InstallResult result = LoadJournal(file, &t);
    CloseHandle(file);
    lstrcpynW(t.journal, path, StepPathChars);
    // A journal is written whole beside its place and moved there in one step: a
    // file there that is not one is no plan of ours, and was never acted on.
    if (result == InstallResult::Ok) result = Rollback(&t);
    else if (result == InstallResult::DamagedPackage) result = Result(RemoveName(path));
    for (unsigned i = 0; i < t.count; ++i) Forget(&t.steps[i]);
    if (t.steps) LocalFree(t.steps);
    return result;
}

bool InstalledFilePath(WCHAR* out, InstalledFile file) {
    return FolderAndName(out, installedFiles[file].folder, installedFiles[file].name);
}

InstallResult CancelPendingDeletes(Step*) { return Result(EditInstalledDeletes(nullptr)); }

bool FolderAndName(WCHAR* out, UINT(WINAPI* folder)(LPWSTR, UINT), const WCHAR* name) {
    UINT length = folder(out, MAX_PATH);
    return length > 0 && length + lstrlenW(name) < MAX_PATH && lstrcpyW(out + length, name);
}

// "\\Installer\\<name>": its tail is the name alone, after the Windows directory.
const WCHAR JournalFile[] = QCI_WIDE(QCI_JOURNAL_FILE);
const unsigned JournalFolderChars = sizeof QCI_INSTALLER_FOLDER - 1;

bool JournalPath(WCHAR* out) { return FolderAndName(out, GetWindowsDirectoryW, JournalFile); }

// One installer or uninstaller at a time on the machine, in every session: two
// installers at once would move each other's files aside and undo each other's
// registry values, and an uninstaller would take a running installation's journal
// for one that a run cut short left, and roll it back under it. The handle stays
// open until the process ends. The guard fails closed: a mutex that cannot be made
// or opened (another kind of object under the name, an access list that denies)
// is an installation running, never an unguarded run. Administrators and the
// system alone may open it.
namespace {

const WCHAR InstallerGuardName[] = QCI_WIDE(QCI_INSTALLER_GUARD);
const WCHAR GuardAccess[] = L"D:P(A;;GA;;;BA)(A;;GA;;;SY)";

}  // namespace

bool AnotherInstallerRuns() {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
    ConvertStringSecurityDescriptorToSecurityDescriptorW(GuardAccess, SDDL_REVISION_1, &sa.lpSecurityDescriptor,
                                                         nullptr);
    HANDLE guard = CreateMutexW(&sa, FALSE, InstallerGuardName);
    bool runs = !guard || GetLastError() == ERROR_ALREADY_EXISTS;
    if (sa.lpSecurityDescriptor) LocalFree(sa.lpSecurityDescriptor);
    return runs;
}

InstallResult RecoverInterruptedInstallation() {
    WCHAR journal[MAX_PATH], beside[MAX_PATH];
    if (!JournalPath(journal) || !FolderAndName(beside, GetWindowsDirectoryW, JournalFile + JournalFolderChars))
        return InstallResult::AccessDenied;
    InstallResult result = RecoverJournal(journal);
    // Or one whose rollback was cut short while it took a folder it had made away.
    return result == InstallResult::Ok ? RecoverJournal(beside) : result;
}
