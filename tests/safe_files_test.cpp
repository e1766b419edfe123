// The link-safe file operations against real links: each plant stands at a name
// in a folder of the test's own; whatever a link points at must stay byte for
// byte as it was, whatever the operation did to the name.
#include <gtest/gtest.h>
#include <string>
#include "safe_files.h"
#include "test_support.h"

namespace {

const DWORD MarkWaitMs = 120000;  // only a failing run waits this long
const DWORD MarkPauseMs = 10;

// Plants are made by the Unix side, as a user of the machine would make them:
// Wine's own calls cannot make a symbolic link.
std::wstring UnixPath(const std::wstring& windows) {
    std::wstring out = windows.substr(2);  // the Z: drive is the Unix root
    for (wchar_t& c : out)
        if (c == L'\\') c = L'/';
    return out;
}

void RunShell(const std::wstring& script, const std::wstring& done) {
    std::wstring command = L"/bin/sh -c \"" + script + L" && touch '" + UnixPath(done) + L"'\"";
    // A mark an earlier test left would pass for this script's before it has run.
    DeleteFileW(done.c_str());
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // A Unix program's process handle does not wait for it: its last act is the mark.
    // Under a full test run a shell can take seconds to start.
    for (DWORD start = GetTickCount();
         GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < MarkWaitMs;)
        Sleep(MarkPauseMs);
    ASSERT_NE(GetFileAttributesW(done.c_str()), INVALID_FILE_ATTRIBUTES) << "the plants were not made";
}

std::string Bytes(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(none)";
    char buffer[256];
    DWORD n = 0;
    ReadFile(h, buffer, sizeof buffer, &n, nullptr);
    CloseHandle(h);
    return std::string(buffer, n);
}

enum Plant { Absent, Plain, ReadOnlyPlain, LinkToFile, LinkToReadOnly, Dangling, LinkToFolder, PlainFolder };

struct Row {
    Plant plant;
    NameKind kind;
    bool removed;     // RemoveName clears the name
    bool created;     // CreateNewFile makes a file there (after nothing else)
    bool moved;       // MoveName takes it to another name
};

// What Wine cannot show: a file link looks like its target there and is opened
// through, so it is refused rather than removed; a dangling one is invisible.
const Row rows[] = {
    {Absent, NameAbsent, true, true, false},
    {Plain, NameFile, true, false, true},
    {ReadOnlyPlain, NameFile, true, false, true},
    {LinkToFile, NameLink, false, false, false},
    {LinkToReadOnly, NameLink, false, false, false},
    {Dangling, NameAbsent, true, false, false},
    {LinkToFolder, NameLink, false, false, false},
    {PlainFolder, NameFolder, true, false, false},
};

class SafeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        WCHAR dir[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, dir);
        base = std::wstring(dir) + L"\\safe-files-plants";
        std::wstring u = UnixPath(base);
        RunShell(L"rm -rf '" + u + L"' && mkdir -p '" + u + L"/out/folder' && echo target > '" + u +
                     L"/out/target' && echo kept > '" + u + L"/out/kept' && chmod 444 '" + u + L"/out/kept'",
                 base + L"\\ready");
    }
    void TearDown() override {
        std::wstring u = UnixPath(base);
        RunShell(L"chmod -R u+w '" + u + L"' && rm -rf '" + u + L"/out' '" + u + L"/at'", base + L"\\gone");
    }
    // A fresh plant at base\at\name.
    std::wstring Make(Plant p, const wchar_t* name) {
        std::wstring u = UnixPath(base), at = u + L"/at/" + name;
        const std::wstring scripts[] = {
            L"true",
            L"echo plain > '" + at + L"'",
            L"echo plain > '" + at + L"' && chmod 444 '" + at + L"'",
            L"ln -s '" + u + L"/out/target' '" + at + L"'",
            L"ln -s '" + u + L"/out/kept' '" + at + L"'",
            L"ln -s '" + u + L"/out/nothing' '" + at + L"'",
            L"ln -s '" + u + L"/out/folder' '" + at + L"'",
            L"mkdir '" + at + L"'",
        };
        std::wstring done = base + L"\\made-" + name;
        RunShell(L"mkdir -p '" + u + L"/at' && " + scripts[p], done);
        return base + L"\\at\\" + name;
    }
    void ExpectOutsideUnchanged(const char* what) {
        EXPECT_EQ(Bytes(base + L"\\out\\target"), "target\n") << what;
        EXPECT_EQ(Bytes(base + L"\\out\\kept"), "kept\n") << what;
        EXPECT_EQ(GetFileAttributesW((base + L"\\out\\kept").c_str()) & FILE_ATTRIBUTE_READONLY,
                  (DWORD)FILE_ATTRIBUTE_READONLY) << what;
        EXPECT_NE(GetFileAttributesW((base + L"\\out\\folder").c_str()), INVALID_FILE_ATTRIBUTES) << what;
        EXPECT_EQ(GetFileAttributesW((base + L"\\out\\nothing").c_str()), INVALID_FILE_ATTRIBUTES) << what;
    }
    std::wstring base;
};

