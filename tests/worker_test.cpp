// The installation worker against the real prefix it runs in: files, shortcuts,
// the uninstall entry and the shared-file count read back through the platform,
// and, after a failure, every place exactly as it was.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include "installer_state.h"
#include "payload.h"
#include "redirection.h"
#include "resource_ids.h"
#include "shared_count.h"
#include "strings.h"
#include "swapped_shell.h"
#include "test_support.h"
#include "transaction.h"
#include "worker.h"

namespace {

bool Is64BitSystem() {
    BOOL wow = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow);
    return wow != FALSE;
}

// The prefix's Windows folders as Unix paths: no redirection can hide where a file went.
std::string PrefixPath(const char* below) { return WindowsPath(Env("WINEPREFIX") + "/drive_c/windows/" + below); }

std::string Folder(UINT(WINAPI* get)(LPSTR, UINT)) {
    char d[MAX_PATH];
    get(d, MAX_PATH);
    return d;
}
std::string SystemDir() { return Folder(GetSystemDirectoryA); }
std::string WindowsDir() { return Folder(GetWindowsDirectoryA); }
// The shortcuts are everyone's: the all-users Programs folder.
std::wstring ProgramsDirW() {
    WCHAR d[MAX_PATH];
    SHGetSpecialFolderPathW(nullptr, d, CSIDL_COMMON_PROGRAMS, TRUE);
    return d;
}
std::string ProgramsDir() { return Narrow(ProgramsDirW(), CP_ACP); }
std::wstring ShortcutFolderW() { return ProgramsDirW() + QCI_WIDE(QCI_SHORTCUT_FOLDER); }
std::string SoundLibraryPath() { return SystemDir() + QCI_SOUND_LIBRARY_FILE; }
std::string JournalPath() { return WindowsDir() + QCI_JOURNAL_FILE; }

const char* const installedFiles[] = {"system32/Veridane.scr", "system32/fmod.dll", "Installer/Veridane UnInstaller.exe",
                                      "syswow64/Veridane.scr", "syswow64/fmod.dll"};
const char* const leftoverSuffixes[] = {QCI_TEMPORARY_SUFFIX, QCI_KEPT_ASIDE_SUFFIX};
const unsigned shortcutNames[] = {IDS_SCREENSAVER_LINK_NAME, IDS_UNINSTALLER_LINK_NAME};

// Every value of a key, in the registry's own order: name, type and bytes.
struct KeyState {
    bool present = false;
    std::vector<std::wstring> names;
    std::vector<DWORD> types;
    std::vector<std::vector<BYTE>> data;
    bool operator==(const KeyState& o) const {
        return present == o.present && names == o.names && types == o.types && data == o.data;
    }
};

KeyState ReadKey(const char* keyName) {
    KeyState s;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
    s.present = true;
    for (DWORD i = 0;; ++i) {
        WCHAR name[1024];
        BYTE data[8192];
        DWORD nameChars = 1024, size = sizeof data, type = 0;
        if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        s.names.push_back(name);
        s.types.push_back(type);
        s.data.push_back(std::vector<BYTE>(data, data + size));
    }
    RegCloseKey(key);
    return s;
}

// The one value of a key, for the shared count and the pending list.
bool ReadValue(const char* keyName, const std::wstring& name, std::vector<BYTE>* out) {
    KeyState s = ReadKey(keyName);
    for (size_t i = 0; i < s.names.size(); ++i)
        if (!lstrcmpiW(s.names[i].c_str(), name.c_str())) {
            *out = s.data[i];
            return true;
        }
    return false;
}

void SetValue(const char* keyName, const std::wstring& name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (data) RegSetValueExW(key, name.c_str(), 0, type, (const BYTE*)data, size);
    else RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
}

const std::wstring PendingName = QCI_WIDE(QCI_PENDING_VALUE);

// One place the installation can touch, as it stands: what it is called, the
// name a journal holds for it (empty: the journal as such), and its state.
struct Place {
    std::string name;
    std::wstring journaled;
    std::string state;
};
typedef std::vector<Place> Machine;

std::string Bytes(const void* data, size_t size) { return std::string((const char*)data, size); }

void AddFile(Machine* m, const std::string& name, const std::wstring& journaled, const std::string& path) {
    std::vector<unsigned char> bytes;
    std::string state = FileBytes(path, &bytes) ? "file:" + Bytes(bytes.data(), bytes.size())
                        : PathExists(path)      ? "folder"
                                                : "absent";
    m->push_back({name, journaled, state});
}

void AddKey(Machine* m, const char* keyName) {
    KeyState k = ReadKey(keyName);
    m->push_back({std::string(keyName) + " (the key)", L"", k.present ? "present" : "absent"});
    for (size_t i = 0; i < k.names.size(); ++i)
        m->push_back({std::string(keyName) + "\\" + Narrow(k.names[i]), k.names[i],
                      std::to_string(k.types[i]) + ":" + Bytes(k.data[i].data(), k.data[i].size())});
}

