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
#include "strings.h"
#include "test_support.h"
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
std::string ProgramsDir() {
    char d[MAX_PATH];
    SHGetSpecialFolderPathA(nullptr, d, CSIDL_PROGRAMS, TRUE);
    return d;
}
std::string SoundLibraryPath() { return SystemDir() + QCI_SOUND_LIBRARY_FILE; }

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

// What the installation can touch, as it stands now.
struct Machine {
    std::vector<std::vector<unsigned char>> files;
    std::vector<bool> present;
    bool shortcutFolder;
    KeyState uninstallKey, sharedDlls, sessionManager;
    bool operator==(const Machine& o) const {
        return files == o.files && present == o.present && shortcutFolder == o.shortcutFolder &&
               uninstallKey == o.uninstallKey && sharedDlls == o.sharedDlls && sessionManager == o.sessionManager;
    }
};

Machine Look() {
    Machine m;
    for (const char* f : installedFiles) {
        std::vector<unsigned char> bytes;
        m.present.push_back(FileBytes(PrefixPath(f), &bytes));
        m.files.push_back(bytes);
        for (const char* suffix : leftoverSuffixes) m.present.push_back(PathExists(PrefixPath(f) + suffix));
    }
    m.shortcutFolder = PathExists(ProgramsDir() + ShortcutFolderName);
    m.uninstallKey = ReadKey(UninstallKey);
    m.sharedDlls = ReadKey(SharedDllsKey);
    m.sessionManager = ReadKey(SessionManagerKey);
    return m;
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

void* realCoInitialize;
void* realCoCreateInstance;
void* realShellFolder;
HRESULT WINAPI RecordCoInitialize(void* reserved) {
    Note("CoInitialize");
    return ((HRESULT(WINAPI*)(void*))realCoInitialize)(reserved);
}
HRESULT WINAPI RecordCoCreateInstance(REFCLSID c, IUnknown* o, DWORD x, REFIID i, void** out) {
    Note("CoCreateInstance");
    return ((HRESULT(WINAPI*)(REFCLSID, IUnknown*, DWORD, REFIID, void**))realCoCreateInstance)(c, o, x, i, out);
}
BOOL WINAPI RecordShellFolder(HWND owner, LPSTR path, int folder, BOOL create) {
    Note("SHGetSpecialFolderPathA");
    return ((BOOL(WINAPI*)(HWND, LPSTR, int, BOOL))realShellFolder)(owner, path, folder, create);
}

// The pauses the worker makes, through this program's own import of Sleep.
std::vector<DWORD> pauses;
void* realSleep;
void WINAPI RecordSleep(DWORD ms) {
    EnterCriticalSection(&eventLock);
    pauses.push_back(ms);
    LeaveCriticalSection(&eventLock);
    ((void(WINAPI*)(DWORD))realSleep)(ms);
}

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
        SetValue(SessionManagerKey, PendingName, REG_MULTI_SZ, savedPending ? pending.data() : nullptr,
                 (DWORD)pending.size());
    }

    // Puts the prefix back as before an installation.
    void Uninstall() {
        for (const char* f : installedFiles) {
            SetFileAttributesA(PrefixPath(f).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(PrefixPath(f).c_str());
            for (const char* suffix : leftoverSuffixes) DeleteFileA((PrefixPath(f) + suffix).c_str());
        }
        RemoveTree(ProgramsDir() + ShortcutFolderName);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);
        SetValue(SharedDllsKey, Widen(SoundLibraryPath()), 0, nullptr, 0);
    }

    // Runs the worker as the wizard does and serves its calls until it ends; its
    // result is the thread's exit code and the one it posts.
    int RunWorker() {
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
        return (int)code;
    }

    std::string Link(unsigned nameId) { return ProgramsDir() + ShortcutFolderName + "\\" + LoadUiString(nameId) + ".lnk"; }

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
    }

    void ExpectNoLeftovers() {
        for (const char* f : installedFiles)
            for (const char* suffix : leftoverSuffixes) EXPECT_FALSE(PathExists(PrefixPath(f) + suffix)) << f << suffix;
        for (unsigned name : shortcutNames)
            for (const char* suffix : leftoverSuffixes) EXPECT_FALSE(PathExists(Link(name) + suffix)) << suffix;
    }

    void ExpectShortcuts() {
        // The file names follow the user-interface language.
        bool czech = Env("QCI_EXPECT_LANGUAGE") == "cs";
        const char* names[][2] = {{"Veridane Screensaver", "Spustit spořič Veridane"}, {"Uninstall the screensaver", "Odinstalovat"}};
        for (int i = 0; i < 2; ++i) {
            std::string file = ProgramsDir() + ShortcutFolderName + "\\" + Narrow(Widen(names[i][czech]), CP_ACP) + ".lnk";
            EXPECT_TRUE(PathExists(file)) << names[i][czech];
        }
        std::string screensaver = SystemDir() + "\\Veridane.scr";
        std::string uninstaller = WindowsDir() + "\\Installer\\Veridane UnInstaller.exe";
        struct { unsigned name, text; std::string target; } links[] = {
            {IDS_SCREENSAVER_LINK_NAME, IDS_SCREENSAVER_LINK_TEXT, screensaver},
            {IDS_UNINSTALLER_LINK_NAME, IDS_UNINSTALLER_LINK_TEXT, uninstaller}};
        for (auto& l : links) {
            SCOPED_TRACE(LoadUiString(l.name));
            ShellLinkInfo info;
            ASSERT_TRUE(SUCCEEDED(ReadShellLink(Link(l.name), &info)));
            EXPECT_EQ(lstrcmpiA(info.path.c_str(), l.target.c_str()), 0) << info.path;
            EXPECT_EQ(info.description, LoadUiString(l.text));
            EXPECT_EQ(lstrcmpiA(info.iconPath.c_str(), l.target.c_str()), 0) << info.iconPath;
            EXPECT_EQ(info.iconIndex, 0);
        }
    }

    void ExpectUninstallEntry() {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        std::string windows = WindowsDir();
        struct { const char* name; std::string data; } values[] = {
            {"DisplayName", Narrow(Widen("Veridane Screensaver 0.52 ß"), CP_ACP)},
            {"DisplayIcon", SystemDir() + "\\Veridane.scr"},
            {"UninstallString", "\"" + windows + "\\Installer\\Veridane UnInstaller.exe\""},
            {"DisplayVersion", Narrow(Widen("0.52 ß"), CP_ACP)},
            {"Publisher", "Veridane Screensaver Development Team"},
            {"URLInfoAbout", ProductHomePage},
            {"Contact", ProductContactText()},
            {"URLUpdateInfo", ProductHomePage},
        };
        DWORD count = 0;
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(count, 8u);
        for (auto& v : values) {
            SCOPED_TRACE(v.name);
            BYTE data[2048];
            DWORD type = 0, size = sizeof data;
            ASSERT_EQ(RegQueryValueExA(key, v.name, nullptr, &type, data, &size), ERROR_SUCCESS);
            EXPECT_EQ(type, (DWORD)REG_SZ);
            ASSERT_EQ(size, v.data.size() + 1) << "the text and its zero";
            EXPECT_EQ(std::string((const char*)data, size), v.data + '\0');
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
    realCoInitialize = HookImport("ole32.dll", "CoInitialize", (void*)RecordCoInitialize);
    realCoCreateInstance = HookImport("ole32.dll", "CoCreateInstance", (void*)RecordCoCreateInstance);
    realShellFolder = HookImport("shell32.dll", "SHGetSpecialFolderPathA", (void*)RecordShellFolder);
    ASSERT_TRUE(realCoInitialize && realCoCreateInstance && realShellFolder);
    events.clear();
    int result = RunWorker();
    HookImport("ole32.dll", "CoInitialize", realCoInitialize);
    HookImport("ole32.dll", "CoCreateInstance", realCoCreateInstance);
    HookImport("shell32.dll", "SHGetSpecialFolderPathA", realShellFolder);
    *s = realSwitch;

    EXPECT_EQ(result, ExtractOk);
    EXPECT_EQ(progressSteps, 22);
    ExpectInstalledFiles();
    ExpectNoLeftovers();
    ExpectShortcuts();
    ExpectUninstallEntry();
    EXPECT_EQ(SoundLibraryUses(), 1);

    // Off around the creation and the placing of each file in the system directory
    // (the screensaver and the sound library), on for everything else.
    std::vector<std::string> want;
    for (int i = 0; i < 4 && realSwitch.disable; ++i)
        if (Is64BitSystem()) want.insert(want.end(), {"disable", "revert"});
        else want.push_back("disable refused");
    want.insert(want.end(), {"SHGetSpecialFolderPathA", "CoInitialize", "CoCreateInstance", "CoInitialize", "CoCreateInstance"});
    std::vector<std::string> got;
    for (const Event& e : events) {
        got.push_back(e.what);
        if (e.what.compare(0, 7, "disable")) EXPECT_FALSE(e.redirectionOff) << e.what << " with the redirection off";
    }
    EXPECT_EQ(got, want);
}

TEST_F(Worker, InstallsAgainOverACompleteInstallation) {
    std::string folder = ProgramsDir() + ShortcutFolderName;
    CreateDirectoryA(folder.c_str(), nullptr);
    for (unsigned name : shortcutNames) ASSERT_TRUE(WriteText(Link(name), "not a shortcut"));
    EXPECT_EQ(RunWorker(), ExtractOk);
    ExpectShortcuts();
    EXPECT_EQ(RunWorker(), ExtractOk);
    ExpectInstalledFiles();
    ExpectNoLeftovers();
    ExpectShortcuts();
    ExpectUninstallEntry();
    EXPECT_EQ(SoundLibraryUses(), 1) << "one product, one use, however often it is installed";
}

TEST_F(Worker, AFailureLeavesEveryPlaceAsItWas) {
    // An earlier version's files and entry, another product's use of the sound
    // library, and an earlier uninstallation's pending deletion of the uninstaller.
    ASSERT_TRUE(WriteText(PrefixPath("system32/Veridane.scr"), "the screensaver that worked"));
    ASSERT_TRUE(WriteText(PrefixPath("system32/fmod.dll"), "the sound library that worked"));
    SetValue(UninstallKey, L"DisplayName", REG_SZ, L"Veridane Screensaver 0.51", 52);
    SetValue(UninstallKey, L"NoModify", REG_DWORD, "\1\0\0\0", 4);
    DWORD uses = 2;
    SetValue(SharedDllsKey, Widen(SoundLibraryPath()), REG_DWORD, &uses, sizeof uses);
    std::string uninstaller = WindowsDir() + "\\Installer\\Veridane UnInstaller.exe";
    MoveFileExA(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    // Without its folder the uninstaller cannot be written: the last file fails.
    RemoveDirectoryA(PrefixPath("Installer").c_str());
    Machine before = Look();

    EXPECT_EQ(RunWorker(), ExtractOpenFailed);
    EXPECT_TRUE(Look() == before) << "files, shortcut folder, uninstall key, shared count or pending list changed";
}

TEST_F(Worker, CountsTheSoundLibraryOnceForThisProduct) {
    struct Case {
        const char* what;
        bool fileBefore;
        int usesBefore;  // -1: no count
        bool productBefore;
        int usesAfter;
    } cases[] = {
        {"a first installation", false, -1, false, 1},
        {"a copy of somebody else's without a count", true, -1, false, 2},
        {"a copy counted by other products", true, 3, false, 4},
        {"this product installed again", true, 1, true, 1},
        {"this product installed before counts were kept", true, -1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Uninstall();
        if (c.fileBefore) ASSERT_TRUE(WriteText(PrefixPath("system32/fmod.dll"), "a sound library"));
        DWORD uses = (DWORD)c.usesBefore;
        if (c.usesBefore >= 0) SetValue(SharedDllsKey, Widen(SoundLibraryPath()), REG_DWORD, &uses, sizeof uses);
        if (c.productBefore) SetValue(UninstallKey, L"DisplayName", REG_SZ, L"Veridane Screensaver", 42);
        EXPECT_EQ(RunWorker(), ExtractOk);
        EXPECT_EQ(SoundLibraryUses(), c.usesAfter);
    }
}

TEST_F(Worker, CancelsAnEarlierUninstallationsDeletionOfTheUninstaller) {
    std::string uninstaller = WindowsDir() + "\\Installer\\Veridane UnInstaller.exe";
    std::string other = WindowsDir() + "\\Temp\\somebody else's.tmp";
    SetValue(SessionManagerKey, PendingName, 0, nullptr, 0);
    ASSERT_TRUE(MoveFileExA(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA(other.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(RunWorker(), ExtractOk);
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
        ASSERT_TRUE(realSleep);
        int result = RunWorker();
        HookImport("kernel32.dll", "Sleep", realSleep);
        SilentInstallation = false;
        EXPECT_EQ(result, ExtractOk);
        ExpectInstalledFiles();
        EXPECT_EQ(pauses, c.pauses);
    }
}

}  // namespace
