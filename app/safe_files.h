// File operations on names in folders where somebody else may have planted a
// link (a symbolic link, a junction, a mount point): none of them follows one.
// setup.exe and the uninstaller share them. Paths are wide; the caller turns the
// redirection of 64-bit Windows off where the path needs it (redirection.h).
#pragma once
#include <windows.h>

enum NameKind {
    NameAbsent,  // nothing stands there (nor does the folder on the way)
    NameFile,    // a plain file
    NameFolder,  // a plain folder
    NameLink,    // a link of any kind, file or folder: never looked through
};

// What stands at the name itself, as the name's own handle tells (opened without
// following a link). *attributes, when given, gets the name's own attributes.
// *plain, when given, gets a plain file's own handle, opened for DELETE as well
// (the caller closes it); it is left as it is for anything else, and for a file
// another program holds without sharing its deletion.
NameKind KindOfName(const WCHAR* path, DWORD* attributes = nullptr, HANDLE* plain = nullptr);

// Whether final, a name as GetFinalPathNameByHandleW gives it ("\\?\C:\...", a share's
// "\\?\UNC\server\share\..."), is path as it was given ("C:\...", "\\?\C:\...",
// "\\server\share\..."), letter case aside. Every look at a name ends here.
bool FinalNameIs(const WCHAR* final, const WCHAR* path);

// Whether anything stands at path (a file, a folder, a link, or a name that cannot
// be looked at): what KindOfName tells apart from NameAbsent, without opening it.
bool NameStands(const WCHAR* path);

// True when a folder on the way to path, or path itself, is a link: a name below
// one would lead somewhere else. nameAbsent: path was just found missing, so the
// look starts at its folder (in a large folder each missing name is a search).
bool ThroughLink(const WCHAR* path, bool nameAbsent = false);

// Removes whatever file or link stands at path: the link itself, never what it
// points at; a read-only plain file loses its read-only attribute first (through
// its own handle, never through a link). ERROR_SUCCESS when nothing stands there
// afterwards (absent already included), else the platform's error.
DWORD RemoveName(const WCHAR* path);

// A new file at path, opened for writing, made only if nothing stands there
// (CREATE_NEW: a link at the name is never written through). INVALID_HANDLE_VALUE
// and the platform's error (GetLastError) otherwise.
HANDLE CreateNewFile(const WCHAR* path);
// The same after whatever stands at path is removed as RemoveName removes it; its
// error when it cannot be.
HANDLE CreateNewFileOver(const WCHAR* path);

// Renames the plain file at from to to, through from's own handle, so that what
// was checked is what moves; a link at from is refused. replace: whatever stands
// at to goes (a link there is replaced as a name, never followed). ERROR_SUCCESS
// or the platform's error.
DWORD MoveName(const WCHAR* from, const WCHAR* to, bool replace);
// The plain file at path itself, opened for access (and its attributes); a link or
// a folder there is refused with ERROR_CANT_ACCESS_FILE. INVALID_HANDLE_VALUE and
// the platform's error (GetLastError) otherwise.
HANDLE OpenPlainFile(const WCHAR* path, DWORD access);
// Renames the file h was opened on (with DELETE access) to to; replace as for MoveName.
DWORD RenameHandle(HANDLE h, const WCHAR* to, bool replace);
// Deletes the file h was opened on (with DELETE access) and closes h; false when
// it could not be deleted (h is closed all the same).
bool DeleteAndClose(HANDLE h);