// What the installation can touch, as it stands now: the three files in the system
// and Installer folders (and the 32-bit system folder, which it must not touch),
// with their spare names, the shortcut folder with every file in it, the journal,
// the uninstall key, the shared counts and the session manager's values.
Machine Look() {
    Machine m;
    std::wstring system = Widen(SystemDir()), windows = Widen(WindowsDir());
    const std::wstring names[] = {system + L"\\Veridane.scr", system + L"\\fmod.dll",
                                  windows + L"\\Installer\\Veridane UnInstaller.exe", L"(32-bit)", L"(32-bit)"};
    for (size_t i = 0; i < sizeof installedFiles / sizeof installedFiles[0]; ++i) {
        AddFile(&m, installedFiles[i], names[i], PrefixPath(installedFiles[i]));
        for (const char* suffix : leftoverSuffixes)
            AddFile(&m, std::string(installedFiles[i]) + suffix, names[i], PrefixPath(installedFiles[i]) + suffix);
    }
    AddFile(&m, "the Installer folder", windows + L"\\Installer", PrefixPath("Installer"));
    std::wstring folder = ShortcutFolderW();
    m.push_back({"the shortcut folder", folder,
                 GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES ? "absent" : "present"});
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            // A spare name is journaled as the name it stands beside.
            std::wstring journaled = path;
            for (const WCHAR* suffix : {QCI_WIDE(QCI_TEMPORARY_SUFFIX), QCI_WIDE(QCI_KEPT_ASIDE_SUFFIX)}) {
                size_t chars = lstrlenW(suffix);
                if (journaled.size() > chars && journaled.compare(journaled.size() - chars, chars, suffix) == 0)
                    journaled.resize(journaled.size() - chars);
            }
            AddFile(&m, "shortcut " + Narrow(name), journaled, Narrow(path, CP_ACP));
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    AddKey(&m, UninstallKey);
    AddKey(&m, SharedDllsKey);
    AddKey(&m, SessionManagerKey);
    return m;
}

// The places whose state differs between two looks, present in either.
std::vector<Place> Differences(const Machine& a, const Machine& b) {
    std::vector<Place> out;
    for (const Machine* one : {&a, &b}) {
        const Machine& other = one == &a ? b : a;
        for (const Place& p : *one) {
            bool same = false, named = false;
            for (const Place& q : other)
                if (q.name == p.name) named = true, same = q.state == p.state;
            if (!same && (one == &a || !named)) out.push_back(p);
        }
    }
    return out;
}

std::string Names(const std::vector<Place>& places) {
    std::string out;
    for (const Place& p : places) out += (out.empty() ? "" : ", ") + p.name;
    return out.empty() ? "nothing" : out;
}

// --- A child run of this program: the installation, ended by a kill at one of its
// changes, or the recovery that the next run of setup.exe makes first. ---

const char ChildModeVariable[] = "QCI_WORKER_CHILD";
const char KillAtVariable[] = "QCI_KILL_AT_CHANGE";
const UINT KilledExitCode = 0x4B1D;
unsigned killAt;

void KillAtChange(unsigned change) {
    if (change == killAt) TerminateProcess(GetCurrentProcess(), KilledExitCode);
}

// Before the tests are even listed: a child does its one thing and ends.
struct ChildRun {
    ChildRun() {
        std::string mode = Env(ChildModeVariable);
        if (mode.empty()) return;
        ModuleInstance = GetModuleHandleA(nullptr);
        SilentInstallation = true;
        InstallResult result = InstallResult::NoMemory;
        if (mode == "kill") {
            killAt = (unsigned)atoi(Env(KillAtVariable).c_str());
            BeforeChange = KillAtChange;
            PrepareInstallation();
            result = RunInstallation();
        } else if (mode == "recover") {
            killAt = (unsigned)atoi(Env(KillAtVariable).c_str());
            BeforeChange = KillAtChange;
            result = RecoverInterruptedInstallation();
        } else if (mode == "setup") {  // as setup.exe starts
            result = RecoverInterruptedInstallation();
            if (result == InstallResult::Ok) {
                PrepareInstallation();
                result = RunInstallation();
            }
        }
        ExitProcess((UINT)result);
    }
} childRun;

