// The installation as one transaction. Every change is planned first, with what
// stood there before (a file, a folder, a key, a value's old bytes), and the
// plan is written to a journal on the disk before the first change. A failure
// undoes the plan, last step first; a run cut short (a kill, a power cut) is
// undone from the journal by the next run of setup.exe or of the uninstaller.
// Each undo step is made so that it is right whether or not its change was made.
#pragma once
#include <windows.h>
#include "install_log.h"
#include "result.h"

enum StepKind : BYTE { StepFolder, StepFile, StepKey, StepValue };

// The keys the installation writes in, below HKEY_LOCAL_MACHINE.
enum RegistryKey : BYTE { UninstallEntry, SharedDlls, SessionManager, RegistryKeys };
extern const WCHAR* const RegistryKeyNames[RegistryKeys];

const unsigned StepPathChars = MAX_PATH;

struct Step {
    StepKind kind;
    bool existed;   // the file, folder, key or value stood there when planned
    bool mayDefer;  // a file in use may be replaced when Windows starts again
    RegistryKey key;
    WCHAR path[StepPathChars];  // the file's target, the folder, or the value's name
    DWORD type, size;
    BYTE* data;     // the value's old bytes, on the local heap
    bool deferred;  // the replacement waits for the next start (not journaled: undone alike)
    HANDLE written;    // the temporary, held unshared from its writing until it is placed
    HANDLE keptAside;  // the copy this run kept aside, held until the commit deletes it
    bool stuck;     // its undo failed: it stays in the journal
};

struct Transaction {
    Step* steps;
    unsigned count;
    unsigned capacity;
    WCHAR journal[StepPathChars];  // empty until written
    // The journal's own handle, held from its writing to the end of the run: nobody
    // else can hold it then, so the commit can always delete it. Null otherwise.
    HANDLE journalFile;
};

// Where a file is written before it replaces target, and where the file it
// replaces is kept until the end; false when the name does not fit.
bool TemporaryName(WCHAR* out, const WCHAR* target);
bool KeptAsideName(WCHAR* out, const WCHAR* target);

void BeginTransaction(Transaction* t, Step* room, unsigned capacity);

// Planning: what stands there now is recorded. Null when the plan is full or a
// value's old bytes cannot be read.
Step* PlanFolder(Transaction* t, const WCHAR* folder);
Step* PlanFile(Transaction* t, const WCHAR* target, bool mayDefer);
Step* PlanKey(Transaction* t, RegistryKey key);
Step* PlanValue(Transaction* t, RegistryKey key, const WCHAR* name);

// The plan on the disk, flushed, before anything changes. Copies that earlier runs
// kept aside beside the planned files that stand go first (or, held by a running
// program, under names of their own at the next start): an undo puts back only
// this run's.
InstallResult WriteJournal(Transaction* t, const WCHAR* path);

// The changes, each on its planned step.
InstallResult MakeFolder(Step* s);
// The step's temporary file, holding data complete and flushed to the disk; held
// open, unshared, for PlaceFile (a rollback or the commit removes one left unplaced).
InstallResult WriteTemporary(Step* s, const void* data, DWORD length);
// The temporary moved over the target through that handle; an existing target kept
// aside, through the handle of its look, which the commit deletes it by. A link,
// folder or read-only file at the target is refused. A target in use waits for
// the next start when the step may defer (s->deferred).
InstallResult PlaceFile(Step* s);
InstallResult OpenKey(Step* s, HKEY* opened);
// data null deletes the value.
InstallResult SetValue(Step* s, HKEY opened, DWORD type, const void* data, DWORD size);

// Success: the journal goes first (from then on nothing is undone), then the
// copies kept aside (at the next start for one still in use).
void Commit(Transaction* t);
// Failure: every step undone, last first. Steps that cannot be undone now (a file
// held open) stay in the journal for the next run; their cause is the result.
InstallResult Rollback(Transaction* t);

// The journal a run cut short left, if any, undone; Ok when there is none.
InstallResult RecoverJournal(const WCHAR* path);

// A name ("\\" and the rest) in the folder that folder gives (GetWindowsDirectoryW,
// GetSystemDirectoryW); false when either does not fit in MAX_PATH.
bool FolderAndName(WCHAR* out, UINT(WINAPI* folder)(LPWSTR, UINT), const WCHAR* name);

// Where setup.exe keeps its journal (in the Installer folder); false when it does not fit.
bool JournalPath(WCHAR* out);

// Takes the guard of the one installer or uninstaller at a time on the machine,
// held to the process's end: true when another one holds it, or it cannot be had.
// Nothing may be recovered, changed or removed without it.
bool AnotherInstallerRuns();

// Completes the rollback of an installation that a kill, a power cut or a held
// file stopped midway, as its journal records it: setup.exe and the uninstaller
// call it first. Ok when there is none.
InstallResult RecoverInterruptedInstallation();

// The installed files, in the order they are written; payload i + 1 is file i.
enum InstalledFile : BYTE { Screensaver, SoundLibrary, Uninstaller, InstalledFiles };
// Where file is installed; false when the name does not fit in MAX_PATH.
bool InstalledFilePath(WCHAR* out, InstalledFile file);

// Takes the platform's pending deletions of the installed files out of its list:
// an earlier uninstallation may have left them for files installed again now.
// The list's old bytes are the step's (planned with PlanValue of SessionManager).
// Its undo puts back only those deletions, after the list as it stands then, and
// only those not pending again: the list is the machine's, and a restart since
// the plan may have carried it out.
InstallResult CancelPendingDeletes(Step* s);

// Where the transaction says what it does: the program's log (null, the default: none).
extern InstallLog* TransactionLog;

// Test seam: called before each change of a transaction with its running number;
// a test ends the process there to see what a kill leaves. Null in setup.exe.
extern void (*BeforeChange)(unsigned change);
