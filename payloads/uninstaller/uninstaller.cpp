// The uninstaller, installed as "Veridane UnInstaller.exe": after a confirmation (or
// silently, for deployment tools) it removes what setup.exe made, by the same names,
// the installed uninstaller last (itself, at the next restart). It runs elevated in
// folders that others may write to, so every name is removed as a name: no link is
// followed.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include "installation_names.h"
#include "install_log.h"
#include "redirection.h"
#include "safe_files.h"
#include "shared_count.h"
#include "switches.h"
#include "transaction.h"

namespace {

const WCHAR FolderName[] = QCI_WIDE(QCI_SHORTCUT_FOLDER);
const WCHAR ScreensaverFile[] = QCI_WIDE(QCI_SCREENSAVER_FILE);
const WCHAR SoundLibraryFile[] = QCI_WIDE(QCI_SOUND_LIBRARY_FILE);
const WCHAR EntryKey[] = QCI_WIDE(QCI_UNINSTALL_KEY);
const WCHAR CountsKey[] = QCI_WIDE(QCI_SHARED_DLLS_KEY);
const WCHAR CountedValue[] = QCI_WIDE(QCI_COUNTED_VALUE);
const WCHAR LogProgram[] = L"Uninstall";
// What an installation cut short may have left beside each file.
const WCHAR* const leftoverSuffixes[] = {QCI_WIDE(QCI_TEMPORARY_SUFFIX), QCI_WIDE(QCI_KEPT_ASIDE_SUFFIX)};
// Both languages' names: the installer named the shortcuts in its user's language.
const WCHAR* const shortcutNames[] = {
    L"\\Veridane Screensaver.lnk", L"\\Uninstall the screensaver.lnk",
    L"\\Spustit spo\u0159i\u010D Veridane.lnk", L"\\Odinstalovat.lnk",
};
// Where setup.exe put the Start-menu folder: for everyone, and in the user's own
// Programs folder before it did so.
const int programsFolders[] = {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS};

// The results, as Windows error codes: what deployment tools read.
const DWORD ExitRemoved = ERROR_SUCCESS;
const DWORD ExitRestartNeeded = ERROR_SUCCESS_REBOOT_REQUIRED;
const DWORD ExitDeclined = ERROR_INSTALL_USEREXIT;
const DWORD ExitBadArgument = ERROR_INVALID_PARAMETER;
const DWORD ExitNoLog = ERROR_OPEN_FAILED;
const DWORD ExitRunning = ERROR_INSTALL_ALREADY_RUNNING;

struct Texts {
    const WCHAR* title;
    const WCHAR* confirm;
    const WCHAR* done;
    const WCHAR* partly;
    const WCHAR* inUse;
    const WCHAR* restart;
    const WCHAR* help;
    const WCHAR* unknown;
    const WCHAR* noLog;
    const WCHAR* running;
    const WCHAR* unrecovered;
};
const Texts english = {
    L"Veridane Screensaver",
    L"Remove Veridane Screensaver and all of its parts from your computer?",
    L"Veridane Screensaver has been removed from your computer.",
    L"Veridane Screensaver has been removed, but these parts could not be removed:\n",
    L"Some of its files are in use and go when Windows starts again.",
    L"This uninstaller itself goes when Windows starts again.",
    L"Veridane UnInstaller [/S] [/LOG | /LOG=<file>]\n\n"
    L"/S, /VERYSILENT, /quiet, /qn: remove without a question, showing nothing\n"
    L"/SILENT, /passive, /qb: the same\n"
    L"/LOG: a log in %TEMP%; /LOG=<file>: a log in that new file\n"
    L"/NORESTART, /SUPPRESSMSGBOXES: accepted\n\n"
    L"Exit codes:\n"
    L"0: removed\n"
    L"3010: removed; a file goes at the next restart of Windows\n"
    L"1602: nothing removed, the answer was No\n"
    L"5: a part could not be removed, no access\n"
    L"87: an argument not understood, nothing removed\n"
    L"110: the log could not be made, nothing removed\n"
    L"1618: an installation or removal is running, nothing removed",
    L"Not understood: ",
    L"The log could not be made, so nothing has been removed. Error ",
    L"Veridane Screensaver is being installed or removed right now, so nothing has been removed. Try again once "
    L"that has ended.",
    L"Nothing has been removed: an installation of Veridane Screensaver that was cut short has to be completed "
    L"first. Run its setup program again, then remove it.",
};
const Texts czech = {
    L"Spo\u0159i\u010D obrazovky Veridane",
    L"Odstranit spo\u0159i\u010D obrazovky Veridane a v\u0161echny jeho \u010D\u00E1sti z po\u010D\u00EDta\u010De?",
    L"Spo\u0159i\u010D obrazovky Veridane byl z po\u010D\u00EDta\u010De odstran\u011Bn.",
    L"Spo\u0159i\u010D obrazovky Veridane byl odstran\u011Bn, ale tyto \u010D\u00E1sti odstranit ne\u0161lo:\n",
    L"N\u011Bkter\u00E9 jeho soubory se pr\u00E1v\u011B pou\u017E\u00EDvaj\u00ED a zmiz\u00ED p\u0159i p\u0159\u00ED\u0161t\u00EDm "
    L"spu\u0161t\u011Bn\u00ED Windows.",
    L"Tento odinstal\u00E1tor zmiz\u00ED p\u0159i p\u0159\u00ED\u0161t\u00EDm spu\u0161t\u011Bn\u00ED Windows.",
    L"Veridane UnInstaller [/S] [/LOG | /LOG=<soubor>]\n\n"
    L"/S, /VERYSILENT, /quiet, /qn: odstranit bez dotazu a nic nezobrazit\n"
    L"/SILENT, /passive, /qb: tot\u00E9\u017E\n"
    L"/LOG: z\u00E1znam v %TEMP%; /LOG=<soubor>: z\u00E1znam v tomto nov\u00E9m souboru\n"
    L"/NORESTART, /SUPPRESSMSGBOXES: p\u0159ijaty\n\n"
    L"N\u00E1vratov\u00E9 k\u00F3dy:\n"
    L"0: odstran\u011Bno\n"
    L"3010: odstran\u011Bno; soubor zmiz\u00ED p\u0159i p\u0159\u00ED\u0161t\u00EDm spu\u0161t\u011Bn\u00ED Windows\n"
    L"1602: nic neodstran\u011Bno, odpov\u011B\u010F byla Ne\n"
    L"5: \u010D\u00E1st ne\u0161lo odstranit, chyb\u00ED p\u0159\u00EDstup\n"
    L"87: nesrozumiteln\u00FD argument, nic neodstran\u011Bno\n"
    L"110: z\u00E1znam ne\u0161lo vytvo\u0159it, nic neodstran\u011Bno\n"
    L"1618: pr\u00E1v\u011B prob\u00EDh\u00E1 instalace nebo odstran\u011Bn\u00ED, nic neodstran\u011Bno",
    L"Nesrozumiteln\u00FD argument: ",
    L"Z\u00E1znam ne\u0161lo vytvo\u0159it, proto nebylo nic odstran\u011Bno. Chyba ",
    L"Spo\u0159i\u010D obrazovky Veridane se pr\u00E1v\u011B instaluje nebo odstra\u0148uje, proto nebylo nic "
    L"odstran\u011Bno. Zkuste to znovu, a\u017E to skon\u010D\u00ED.",
    L"Nic nebylo odstran\u011Bno: p\u0159eru\u0161enou instalaci spo\u0159i\u010De obrazovky Veridane je t\u0159eba "
    L"nejprve dokon\u010Dit. Spus\u0165te znovu jeho instala\u010Dn\u00ED program a pak ho odstra\u0148te.",
};

const unsigned ReportChars = 8192;
const unsigned PathChars = MAX_PATH * 3;
const DWORD CountBytes = 64;

struct Run {
    InstallLog log;
    DWORD error;        // the first failure's, ERROR_SUCCESS while there is none
    bool productWaits;  // a file of the product is deleted at the next restart
    bool uninstallerWaits;  // so is the installed uninstaller
    bool unrecovered;   // stopped before anything was removed: a run cut short waits to be undone
    WCHAR failed[ReportChars];
};

void NoteFailure(Run* r, const char* what, const WCHAR* name, DWORD error) {
    LogFailure(&r->log, what, name, error);
    if (r->error == ERROR_SUCCESS) r->error = error;
    if (lstrlenW(r->failed) + lstrlenW(name) + 2 >= (int)ReportChars) return;
    lstrcatW(r->failed, name);
    lstrcatW(r->failed, L"\n");
}

// The native system directory for a 32-bit program on 64-bit Windows, for the
// guard's life; only file calls inside it, since no DLL can load meanwhile.
class NativeFiles {
public:
    explicit NativeFiles(bool wanted) : previous(nullptr), off(false) {
        RedirectionSwitch* s = FileSystemRedirection();
        if (wanted && s->disable) off = s->disable(&previous) != FALSE;
    }
    ~NativeFiles() {
        if (off) FileSystemRedirection()->revert(previous);
    }
    NativeFiles(const NativeFiles&) = delete;
    NativeFiles& operator=(const NativeFiles&) = delete;

private:
    void* previous;
    bool off;
};

// Only a product file in the system directory may wait for the restart.
enum Place : unsigned char { Elsewhere, InSystem };

// One name: removed as a name. A product file in the system directory that a
// running program holds goes at the next restart instead.
void RemoveOne(Run* r, const WCHAR* path, Place place) {
    DWORD error;
    bool waits = false;
    {
        NativeFiles native(place == InSystem);
        if (KindOfName(path) == NameAbsent) return;
        error = RemoveName(path);
        if ((error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) && place == InSystem &&
            KindOfName(path) == NameFile)
            waits = MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    }
    if (error == ERROR_SUCCESS) {
        LogLine(&r->log, "Removed %s", path);
    } else if (waits) {
        r->productWaits = true;
        LogFailure(&r->log, "In use, removed at the next restart:", path, error);
    } else {
        NoteFailure(r, "Cannot remove", path, error);
    }
}

bool Joined(WCHAR* out, const WCHAR* folder, const WCHAR* name) {
    if (lstrlenW(folder) + lstrlenW(name) >= (int)PathChars) return false;
    lstrcpyW(out, folder);
    lstrcatW(out, name);
    return true;
}

// The file and what an installation cut short left beside it. A part that is
// already gone is not a failure.
void RemoveFile(Run* r, const WCHAR* path, Place place) {
    RemoveOne(r, path, place);
    for (const WCHAR* suffix : leftoverSuffixes) {
        WCHAR leftover[PathChars];
        if (Joined(leftover, path, suffix)) RemoveOne(r, leftover, place);
    }
}

// The sound library is shared: setup.exe counted this installation's use of it
// once, and marked the entry so. The mark goes to the disk before the count
// changes: a second run, or one after a crash between the two, finds no mark and
// keeps the library. True when the count said that the last use was ours.
bool ReleaseSoundLibrary(Run* r, const WCHAR* path) {
    HKEY entry;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EntryKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &entry) != ERROR_SUCCESS)
        return false;
    DWORD error = RegQueryValueExW(entry, CountedValue, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_SUCCESS) {
        error = RegDeleteValueW(entry, CountedValue);
        if (error == ERROR_SUCCESS) error = RegFlushKey(entry);
        if (error == ERROR_SUCCESS) LogLine(&r->log, "Deleted the value %s: this installation's use goes", CountedValue);
        else NoteFailure(r, "Cannot delete the value", CountedValue, error);
    } else {
        LogLine(&r->log, "This installation holds no use of %s: it stays", path);
    }
    RegCloseKey(entry);
    if (error != ERROR_SUCCESS) return false;

    HKEY counts;
    error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, CountsKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &counts);
    if (error != ERROR_SUCCESS) {
        LogFailure(&r->log, "No use count of", path, error);
        return false;
    }
    BYTE data[CountBytes];
    DWORD type = REG_NONE, size = sizeof data;
    error = RegQueryValueExW(counts, path, nullptr, &type, data, &size);
    // More bytes than any count needs: not a number.
    SharedCount count = error == ERROR_MORE_DATA ? SharedCount{false, 1}
                                                 : ReadSharedCount(error == ERROR_SUCCESS, type, data, size);
    SharedRelease release = ReleaseSharedCount(count);
    bool last = false;
    if (release.action == ReleaseLastUse) {
        error = RegDeleteValueW(counts, path);
        last = error == ERROR_SUCCESS;
        if (last) LogLine(&r->log, "Use count of %s: 1, the last use, deleted", path);
        else NoteFailure(r, "Cannot delete the use count", path, error);
    } else if (release.action == ReleaseStore) {
        size = EncodeSharedCount(type, release.uses, data);
        error = RegSetValueExW(counts, path, 0, type, data, size);
        if (error == ERROR_SUCCESS) LogLine(&r->log, "Use count of %s: %lu -> %lu", path, count.uses, release.uses);
        else NoteFailure(r, "Cannot lower the use count", path, error);
    } else {
        LogLine(&r->log, "Use count of %s kept as it is (%s %lu)", path, count.number ? L"number" : L"not a number",
                count.uses);
    }
    RegCloseKey(counts);
    return last;
}