// Runs this program as a child in the given mode; its exit code, or ~0 when it
// could not be run or did not end in time.
DWORD RunChild(const char* mode, unsigned kill = 0) {
    WCHAR self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SetEnvironmentVariableA(ChildModeVariable, mode);
    SetEnvironmentVariableA(KillAtVariable, std::to_string(kill).c_str());
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    std::wstring line = L"\"" + std::wstring(self) + L"\"";
    BOOL started = CreateProcessW(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA(ChildModeVariable, nullptr);
    SetEnvironmentVariableA(KillAtVariable, nullptr);
    if (!started) return ~0u;
    DWORD code = ~0u;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// Records the redirection switch and the shell and COM calls made through this
// program's own imports, with whether the calling thread had the switch off.
struct Event {
    std::string what;
    bool redirectionOff;
};
std::vector<Event> events;
CRITICAL_SECTION eventLock;
thread_local int switchedOff;
RedirectionSwitch realSwitch;

void Note(const char* what) {
    EnterCriticalSection(&eventLock);
    events.push_back({what, switchedOff > 0});
    LeaveCriticalSection(&eventLock);
}

// A 32-bit system has the functions too; they refuse, and nothing is reverted.
BOOL WINAPI RecordDisable(void** previous) {
    BOOL off = realSwitch.disable(previous);
    Note(off ? "disable" : "disable refused");
    if (off) ++switchedOff;
    return off;
}
BOOL WINAPI RecordRevert(void* previous) {
    --switchedOff;
    Note("revert");
    return realSwitch.revert(previous);
}

// The shell's and COM's calls, through the table they are found in at run time.
ShellFunctions realShell;
HRESULT WINAPI RecordCoInitialize(void* reserved) {
    Note("CoInitialize");
    return realShell.coInitialize(reserved);
}
HRESULT WINAPI RecordCoCreateInstance(REFCLSID c, IUnknown* o, DWORD x, REFIID i, void** out) {
    Note("CoCreateInstance");
    return realShell.coCreateInstance(c, o, x, i, out);
}
BOOL WINAPI RecordShellFolder(HWND owner, LPWSTR path, int folder, BOOL create) {
    Note("SHGetSpecialFolderPathW");
    return realShell.getSpecialFolderPath(owner, path, folder, create);
}

// The pauses the worker makes, on a clock of the test's that only its Sleep moves:
// what the pauses come to does not hang on how fast the machine is.
std::vector<DWORD> pauses;
DWORD testClock;
void* realSleep;
void* realGetTickCount;
void WINAPI RecordSleep(DWORD ms) {
    EnterCriticalSection(&eventLock);
    pauses.push_back(ms);
    testClock += ms;
    LeaveCriticalSection(&eventLock);
}
DWORD WINAPI TestTickCount() { return testClock; }

int postedResult;
LRESULT CALLBACK RecordResult(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == InstallationDoneMessage) postedResult = (int)wp;
    return DefWindowProcA(w, msg, wp, lp);
}

class Worker : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoInitialize(nullptr);
        InitializeCriticalSection(&eventLock);
        RegisterWindowClass("QciResultRecorder", RecordResult);
    }
    void SetUp() override {
        ASSERT_FALSE(Env("WINEPREFIX").empty());
        ModuleInstance = GetModuleHandleA(nullptr);
        InstallerWindow =
            CreateWindowA("QciResultRecorder", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, ModuleInstance, nullptr);
        ProgressBar = CreateStepCounter(InstallerWindow);
        savedPending = ReadValue(SessionManagerKey, PendingName, &pending);
        Uninstall();
        CreateDirectoryA(PrefixPath("Installer").c_str(), nullptr);
    }
    void TearDown() override {
        DestroyWindow(InstallerWindow);
        Uninstall();
        CreateDirectoryA(PrefixPath("Installer").c_str(), nullptr);
    }

    // Puts the prefix back as before an installation.
    void Uninstall() {
        for (const char* f : installedFiles) {
            SetFileAttributesA(PrefixPath(f).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(PrefixPath(f).c_str());
            RemoveDirectoryA(PrefixPath(f).c_str());
            for (const char* suffix : leftoverSuffixes) DeleteFileA((PrefixPath(f) + suffix).c_str());
        }
        DeleteFileA(JournalPath().c_str());
        RemoveTree(ProgramsDir() + ShortcutFolderName);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);
        SetValue(SharedDllsKey, Widen(SoundLibraryPath()), 0, nullptr, 0);
        SetValue(SessionManagerKey, PendingName, REG_MULTI_SZ, savedPending ? pending.data() : nullptr,
                 (DWORD)pending.size());
    }

    // An earlier version's files and entry, another product's two uses of the sound
    // library, and an earlier uninstallation's pending deletion of the uninstaller.
    void InstallEarlierVersion() {
        ASSERT_TRUE(WriteText(PrefixPath("system32/Veridane.scr"), "the screensaver that worked"));
        ASSERT_TRUE(WriteText(PrefixPath("system32/fmod.dll"), "the sound library that worked"));
        ASSERT_TRUE(WriteText(PrefixPath("Installer/Veridane UnInstaller.exe"), "the uninstaller that worked"));
        SetValue(UninstallKey, L"DisplayName", REG_SZ, L"Veridane Screensaver 0.51", 52);
        SetValue(UninstallKey, L"NoModify", REG_DWORD, "\1\0\0\0", 4);
        DWORD uses = 2;
        SetValue(SharedDllsKey, Widen(SoundLibraryPath()), REG_DWORD, &uses, sizeof uses);
        std::string uninstaller = WindowsDir() + "\\Installer\\Veridane UnInstaller.exe";
        MoveFileExA(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }

    // Before an installation: over an earlier version, or on a machine without
    // the Installer folder.
    void Prepare(bool earlierVersion) {
        Uninstall();
        if (earlierVersion) InstallEarlierVersion();
        else RemoveDirectoryA(PrefixPath("Installer").c_str());
        ASSERT_EQ(PathExists(PrefixPath("Installer")), earlierVersion);
    }

    // Runs the worker as the wizard does and serves its calls until it ends; its
    // result is the thread's exit code and the one it posts.
    InstallResult RunWorker() {
        progressSteps = 0;
        postedResult = -1;
        HANDLE thread = CreateThread(nullptr, 0, InstallWorker, nullptr, 0, nullptr);
        EXPECT_NE(thread, nullptr);
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) PumpPending();
        DWORD code = 99;
        GetExitCodeThread(thread, &code);
        CloseHandle(thread);
        PumpPending();
        EXPECT_EQ(postedResult, (int)code) << "the result posted to the window";
        return (InstallResult)code;
    }

    // The texts are in the ANSI code page.
    static std::wstring UiText(unsigned id) {
        WCHAR text[1024];
        MultiByteToWideChar(CP_ACP, 0, LoadUiString(id), -1, text, 1024);
        return text;
    }
    std::wstring Link(unsigned nameId) { return ShortcutFolderW() + L"\\" + UiText(nameId) + L".lnk"; }

    void ExpectInstalledFiles() {
        const char* inputs[] = {"QCI_PAYLOAD1", "QCI_PAYLOAD2", "QCI_PAYLOAD3"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(installedFiles[i]);
            std::vector<unsigned char> want, got;
            ASSERT_TRUE(FileBytes(WindowsPath(Env(inputs[i])), &want));
            ASSERT_TRUE(FileBytes(PrefixPath(installedFiles[i]), &got));
            EXPECT_TRUE(got == want) << "differs from its payload";
        }
        if (Is64BitSystem()) {
            EXPECT_FALSE(PathExists(PrefixPath("syswow64/Veridane.scr"))) << "redirected to the 32-bit folder";
            EXPECT_FALSE(PathExists(PrefixPath("syswow64/fmod.dll")));
        }
        EXPECT_FALSE(PathExists(JournalPath())) << "the journal is left";
    }

    void ExpectNoLeftovers() {
        for (const char* f : installedFiles)
            for (const char* suffix : leftoverSuffixes) EXPECT_FALSE(PathExists(PrefixPath(f) + suffix)) << f << suffix;
        for (unsigned name : {IDS_SCREENSAVER_LINK_NAME, IDS_UNINSTALLER_LINK_NAME})
            for (const WCHAR* suffix : {QCI_WIDE(QCI_TEMPORARY_SUFFIX), QCI_WIDE(QCI_KEPT_ASIDE_SUFFIX)})
                EXPECT_EQ(GetFileAttributesW((Link(name) + suffix).c_str()), INVALID_FILE_ATTRIBUTES)
                    << Narrow(Link(name) + suffix);
    }

    void ExpectShortcuts() {
        // The file names follow the user-interface language.
        bool czech = Env("QCI_EXPECT_LANGUAGE") == "cs";
        const char* names[][2] = {{"Veridane Screensaver", "Spustit spořič Veridane"}, {"Uninstall the screensaver", "Odinstalovat"}};
        for (int i = 0; i < 2; ++i) {
            std::wstring file = ShortcutFolderW() + L"\\" + Widen(names[i][czech]) + L".lnk";
            EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << names[i][czech];
        }
        std::wstring screensaver = Widen(SystemDir()) + L"\\Veridane.scr";
        std::wstring uninstaller = Widen(WindowsDir()) + L"\\Installer\\Veridane UnInstaller.exe";
        struct { unsigned name, text; std::wstring target; } links[] = {
            {IDS_SCREENSAVER_LINK_NAME, IDS_SCREENSAVER_LINK_TEXT, screensaver},
            {IDS_UNINSTALLER_LINK_NAME, IDS_UNINSTALLER_LINK_TEXT, uninstaller}};
        for (auto& l : links) {
            SCOPED_TRACE(LoadUiString(l.name));
            ShellLinkInfo info;
            ASSERT_TRUE(SUCCEEDED(ReadShellLink(Link(l.name), &info)));
            EXPECT_EQ(lstrcmpiW(info.path.c_str(), l.target.c_str()), 0) << Narrow(info.path);
            EXPECT_TRUE(info.description == UiText(l.text)) << Narrow(info.description);
            EXPECT_EQ(lstrcmpiW(info.iconPath.c_str(), l.target.c_str()), 0) << Narrow(info.iconPath);
            EXPECT_EQ(info.iconIndex, 0);
        }
    }

    void ExpectUninstallEntry() {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        std::string windows = WindowsDir();
        std::string uninstall = "\"" + windows + "\\Installer\\Veridane UnInstaller.exe\"";
        SYSTEMTIME today;
        GetLocalTime(&today);
        char date[16];
        snprintf(date, sizeof date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
        struct { const char* name; std::string data; } values[] = {
            {"DisplayName", Narrow(Widen("Veridane Screensaver 0.52 ß"), CP_ACP)},
            {"DisplayIcon", SystemDir() + "\\Veridane.scr"},
            {"UninstallString", uninstall},
            {"QuietUninstallString", uninstall + " /S"},
            {"DisplayVersion", Narrow(Widen("0.52 ß"), CP_ACP)},
            {"Publisher", "Veridane Screensaver Development Team"},
            {"URLInfoAbout", ProductHomePage},
            {"Contact", ProductContactText()},
            {"URLUpdateInfo", ProductHomePage},
            {"InstallDate", date},
        };
        // Inventory tools read the size in KiB, rounded up, of what was installed.
        DWORD installedBytes = 0;
        for (const char* input : {"QCI_PAYLOAD1", "QCI_PAYLOAD2", "QCI_PAYLOAD3"}) {
            std::vector<unsigned char> bytes;
            ASSERT_TRUE(FileBytes(WindowsPath(Env(input)), &bytes));
            installedBytes += (DWORD)bytes.size();
        }
        struct { const char* name; DWORD data; } numbers[] = {
            {"EstimatedSize", (installedBytes + 1023) / 1024}, {"NoModify", 1}, {"NoRepair", 1},
            {"VersionMajor", 0}, {"VersionMinor", 52}, {QCI_COUNTED_VALUE, 1},
        };
        DWORD count = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(count, 16u);
        for (auto& v : values) {
            SCOPED_TRACE(v.name);
            BYTE data[2048];
            DWORD type = 0, size = sizeof data;
            ASSERT_EQ(RegQueryValueExA(key, v.name, nullptr, &type, data, &size), ERROR_SUCCESS);
            EXPECT_EQ(type, (DWORD)REG_SZ);
            ASSERT_EQ(size, v.data.size() + 1) << "the text and its zero";
            EXPECT_EQ(std::string((const char*)data, size), v.data + '\0');
        }
        for (auto& v : numbers) {
            SCOPED_TRACE(v.name);
            DWORD data = 0xFFFFFFFF, type = 0, size = sizeof data;
            ASSERT_EQ(RegQueryValueExA(key, v.name, nullptr, &type, (BYTE*)&data, &size), ERROR_SUCCESS);
            EXPECT_EQ(type, (DWORD)REG_DWORD);
            EXPECT_EQ(size, 4u);
            EXPECT_EQ(data, v.data);
        }
        // The sharp s is stored as a character: on every code page it reads as one.
        struct { const WCHAR* name; const WCHAR* data; } wide[] = {
            {L"DisplayName", L"Veridane Screensaver 0.52 \u00DF"},
            {L"DisplayVersion", L"0.52 \u00DF"},
        };
        for (auto& v : wide) {
            WCHAR data[64] = {};
            DWORD size = sizeof data - sizeof(WCHAR);
            ASSERT_EQ(RegQueryValueExW(key, v.name, nullptr, nullptr, (BYTE*)data, &size), ERROR_SUCCESS);
            EXPECT_TRUE(std::wstring(data) == v.data) << Narrow(data);
        }
        RegCloseKey(key);
    }

    // The shared-file count of the sound library; -1 when there is none.
    int SoundLibraryUses() {
        std::vector<BYTE> data;
        if (!ReadValue(SharedDllsKey, Widen(SoundLibraryPath()), &data) || data.size() != 4) return -1;
        return (int)*(DWORD*)data.data();
    }

    bool savedPending;
    std::vector<BYTE> pending;
};

