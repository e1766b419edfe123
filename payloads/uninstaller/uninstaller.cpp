// The uninstaller, installed as "Veridane UnInstaller.exe": after a confirmation it
// removes what setup.exe made, by the same names, then itself at the next restart.
#include <windows.h>
#include <shlobj.h>
#include "installation_names.h"

namespace {

const WCHAR FolderName[] = QCI_WIDE(QCI_SHORTCUT_FOLDER);
const WCHAR ScreensaverFile[] = QCI_WIDE(QCI_SCREENSAVER_FILE);
const WCHAR SoundLibraryFile[] = QCI_WIDE(QCI_SOUND_LIBRARY_FILE);
// What an installation cut short may have left beside each file.
const WCHAR* const leftoverSuffixes[] = {QCI_WIDE(QCI_TEMPORARY_SUFFIX), QCI_WIDE(QCI_KEPT_ASIDE_SUFFIX)};
// Both languages' names: the installer named the shortcuts in its user's language.
const WCHAR* const shortcutNames[] = {
    L"\\Veridane Screensaver.lnk", L"\\Uninstall the screensaver.lnk",
    L"\\Spustit spo\u0159i\u010D Veridane.lnk", L"\\Odinstalovat.lnk",
};

struct Texts {
    const WCHAR* title;
    const WCHAR* confirm;
    const WCHAR* done;
    const WCHAR* partly;
    const WCHAR* restart;
};
const Texts english = {
    L"Veridane Screensaver",
    L"Remove Veridane Screensaver and all of its parts from your computer?",
    L"Veridane Screensaver has been removed from your computer.",
    L"Veridane Screensaver has been removed, but these parts could not be removed:\n",
    L"This uninstaller itself goes when Windows starts again.",
};
const Texts czech = {
    L"Spo\u0159i\u010D obrazovky Veridane",
    L"Odstranit spo\u0159i\u010D obrazovky Veridane a v\u0161echny jeho \u010D\u00E1sti z po\u010D\u00EDta\u010De?",
    L"Spo\u0159i\u010D obrazovky Veridane byl z po\u010D\u00EDta\u010De odstran\u011Bn.",
    L"Spo\u0159i\u010D obrazovky Veridane byl odstran\u011Bn, ale tyto \u010D\u00E1sti odstranit ne\u0161lo:\n",
    L"Tento odinstal\u00E1tor zmiz\u00ED p\u0159i p\u0159\u00ED\u0161t\u00EDm spu\u0161t\u011Bn\u00ED Windows.",
};

const unsigned ReportChars = 8192;

struct Report {
    WCHAR failed[ReportChars];
    bool anyFailed;
};

void NoteFailure(Report* r, const WCHAR* what) {
    r->anyFailed = true;
    if (lstrlenW(r->failed) + lstrlenW(what) + 2 >= (int)ReportChars) return;
    lstrcatW(r->failed, what);
    lstrcatW(r->failed, L"\n");
}

void RemoveOne(Report* r, const WCHAR* path) {
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(path)) NoteFailure(r, path);
}

// The file and what an installation cut short left beside it. A part that is
// already gone is not a failure.
void RemoveFile(Report* r, const WCHAR* path) {
    RemoveOne(r, path);
    for (const WCHAR* suffix : leftoverSuffixes) {
        WCHAR leftover[MAX_PATH * 3];
        if (lstrlenW(path) + lstrlenW(suffix) >= MAX_PATH * 3) continue;
        lstrcpyW(leftover, path);
        lstrcatW(leftover, suffix);
        RemoveOne(r, leftover);
    }
}

// True when the path or a folder on its way is a junction or a symbolic link: a
// user can plant one in a folder of their own for an elevated program to follow.
bool ThroughReparsePoint(const WCHAR* path) {
    WCHAR partial[MAX_PATH * 3];
    if (lstrlenW(path) >= MAX_PATH * 3) return true;
    lstrcpyW(partial, path);
    for (WCHAR* p = partial + 3;; ++p) {
        if (*p != L'\\' && *p != 0) continue;
        WCHAR end = *p;
        *p = 0;
        DWORD attributes = GetFileAttributesW(partial);
        *p = end;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
        if (!end) return false;
    }
}

