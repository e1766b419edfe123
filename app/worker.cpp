#include "worker.h"
#include <shlobj.h>
#include "build_settings.h"
#include "installer_state.h"
#include "payload.h"
#include "pending_list.h"
#include "resource_ids.h"
#include "safe_files.h"
#include "shared_count.h"
#include "shortcut.h"
#include "strings.h"
#include "system_library.h"
#include "transaction.h"

namespace {

const DWORD FinalPauseMs = 600;
const DWORD RepostPauseMs = 50;
const unsigned StepRoom = 32;
const unsigned TextChars = 2 * MAX_PATH;
const unsigned SettingChars = 256;  // a setting of the build is at most 255 characters
const DWORD KiB = 1024;
const DWORD CountBytes = 32;  // a count's bytes in any type it is written in

// The two shortcuts: their names and texts, and the file each starts.
struct LinkRule {
    unsigned nameId, textId;
    InstalledFile target;
};
const LinkRule links[] = {
    {IDS_SCREENSAVER_LINK_NAME, IDS_SCREENSAVER_LINK_TEXT, Screensaver},
    {IDS_UNINSTALLER_LINK_NAME, IDS_UNINSTALLER_LINK_TEXT, Uninstaller},
};
const unsigned Links = sizeof links / sizeof links[0];

// The uninstall entry's values, in the order they are written.
enum EntryValue {
    DisplayName, DisplayIcon, UninstallString, QuietUninstallString, DisplayVersion, Publisher, UrlInfoAbout,
    Contact, UrlUpdateInfo, EstimatedSize, InstallDate, NoModify, NoRepair, VersionMajor, VersionMinor, Counted,
    EntryValues
};
// ASCII, widened as each is planned: half the bytes of UTF-16 names.
const char* const entryValueNames[EntryValues] = {
    "DisplayName", "DisplayIcon", "UninstallString", "QuietUninstallString", "DisplayVersion", "Publisher",
    "URLInfoAbout", "Contact", "URLUpdateInfo", "EstimatedSize", "InstallDate", "NoModify", "NoRepair",
    "VersionMajor", "VersionMinor", QCI_COUNTED_VALUE,
};

const WCHAR UninstallerSilentArguments[] = QCI_WIDE(QCI_UNINSTALLER_SILENT_ARGUMENTS);

struct Installation {
    Transaction t;
    Step room[StepRoom];
    WCHAR journal[MAX_PATH];
    Step* file[InstalledFiles];
    Step* shortcutFolder;  // null: no shortcuts
    Step* link[Links];
    Step* entryKey;
    Step* entry[EntryValues];
    Step* sharedKey;
    Step* count;
    Step* pending;
    BYTE* data[InstalledFiles];  // each file's bytes, inflated before the first change, until written
    DWORD length[InstalledFiles];
    // Each set once its file is in place, the last one with the outcome; all of
    // them when the placing stops, once stopped says so.
    HANDLE placed[InstalledFiles];
    bool stopped;
};

// The start gate of a worker that StartInstallWorker started: set once the session
// is held and the worker may change the machine, or must end without a change.
// Any other run (RunInstallation called on its own) goes on at once. The event is
// made once and kept for the process.
HANDLE startGate;
volatile LONG startGated, startProceeds;

bool WorkerReleased() {
    if (!startGated) return true;
    WaitForSingleObject(startGate, INFINITE);
    return startProceeds != 0;
}

// Appends as much as fits; false when the whole text did not.
bool Append(WCHAR* buffer, const WCHAR* tail) {
    int length = lstrlenW(buffer);
    lstrcpynW(buffer + length, tail, MAX_PATH - length);
    return length + lstrlenW(tail) < MAX_PATH;
}

// The texts are in the code page the language rule chose, which shows them whole.
bool Widen(WCHAR* out, const char* text, int chars) { return MultiByteToWideChar(CP_ACP, 0, text, -1, out, chars) > 0; }

// --- The plan: every change, with what stands there now, before the first one. ---

// The Start-menu folder goes into the all-users Programs folder, which only
// administrators can write: the shortcuts are for everyone the files are for.
// Where it cannot be found, its names do not fit or the way leads through a
// link, no shortcuts are made. False only when the plan is full.
bool PlanShortcuts(Installation* in) {
    WCHAR folder[MAX_PATH] = L"";
    ShellFunctions* shell = SystemShell();
    if (!shell || !shell->getSpecialFolderPath(nullptr, folder, CSIDL_COMMON_PROGRAMS, FALSE) || !folder[0] ||
        !Append(folder, QCI_WIDE(QCI_SHORTCUT_FOLDER)) || ThroughLink(folder))
        return true;
    WCHAR paths[Links][MAX_PATH];
    for (unsigned i = 0; i < Links; ++i) {
        WCHAR name[MAX_PATH], spare[MAX_PATH];
        lstrcpyW(paths[i], folder);
        // Room for the suffixes it is written and kept aside under, too.
        if (!Widen(name, LoadUiString(links[i].nameId), MAX_PATH) || !Append(paths[i], L"\\") ||
            !Append(paths[i], name) || !Append(paths[i], L".lnk") || !TemporaryName(spare, paths[i]) ||
            !KeptAsideName(spare, paths[i]))
            return true;
    }
    if (!(in->shortcutFolder = PlanFolder(&in->t, folder))) return false;
    for (unsigned i = 0; i < Links; ++i)
        if (!(in->link[i] = PlanFile(&in->t, paths[i], false))) return false;
    return true;
}

InstallResult Plan(Installation* in) {
    WCHAR installerFolder[MAX_PATH];
    if (!JournalPath(in->journal) || !FolderAndName(installerFolder, GetWindowsDirectoryW, QCI_WIDE(QCI_INSTALLER_FOLDER)))
        return InstallResult::AccessDenied;
    // Where it is missing, the folder of the journal and the uninstaller is made
    // first; the journal itself says so, and a rollback removes it.
    Step* installerFolderStep = nullptr;
    if (!NameStands(installerFolder) && !(installerFolderStep = PlanFolder(&in->t, installerFolder)))
        return InstallResult::NoMemory;
    for (int f = 0; f < InstalledFiles; ++f) {
        WCHAR target[MAX_PATH];
        if (!InstalledFilePath(target, (InstalledFile)f)) return InstallResult::AccessDenied;
        // A sound library that a running program holds is replaced at the next start.
        if (!(in->file[f] = PlanFile(&in->t, target, f == SoundLibrary))) return InstallResult::NoMemory;
    }
    if (!PlanShortcuts(in) || !(in->entryKey = PlanKey(&in->t, UninstallEntry))) return InstallResult::NoMemory;
    for (int v = 0; v < EntryValues; ++v) {
        WCHAR name[StepPathChars];
        if (!Widen(name, entryValueNames[v], StepPathChars) ||
            !(in->entry[v] = PlanValue(&in->t, UninstallEntry, name)))
            return InstallResult::AccessDenied;
    }
    if (!(in->sharedKey = PlanKey(&in->t, SharedDlls)) ||
        !(in->count = PlanValue(&in->t, SharedDlls, in->file[SoundLibrary]->path)) ||
        !(in->pending = PlanValue(&in->t, SessionManager, PendingValue)))
        return InstallResult::AccessDenied;
    // The files are inflated before anything changes: a damaged package leaves
    // nothing to undo, and a silent run inflates while its window is made.
    for (int f = 0; f < InstalledFiles; ++f) {
        InstallResult inflated = InflatePayload((unsigned)f + 1, &in->data[f], &in->length[f]);
        if (inflated != InstallResult::Ok) return inflated;
    }
    // The plan only read; the first change waits until the session is held.
    if (!WorkerReleased()) return InstallResult::NoMemory;
    InstallResult made = installerFolderStep ? MakeFolder(installerFolderStep) : InstallResult::Ok;
    return made == InstallResult::Ok ? WriteJournal(&in->t, in->journal) : made;
}

// --- The changes ---

InstallResult PlaceFiles(Installation* in) {
    for (int f = 0; f < InstalledFiles; ++f) {
        InstallResult result = WriteTemporary(in->file[f], in->data[f], in->length[f]);
        // Each buffer takes the whole payload limit: none is held past its file's writing.
        LocalFree(in->data[f]);
        in->data[f] = nullptr;
        if (result != InstallResult::Ok) return result;
        ProgressTick();
        result = PlaceFile(in->file[f]);
        if (result != InstallResult::Ok) return result;
        // The last one waits for the outcome: the shortcut thread reads it on that event.
        if (f + 1 < InstalledFiles) SetEvent(in->placed[f]);
    }
    return InstallResult::Ok;
}

// A shortcut file's bytes, or null: made from its target in place, and changing nothing.
BYTE* LinkBytes(Installation* in, unsigned i, DWORD* length) {
    WCHAR description[TextChars];
    if (!Widen(description, LoadUiString(links[i].textId), TextChars)) return nullptr;
    ShortcutSpec spec = {};
    spec.target = spec.iconPath = in->file[links[i].target]->path;
    spec.description = description;
    spec.flags = ShortcutDescription | ShortcutIcon;
    BYTE* bytes;
    return SUCCEEDED(ShortcutBytes(&spec, &bytes, length)) ? bytes : nullptr;
}

// The shell's shortcut object costs more than all other work together (COM's
// first start in the process above all): it starts while the plan is made, makes
// each shortcut's bytes as soon as its target is in place, while the other files
// are written, and the folder and the shortcut files once every file is in place.
// The shortcuts are optional: where they cannot be made, there are none.
DWORD WINAPI ShortcutThread(void* installation) {
    Installation* in = (Installation*)installation;
    ShellFunctions* shell = SystemShell();
    HRESULT com = shell ? shell->coInitialize(nullptr) : E_NOINTERFACE;
    PrepareShortcuts();
    BYTE* bytes[Links] = {};
    DWORD length[Links];
    // A placing that stopped sets every file's event: no bytes are made for it.
    for (unsigned i = 0; i < Links; ++i) {
        WaitForSingleObject(in->placed[links[i].target], INFINITE);
        if (in->shortcutFolder && !in->stopped) bytes[i] = LinkBytes(in, i, &length[i]);
    }
    WaitForSingleObject(in->placed[InstalledFiles - 1], INFINITE);
    if (!in->stopped && in->shortcutFolder && MakeFolder(in->shortcutFolder) == InstallResult::Ok)
        for (unsigned i = 0; i < Links; ++i)
            if (bytes[i] && WriteTemporary(in->link[i], bytes[i], length[i]) == InstallResult::Ok)
                PlaceFile(in->link[i]);
    for (BYTE* made : bytes) LocalFree(made);
    if (SUCCEEDED(com)) shell->coUninitialize();
    return 0;
}

// The values that hold numbers (DWORDs); the others hold texts.
const unsigned NumberValues =
    1u << EstimatedSize | 1u << NoModify | 1u << NoRepair | 1u << VersionMajor | 1u << VersionMinor | 1u << Counted;

InstallResult WriteUninstallEntry(Installation* in, HKEY key) {
    WCHAR uninstall[MAX_PATH + 4], quiet[TextChars], contact[SettingChars], home[SettingChars], date[16];
    // Quoted: the path holds a space, and an unquoted command line could start another program.
    wsprintfW(uninstall, L"\"%s\"", in->file[Uninstaller]->path);
    wsprintfW(quiet, L"%s %s", uninstall, UninstallerSilentArguments);
    SYSTEMTIME today;
    GetLocalTime(&today);
    wsprintfW(date, L"%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    if (!Widen(contact, ProductContactText(), SettingChars) || !Widen(home, ProductHomePage, SettingChars))
        return InstallResult::NoMemory;
    DWORD bytes = 0;
    for (DWORD length : in->length) bytes += length;
    DWORD kib = (bytes + KiB - 1) / KiB, yes = 1, major = InstallerVersionMajor, minor = InstallerVersionMinor;
    const void* const values[EntryValues] = {
        InstallerDisplayName, in->file[Screensaver]->path, uninstall,
        // A vendor's uninstaller without a silent switch gets none.
        UninstallerSilentArguments[0] ? quiet : nullptr,
        InstallerVersion, L"Veridane Screensaver Development Team", home, contact, home,
        &kib, date, &yes, &yes, &major, &minor, &yes,
    };
    for (int v = 0; v < EntryValues; ++v) {
        const void* data = values[v];
        bool number = NumberValues >> v & 1;
        DWORD size = number ? sizeof(DWORD) : data ? (lstrlenW((const WCHAR*)data) + 1) * sizeof(WCHAR) : 0;
        InstallResult written = SetValue(in->entry[v], key, number ? REG_DWORD : REG_SZ, data, size);
        if (written != InstallResult::Ok) return written;
        if (v == UninstallString || v == UrlInfoAbout || v == UrlUpdateInfo) ProgressTick();
    }
    return InstallResult::Ok;
}

// The sound library is shared with other products under its name: its use count
// grows by one for this product, once, however often it is installed again. A
// count is read by what it holds, whatever its type, and never wraps.
InstallResult CountSoundLibrary(Installation* in) {
    HKEY key;
    InstallResult result = OpenKey(in->sharedKey, &key);
    if (result != InstallResult::Ok) return result;
    const Step* old = in->count;
    SharedCount count = ReadSharedCount(old->existed, old->type, old->data, old->size);
    // Only the entry's mark says that a use is this product's: an entry without it
    // (an earlier version, an uninstallation cut short) counted nothing.
    bool heldBefore = in->entry[Counted]->existed;
    if (!(heldBefore && count.uses > 0)) {
        // A copy that was there without a count belongs to somebody, unless this
        // product's entry was there too, or its deletion waited for the restart (an
        // uninstallation found it in use; this run cancels that): it counts as one use.
        const Step* library = in->file[SoundLibrary];
        DWORD others = old->existed ? count.uses
                                    : library->existed && !in->entryKey->existed &&
                                          !PendingDeletion(in->pending->data, in->pending->size, library->path);
        DWORD uses = IncrementedCount(others);
        BYTE bytes[CountBytes];
        // Written back in the type it was found in, where that type holds a number.
        DWORD type = old->existed && count.number ? old->type : REG_DWORD;
        DWORD size = EncodeSharedCount(type, uses, bytes);
        result = SetValue(in->count, key, type, bytes, size);
    }
    RegCloseKey(key);
    return result;
}

// Written only once every file is in place.
InstallResult Register(Installation* in) {
    HKEY key;
    InstallResult result = OpenKey(in->entryKey, &key);
    if (result != InstallResult::Ok) return result;
    result = WriteUninstallEntry(in, key);
    RegCloseKey(key);
    if (result != InstallResult::Ok) return result;
    if ((result = CountSoundLibrary(in)) != InstallResult::Ok) return result;
    return CancelPendingDeletes(in->pending);
}

InstallResult Install(Installation* in) {
    bool signals = true;
    for (HANDLE& placed : in->placed) signals = (placed = CreateEventW(nullptr, TRUE, FALSE, nullptr)) && signals;
    HANDLE shortcuts = signals ? CreateThread(nullptr, 0, ShortcutThread, in, 0, nullptr) : nullptr;
    InstallResult result = Plan(in);
    bool planned = result == InstallResult::Ok;
    // A plan that stopped before its journal changed nothing but the Installer folder
    // it may have made, planned first. The other steps' undo would take what earlier
    // runs left beside the files (a copy kept aside, a replacement waiting for the
    // restart) for this run's own.
    if (!planned) in->t.count = in->t.count && in->room[0].kind == StepFolder;
    if (planned) result = PlaceFiles(in);
    in->stopped = result != InstallResult::Ok;
    for (HANDLE placed : in->placed) SetEvent(placed);
    if (!in->stopped && in->shortcutFolder && !shortcuts) ShortcutThread(in);  // no thread: here and now
    if (planned) {
        ProgressTick();  // folder
        ProgressTick();  // first shortcut
        ProgressTick();  // second shortcut
    }
    if (shortcuts) {
        WaitForSingleObject(shortcuts, INFINITE);
        CloseHandle(shortcuts);
    }
    if (!planned) return result;
    if (result == InstallResult::Ok) result = Register(in);
    ProgressTick();
    return result;
}

}  // namespace

void PrepareInstallation() {
    static const unsigned texts[] = {IDS_SCREENSAVER_LINK_NAME, IDS_SCREENSAVER_LINK_TEXT, IDS_UNINSTALLER_LINK_NAME,
                                     IDS_UNINSTALLER_LINK_TEXT};
    for (unsigned id : texts) LoadUiString(id);
}

InstallResult RunInstallation() {
    Installation* in = (Installation*)LocalAlloc(LPTR, sizeof(Installation));
    if (!in) return InstallResult::NoMemory;
    BeginTransaction(&in->t, in->room, StepRoom);
    BeginDesignedPauses();
    InstallResult result = Install(in);
    if (result == InstallResult::Ok) {
        bool restart = in->file[SoundLibrary]->deferred;
        Commit(&in->t);
        DesignedPause(FinalPauseMs);
        if (restart) result = InstallResult::OkAfterRestart;
    } else {
        // What could not be undone now is its cause, and waits in the journal.
        InstallResult undone = Rollback(&in->t);
        if (undone != InstallResult::Ok) result = undone;
    }
    for (HANDLE placed : in->placed)
        if (placed) CloseHandle(placed);
    for (BYTE* data : in->data) LocalFree(data);
    LocalFree(in);
    return result;
}

HANDLE StartInstallWorker() {
    if (!startGate) startGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!startGate) return nullptr;
    ResetEvent(startGate);
    startGated = 1;
    HANDLE thread = CreateThread(nullptr, 0, InstallWorker, nullptr, 0, nullptr);
    if (!thread) startGated = 0;
    return thread;
}

void ReleaseInstallWorker(bool proceed) {
    startProceeds = proceed;
    if (startGate) SetEvent(startGate);
}

DWORD WINAPI InstallWorker(void*) {
    InstallResult result = RunInstallation();
    // A plan that failed changed nothing and did not wait: the window that takes
    // the result may not be there yet.
    WorkerReleased();
    startGated = 0;
    // The result must arrive: the window cannot close before it has.
    while (!PostMessageA(InstallerWindow, InstallationDoneMessage, (WPARAM)result, 0) && IsWindow(InstallerWindow))
        Sleep(RepostPauseMs);
    return (DWORD)result;
}
