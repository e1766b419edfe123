// The uninstaller, installed as "Veridane UnInstaller.exe": after a confirmation it
// removes what setup.exe made, by the same names, then itself at the next restart.
#include <windows.h>
#include <shlobj.h>

namespace {

const char UninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veridane";
const WCHAR FolderName[] = L"\\Veridane Screensaver";
const WCHAR* const systemFiles[] = {L"\\Veridane.scr", L"\\fmod.dll"};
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

// A part that is already gone is not a failure.
void RemoveFile(Report* r, const WCHAR* path) {
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
    if (!DeleteFileW(path)) NoteFailure(r, path);
}

void Join(WCHAR* out, const WCHAR* folder, const WCHAR* name) {
    lstrcpyW(out, folder);
    lstrcatW(out, name);
}

typedef BOOL(WINAPI* Redirection)(void**);

void RemoveSystemFiles(Report* r) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    Redirection disable = (Redirection)(void*)GetProcAddress(kernel, "Wow64DisableWow64FsRedirection");
    Redirection revert = (Redirection)(void*)GetProcAddress(kernel, "Wow64RevertWow64FsRedirection");
    void* previous = nullptr;
    // The installer wrote into the native system directory.
    bool disabled = disable && disable(&previous);
    WCHAR dir[MAX_PATH];
    GetSystemDirectoryW(dir, MAX_PATH);
    for (const WCHAR* name : systemFiles) {
        WCHAR path[MAX_PATH * 2];
        Join(path, dir, name);
        RemoveFile(r, path);
    }
    if (disabled && revert) revert((void**)previous);
}

void RemoveShortcuts(Report* r) {
    WCHAR folder[MAX_PATH * 2];
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAMS, FALSE)) return;
    lstrcatW(folder, FolderName);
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
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    RegCloseKey(key);
    if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey) != ERROR_SUCCESS) NoteFailure(r, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veridane");
}

// A running program cannot delete itself; the platform removes it at the next start.
void RemoveSelf(Report* r) {
    WCHAR self[MAX_PATH * 2];
    GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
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
