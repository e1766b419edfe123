#include "worker.h"
#include <shlobj.h>
#include <shlwapi.h>
#include "installer_state.h"
#include "payload.h"
#include "shortcut.h"
#include "strings.h"
#include "wizard.h"

const char UninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veridane";
const char ShortcutFolderName[] = "\\Veridane Screensaver";

namespace {

const unsigned PathBytes = MAX_PATH;
const unsigned TextBytes = 2048;
const DWORD FinalPauseMs = 600;

enum PayloadId { ScreensaverPayload = 1, SoundLibraryPayload = 2, UninstallerPayload = 3 };
enum StringId { ScreensaverLinkName = 32, ScreensaverLinkText = 33, UninstallerLinkName = 36, UninstallerLinkText = 37 };

const char ScreensaverFile[] = "\\Veridane.scr";
const char SoundLibraryFormat[] = "%s\\fmod.dll";
const char UninstallerFormat[] = "%s\\Installer\\Veridane UnInstaller.exe";
// Quoted: the path holds a space, and an unquoted command line could start another program.
const char UninstallCommandFormat[] = "\"%s\\Installer\\Veridane UnInstaller.exe\"";
const char LinkFormat[] = "%s\\%s.lnk";

typedef BOOL(WINAPI* DisableRedirection)(void**);

struct Paths {
    char screensaver[PathBytes];
    char system[PathBytes];
    char windows[PathBytes];
    char shortcutFolder[PathBytes];
    char payload[TextBytes];
    char link[TextBytes];
    char value[TextBytes];
};

// On 64-bit systems this thread's paths in the system directory reach the native one.
void DisableFileSystemRedirection() {
    DisableRedirection disable =
        (DisableRedirection)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "Wow64DisableWow64FsRedirection");
    void* previous;
    if (disable) disable(&previous);
}

// Appends as much as fits; false when the whole text did not.
bool Append(char* buffer, unsigned size, const char* tail) {
    unsigned length = (unsigned)lstrlenA(buffer);
    lstrcpynA(buffer + length, tail, (int)(size - length));
    return length + (unsigned)lstrlenA(tail) < size;
}

void MakeShortcut(Paths* p, ShortcutSpec* spec, unsigned nameId, unsigned textId, const char* target) {
    wnsprintfA(p->link, TextBytes, LinkFormat, p->shortcutFolder, LoadUiString(nameId));
    spec->target = target;
    spec->description = LoadUiString(textId);
    spec->iconPath = target;
    spec->iconIndex = 0;
    spec->flags = ShortcutDescription | ShortcutIcon;
    CreateShellShortcut(p->link, spec);
}

// Folder and both shortcuts, without progress steps: they run beside the worker.
void MakeShortcuts(Paths* p) {
    SHGetSpecialFolderPathA(InstallerWindow, p->shortcutFolder, CSIDL_PROGRAMS, TRUE);
    // A folder path that does not fit would put the shortcuts at a cut-off path: make none.
    if (!Append(p->shortcutFolder, PathBytes, ShortcutFolderName)) return;
    CreateDirectoryA(p->shortcutFolder, nullptr);

    ShortcutSpec spec;
    ZeroMemory(&spec, sizeof spec);
    MakeShortcut(p, &spec, ScreensaverLinkName, ScreensaverLinkText, p->screensaver);
    wnsprintfA(p->payload, TextBytes, UninstallerFormat, p->windows);
    MakeShortcut(p, &spec, UninstallerLinkName, UninstallerLinkText, p->payload);
}

DWORD WINAPI ShortcutThread(void* paths) {
    // The targets are named by their native system paths, as on the worker.
    DisableFileSystemRedirection();
    MakeShortcuts((Paths*)paths);
    return 0;
}

// The shell's shortcut object costs more than all other work together (COM's
// first start in the process above all), so the shortcuts are made on a thread
// of their own while the worker's progress pauses run. It touches only the
// shortcut folder, shortcut file and payload path texts; the worker, meanwhile,
// only the value text. Without a thread they are made here and now.
HANDLE StartShortcuts(Paths* p) {
    HANDLE thread = CreateThread(nullptr, 0, ShortcutThread, p, 0, nullptr);
    if (!thread) MakeShortcuts(p);
    return thread;
}

void FinishShortcuts(HANDLE thread) {
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

void SetValue(HKEY key, const char* name, const char* data) {
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)data, (DWORD)lstrlenA(data) + 1);
}

void RegisterUninstaller(Paths* p) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, L"DisplayName", 0, REG_SZ, (const BYTE*)InstallerDisplayName,
                   (lstrlenW(InstallerDisplayName) + 1) * sizeof(WCHAR));
    SetValue(key, "DisplayIcon", p->screensaver);
    wnsprintfA(p->value, TextBytes, UninstallCommandFormat, p->windows);
    SetValue(key, "UninstallString", p->value);
    ProgressTick();
    RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, (const BYTE*)InstallerVersion,
                   (lstrlenW(InstallerVersion) + 1) * sizeof(WCHAR));
    SetValue(key, "Publisher", "Veridane Screensaver Development Team");
    SetValue(key, "URLInfoAbout", ProductHomePage);
    ProgressTick();
    SetValue(key, "Contact", ProductContactText());
    SetValue(key, "URLUpdateInfo", ProductHomePage);
    ProgressTick();
    RegCloseKey(key);
}

// Returns 0, or the result code of the payload that could not be written.
int Install(Paths* p) {
    DisableFileSystemRedirection();
    GetSystemDirectoryA(p->screensaver, PathBytes);
    GetSystemDirectoryA(p->system, PathBytes);
    GetWindowsDirectoryA(p->windows, PathBytes);
    Append(p->screensaver, PathBytes, ScreensaverFile);

    int result = ExtractPayload(p->screensaver, ScreensaverPayload);
    if (result != ExtractOk) return result;
    wnsprintfA(p->payload, TextBytes, SoundLibraryFormat, p->system);
    ExtractPayload(p->payload, SoundLibraryPayload);
    wnsprintfA(p->payload, TextBytes, UninstallerFormat, p->windows);
    result = ExtractPayload(p->payload, UninstallerPayload);
    if (result != ExtractOk) return result;

    HANDLE shortcuts = StartShortcuts(p);
    ProgressTick();  // folder
    ProgressTick();  // first shortcut
    ProgressTick();  // second shortcut
    RegisterUninstaller(p);
    ProgressTick();
    Sleep(FinalPauseMs);
    // The result page may only come once the shortcuts are there.
    FinishShortcuts(shortcuts);
    return ExtractOk;
}

}  // namespace

DWORD WINAPI InstallWorker(void*) {
    Paths paths;
    int result = Install(&paths);
    if (result != ExtractOk) PageIndex = result;
    MessageBeep(MB_ICONASTERISK);
    SetForegroundWindow(InstallerWindow);
    WizardNext(false);
    return 0;
}
