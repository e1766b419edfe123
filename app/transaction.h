// The installation as one transaction: each change is logged with what it
// replaced, so that a failure puts everything back in reverse order and a
// success leaves nothing of the old state behind.
#pragma once
#include <windows.h>

enum UndoKind : unsigned char {
    UndoPlacedFile,     // path: the new file; aside: the file it replaced, or empty
    UndoDeferredFile,   // path: the complete temporary; aside: the target it replaces at the next start
    UndoCreatedFolder,  // path
    UndoCreatedKey,     // key
    UndoChangedValue,   // key, name, and the value before (none when !hadOld)
};

struct UndoEntry {
    UndoKind kind;
    bool hadOld;
    const char* key;  // below HKEY_LOCAL_MACHINE
    char path[MAX_PATH];
    char aside[MAX_PATH];
    WCHAR name[MAX_PATH];
    DWORD type;
    DWORD size;
    BYTE* data;  // the old value's bytes, from the local heap
};

struct Transaction {
    UndoEntry* entries;
    unsigned count;
    unsigned capacity;
};

// The temporary name beside a target, and the name a replaced file is kept
// under until the installation is complete; false when the name does not fit.
bool TemporaryName(char* out, const char* target);
bool KeptAsideName(char* out, const char* target);

void BeginTransaction(Transaction* t, UndoEntry* room, unsigned capacity);
// Success: files kept aside go (at the next start, when one is in use).
void Commit(Transaction* t);
// Failure: everything logged is undone, last first.
void Rollback(Transaction* t);

// Moves a complete temporary file over target. An existing target is kept aside
// until the end; a read-only one is not replaced. When the existing target is in
// use by another program and deferring is allowed, the replacement waits for the
// next start of Windows and the call succeeds. The temporary is gone unless the
// replacement waits for it. Returns an ExtractResult; *existed tells whether a
// file stood at target before.
int PlaceFile(Transaction* t, const char* temporary, const char* target, bool mayDefer, bool* existed);

// Makes the folder unless it exists; logged only when this call made it. False
// when it cannot be made or something else stands at its place.
bool MakeFolder(Transaction* t, const char* folder);

// True when the path or a folder on its way is a junction or a symbolic link
// (a user can plant one in a folder of their own for an elevated program to follow).
bool ThroughReparsePoint(const char* path);

// Registry, below HKEY_LOCAL_MACHINE: a key made by the call is logged, and each
// value is logged with what it held before it is written. data null deletes.
bool OpenKey(Transaction* t, const char* key, HKEY* opened, bool* existed);
bool SetValue(Transaction* t, HKEY opened, const char* key, const WCHAR* name, DWORD type, const void* data,
              DWORD size);

// Takes the platform's pending deletions of these files out of its list: a
// previous uninstallation may have left one for a file installed again now.
bool CancelPendingDeletes(Transaction* t, const char* const* paths, unsigned count);
