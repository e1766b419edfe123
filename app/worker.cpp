#include "worker.h"
#include <shlobj.h>
#include "installer_state.h"
#include "payload.h"
#include "resource_ids.h"
#include "shortcut.h"
#include "strings.h"
#include "transaction.h"

namespace {

const unsigned PathBytes = MAX_PATH;
const int ValueChars = 2 * MAX_PATH;
const DWORD FinalPauseMs = 600;
const DWORD RepostPauseMs = 50;
const unsigned FileUndoRoom = 24;
const unsigned LinkUndoRoom = 8;
const char LinkExtension[] = ".lnk";

// The installed files, in the order they are written; payload i + 1 is file i.
enum InstalledFile { Screensaver, SoundLibrary, Uninstaller, InstalledFiles };

struct InstalledFileRule {
    UINT(WINAPI* folder)(LPSTR, UINT);
    const char* name;
};
const InstalledFileRule installedFiles[InstalledFiles] = {
    {GetSystemDirectoryA, QCI_SCREENSAVER_FILE},
    {GetSystemDirectoryA, QCI_SOUND_LIBRARY_FILE},
    {GetWindowsDirectoryA, QCI_UNINSTALLER_FILE},
};

struct Installation {
    char target[InstalledFiles][PathBytes];
    char shortcutFolder[PathBytes];
    char link[PathBytes];
    char temporary[PathBytes];
    bool soundLibraryExisted;
    Transaction files;  // and the registry
    Transaction links;  // made on the shortcut thread
    UndoEntry fileRoom[FileUndoRoom];
    UndoEntry linkRoom[LinkUndoRoom];
};

// Appends as much as fits; false when the whole text did not.
bool Append(char* buffer, const char* tail) {
    unsigned length = (unsigned)lstrlenA(buffer);
    lstrcpynA(buffer + length, tail, (int)(PathBytes - length));
    return length + (unsigned)lstrlenA(tail) < PathBytes;
}

bool FolderAndName(char* out, const InstalledFileRule& rule) {
    UINT length = rule.folder(out, PathBytes);
    return length > 0 && length < PathBytes && Append(out, rule.name);
}

// A sound library in use by a running program is replaced at the next start.
int InstallFile(Installation* in, int file) {
    const char* target = in->target[file];
    char temporary[PathBytes];
    if (!TemporaryName(temporary, target)) return ExtractOpenFailed;
    int result = WritePayloadFile(temporary, (unsigned)file + 1);
    if (result != ExtractOk) return result;
    bool shared = file == SoundLibrary;
    return PlaceFile(&in->files, temporary, target, shared, shared ? &in->soundLibraryExisted : nullptr);
}

void MakeShortcut(Installation* in, unsigned nameId, unsigned textId, const char* target) {
    lstrcpyA(in->link, in->shortcutFolder);
    if (!Append(in->link, "\\") || !Append(in->link, LoadUiString(nameId)) || !Append(in->link, LinkExtension) ||
        !TemporaryName(in->temporary, in->link))
        return;
    ShortcutSpec spec;
    ZeroMemory(&spec, sizeof spec);
    spec.target = target;
    spec.description = LoadUiString(textId);
    spec.iconPath = target;
    spec.flags = ShortcutDescription | ShortcutIcon;
    if (FAILED(CreateShellShortcut(in->temporary, &spec))) {
        DeleteFileA(in->temporary);
        return;
    }
    PlaceFile(&in->links, in->temporary, in->link, false, nullptr);
}

// The folder and both shortcuts are optional: where they cannot be made, or
// where the way to them leads through a link, none are made.
void MakeShortcuts(Installation* in) {
    in->shortcutFolder[0] = 0;
    if (!SHGetSpecialFolderPathA(InstallerWindow, in->shortcutFolder, CSIDL_PROGRAMS, TRUE)) return;
    if (!in->shortcutFolder[0] || !Append(in->shortcutFolder, ShortcutFolderName)) return;
    if (ThroughReparsePoint(in->shortcutFolder) || !MakeFolder(&in->links, in->shortcutFolder)) return;
    MakeShortcut(in, IDS_SCREENSAVER_LINK_NAME, IDS_SCREENSAVER_LINK_TEXT, in->target[Screensaver]);
    MakeShortcut(in, IDS_UNINSTALLER_LINK_NAME, IDS_UNINSTALLER_LINK_TEXT, in->target[Uninstaller]);
}

DWORD WINAPI ShortcutThread(void* installation) {
    MakeShortcuts((Installation*)installation);
    return 0;
}

// The shell's shortcut object costs more than all other work together (COM's
// first start in the process above all), so the shortcuts are made on a thread
// of their own while the worker's progress pauses run. It touches only the
// folder, link and temporary texts and its own log. Without a thread they are
// made here and now.
HANDLE StartShortcuts(Installation* in) {
    HANDLE thread = CreateThread(nullptr, 0, ShortcutThread, in, 0, nullptr);
    if (!thread) MakeShortcuts(in);
    return thread;
}

void FinishShortcuts(HANDLE thread) {
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

bool SetWideText(Installation* in, HKEY key, const WCHAR* name, const WCHAR* text) {
    return SetValue(&in->files, key, UninstallKey, name, REG_SZ, text, (DWORD)(lstrlenW(text) + 1) * sizeof(WCHAR));
}

// Texts of the code page, as the paths are, reach the registry unchanged. None is
// longer than a quoted path: the settings are at most 255 characters.
bool SetText(Installation* in, HKEY key, const WCHAR* name, const char* text) {
    WCHAR wide[ValueChars];
    return MultiByteToWideChar(CP_ACP, 0, text, -1, wide, ValueChars) && SetWideText(in, key, name, wide);
}

bool WriteUninstallEntry(Installation* in, HKEY key) {
    char text[PathBytes + 32];
    if (!SetWideText(in, key, L"DisplayName", InstallerDisplayName) ||
        !SetText(in, key, L"DisplayIcon", in->target[Screensaver]))
        return false;
    // Quoted: the path holds a space, and an unquoted command line could start another program.
    text[0] = '"';
    lstrcpyA(text + 1, in->target[Uninstaller]);
    unsigned length = (unsigned)lstrlenA(text);
    text[length] = '"';
    text[length + 1] = 0;
    if (!SetText(in, key, L"UninstallString", text)) return false;
    ProgressTick();
    if (!SetWideText(in, key, L"DisplayVersion", InstallerVersion) ||
        !SetText(in, key, L"Publisher", "Veridane Screensaver Development Team") ||
        !SetText(in, key, L"URLInfoAbout", ProductHomePage))
        return false;
    ProgressTick();
    if (!SetText(in, key, L"Contact", ProductContactText()) || !SetText(in, key, L"URLUpdateInfo", ProductHomePage))
        return false;
    ProgressTick();
    return true;
}

// The sound library is shared with other products under its name: its use count
// grows by one for this product, once, however often it is installed again.
bool CountSoundLibrary(Installation* in, bool productInstalledBefore) {
    HKEY key;
    bool keyExisted;
    if (!OpenKey(&in->files, SharedDllsKey, &key, &keyExisted)) return false;
    WCHAR name[MAX_PATH];
    DWORD count = 0, type = 0, size = sizeof count;
    bool ok = MultiByteToWideChar(CP_ACP, 0, in->target[SoundLibrary], -1, name, MAX_PATH) > 0;
    bool counted = ok && RegQueryValueExW(key, name, nullptr, &type, (BYTE*)&count, &size) == ERROR_SUCCESS &&
                   type == REG_DWORD && size == sizeof count;
    if (ok && !(productInstalledBefore && counted && count > 0)) {
        // A copy that was there without a count belongs to somebody: it counts as one use.
        DWORD uses = (counted ? count : (in->soundLibraryExisted && !productInstalledBefore ? 1 : 0)) + 1;
        ok = SetValue(&in->files, key, SharedDllsKey, name, REG_DWORD, &uses, sizeof uses);
    }
    RegCloseKey(key);
    return ok;
}

// Written only once every file is in place.
int Register(Installation* in) {
    HKEY key;
    bool installedBefore;
    if (!OpenKey(&in->files, UninstallKey, &key, &installedBefore)) return ExtractOpenFailed;
    bool written = WriteUninstallEntry(in, key);
    RegCloseKey(key);
    const char* installed[] = {in->target[Screensaver], in->target[SoundLibrary], in->target[Uninstaller]};
    if (!written || !CountSoundLibrary(in, installedBefore) ||
        !CancelPendingDeletes(&in->files, installed, InstalledFiles))
        return ExtractOpenFailed;
    return ExtractOk;
}

int Install(Installation* in) {
    // Every target is known before the first file is written.
    for (int file = 0; file < InstalledFiles; ++file)
        if (!FolderAndName(in->target[file], installedFiles[file])) return ExtractOpenFailed;
    for (int file = 0; file < InstalledFiles; ++file) {
        int result = InstallFile(in, file);
        if (result != ExtractOk) return result;
    }

    HANDLE shortcuts = StartShortcuts(in);
    ProgressTick();  // folder
    ProgressTick();  // first shortcut
    ProgressTick();  // second shortcut
    FinishShortcuts(shortcuts);
    int result = Register(in);
    ProgressTick();
    return result;
}

}  // namespace

void PrepareInstallation() {
    static const unsigned texts[] = {IDS_SCREENSAVER_LINK_NAME, IDS_SCREENSAVER_LINK_TEXT, IDS_UNINSTALLER_LINK_NAME, IDS_UNINSTALLER_LINK_TEXT};
    for (unsigned id : texts) LoadUiString(id);
}

int RunInstallation() {
    Installation* in = (Installation*)LocalAlloc(LPTR, sizeof(Installation));
    if (!in) return ExtractBadPackage;
    BeginTransaction(&in->files, in->fileRoom, FileUndoRoom);
    BeginTransaction(&in->links, in->linkRoom, LinkUndoRoom);
    int result = Install(in);
    if (result == ExtractOk) {
        Commit(&in->links);
        Commit(&in->files);
        DesignedPause(FinalPauseMs);
    } else {
        Rollback(&in->links);
        Rollback(&in->files);
    }
    LocalFree(in);
    return result;
}

DWORD WINAPI InstallWorker(void*) {
    int result = RunInstallation();
    // The result must arrive: the window cannot close before it has.
    while (!PostMessageA(InstallerWindow, InstallationDoneMessage, (WPARAM)result, 0) && IsWindow(InstallerWindow))
        Sleep(RepostPauseMs);
    return (DWORD)result;
}
