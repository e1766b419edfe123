// The installation's transaction on real files and the real registry of the
// prefix: what it changes, what a commit leaves and what a rollback restores.
#include <gtest/gtest.h>
#include "installation_names.h"
#include "installer_state.h"
#include "payload.h"
#include "test_support.h"
#include "transaction.h"

namespace {

const unsigned Room = 8;
const char TestKey[] = "SOFTWARE\\QciTransactionTest";
const WCHAR PendingName[] = QCI_WIDE(QCI_PENDING_VALUE);

// The file's text, or "(none)".
std::string Contents(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!FileBytes(path, &bytes)) return "(none)";
    return std::string(bytes.begin(), bytes.end());
}

// The platform's pending list, as the registry holds it.
struct PendingList {
    bool present = false;
    std::vector<BYTE> bytes;
};

PendingList ReadPending() {
    PendingList list;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return list;
    DWORD size = 0;
    if (RegQueryValueExW(key, PendingName, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        list.bytes.resize(size);
        list.present = RegQueryValueExW(key, PendingName, nullptr, nullptr, list.bytes.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return list;
}

void WritePending(const PendingList& list) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    if (list.present) RegSetValueExW(key, PendingName, 0, REG_MULTI_SZ, list.bytes.data(), (DWORD)list.bytes.size());
    else RegDeleteValueW(key, PendingName);
    RegCloseKey(key);
}

// The list's strings in order, the empty destinations of deletions included.
std::vector<std::wstring> PendingStrings() {
    PendingList list = ReadPending();
    std::vector<std::wstring> out;
    if (!list.present) return out;
    const WCHAR* p = (const WCHAR*)list.bytes.data();
    const WCHAR* end = p + list.bytes.size() / sizeof(WCHAR);
    while (p < end && *p) {
        std::wstring source = p;
        p += source.size() + 1;
        std::wstring destination = p < end ? p : L"";
        p += destination.size() + 1;
        out.push_back(source);
        out.push_back(destination);
    }
    return out;
}

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleInstance = GetModuleHandleA(nullptr);
        dir = MakeScratchDir("transaction");
        target = dir + "\\target.bin";
        KeptAsideName(aside, target.c_str());
        TemporaryName(temporary, target.c_str());
        savedPending = ReadPending();
        BeginTransaction(&t, room, Room);
    }
    void TearDown() override {
        Rollback(&t);
        WritePending(savedPending);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, TestKey);
        for (const std::string& f : {target, std::string(aside), std::string(temporary)})
            SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveTree(dir);
    }
    std::string dir, target;
    char aside[MAX_PATH], temporary[MAX_PATH];
    PendingList savedPending;
    Transaction t;
    UndoEntry room[Room];
};

enum Before { Nothing, OldFile, ReadOnlyOldFile, OldFileInUse, OnlyKeptAside, OldFileAndKeptAside };

struct PlaceCase {
    const char* what;
    Before before;
    bool mayDefer;
    int result;
    const char* afterCommit;    // the target's text after a commit
    const char* afterRollback;  // ... and after a rollback instead
    bool deferred;              // the replacement waits for the next start
};

const PlaceCase placeCases[] = {
    {"a new file", Nothing, false, ExtractOk, "new", "(none)", false},
    {"a file replaced", OldFile, false, ExtractOk, "new", "old", false},
    {"a read-only file is not replaced", ReadOnlyOldFile, true, ExtractOpenFailed, "old", "old", false},
    {"a file in use waits for the next start", OldFileInUse, true, ExtractOk, "old", "old", true},
    {"a file in use that may not wait", OldFileInUse, false, ExtractOpenFailed, "old", "old", false},
    {"the only copy left aside by a cut-short run comes back", OnlyKeptAside, false, ExtractOk, "new", "old", false},
    {"a stale copy left aside goes", OldFileAndKeptAside, false, ExtractOk, "new", "old", false},
};