void RemoveSystemFiles(Run* r) {
    WCHAR dir[MAX_PATH], screensaver[PathChars], soundLibrary[PathChars];
    UINT length = GetSystemDirectoryW(dir, MAX_PATH);
    if (!length || length >= MAX_PATH) return;
    Joined(screensaver, dir, ScreensaverFile);
    Joined(soundLibrary, dir, SoundLibraryFile);
    // The count's value names the library as a 32-bit program sees it; the files
    // are the native ones.
    bool lastUse = ReleaseSoundLibrary(r, soundLibrary);
    RemoveFile(r, screensaver, InSystem);
    if (lastUse) RemoveFile(r, soundLibrary, InSystem);
}

void RemoveShortcuts(Run* r) {
    for (int csidl : programsFolders) {
        WCHAR programs[MAX_PATH], folder[PathChars];
        if (!SHGetSpecialFolderPathW(nullptr, programs, csidl, FALSE) || !Joined(folder, programs, FolderName))
            continue;
        // Through a link the names would lead to somebody else's files.
        if (ThroughLink(folder)) {
            LogLine(&r->log, "Not entered, a link on the way: %s", folder);
            continue;
        }
        if (KindOfName(folder) != NameFolder) continue;
        for (const WCHAR* name : shortcutNames) {
            WCHAR path[PathChars];
            if (Joined(path, folder, name)) RemoveFile(r, path, Elsewhere);
        }
        // Only when empty: anything else in it is not the installer's.
        if (RemoveDirectoryW(folder)) LogLine(&r->log, "Removed %s", folder);
        else if (GetLastError() == ERROR_DIR_NOT_EMPTY) LogLine(&r->log, "Kept, not empty: %s", folder);
        else NoteFailure(r, "Cannot remove", folder, GetLastError());
    }
}

