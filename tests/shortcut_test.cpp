/*
 * Creates shell links on disk and reads them back to see which fields were really stored. The
 * fixture starts COM and lays out a scratch folder for each test, with a target, an icon file and
 * a separate folder for the links. Each test takes a spec from Full, passes it to
 * CreateShellShortcut, and then either inspects the link or, for paths that must fail, checks that
 * the links folder stayed empty. The apartment test makes its link on a thread of its own, as the
 * fixture has already chosen an apartment for the test's thread.
 */
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include "shortcut.h"
#include "test_support.h"

namespace {

// Counts folders as well as files, leaving out "." and ".." along with other names that start with
// a dot. A folder that cannot be listed also gives 0.
int FilesIn(const std::string& dir) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    int n = 0;
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        if (found.cFileName[0] != '.') ++n;
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return n;
}

class ShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        dir = MakeScratchDir("shortcut");
        target = dir + "\\program.exe";
        icon = dir + "\\icons.dll";
        work = dir;
        // Both files are left empty; they exist only so that the link names real paths.
        for (const std::string& f : {target, icon}) {
            HANDLE h = CreateFileA(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(h);
        }
        // Links get their own folder so that FilesIn does not count the target and icon files
        // beside it.
        links = dir + "\\links";
        wideTarget = Widen(target);
        wideIcon = Widen(icon);
        wideWork = Widen(work);
        CreateDirectoryA(links.c_str(), nullptr);
    }
    void TearDown() override {
        CoUninitialize();
        RemoveTree(dir);
    }

    // Fills in every field whatever the flags say, so a field applied without its flag shows up in
    // the link. The spec holds pointers into the fixture's wide strings, which must stay unchanged
    // while it is in use.
    ShortcutSpec Full(unsigned flags) const {
        ShortcutSpec s = {};
        s.target = wideTarget.c_str();
        s.flags = flags;
        s.description = L"A description";
        s.arguments = L"/s --now";
        s.iconPath = wideIcon.c_str();
        s.iconIndex = 3;
        s.workingDir = wideWork.c_str();
        s.showCmd = SW_SHOWMAXIMIZED;
        // The key is in the low byte and the modifiers in the high one: 'Q' is 0x51, Control and
        // Alt are 2 and 4, giving 0x0651.
        s.hotkey = MAKEWORD('Q', HOTKEYF_CONTROL | HOTKEYF_ALT);
        return s;
    }
    std::string dir, target, icon, work, links;
    std::wstring wideTarget, wideIcon, wideWork;
};