TEST_F(SafeFiles, EveryOperationLeavesWhatALinkPointsAt) {
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "plant " << r.plant);
        wchar_t name[32];
        wsprintfW(name, L"kind%d", r.plant);
        std::wstring at = Make(r.plant, name);
        EXPECT_EQ(KindOfName(at.c_str()), r.kind);
        // The plan's look, which opens nothing, agrees on whether anything stands there.
        EXPECT_EQ(NameStands(at.c_str()), r.kind != NameAbsent);

        wsprintfW(name, L"remove%d", r.plant);
        at = Make(r.plant, name);
        DWORD removed = RemoveName(at.c_str());
        EXPECT_EQ(removed == ERROR_SUCCESS, r.removed) << removed;
        if (r.removed) EXPECT_EQ(KindOfName(at.c_str()), NameAbsent);
        ExpectOutsideUnchanged("after RemoveName");

        wsprintfW(name, L"create%d", r.plant);
        at = Make(r.plant, name);
        HANDLE h = CreateNewFile(at.c_str());
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, r.created);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD n;
            WriteFile(h, "new", 3, &n, nullptr);
            CloseHandle(h);
            EXPECT_EQ(Bytes(at), "new");
        }
        ExpectOutsideUnchanged("after CreateNewFile");

        wsprintfW(name, L"move%d", r.plant);
        at = Make(r.plant, name);
        std::wstring to = at + L".moved";
        DWORD moved = MoveName(at.c_str(), to.c_str(), false);
        EXPECT_EQ(moved == ERROR_SUCCESS, r.moved) << moved;
        if (r.moved) EXPECT_EQ(Bytes(to), "plain\n");
        ExpectOutsideUnchanged("after MoveName");
    }
    EXPECT_FALSE(NameStands((base + L"\\no folder\\name").c_str()));
}

TEST_F(SafeFiles, AFolderOnTheWayThatIsALinkIsSeen) {
    std::wstring link = Make(LinkToFolder, L"way");
    // A name just found missing is looked at from its folder on: the same answers.
    const struct {
        std::wstring path;
        bool nameAbsent, through;
    } ways[] = {
        {link + L"\\inside\\name", false, true},
        {link + L"\\inside\\name", true, true},
        {link + L"\\name", true, true},
        {link, false, true},
        {base + L"\\out\\folder\\not yet\\name", false, false},
        {base + L"\\out\\folder\\not yet\\name", true, false},
        {base + L"\\out\\missing", true, false},
        {base + L"\\out\\target", false, false},
    };
    for (size_t i = 0; i < sizeof ways / sizeof ways[0]; ++i)
        EXPECT_EQ(ThroughLink(ways[i].path.c_str(), ways[i].nameAbsent), ways[i].through) << "way " << i;
    // Made through the link, the file would land in the folder it points at: refused, nothing left there.
    HANDLE h = CreateNewFile((link + L"\\made").c_str());
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileAttributesW((base + L"\\out\\folder\\made").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The name a handle ended at against the path as given: a share comes back as
// "\\?\UNC\...", which is "\\server\..." (Wine gives its own drive's names, so
// only this table shows it); the 32-bit system folder is another folder.
TEST(FinalName, IsThePathInTheFormItWasGiven) {
    const struct {
        const WCHAR *final, *path;
        bool same;
    } rows[] = {
        {L"\\\\?\\C:\\Windows\\a.log", L"C:\\Windows\\a.log", true},
        {L"\\\\?\\C:\\Windows\\a.log", L"c:\\windows\\A.LOG", true},
        {L"\\\\?\\C:\\Windows\\a.log", L"\\\\?\\C:\\Windows\\a.log", true},
        {L"\\\\?\\UNC\\server\\logs\\a.log", L"\\\\server\\logs\\a.log", true},
        {L"\\\\?\\unc\\Server\\Logs", L"\\\\server\\logs", true},
        {L"\\\\?\\UNC\\server\\logs\\a.log", L"\\\\other\\logs\\a.log", false},
        {L"\\\\?\\UNC\\server\\logs\\a.log", L"UNC\\server\\logs\\a.log", false},
        {L"\\\\?\\UNC\\server\\logs\\a.log", L"C:\\server\\logs\\a.log", false},
        {L"\\\\?\\C:\\Windows\\SysWOW64\\a.log", L"C:\\Windows\\System32\\a.log", false},
        {L"\\\\?\\D:\\elsewhere\\a.log", L"C:\\Windows\\a.log", false},
    };
    for (const auto& r : rows) EXPECT_EQ(FinalNameIs(r.final, r.path), r.same) << Narrow(r.final) << " " << Narrow(r.path);
}

TEST_F(SafeFiles, MoveReplacesOnlyWhenAsked) {
    std::wstring from = Make(Plain, L"from"), to = Make(ReadOnlyPlain, L"to");
    EXPECT_NE(MoveName(from.c_str(), to.c_str(), false), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(Bytes(from), "plain\n");
    std::wstring other = Make(Plain, L"other");
    EXPECT_EQ(MoveName(other.c_str(), from.c_str(), true), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(KindOfName(other.c_str()), NameAbsent);
    EXPECT_EQ(Bytes(from), "plain\n");
}

}  // namespace