TEST_F(TransactionTest, PlaceFileThenCommitOrRollback) {
    for (const PlaceCase& c : placeCases) {
        for (bool commit : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (commit ? ", committed" : ", rolled back"));
            for (const std::string& f : {target, std::string(aside)}) {
                SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(f.c_str());
            }
            if (c.before == OnlyKeptAside) ASSERT_TRUE(WriteText(aside, "old"));
            if (c.before == OldFileAndKeptAside) ASSERT_TRUE(WriteText(aside, "stale"));
            if (c.before != Nothing && c.before != OnlyKeptAside) ASSERT_TRUE(WriteText(target, "old"));
            if (c.before == ReadOnlyOldFile) SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
            HANDLE held = INVALID_HANDLE_VALUE;
            if (c.before == OldFileInUse)  // as another program would hold it: no one may rename it
                held = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_TRUE(WriteText(temporary, "new"));

            bool existed = false;
            EXPECT_EQ(PlaceFile(&t, temporary, target.c_str(), c.mayDefer, &existed), c.result);
            EXPECT_EQ(existed, c.before != Nothing);
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            if (commit) Commit(&t);
            else Rollback(&t);

            EXPECT_EQ(Contents(target), commit ? c.afterCommit : c.afterRollback);
            EXPECT_FALSE(PathExists(aside)) << "a copy kept aside is left";
            bool waiting = c.deferred && commit;
            EXPECT_EQ(PathExists(temporary), waiting) << "the temporary file";
            if (waiting) EXPECT_EQ(Contents(temporary), "new") << "the replacement waits complete";
            std::vector<std::wstring> after = PendingStrings();
            bool listed = false;
            for (size_t i = 0; i + 1 < after.size(); i += 2)
                listed |= after[i].find(Widen(temporary)) != std::wstring::npos;
            EXPECT_EQ(listed, waiting) << "the replacement in the pending list";
            WritePending(savedPending);
            DeleteFileA(temporary);
        }
    }
}

TEST_F(TransactionTest, FoldersMadeByTheRunAloneGo) {
    std::string made = dir + "\\made", existing = dir + "\\existing", file = dir + "\\file";
    CreateDirectoryA(existing.c_str(), nullptr);
    ASSERT_TRUE(WriteText(file, "x"));
    EXPECT_TRUE(MakeFolder(&t, made.c_str()));
    EXPECT_TRUE(MakeFolder(&t, existing.c_str()));
    EXPECT_FALSE(MakeFolder(&t, file.c_str())) << "a file stands at its place";
    EXPECT_EQ(t.count, 1u) << "only the folder this run made is logged";
    Rollback(&t);
    EXPECT_FALSE(PathExists(made));
    EXPECT_TRUE(PathExists(existing));
}

std::vector<BYTE> Bytes(const void* data, size_t size) {
    return std::vector<BYTE>((const BYTE*)data, (const BYTE*)data + size);
}

struct Value {
    const WCHAR* name;
    DWORD type;
    std::vector<BYTE> data;
};

std::vector<Value> ValuesOf(const char* keyName) {
    std::vector<Value> out;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (const WCHAR* name : {L"Kept", L"Changed", L"Removed", L"Added"}) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
        std::vector<BYTE> data(size);
        RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
        out.push_back({name, type, data});
    }
    RegCloseKey(key);
    return out;
}

bool SameValues(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lstrcmpW(a[i].name, b[i].name) || a[i].type != b[i].type || a[i].data != b[i].data) return false;
    return true;
}