void RemoveUninstallEntry(Run* r) {
    DWORD error = RegDeleteKeyW(HKEY_LOCAL_MACHINE, EntryKey);
    if (error == ERROR_SUCCESS) LogLine(&r->log, "Deleted HKEY_LOCAL_MACHINE\\%s", EntryKey);
    else if (error != ERROR_FILE_NOT_FOUND) NoteFailure(r, "Cannot delete", L"HKEY_LOCAL_MACHINE\\" QCI_WIDE(QCI_UNINSTALL_KEY), error);
}

// Whether the file at path is this very program, by the file's identity: started
// by a short name, in another letter case or through a second hard link it is
// the same file all the same. Not known: taken for this program, which only
// makes its deletion wait for the restart.
bool IsThisProgram(const WCHAR* path) {
    WCHAR self[PathChars];
    DWORD length = GetModuleFileNameW(nullptr, self, PathChars);
    if (!length || length >= PathChars) return true;
    const WCHAR* names[] = {self, path};
    BY_HANDLE_FILE_INFORMATION identity[2];
    for (int i = 0; i < 2; ++i) {
        HANDLE h = CreateFileW(names[i], FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) return true;
        BOOL known = GetFileInformationByHandle(h, &identity[i]);
        CloseHandle(h);
        if (!known) return true;
    }
    return identity[0].dwVolumeSerialNumber == identity[1].dwVolumeSerialNumber &&
           identity[0].nFileIndexHigh == identity[1].nFileIndexHigh &&
           identity[0].nFileIndexLow == identity[1].nFileIndexLow;
}