TEST_F(Worker, InstallsEverythingAndCallsTheShellOnlyWithRedirectionOn) {
    RedirectionSwitch* s = FileSystemRedirection();
    realSwitch = *s;
    if (s->disable) *s = {RecordDisable, RecordRevert};
    SwappedShell shell(&realShell);
    ASSERT_TRUE(shell);
    shell->coInitialize = RecordCoInitialize;
    shell->coCreateInstance = RecordCoCreateInstance;
    shell->getSpecialFolderPath = RecordShellFolder;
    events.clear();
    InstallResult result = RunWorker();
    shell.Restore();
    *s = realSwitch;

    EXPECT_EQ(result, InstallResult::Ok);
    EXPECT_EQ(progressSteps, 22);
    ExpectInstalledFiles();
    ExpectNoLeftovers();
    ExpectShortcuts();
    ExpectUninstallEntry();
    EXPECT_EQ(SoundLibraryUses(), 1);

    // The folder is looked up once while planning; meanwhile the shortcut thread
    // starts COM, makes one link object to warm it, then one for each shortcut.
    // None of them with the redirection off; the switch is off only around the
    // system directory's files, each time turned on again (or refused throughout,
    // on a 32-bit system).
    std::vector<std::string> com, switches;
    int folderLookUps = 0;
    for (const Event& e : events) {
        bool isSwitch = e.what == "disable" || e.what == "revert" || e.what == "disable refused";
        if (isSwitch) switches.push_back(e.what);
        else if (e.what == "SHGetSpecialFolderPathW") ++folderLookUps;
        else com.push_back(e.what);
        if (!isSwitch) EXPECT_FALSE(e.redirectionOff) << e.what << " with the redirection off";
    }
    EXPECT_EQ(folderLookUps, 1);
    EXPECT_EQ(com, (std::vector<std::string>{"CoInitialize", "CoCreateInstance", "CoInitialize", "CoCreateInstance",
                                             "CoInitialize", "CoCreateInstance"}));
    if (realSwitch.disable) {
        ASSERT_FALSE(switches.empty());
        for (size_t i = 0; i < switches.size(); ++i)
            EXPECT_EQ(switches[i], !Is64BitSystem() ? "disable refused" : i % 2 ? "revert" : "disable") << i;
        if (Is64BitSystem()) EXPECT_EQ(switches.size() % 2, 0u);
    }
}