// Ignores case, since Windows may hand a path back in other letter case than it was given.
bool SamePath(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

TEST_F(ShortcutTest, AppliesExactlyTheFieldsItsFlagsName) {
    // 0x3F sets all six flags. The row with 0xFFFFFFC0 sets every bit above them and expects the
    // same link as without those bits, so unknown flags must be ignored.
    struct Case {
        unsigned flags;
        bool arguments, description, icon, workingDir, showCmd, hotkey;
    } cases[] = {
        {0, false, false, false, false, false, false},
        {ShortcutDescription | ShortcutIcon, false, true, true, false, false, false},
        {0x3F, true, true, true, true, true, true},
        {0xFFFFFFC0u | ShortcutDescription | ShortcutIcon, false, true, true, false, false, false},
        {ShortcutArguments | ShortcutWorkingDir, true, false, false, true, false, false},
        {ShortcutShowCmd | ShortcutHotkey, false, false, false, false, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        // A new file name for each case keeps fields of an earlier link from passing for this
        // one's.
        std::string file = links + "\\case" + std::to_string(n++) + ".lnk";
        ShortcutSpec spec = Full(c.flags);
        ASSERT_TRUE(SUCCEEDED(CreateShellShortcut(Widen(file).c_str(), &spec)));
        ShellLinkInfo info;
        ASSERT_TRUE(SUCCEEDED(ReadShellLink(Widen(file), &info)));
        EXPECT_PRED2(SamePath, info.path, wideTarget);
        EXPECT_EQ(info.arguments, c.arguments ? L"/s --now" : L"");
        EXPECT_EQ(info.description, c.description ? L"A description" : L"");
        if (c.icon) {
            EXPECT_PRED2(SamePath, info.iconPath, wideIcon);
            EXPECT_EQ(info.iconIndex, 3);
        } else {
            EXPECT_EQ(info.iconPath, L"");
            EXPECT_EQ(info.iconIndex, 0);
        }
        if (c.workingDir) EXPECT_PRED2(SamePath, info.workingDir, wideWork);
        else EXPECT_EQ(info.workingDir, L"");
        EXPECT_EQ(info.showCmd, c.showCmd ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        EXPECT_EQ(info.hotkey, c.hotkey ? MAKEWORD('Q', HOTKEYF_CONTROL | HOTKEYF_ALT) : 0);
    }
}

TEST_F(ShortcutTest, OverwritesAnExistingShortcut) {
    std::string file = links + "\\again.lnk";
    ShortcutSpec spec = Full(0x3F);
    ASSERT_TRUE(SUCCEEDED(CreateShellShortcut(Widen(file).c_str(), &spec)));
    // The second spec has no flags, so arguments, a description or a hotkey found afterwards could
    // only be left over from the first link.
    spec = Full(0);
    ASSERT_TRUE(SUCCEEDED(CreateShellShortcut(Widen(file).c_str(), &spec)));
    ShellLinkInfo info;
    ASSERT_TRUE(SUCCEEDED(ReadShellLink(Widen(file), &info)));
    EXPECT_EQ(info.arguments, L"");
    EXPECT_EQ(info.description, L"");
    EXPECT_EQ(info.hotkey, 0);
}

TEST_F(ShortcutTest, FailsInAMissingFolderAndWritesNothing) {
    std::string file = links + "\\missing\\a.lnk";
    ShortcutSpec spec = Full(6);
    EXPECT_TRUE(FAILED(CreateShellShortcut(Widen(file).c_str(), &spec)));
    EXPECT_FALSE(PathExists(file));
    // This also shows that the missing folder was not created on the way, because FilesIn counts
    // folders too.
    EXPECT_EQ(FilesIn(links), 0);
}

TEST_F(ShortcutTest, RefusesPathsThatDoNotFitAndWritesNothing) {
    // MAX_PATH is 260 with the terminator included, so 259 characters is the longest path that
    // fits and 260 is the first that does not.
    for (size_t length : {260u, 261u, 400u}) {
        SCOPED_TRACE(length);
        std::string file = links + "\\";
        // Pads the name to the exact length, with 4 for ".lnk": after a prefix of 60 characters, a
        // length of 260 takes 196 letters. The prefix must stay under 256 characters, or the
        // unsigned subtraction wraps.
        file += std::string(length - file.size() - 4, 'x') + ".lnk";
        ASSERT_EQ(file.size(), length);
        ShortcutSpec spec = Full(6);
        EXPECT_TRUE(FAILED(CreateShellShortcut(Widen(file).c_str(), &spec)));
        EXPECT_EQ(FilesIn(links), 0);
    }
}

// CoInitialize fails on a thread that is already in the multithreaded apartment;
// the shortcut is still made there, and the caller's COM stays as the caller left it.
struct ApartmentRun {
    std::string file;
    ShortcutSpec spec;
    HRESULT made, after;
};

DWORD WINAPI MakeShortcutInTheMultithreadedApartment(void* p) {
    ApartmentRun* r = (ApartmentRun*)p;
    // On this early return both results keep the E_FAIL they started with, so the test fails
    // instead of passing unrun.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    r->made = CreateShellShortcut(Widen(r->file).c_str(), &r->spec);
    r->after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // S_FALSE while still initialised
    // Each successful initialisation needs its own CoUninitialize, S_FALSE included; the second
    // call below pairs with the first one above.
    if (SUCCEEDED(r->after)) CoUninitialize();
    CoUninitialize();
    return 0;
}

TEST_F(ShortcutTest, LeavesTheCallersApartmentAsItWas) {
    ApartmentRun run = {links + "\\mta.lnk", Full(0), E_FAIL, E_FAIL};
    HANDLE thread = CreateThread(nullptr, 0, MakeShortcutInTheMultithreadedApartment, &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The thread writes into run, which lives on this stack frame, so the results may be read and
    // the frame left only after it has ended.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_TRUE(SUCCEEDED(run.made));
    EXPECT_TRUE(PathExists(run.file));
    EXPECT_EQ(run.after, S_FALSE) << "the thread left its multithreaded apartment";
}

}  // namespace
