// The installation worker against the real prefix it runs in: files, shortcuts
// and the uninstall entry, read back through the platform.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include "installer_state.h"
#include "progress_bar.h"
#include "strings.h"
#include "test_support.h"
#include "wizard.h"
#include "worker.h"

namespace {

bool Is64BitSystem() {
    BOOL wow = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow);
    return wow != FALSE;
}

// The prefix's Windows folders as Unix paths: no redirection can hide where a file went.
std::string PrefixPath(const char* below) { return WindowsPath(Env("WINEPREFIX") + "/drive_c/windows/" + below); }

std::string SystemDir() {
    char d[MAX_PATH];
    GetSystemDirectoryA(d, MAX_PATH);
    return d;
}
std::string WindowsDir() {
    char d[MAX_PATH];
    GetWindowsDirectoryA(d, MAX_PATH);
    return d;
}
std::string ProgramsDir() {
    char d[MAX_PATH];
    SHGetSpecialFolderPathA(nullptr, d, CSIDL_PROGRAMS, TRUE);
    return d;
}

const char* const installedFiles[] = {"system32/Veridane.scr", "system32/fmod.dll", "Installer/Veridane UnInstaller.exe",
                                      "syswow64/Veridane.scr", "syswow64/fmod.dll"};

// Puts the prefix back as before an installation.
void Uninstall() {
    for (const char* f : installedFiles) DeleteFileA(PrefixPath(f).c_str());
    std::string folder = ProgramsDir() + ShortcutFolderName;
    RemoveTree(folder);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);
}

class Worker : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitialize(nullptr); }
    void SetUp() override {
        ASSERT_FALSE(Env("WINEPREFIX").empty());
        ModuleInstance = GetModuleHandleA(nullptr);
        InstallerWindow = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, ModuleInstance, nullptr);
        for (HWND* w : {&PagePanel, &TitleControl, &BodyText, &BackButton, &ForwardButton})
            *w = CreateWindowA("STATIC", "", WS_CHILD, 0, 0, 10, 10, InstallerWindow, nullptr, ModuleInstance, nullptr);
        ProgressBar = CreateStepCounter(InstallerWindow);
        Uninstall();
        CreateDirectoryA(PrefixPath("Installer").c_str(), nullptr);
    }
    void TearDown() override {
        DestroyWindow(InstallerWindow);
        Uninstall();
        CreateDirectoryA(PrefixPath("Installer").c_str(), nullptr);
    }

    // Runs the worker as the wizard does and serves its calls until it ends.
    void RunWorker() {
        progressSteps = 0;
        PageIndex = PageInstalling;
        HANDLE thread = CreateThread(nullptr, 0, InstallWorker, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) PumpPending();
        DWORD code = 1;
        GetExitCodeThread(thread, &code);
        CloseHandle(thread);
        EXPECT_EQ(code, 0u);
        PumpPending();
    }

    std::string Link(unsigned nameId) { return ProgramsDir() + ShortcutFolderName + "\\" + LoadUiString(nameId) + ".lnk"; }

    void ExpectInstalledFiles(bool uninstaller) {
        const char* inputs[] = {"QCI_PAYLOAD1", "QCI_PAYLOAD2", "QCI_PAYLOAD3"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(installedFiles[i]);
            std::vector<unsigned char> want, got;
            ASSERT_TRUE(FileBytes(WindowsPath(Env(inputs[i])), &want));
            bool present = FileBytes(PrefixPath(installedFiles[i]), &got);
            if (i == 2 && !uninstaller) {
                EXPECT_FALSE(present);
                continue;
            }
            ASSERT_TRUE(present);
            EXPECT_TRUE(got == want) << "differs from its payload";
        }
        if (Is64BitSystem()) {
            EXPECT_FALSE(PathExists(PrefixPath("syswow64/Veridane.scr"))) << "redirected to the 32-bit folder";
            EXPECT_FALSE(PathExists(PrefixPath("syswow64/fmod.dll")));
        }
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
        struct { unsigned name, text; std::string target; } links[] = {{32, 33, screensaver}, {36, 37, uninstaller}};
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
};

TEST_F(Worker, InstallsEverythingAndEndsOnTheSuccessPage) {
    RunWorker();
    EXPECT_EQ(PageIndex, PageFinished);
    EXPECT_EQ(progressSteps, 22);
    ExpectInstalledFiles(true);
    ExpectShortcuts();
    ExpectUninstallEntry();
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD size = 0;
    RegQueryValueExA(key, "DisplayVersion", nullptr, nullptr, nullptr, &size);
    EXPECT_EQ(size, 7u);
    RegCloseKey(key);
}

TEST_F(Worker, ReusesAnExistingFolderAndOverwritesItsShortcuts) {
    std::string folder = ProgramsDir() + ShortcutFolderName;
    CreateDirectoryA(folder.c_str(), nullptr);
    for (unsigned name : {32u, 36u}) {
        HANDLE h = CreateFileA(Link(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written;
        WriteFile(h, "not a shortcut", 14, &written, nullptr);
        CloseHandle(h);
    }
    RunWorker();
    EXPECT_EQ(PageIndex, PageFinished);
    ExpectShortcuts();
    RunWorker();  // and once more over a complete installation
    EXPECT_EQ(PageIndex, PageFinished);
    ExpectInstalledFiles(true);
    ExpectShortcuts();
    ExpectUninstallEntry();
}

TEST_F(Worker, WithoutTheInstallerFolderEndsOnTheAccessPage) {
    RemoveDirectoryA(PrefixPath("Installer").c_str());
    ASSERT_FALSE(PathExists(PrefixPath("Installer")));
    RunWorker();
    EXPECT_EQ(PageIndex, PageFailedAccess);
    EXPECT_EQ(progressSteps, 14) << "5 and 5 for the first two payloads, 4 for the third";
    ExpectInstalledFiles(false);
    EXPECT_FALSE(PathExists(ProgramsDir() + ShortcutFolderName));
    HKEY key;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
}

}  // namespace