TEST_F(Worker, InstallsAgainOverACompleteInstallation) {
    CreateDirectoryW(ShortcutFolderW().c_str(), nullptr);
    for (unsigned name : {IDS_SCREENSAVER_LINK_NAME, IDS_UNINSTALLER_LINK_NAME}) ASSERT_TRUE(WriteText(Narrow(Link(name), CP_ACP), "not a shortcut"));
    EXPECT_EQ(RunWorker(), InstallResult::Ok);
    ExpectShortcuts();
    EXPECT_EQ(RunWorker(), InstallResult::Ok);
    ExpectInstalledFiles();
    ExpectNoLeftovers();
    ExpectShortcuts();
    ExpectUninstallEntry();
    EXPECT_EQ(SoundLibraryUses(), 1) << "one product, one use, however often it is installed";
}

TEST_F(Worker, AFailureLeavesEveryPlaceAsItWas) {
    InstallEarlierVersion();
    // A folder where the uninstaller goes: the last file fails.
    std::string uninstaller = PrefixPath("Installer/Veridane UnInstaller.exe");
    SetFileAttributesA(uninstaller.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(uninstaller.c_str());
    ASSERT_TRUE(CreateDirectoryA(uninstaller.c_str(), nullptr));
    Machine before = Look();

    EXPECT_EQ(RunWorker(), InstallResult::AccessDenied);
    EXPECT_EQ(Names(Differences(before, Look())), "nothing");
    RemoveDirectoryA(uninstaller.c_str());
}

// Started before its window exists, the worker plans but changes nothing until it
// is released: let go with false it ends so, with true it installs. Let go to end,
// its shortcut thread makes no shortcut's bytes: only COM's start and its warming.
volatile LONG changesSeen;  // from the worker and its shortcut thread
void CountChange(unsigned) { InterlockedIncrement(&changesSeen); }

TEST_F(Worker, ChangesNothingUntilItIsReleased) {
    InstallEarlierVersion();
    Machine before = Look();
    SwappedShell shell(&realShell);
    ASSERT_TRUE(shell);
    for (bool proceed : {false, true}) {
        SCOPED_TRACE(proceed ? "released to go on" : "released to end");
        changesSeen = 0;
        BeforeChange = CountChange;
        events.clear();
        shell->coInitialize = RecordCoInitialize;
        shell->coCreateInstance = RecordCoCreateInstance;
        HANDLE thread = StartInstallWorker();
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, 500), (DWORD)WAIT_TIMEOUT) << "it waits at the gate";
        EXPECT_EQ(changesSeen, 0);
        EXPECT_EQ(Names(Differences(before, Look())), "nothing");
        ReleaseInstallWorker(proceed);
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) PumpPending();
        DWORD code = 99;
        GetExitCodeThread(thread, &code);
        CloseHandle(thread);
        BeforeChange = nullptr;
        shell.Restore();
        PumpPending();
        std::vector<std::string> com;
        for (const Event& e : events) com.push_back(e.what);
        // COM's start and its warming, then each shortcut's bytes.
        const std::vector<std::string> once = {"CoInitialize", "CoCreateInstance"};
        std::vector<std::string> expected = once;
        for (int link = 0; link < 2 && proceed; ++link) expected.insert(expected.end(), once.begin(), once.end());
        EXPECT_EQ(com, expected);
        EXPECT_EQ((InstallResult)code, proceed ? InstallResult::Ok : InstallResult::NoMemory);
        if (!proceed) EXPECT_EQ(Names(Differences(before, Look())), "nothing");
        else EXPECT_GT(changesSeen, 0);
    }
    ExpectInstalledFiles();
    ExpectNoLeftovers();
    EXPECT_EQ(RunWorker(), InstallResult::Ok) << "a run of its own is not held at the gate";
}