void Join(WCHAR* out, const WCHAR* folder, const WCHAR* name) {
    lstrcpyW(out, folder);
    lstrcatW(out, name);
}

typedef BOOL(WINAPI* Redirection)(void**);

// The sound library is shared: setup.exe counted this product's use of it. It
// goes only with its last use; true when it is to go.
bool ReleaseSoundLibrary(const WCHAR* path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QCI_SHARED_DLLS_KEY, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return true;
    DWORD uses = 0, type = 0, size = sizeof uses;
    bool counted = RegQueryValueExW(key, path, nullptr, &type, (BYTE*)&uses, &size) == ERROR_SUCCESS &&
                   type == REG_DWORD && size == sizeof uses;
    bool last = !counted || uses <= 1;
    if (last) {
        RegDeleteValueW(key, path);
    } else {
        --uses;
        RegSetValueExW(key, path, 0, REG_DWORD, (const BYTE*)&uses, sizeof uses);
    }
    RegCloseKey(key);
    return last;
}

void RemoveSystemFiles(Report* r) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    Redirection disable = (Redirection)(void*)GetProcAddress(kernel, "Wow64DisableWow64FsRedirection");
    Redirection revert = (Redirection)(void*)GetProcAddress(kernel, "Wow64RevertWow64FsRedirection");
    WCHAR dir[MAX_PATH], screensaver[MAX_PATH * 2], soundLibrary[MAX_PATH * 2];
    GetSystemDirectoryW(dir, MAX_PATH);
    Join(screensaver, dir, ScreensaverFile);
    Join(soundLibrary, dir, SoundLibraryFile);
    bool lastUse = ReleaseSoundLibrary(soundLibrary);
    // The installer wrote into the native system directory; nothing but file
    // calls while the redirection is off.
    void* previous = nullptr;
    bool disabled = disable && revert && disable(&previous);
    RemoveFile(r, screensaver);
    if (lastUse) RemoveFile(r, soundLibrary);
    if (disabled) revert((void**)previous);
}

void RemoveShortcuts(Report* r) {
    WCHAR folder[MAX_PATH * 2];
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAMS, FALSE)) return;
    lstrcatW(folder, FolderName);
    // Through a link the names would lead to somebody else's files.
    if (ThroughReparsePoint(folder)) return;
    for (const WCHAR* name : shortcutNames) {
        WCHAR path[MAX_PATH * 3];
        Join(path, folder, name);
        RemoveFile(r, path);
    }
    // Only when empty: anything else in it is not the installer's.
    if (GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES && !RemoveDirectoryW(folder) &&
        GetLastError() != ERROR_DIR_NOT_EMPTY)
        NoteFailure(r, folder);
}

void RemoveUninstallEntry(Report* r) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QCI_UNINSTALL_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    RegCloseKey(key);
    if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, QCI_UNINSTALL_KEY) != ERROR_SUCCESS)
        NoteFailure(r, L"HKEY_LOCAL_MACHINE\\" QCI_WIDE(QCI_UNINSTALL_KEY));
}

// A running program cannot delete itself; the platform removes it at the next
// start (setup.exe cancels that when it installs the uninstaller again before).
void RemoveSelf(Report* r) {
    WCHAR self[MAX_PATH * 2];
    GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    for (const WCHAR* suffix : leftoverSuffixes) {
        WCHAR leftover[MAX_PATH * 3];
        lstrcpyW(leftover, self);
        lstrcatW(leftover, suffix);
        RemoveOne(r, leftover);
    }
    if (!MoveFileExW(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) NoteFailure(r, self);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const Texts& t = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CZECH ? czech : english;
    if (MessageBoxW(nullptr, t.confirm, t.title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return 1;

    Report report = {};
    RemoveSystemFiles(&report);
    RemoveShortcuts(&report);
    RemoveUninstallEntry(&report);
    RemoveSelf(&report);

    WCHAR message[ReportChars + 512];
    lstrcpyW(message, report.anyFailed ? t.partly : t.done);
    if (report.anyFailed) lstrcatW(message, report.failed);
    lstrcatW(message, L"\n");
    lstrcatW(message, t.restart);
    MessageBoxW(nullptr, message, t.title, MB_OK | (report.anyFailed ? MB_ICONWARNING : MB_ICONINFORMATION));
    return report.anyFailed ? 2 : 0;
}
