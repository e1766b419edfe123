#include "safe_files.h"

namespace {

const DWORD AnyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The name itself where the platform can open it so; folders need backup semantics.
const DWORD NameFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
// Our names are shorter than MAX_PATH; a handle that ends at a longer one is not ours.
const DWORD PathChars = MAX_PATH + 8;
const WCHAR LongPrefix[] = L"\\\\?\\";
const WCHAR SharePrefix[] = L"UNC\\";  // after the long prefix, for a share's "\\"

bool Gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool SamePath(const WCHAR* a, const WCHAR* b) { return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL; }

bool Starts(const WCHAR* s, const WCHAR* prefix, BOOL ignoreCase) {
    return CompareStringOrdinal(s, 4, prefix, 4, ignoreCase) == CSTR_EQUAL;
}

// Whether the handle is the object at path and not one a link led to. Some
// platforms open through a link even when asked not to; the name the handle
// ended at tells. A short (8.3) name is compared in its long form.
bool IsNameItself(HANDLE h, const WCHAR* path) {
    WCHAR buffer[PathChars], longer[PathChars];
    WCHAR* final = buffer;
    DWORD n = GetFinalPathNameByHandleW(h, final, PathChars, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    bool same = false;
    if (n > 0 && n < PathChars) {
        same = FinalNameIs(final, path);
        DWORD m = same ? 0 : GetLongPathNameW(path, longer, PathChars);
        if (m > 0 && m < PathChars) same = FinalNameIs(final, longer);
    }
    return same;
}

HANDLE OpenName(const WCHAR* path, DWORD access) {
    return CreateFileW(path, access, AnyShare, nullptr, OPEN_EXISTING, NameFlags, nullptr);
}

// The handle's own attributes, or INVALID_FILE_ATTRIBUTES. Only the basic record:
// the whole one asks the volume for its serial number, a hundred times slower.
DWORD AttributesOf(HANDLE h) {
    FILE_BASIC_INFO info;
    return GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) ? info.FileAttributes
                                                                               : INVALID_FILE_ATTRIBUTES;
}

// What the handle's own attributes and final name say it is.
NameKind KindOfHandle(HANDLE h, const WCHAR* path, DWORD* attributes) {
    DWORD a = AttributesOf(h);
    if (attributes) *attributes = a;
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT) || !IsNameItself(h, path)) return NameLink;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? NameFolder : NameFile;
}

}  // namespace

bool FinalNameIs(const WCHAR* final, const WCHAR* path) {
    if (lstrlenW(path) > 4 && Starts(path, LongPrefix, FALSE)) path += 4;
    if (Starts(final, LongPrefix, FALSE)) {
        final += 4;
        if (Starts(final, SharePrefix, TRUE)) return path[0] == L'\\' && path[1] == L'\\' && SamePath(final + 4, path + 2);
    }
    return SamePath(final, path);
}

NameKind KindOfName(const WCHAR* path, DWORD* attributes, HANDLE* plain) {
    HANDLE h = OpenName(path, FILE_READ_ATTRIBUTES | (plain ? DELETE : 0));
    // Held by another program that shares no deletion: only looked at.
    bool deletable = plain && h != INVALID_HANDLE_VALUE;
    if (plain && !deletable && !Gone(GetLastError())) h = OpenName(path, FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) {
        // Not even the name: absent. Anything else that cannot be opened is not ours to judge.
        return Gone(GetLastError()) ? NameAbsent : NameLink;
    }
    NameKind kind = KindOfHandle(h, path, attributes);
    if (deletable && kind == NameFile) *plain = h;
    else CloseHandle(h);
    return kind;
}

bool NameStands(const WCHAR* path) {
    // A link's own attributes, where the platform has them; only a missing name is absent.
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES || !Gone(GetLastError());
}