// The installed uninstaller goes, whichever copy of it runs: a copy elsewhere or
// under another name is somebody's own file, and a deletion at the restart there
// would follow whatever link that folder holds by then. A running program cannot
// delete itself; the platform removes it at the next start (setup.exe cancels that
// when it installs the uninstaller again before). That restart is the
// uninstaller's own affair, not one the product needs.
void RemoveUninstaller(Run* r) {
    WCHAR installed[MAX_PATH];
    if (!InstalledFilePath(installed, Uninstaller)) return;
    for (const WCHAR* suffix : leftoverSuffixes) {
        WCHAR leftover[PathChars];
        if (Joined(leftover, installed, suffix)) RemoveOne(r, leftover, Elsewhere);
    }
    NameKind kind = KindOfName(installed);
    if (kind == NameAbsent) return;
    if (kind != NameFile || !IsThisProgram(installed)) {
        DWORD error = RemoveName(installed);
        if (error == ERROR_SUCCESS) {
            LogLine(&r->log, "Removed %s", installed);
            return;
        }
        // Only a plain file that a running program holds waits for the restart.
        if (kind != NameFile || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
            NoteFailure(r, "Cannot remove", installed, error);
            return;
        }
    }
    if (MoveFileExW(installed, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        r->uninstallerWaits = true;
        LogLine(&r->log, "Removed at the next restart: %s", installed);
    } else {
        NoteFailure(r, "Cannot remove at the next restart", installed, GetLastError());
    }
}

// The Windows error that stands for a result of the shared transaction.
DWORD ErrorOf(InstallResult result) {
    switch (result) {
    case InstallResult::Ok:
    case InstallResult::OkAfterRestart: return ERROR_SUCCESS;
    case InstallResult::DiskFull: return ERROR_DISK_FULL;
    case InstallResult::DamagedPackage: return ERROR_FILE_CORRUPT;
    case InstallResult::NoMemory: return ERROR_NOT_ENOUGH_MEMORY;
    case InstallResult::AccessDenied: break;
    }
    return ERROR_ACCESS_DENIED;
}

DWORD Removal(Run* r) {
    // An interrupted installation's rollback from its journal is completed first,
    // so that what it kept aside is back in place; until it is, nothing is removed.
    TransactionLog = &r->log;
    DWORD recovered = ErrorOf(RecoverInterruptedInstallation());
    if (recovered != ERROR_SUCCESS) {
        WCHAR journal[MAX_PATH] = L"";
        JournalPath(journal);
        NoteFailure(r, "Cannot complete the rollback of an interrupted installation", journal, recovered);
        r->unrecovered = true;
        return recovered == ERROR_NOT_ENOUGH_MEMORY ? recovered : ERROR_ACCESS_DENIED;
    }
    RemoveSystemFiles(r);
    RemoveShortcuts(r);
    RemoveUninstallEntry(r);
    RemoveUninstaller(r);
    // A part that stays, for whatever reason the system gave, is the access code
    // that deployment tools know; the log says which part and why.
    if (r->error != ERROR_SUCCESS) return r->error == ERROR_NOT_ENOUGH_MEMORY ? r->error : ERROR_ACCESS_DENIED;
    return r->productWaits ? ExitRestartNeeded : ExitRemoved;
}

void ShowHelp(const Texts& t, const WCHAR* notUnderstood) {
    WCHAR text[ReportChars];
    text[0] = 0;
    if (notUnderstood && lstrlenW(notUnderstood) < MAX_PATH) {
        lstrcpyW(text, t.unknown);
        lstrcatW(text, notUnderstood);
        lstrcatW(text, L"\n\n");
    }
    lstrcatW(text, t.help);
    MessageBoxW(nullptr, text, t.title, MB_OK | (notUnderstood ? MB_ICONWARNING : MB_ICONINFORMATION));
}

void ShowResult(const Texts& t, const Run* r) {
    // Nothing was removed, and nothing goes at the restart either: said as it is.
    if (r->unrecovered) {
        MessageBoxW(nullptr, t.unrecovered, t.title, MB_OK | MB_ICONWARNING);
        return;
    }
    WCHAR message[ReportChars + 512];
    bool failed = r->error != ERROR_SUCCESS;
    lstrcpyW(message, failed ? t.partly : t.done);
    if (failed) lstrcatW(message, r->failed);
    // The exit code says 3010: the screensaver stays, and may run, until then.
    if (r->productWaits) {
        lstrcatW(message, L"\n");
        lstrcatW(message, t.inUse);
    }
    // Said only when it is so: a copy run from elsewhere removed the installed one at once.
    if (r->uninstallerWaits) {
        lstrcatW(message, L"\n");
        lstrcatW(message, t.restart);
    }
    MessageBoxW(nullptr, message, t.title, MB_OK | (failed ? MB_ICONWARNING : MB_ICONINFORMATION));
}

DWORD Uninstall(Run* r, const Switches& s, WCHAR* const* arguments) {
    const Texts& t = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CZECH ? czech : english;
    // Without a window a passive run would have nothing to show but a question: it
    // shows nothing at all, as a silent one.
    bool shown = s.mode == RunInteractive;
    if (s.unknown) {
        if (shown) ShowHelp(t, arguments[s.unknown]);
        return ExitBadArgument;
    }
    if (s.help) {
        if (shown) ShowHelp(t, nullptr);
        return ExitRemoved;
    }
    if (s.log) {
        DWORD error = OpenInstallLog(&r->log, s.logPath, LogProgram);
        if (error != ERROR_SUCCESS) {
            if (shown) {
                WCHAR text[256];
                wsprintfW(text, L"%s%lu.", t.noLog, error);
                MessageBoxW(nullptr, text, t.title, MB_OK | MB_ICONERROR);
            }
            return ExitNoLog;
        }
    }
    LogStart(&r->log, GetCommandLineW());
    if (AnotherInstallerRuns()) {
        LogLine(&r->log, "An installation or removal is running: nothing removed");
        if (shown) MessageBoxW(nullptr, t.running, t.title, MB_OK | MB_ICONINFORMATION);
        return ExitRunning;
    }
    if (shown && MessageBoxW(nullptr, t.confirm, t.title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        LogLine(&r->log, "The answer was No: nothing removed");
        return ExitDeclined;
    }
    DWORD result = Removal(r);
    if (shown) ShowResult(t, r);
    return result;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int count = 0;
    WCHAR** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return ERROR_NOT_ENOUGH_MEMORY;
    Switches s;
    ParseSwitches(&s, count, arguments);
    static Run run;
    DWORD result = Uninstall(&run, s, arguments);
    LogLine(&run.log, "Exit code %lu", result);
    CloseInstallLog(&run.log);
    LocalFree(arguments);
    return (int)result;
}
