#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include "shortcut.h"
#include "test_support.h"

namespace {

struct LinkInfo {
    std::string path, description, arguments, iconPath, workingDir;
    int iconIndex = -1, showCmd = -1;
    WORD hotkey = 0xFFFF;
};

// Reads a shortcut back through the shell's own link object.
HRESULT ReadLink(const std::string& file, LinkInfo* out) {
    IShellLinkA* link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link);
    if (FAILED(hr)) return hr;
    IPersistFile* persist = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, (void**)&persist);
    if (SUCCEEDED(hr)) {
        hr = persist->Load(Widen(file).c_str(), STGM_READ);
        if (SUCCEEDED(hr)) {
            char buf[1024];
            buf[0] = 0; link->GetPath(buf, sizeof buf, nullptr, 0); out->path = buf;
            buf[0] = 0; link->GetDescription(buf, sizeof buf); out->description = buf;
            buf[0] = 0; link->GetArguments(buf, sizeof buf); out->arguments = buf;
            buf[0] = 0; link->GetIconLocation(buf, sizeof buf, &out->iconIndex); out->iconPath = buf;
            buf[0] = 0; link->GetWorkingDirectory(buf, sizeof buf); out->workingDir = buf;
            link->GetHotkey(&out->hotkey);
            // Wine's link object does not load the show command back, so it is read
            // from the file's fixed header, where the shell-link format keeps it.
            std::vector<unsigned char> bytes;
            if (FileBytes(file, &bytes) && bytes.size() >= 0x40) memcpy(&out->showCmd, &bytes[0x3C], 4);
        }
        persist->Release();
    }
    link->Release();
    return hr;
}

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
        for (const std::string& f : {target, icon}) {
            HANDLE h = CreateFileA(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(h);
        }
        links = dir + "\\links";
        CreateDirectoryA(links.c_str(), nullptr);
    }
    void TearDown() override {
        CoUninitialize();
        RemoveTree(dir);
    }

    ShortcutSpec Full(unsigned flags) const {
        ShortcutSpec s = {};
        s.target = target.c_str();
        s.flags = flags;
        s.description = "A description";
        s.arguments = "/s --now";
        s.iconPath = icon.c_str();
        s.iconIndex = 3;
        s.workingDir = work.c_str();
        s.showCmd = SW_SHOWMAXIMIZED;
        s.hotkey = MAKEWORD('Q', HOTKEYF_CONTROL | HOTKEYF_ALT);
        return s;
    }
    std::string dir, target, icon, work, links;
};

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

TEST_F(ShortcutTest, AppliesExactlyTheFieldsItsFlagsName) {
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
        std::string file = links + "\\case" + std::to_string(n++) + ".lnk";
        ShortcutSpec spec = Full(c.flags);
        ASSERT_TRUE(SUCCEEDED(CreateShellShortcut(file.c_str(), &spec)));
        LinkInfo info;
        ASSERT_TRUE(SUCCEEDED(ReadLink(file, &info)));
        EXPECT_PRED2(SamePath, info.path, target);
        EXPECT_EQ(info.arguments, c.arguments ? "/s --now" : "");
        EXPECT_EQ(info.description, c.description ? "A description" : "");
        if (c.icon) {
            EXPECT_PRED2(SamePath, info.iconPath, icon);
            EXPECT_EQ(info.iconIndex, 3);
        } else {
            EXPECT_EQ(info.iconPath, "");
            EXPECT_EQ(info.iconIndex, 0);
        }
        if (c.workingDir) EXPECT_PRED2(SamePath, info.workingDir, work);
        else EXPECT_EQ(info.workingDir, "");
        EXPECT_EQ(info.showCmd, c.showCmd ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        EXPECT_EQ(info.hotkey, c.hotkey ? MAKEWORD('Q', HOTKEYF_CONTROL | HOTKEYF_ALT) : 0);
    }
}

TEST_F(ShortcutTest, OverwritesAnExistingShortcut) {
    std::string file = links + "\\again.lnk";
    ShortcutSpec spec = Full(0x3F);
    ASSERT_TRUE(SUCCEEDED(CreateShellShortcut(file.c_str(), &spec)));
    spec = Full(0);
    ASSERT_TRUE(SUCCEEDED(CreateShellShortcut(file.c_str(), &spec)));
    LinkInfo info;
    ASSERT_TRUE(SUCCEEDED(ReadLink(file, &info)));
    EXPECT_EQ(info.arguments, "");
    EXPECT_EQ(info.description, "");
    EXPECT_EQ(info.hotkey, 0);
}

TEST_F(ShortcutTest, FailsInAMissingFolderAndWritesNothing) {
    std::string file = links + "\\missing\\a.lnk";
    ShortcutSpec spec = Full(6);
    EXPECT_TRUE(FAILED(CreateShellShortcut(file.c_str(), &spec)));
    EXPECT_FALSE(PathExists(file));
    EXPECT_EQ(FilesIn(links), 0);
}

TEST_F(ShortcutTest, RefusesPathsThatDoNotFitAndWritesNothing) {
    for (size_t length : {260u, 261u, 400u}) {
        SCOPED_TRACE(length);
        std::string file = links + "\\";
        file += std::string(length - file.size() - 4, 'x') + ".lnk";
        ASSERT_EQ(file.size(), length);
        ShortcutSpec spec = Full(6);
        EXPECT_TRUE(FAILED(CreateShellShortcut(file.c_str(), &spec)));
        EXPECT_EQ(FilesIn(links), 0);
    }
}

}  // namespace