bool ThroughLink(const WCHAR* path, bool nameAbsent) {
    WCHAR partial[PathChars];
    if (lstrlenW(path) >= (int)PathChars) return true;
    lstrcpyW(partial, path);
    // The nearest part of the way that exists, opened through whatever links it
    // has: the name it ends at differs from the way when one of them is a link.
    bool through = true;
    for (;; nameAbsent = false) {
        HANDLE h = nameAbsent ? INVALID_HANDLE_VALUE
                              : CreateFileW(partial, FILE_READ_ATTRIBUTES, AnyShare, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            through = !IsNameItself(h, partial);
            CloseHandle(h);
            break;
        }
        if (!nameAbsent && !Gone(GetLastError())) break;
        WCHAR* cut = partial + lstrlenW(partial);
        while (cut > partial && *cut != L'\\') --cut;
        if (cut < partial + 2 || (cut == partial + 2 && !cut[1])) break;  // not even the drive's root
        cut[cut == partial + 2 ? 1 : 0] = 0;  // "C:\\" for the root, else the folder above
    }
    return through;
}

DWORD RemoveName(const WCHAR* path) {
    HANDLE h = OpenName(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return Gone(error) ? ERROR_SUCCESS : error;
    }
    DWORD error = ERROR_SUCCESS;
    DWORD a = AttributesOf(h);
    if (a == INVALID_FILE_ATTRIBUTES || !IsNameItself(h, path)) {
        // The handle is what a link points at: acting on it would change that. Refused.
        error = ERROR_CANT_ACCESS_FILE;
    } else {
        // A link's own handle is deleted as it is; a plain file's read-only mark is its own.
        if ((a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
            FILE_BASIC_INFO basic = {};
            basic.FileAttributes = (a & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
            if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) error = GetLastError();
        }
        FILE_DISPOSITION_INFO dispose = {TRUE};
        if (!error && !SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose))
            error = GetLastError();
    }
    CloseHandle(h);
    return error;
}

HANDLE CreateNewFile(const WCHAR* path) {
    // Without following a link at the name: a dangling one would otherwise make its target.
    HANDLE h = CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE || IsNameItself(h, path)) return h;
    // Made somewhere else than at path: a folder on the way is a link. Taken back.
    DeleteAndClose(h);
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
}

HANDLE CreateNewFileOver(const WCHAR* path) {
    HANDLE h = CreateNewFile(path);
    if (h != INVALID_HANDLE_VALUE) return h;
    // A name left by an earlier run, or planted: removed as a name, or refused.
    DWORD error = RemoveName(path);
    if (!error) return CreateNewFile(path);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

bool DeleteAndClose(HANDLE h) {
    FILE_DISPOSITION_INFO dispose = {TRUE};
    bool deleted = SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
    CloseHandle(h);
    return deleted;
}

HANDLE OpenPlainFile(const WCHAR* path, DWORD access) {
    HANDLE h = OpenName(path, access | FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE || KindOfHandle(h, path, nullptr) == NameFile) return h;
    CloseHandle(h);
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
}

DWORD RenameHandle(HANDLE h, const WCHAR* to, bool replace) {
    struct {
        FILE_RENAME_INFO info;
        WCHAR room[PathChars];
    } rename;
    DWORD bytes = (DWORD)lstrlenW(to) * sizeof(WCHAR);
    if (bytes >= sizeof rename.room) return ERROR_FILENAME_EXCED_RANGE;
    ZeroMemory(&rename, sizeof rename);
    rename.info.ReplaceIfExists = replace;
    rename.info.FileNameLength = bytes;
    CopyMemory(rename.info.FileName, to, bytes);
    return SetFileInformationByHandle(h, FileRenameInfo, &rename, sizeof rename) ? ERROR_SUCCESS : GetLastError();
}

DWORD MoveName(const WCHAR* from, const WCHAR* to, bool replace) {
    HANDLE h = OpenPlainFile(from, DELETE);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = RenameHandle(h, to, replace);
    CloseHandle(h);
    return error;
}