// A plan that stops before its journal (let go to end, as a silent run whose window
// cannot be made; a damaged payload) undoes none of the files' steps: what earlier
// runs left beside them is no change of this run's. Here a copy kept aside by a
// commit cut short, and a replacement of the sound library waiting for the restart.
TEST_F(Worker, APlanThatStopsLeavesWhatEarlierRunsLeft) {
    InstallEarlierVersion();
    ASSERT_TRUE(WriteText(PrefixPath("system32/Veridane.scr" QCI_KEPT_ASIDE_SUFFIX), "the copy a commit left"));
    ASSERT_TRUE(WriteText(PrefixPath("system32/fmod.dll" QCI_TEMPORARY_SUFFIX), "the library after the restart"));
    std::wstring library = Widen(SoundLibraryPath());
    std::wstring list = L"\\??\\" + library + QCI_WIDE(QCI_TEMPORARY_SUFFIX) + L'\0' + L"!\\??\\" + library + L'\0';
    SetValue(SessionManagerKey, PendingName, REG_MULTI_SZ, list.c_str(), (DWORD)(list.size() + 1) * sizeof(WCHAR));
    Machine before = Look();
    HANDLE thread = StartInstallWorker();
    ASSERT_NE(thread, nullptr);
    ReleaseInstallWorker(false);
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) PumpPending();
    CloseHandle(thread);
    PumpPending();
    EXPECT_EQ(Names(Differences(before, Look())), "nothing");
}

// A registry value that cannot be written, once the files and shortcuts are in
// place: the page of its error, and the rollback takes the shortcuts and their
// folder away before the files, last first. A file that somebody holds through the
// rollback cannot be put back: that is the result, and the next run finishes it.
void* realRegSetValueExW;
const WCHAR* refusedValue;
LONG refusal;
std::string heldPath;
HANDLE held = INVALID_HANDLE_VALUE;
LONG WINAPI RefusingRegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
    // Refused once: the rollback's own write of the old value goes through.
    if (name && refusedValue && !lstrcmpiW(name, refusedValue)) {
        refusedValue = nullptr;
        // Held as a program that runs it would: no one may rename or replace it.
        if (!heldPath.empty())
            held = CreateFileA(heldPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        return refusal;
    }
    return ((LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD))realRegSetValueExW)(key, name, reserved,
                                                                                                type, data, size);
}

TEST_F(Worker, AValueThatCannotBeWrittenIsItsErrorsPageAndUndoesEverything) {
    const struct {
        const WCHAR* value;
        LONG error;
        bool screensaverHeld;
        InstallResult result;
    } rows[] = {
        {L"DisplayName", ERROR_ACCESS_DENIED, false, InstallResult::AccessDenied},
        {L"SoundLibraryUseCounted", ERROR_ACCESS_DENIED, false, InstallResult::AccessDenied},
        {L"DisplayName", ERROR_DISK_FULL, false, InstallResult::DiskFull},
        {L"DisplayName", ERROR_DISK_FULL, true, InstallResult::AccessDenied},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << Narrow(r.value) << ", error " << r.error << (r.screensaverHeld ? ", held" : ""));
        InstallEarlierVersion();
        Machine before = Look();
        refusedValue = r.value;
        refusal = r.error;
        heldPath = r.screensaverHeld ? PrefixPath("system32/Veridane.scr") : "";
        realRegSetValueExW = HookImport("advapi32.dll", "RegSetValueExW", (void*)RefusingRegSetValueExW);
        ASSERT_NE(realRegSetValueExW, nullptr);
        InstallResult result = RunWorker();
        HookImport("advapi32.dll", "RegSetValueExW", realRegSetValueExW);
        refusedValue = nullptr;
        EXPECT_EQ(result, r.result);
        if (held != INVALID_HANDLE_VALUE) {
            CloseHandle(held);
            held = INVALID_HANDLE_VALUE;
            EXPECT_EQ(RecoverInterruptedInstallation(), InstallResult::Ok);
        }
        EXPECT_EQ(Names(Differences(before, Look())), "nothing");
    }
}

// Where the Installer folder is missing, the installation makes it; a failed one
// takes it away again.
TEST_F(Worker, MakesAMissingInstallerFolderAndAFailureRemovesIt) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "installed");
        Uninstall();
        ASSERT_TRUE(RemoveDirectoryA(PrefixPath("Installer").c_str()));
        // A read-only screensaver of somebody's is not replaced.
        if (fails) ASSERT_TRUE(WriteText(PrefixPath("system32/Veridane.scr"), "read-only"));
        if (fails) SetFileAttributesA(PrefixPath("system32/Veridane.scr").c_str(), FILE_ATTRIBUTE_READONLY);
        Machine before = Look();
        EXPECT_EQ(RunWorker(), fails ? InstallResult::AccessDenied : InstallResult::Ok);
        if (fails) {
            EXPECT_EQ(Names(Differences(before, Look())), "nothing");
        } else {
            ExpectInstalledFiles();
            ExpectNoLeftovers();
        }
    }
}