TEST_F(TransactionTest, RegistryValuesComeBackExactlyAndANewKeyGoes) {
    const WCHAR sharp[] = L"0.52 \u00DF";  // no code page in between
    const BYTE binary[] = {0, 1, 2, 0xFF};
    DWORD number = 7, other = 8;
    for (bool keyExisted : {false, true}) {
        SCOPED_TRACE(keyExisted ? "an existing key" : "a new key");
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, TestKey);
        if (keyExisted) {
            HKEY key;
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, TestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            RegSetValueExW(key, L"Kept", 0, REG_BINARY, binary, sizeof binary);
            RegSetValueExW(key, L"Changed", 0, REG_SZ, (const BYTE*)sharp, sizeof sharp);
            RegSetValueExW(key, L"Removed", 0, REG_DWORD, (const BYTE*)&number, sizeof number);
            RegCloseKey(key);
        }
        std::vector<Value> before = ValuesOf(TestKey);
        for (bool commit : {true, false}) {
            HKEY key;
            bool existed = !keyExisted;
            ASSERT_TRUE(OpenKey(&t, TestKey, &key, &existed));
            EXPECT_EQ(existed, keyExisted);
            EXPECT_TRUE(SetValue(&t, key, TestKey, L"Changed", REG_DWORD, &other, sizeof other));
            EXPECT_TRUE(SetValue(&t, key, TestKey, L"Added", REG_SZ, L"new", 8));
            EXPECT_TRUE(SetValue(&t, key, TestKey, L"Removed", 0, nullptr, 0));
            RegCloseKey(key);
            if (commit) {
                Commit(&t);
                std::vector<Value> after = ValuesOf(TestKey);
                EXPECT_EQ(after.size(), keyExisted ? 3u : 2u) << "Kept, Changed and Added";
                // Back to the state before, for the rollback pass.
                RegDeleteKeyA(HKEY_LOCAL_MACHINE, TestKey);
                if (keyExisted) {
                    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, TestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                              nullptr),
                              ERROR_SUCCESS);
                    for (const Value& v : before) RegSetValueExW(key, v.name, 0, v.type, v.data.data(), (DWORD)v.data.size());
                    RegCloseKey(key);
                }
            } else {
                Rollback(&t);
                EXPECT_TRUE(SameValues(ValuesOf(TestKey), before)) << "every value as before, byte for byte";
                HKEY probe;
                bool keyThere = RegOpenKeyExA(HKEY_LOCAL_MACHINE, TestKey, 0, KEY_READ, &probe) == ERROR_SUCCESS;
                if (keyThere) RegCloseKey(probe);
                EXPECT_EQ(keyThere, keyExisted) << "a key the run made goes";
            }
        }
    }
}

TEST_F(TransactionTest, PendingDeletionsOfInstalledFilesAreCancelledAndComeBack) {
    std::string uninstaller = dir + "\\uninstaller.exe", other = dir + "\\other.exe", moved = dir + "\\moved.exe";
    // What an uninstallation and others may have left: a deletion of the file installed
    // now, a deletion of another, and a rename of the installed file that is not ours to drop.
    WritePending(PendingList());
    ASSERT_TRUE(MoveFileExA(other.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA(uninstaller.c_str(), moved.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
    PendingList before = ReadPending();
    std::vector<std::wstring> strings = PendingStrings();
    ASSERT_EQ(strings.size(), 6u);

    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        const char* installed[] = {uninstaller.c_str()};
        ASSERT_TRUE(CancelPendingDeletes(&t, installed, 1));
        std::vector<std::wstring> now = PendingStrings();
        std::vector<std::wstring> want = {strings[0], strings[1], strings[4], strings[5]};
        EXPECT_TRUE(now == want) << "only the deletion of the installed file is dropped";
        if (commit) {
            Commit(&t);
            EXPECT_TRUE(PendingStrings() == want);
            WritePending(before);
        } else {
            Rollback(&t);
            EXPECT_TRUE(ReadPending().bytes == before.bytes) << "the list as before, byte for byte";
        }
    }

    // A list of nothing but the deletion goes away, and comes back.
    WritePending(PendingList());
    ASSERT_TRUE(MoveFileExA(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    before = ReadPending();
    const char* installed[] = {uninstaller.c_str()};
    ASSERT_TRUE(CancelPendingDeletes(&t, installed, 1));
    EXPECT_FALSE(ReadPending().present);
    Rollback(&t);
    EXPECT_TRUE(ReadPending().bytes == before.bytes);

    WritePending(PendingList());
    EXPECT_TRUE(CancelPendingDeletes(&t, installed, 1)) << "no list at all";
    EXPECT_EQ(t.count, 0u);
}

TEST_F(TransactionTest, AFullLogRefusesBeforeChangingAnything) {
    UndoEntry one[1];
    Transaction small;
    BeginTransaction(&small, one, 1);
    std::string folder = dir + "\\first", second = dir + "\\second";
    EXPECT_TRUE(MakeFolder(&small, folder.c_str()));
    EXPECT_FALSE(MakeFolder(&small, second.c_str()));
    EXPECT_FALSE(PathExists(second));
    ASSERT_TRUE(WriteText(temporary, "new"));
    EXPECT_EQ(PlaceFile(&small, temporary, target.c_str(), false, nullptr), ExtractOpenFailed);
    EXPECT_FALSE(PathExists(target));
    EXPECT_FALSE(PathExists(temporary));
    Rollback(&small);
    EXPECT_FALSE(PathExists(folder));
}

}  // namespace