// A sound library that a running program holds is replaced when Windows starts
// again: the installation is complete but for that, and says so.
TEST_F(Worker, ASoundLibraryInUseIsReplacedAtTheNextStart) {
    std::string library = PrefixPath("system32/fmod.dll");
    ASSERT_TRUE(WriteText(library, "the sound library in use"));
    HANDLE held = CreateFileA(library.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    InstallResult result = RunWorker();
    CloseHandle(held);
    EXPECT_EQ(result, InstallResult::OkAfterRestart);

    std::vector<unsigned char> waiting, want;
    ASSERT_TRUE(FileBytes(WindowsPath(Env("QCI_PAYLOAD2")), &want));
    ASSERT_TRUE(FileBytes(library + QCI_TEMPORARY_SUFFIX, &waiting));
    EXPECT_TRUE(waiting == want) << "the replacement waits complete";
    std::vector<unsigned char> old;
    ASSERT_TRUE(FileBytes(library, &old));
    EXPECT_EQ(std::string(old.begin(), old.end()), "the sound library in use");
    std::vector<BYTE> list;
    ASSERT_TRUE(ReadValue(SessionManagerKey, PendingName, &list));
    std::wstring text((const WCHAR*)list.data(), list.size() / sizeof(WCHAR));
    std::wstring source = Widen(SoundLibraryPath()) + QCI_WIDE(QCI_TEMPORARY_SUFFIX);
    size_t at = text.find(source);
    ASSERT_NE(at, std::wstring::npos) << "no replacement waits in the pending list";
    std::wstring destination = text.c_str() + at + source.size() + 1;
    EXPECT_NE(destination.find(Widen(SoundLibraryPath())), std::wstring::npos) << Narrow(destination);
    ExpectShortcuts();
    ExpectUninstallEntry();
    EXPECT_EQ(SoundLibraryUses(), 2) << "the copy in use was somebody's";
    EXPECT_FALSE(PathExists(JournalPath()));
}

TEST_F(Worker, CountsTheSoundLibraryOnceForThisProduct) {
    // What the machine held of this product before: nothing, an entry without the
    // mark of a counted use (an earlier version, or an uninstallation cut short), an
    // entry with it, or only a copy whose deletion waits for the restart (an
    // uninstallation released the last use while a program held the library).
    enum Before { Nothing, Entry, CountedEntry, DeletionWaits };
    struct Case {
        const char* what;
        bool fileBefore;
        int usesBefore;  // -1: no count
        Before productBefore;
        int usesAfter;
        DWORD type;  // the count's, before and after
    } cases[] = {
        {"a first installation", false, -1, Nothing, 1, REG_DWORD},
        {"a copy of somebody else's without a count", true, -1, Nothing, 2, REG_DWORD},
        {"a copy counted by other products", true, 3, Nothing, 4, REG_DWORD},
        {"a copy counted by other products in text", true, 3, Nothing, 4, REG_SZ},
        {"this product installed again", true, 1, CountedEntry, 1, REG_DWORD},
        {"this product installed before counts were kept", true, -1, Entry, 1, REG_DWORD},
        {"an entry without the mark beside another product's count", true, 1, Entry, 2, REG_DWORD},
        {"a copy uninstalled while in use, before the restart", true, -1, DeletionWaits, 1, REG_DWORD},
    };
    const std::wstring name = Widen(SoundLibraryPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Uninstall();
        if (c.fileBefore) ASSERT_TRUE(WriteText(PrefixPath("system32/fmod.dll"), "a sound library"));
        BYTE bytes[32];
        if (c.usesBefore >= 0) SetValue(SharedDllsKey, name, c.type, bytes, EncodeSharedCount(c.type, c.usesBefore, bytes));
        if (c.productBefore == DeletionWaits)
            ASSERT_TRUE(MoveFileExA(SoundLibraryPath().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        else if (c.productBefore != Nothing)
            SetValue(UninstallKey, L"DisplayName", REG_SZ, L"Veridane Screensaver", 42);
        DWORD yes = 1;
        if (c.productBefore == CountedEntry) SetValue(UninstallKey, QCI_WIDE(QCI_COUNTED_VALUE), REG_DWORD, &yes, sizeof yes);
        EXPECT_EQ(RunWorker(), InstallResult::Ok);
        KeyState after = ReadKey(SharedDllsKey);
        SharedCount count = {false, 0};
        DWORD type = REG_NONE;
        for (size_t i = 0; i < after.names.size(); ++i)
            if (!lstrcmpiW(after.names[i].c_str(), name.c_str())) {
                type = after.types[i];
                count = ReadSharedCount(true, type, after.data[i].data(), (DWORD)after.data[i].size());
            }
        EXPECT_EQ(type, c.type) << "written back in the type it was found in";
        EXPECT_TRUE(count.number);
        EXPECT_EQ(count.uses, (DWORD)c.usesAfter);
    }
}

TEST_F(Worker, CancelsAnEarlierUninstallationsDeletionOfTheUninstaller) {
    std::string uninstaller = WindowsDir() + "\\Installer\\Veridane UnInstaller.exe";
    std::string other = WindowsDir() + "\\Temp\\somebody else's.tmp";
    SetValue(SessionManagerKey, PendingName, 0, nullptr, 0);
    ASSERT_TRUE(MoveFileExA(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA(other.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(RunWorker(), InstallResult::Ok);
    std::vector<BYTE> list;
    ASSERT_TRUE(ReadValue(SessionManagerKey, PendingName, &list));
    std::wstring text((const WCHAR*)list.data(), list.size() / sizeof(WCHAR));
    EXPECT_EQ(text.find(L"UnInstaller"), std::wstring::npos) << "the uninstaller would go at the next start";
    EXPECT_NE(text.find(L"somebody else"), std::wstring::npos) << "another program's deletion was dropped";
}

TEST_F(Worker, PausesForTheUserOnlyWhenTheWizardIsShown) {
    // 22 progress steps of 20 ms and 600 ms on the last page, shown; none, silent.
    std::vector<DWORD> shown(22, 20);
    shown.push_back(600);
    struct Case {
        bool silent;
        std::vector<DWORD> pauses;
    } cases[] = {{false, shown}, {true, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silent ? "silent" : "shown");
        Uninstall();
        SilentInstallation = c.silent;
        pauses.clear();
        realSleep = HookImport("kernel32.dll", "Sleep", (void*)RecordSleep);
        realGetTickCount = HookImport("kernel32.dll", "GetTickCount", (void*)TestTickCount);
        ASSERT_TRUE(realSleep && realGetTickCount);
        InstallResult result = RunWorker();
        HookImport("kernel32.dll", "Sleep", realSleep);
        HookImport("kernel32.dll", "GetTickCount", realGetTickCount);
        SilentInstallation = false;
        EXPECT_EQ(result, InstallResult::Ok);
        ExpectInstalledFiles();
        EXPECT_EQ(pauses, c.pauses);
    }
}

// A kill at each change of an installation: what it leaves differs from before
// only where the journal says, and the next run's recovery puts every place back
// byte for byte; once the commit has removed the journal, the installation stands
// whole. Numbered past the last change, the run completes. Over an earlier
// version, and on a machine without the Installer folder, which the run makes
// before its journal can be written there.
TEST_F(Worker, AKillAtAnyChangeIsUndoneFromTheJournal) {
    const struct {
        const char* what;
        bool earlierVersion;
        int usesAfter;
    } rows[] = {
        {"over an earlier version, whose entry marks no use of its own: another product's two and this one", true,
         3},
        {"without the Installer folder", false, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Prepare(r.earlierVersion);
        Machine before = Look();
        unsigned n = 1, lastUndone = 0;
        for (;; ++n) {
            SCOPED_TRACE(testing::Message() << "killed at change " << n);
            DWORD code = RunChild("kill", n);
            if (code != KilledExitCode) {
                EXPECT_EQ(code, (DWORD)InstallResult::Ok) << "the run that reached no kill";
                break;
            }
            std::vector<Place> changed = Differences(before, Look());
            std::vector<unsigned char> journal;
            bool journaled = FileBytes(JournalPath(), &journal);
            if (!journaled && !changed.empty()) {
                // In the commit, past the journal: nothing is undone, and nothing is missing.
                EXPECT_EQ(RunChild("recover"), (DWORD)InstallResult::Ok);
                ExpectInstalledFiles();
                ExpectUninstallEntry();
                Prepare(r.earlierVersion);
                continue;
            }
            lastUndone = n;
            std::string text(journal.begin(), journal.end());
            if (!changed.empty()) EXPECT_TRUE(journaled) << "changed without a journal: " << Names(changed);
            for (const Place& p : changed) {
                std::string name((const char*)p.journaled.data(), p.journaled.size() * sizeof(WCHAR));
                EXPECT_NE(text.find(name), std::string::npos) << p.name << " changed, and the journal does not name it";
            }
            EXPECT_EQ(RunChild("recover"), (DWORD)InstallResult::Ok);
            ASSERT_EQ(Names(Differences(before, Look())), "nothing") << "after the recovery";
            ASSERT_LT(n, 200u) << "the run never ends";
        }
        EXPECT_GT(n, 10u) << "an installation makes more changes than that";
        ExpectInstalledFiles();
        ExpectNoLeftovers();

        // A recovery killed in its turn, at each of its changes, is finished by the
        // next: here after the kill at the last change that is undone, which leaves
        // the most to undo.
        for (unsigned m = 1;; ++m) {
            SCOPED_TRACE(testing::Message() << "the recovery killed at its change " << m);
            Prepare(r.earlierVersion);
            ASSERT_EQ(RunChild("kill", lastUndone), KilledExitCode);
            DWORD code = RunChild("recover", m);
            if (code != KilledExitCode) {
                EXPECT_EQ(code, (DWORD)InstallResult::Ok);
                EXPECT_GT(m, 1u) << "the recovery changed nothing";
                break;
            }
            EXPECT_EQ(RunChild("recover"), (DWORD)InstallResult::Ok);
            EXPECT_EQ(Names(Differences(before, Look())), "nothing") << "after the second recovery";
            ASSERT_LT(m, 200u);
        }
        ASSERT_EQ(Names(Differences(before, Look())), "nothing") << "after a recovery that reached no kill";

        Prepare(r.earlierVersion);
        ASSERT_EQ(RunChild("setup"), (DWORD)InstallResult::Ok);
        ExpectInstalledFiles();
        ExpectNoLeftovers();
        ExpectShortcuts();
        ExpectUninstallEntry();
        EXPECT_EQ(SoundLibraryUses(), r.usesAfter);

        // Killed halfway, the next run of setup.exe recovers first and then installs.
        Prepare(r.earlierVersion);
        EXPECT_EQ(RunChild("kill", n / 2), KilledExitCode);
        EXPECT_EQ(RunChild("setup"), (DWORD)InstallResult::Ok);
        ExpectInstalledFiles();
        ExpectNoLeftovers();
        ExpectShortcuts();
        ExpectUninstallEntry();
        EXPECT_EQ(SoundLibraryUses(), r.usesAfter);
    }
}

}  // namespace
