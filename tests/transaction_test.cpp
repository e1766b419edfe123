// The installation's transaction on real files and the real registry of the
// prefix: what it changes, what a commit leaves, what a rollback restores, and
// what a journal left behind brings back.
#include <gtest/gtest.h>
#include "installation_names.h"
#include "installer_state.h"
#include "payload.h"
#include "test_support.h"
#include "transaction.h"

namespace {

const unsigned Room = 8;
const WCHAR PendingName[] = QCI_WIDE(QCI_PENDING_VALUE);

// The file's text, or "(none)".
std::string Contents(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!FileBytes(path, &bytes)) return "(none)";
    return std::string(bytes.begin(), bytes.end());
}

// One value as the registry holds it.
struct ValueState {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;
    bool operator==(const ValueState& o) const { return present == o.present && type == o.type && bytes == o.bytes; }
};

ValueState ReadRegistryValue(const char* keyName, const WCHAR* name) {
    ValueState v;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return v;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.bytes.resize(size);
        v.present = RegQueryValueExW(key, name, nullptr, &v.type, v.bytes.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return v;
}

void WriteRegistryValue(const char* keyName, const WCHAR* name, const ValueState& v) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (v.present) RegSetValueExW(key, name, 0, v.type, v.bytes.data(), (DWORD)v.bytes.size());
    else RegDeleteValueW(key, name);
    RegCloseKey(key);
}

ValueState ReadPending() { return ReadRegistryValue(SessionManagerKey, PendingName); }
void WritePending(const ValueState& list) { WriteRegistryValue(SessionManagerKey, PendingName, list); }

// The list's strings in order, the empty destinations of deletions included.
std::vector<std::wstring> PendingStrings() {
    ValueState list = ReadPending();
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

// The list's strings, each ended by a bar: for a failure's message.
std::string Shown() {
    std::string out;
    for (const std::wstring& s : PendingStrings()) out += Narrow(s) + "|";
    return out;
}

bool Listed(const std::wstring& path) {
    std::vector<std::wstring> strings = PendingStrings();
    for (const std::wstring& s : strings)
        if (s.find(path) != std::wstring::npos) return true;
    return false;
}

// An installed file, as the plan names it: in the system or the Windows directory.
std::wstring InstalledPath(UINT(WINAPI* folder)(LPWSTR, UINT), const WCHAR* name) {
    WCHAR dir[MAX_PATH];
    folder(dir, MAX_PATH);
    return dir + std::wstring(name);
}

const std::wstring Z(1, L'\0');
std::wstring Deletion(const std::wstring& path) { return L"\\??\\" + path + Z + Z; }
ValueState List(const std::wstring& chars, DWORD type = REG_MULTI_SZ) {
    return {true, type, std::vector<BYTE>((const BYTE*)chars.data(), (const BYTE*)(chars.data() + chars.size()))};
}

std::vector<BYTE> Bytes(DWORD n) { return std::vector<BYTE>((const BYTE*)&n, (const BYTE*)&n + sizeof n); }

class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleInstance = GetModuleHandleA(nullptr);
        dir = MakeScratchDir("transaction");
        target = dir + "\\target.bin";
        journal = dir + "\\plan.qci-journal";
        wideTarget = Widen(target);
        wideJournal = Widen(journal);
        WCHAR name[MAX_PATH];
        KeptAsideName(name, wideTarget.c_str());
        aside = Narrow(name);
        TemporaryName(name, wideTarget.c_str());
        temporary = Narrow(name);
        savedPending = ReadPending();
        BeginTransaction(&t, room, Room);
    }
    void TearDown() override {
        Rollback(&t);
        WritePending(savedPending);
        for (const std::string& f : {target, aside, temporary}) SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveTree(dir);
    }
    // Nothing at the target and its two spare names.
    void Clear() {
        for (const std::string& f : {target, aside, temporary}) {
            SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(f.c_str());
        }
    }
    // The target planned, its new text written beside it and placed.
    InstallResult Place(const char* text, bool mayDefer) {
        Step* s = PlanFile(&t, wideTarget.c_str(), mayDefer);
        if (!s) return InstallResult::NoMemory;
        InstallResult written = WriteTemporary(s, text, lstrlenA(text));
        return written == InstallResult::Ok ? PlaceFile(s) : written;
    }
    std::string dir, target, aside, temporary, journal;
    std::wstring wideTarget, wideJournal;
    ValueState savedPending;
    Transaction t;
    Step room[Room];
};

enum Before { Nothing, OldFile, ReadOnlyOldFile, OldFileInUse, OnlyKeptAside, OldFileAndKeptAside };

struct PlaceCase {
    const char* what;
    Before before;
    bool mayDefer;
    InstallResult result;
    const char* afterCommit;    // the target's text after a commit
    const char* afterRollback;  // ... and after a rollback instead
    bool deferred;              // the replacement waits for the next start
};

const PlaceCase placeCases[] = {
    {"a new file", Nothing, false, InstallResult::Ok, "new", "(none)", false},
    {"a file replaced", OldFile, false, InstallResult::Ok, "new", "old", false},
    {"a read-only file is not replaced", ReadOnlyOldFile, true, InstallResult::AccessDenied, "old", "old", false},
    {"a file in use waits for the next start", OldFileInUse, true, InstallResult::Ok, "old", "old", true},
    {"a file in use that may not wait", OldFileInUse, false, InstallResult::AccessDenied, "old", "old", false},
    {"the only copy left aside by a cut-short run comes back", OnlyKeptAside, false, InstallResult::Ok, "new", "old",
     false},
    {"a stale copy left aside goes", OldFileAndKeptAside, false, InstallResult::Ok, "new", "old", false},
};

TEST_F(TransactionTest, PlaceFileThenCommitOrRollback) {
    for (const PlaceCase& c : placeCases) {
        for (bool commit : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (commit ? ", committed" : ", rolled back"));
            Clear();
            if (c.before == OnlyKeptAside) ASSERT_TRUE(WriteText(aside, "old"));
            if (c.before == OldFileAndKeptAside) ASSERT_TRUE(WriteText(aside, "stale"));
            if (c.before != Nothing && c.before != OnlyKeptAside) ASSERT_TRUE(WriteText(target, "old"));
            if (c.before == ReadOnlyOldFile) SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
            HANDLE held = INVALID_HANDLE_VALUE;
            if (c.before == OldFileInUse)  // as another program would hold it: no one may rename it
                held = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

            EXPECT_EQ(Place("new", c.mayDefer), c.result);
            EXPECT_EQ(t.steps[0].deferred, c.deferred);
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            if (commit) Commit(&t);
            else EXPECT_EQ(Rollback(&t), InstallResult::Ok);
            EXPECT_EQ(t.count, 0u);

            EXPECT_EQ(Contents(target), commit ? c.afterCommit : c.afterRollback);
            EXPECT_FALSE(PathExists(aside)) << "a copy kept aside is left";
            bool waiting = c.deferred && commit;
            EXPECT_EQ(PathExists(temporary), waiting) << "the temporary file";
            if (waiting) EXPECT_EQ(Contents(temporary), "new") << "the replacement waits complete";
            EXPECT_EQ(Listed(Widen(temporary)), waiting) << "the replacement in the pending list";
            WritePending(savedPending);
        }
    }
}

TEST_F(TransactionTest, FoldersMadeByTheRunAloneGo) {
    std::string made = dir + "\\made", existing = dir + "\\existing", file = dir + "\\file", used = dir + "\\used";
    CreateDirectoryA(existing.c_str(), nullptr);
    ASSERT_TRUE(WriteText(file, "x"));
    struct Row {
        const std::string& path;
        InstallResult made;
        bool afterRollback;
    } rows[] = {
        {made, InstallResult::Ok, false},
        {existing, InstallResult::Ok, true},
        {file, InstallResult::AccessDenied, true},  // a file stands at its place
        {used, InstallResult::Ok, true},            // somebody else put a file in it meanwhile
    };
    for (const Row& r : rows) {
        Step* s = PlanFolder(&t, Widen(r.path).c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(MakeFolder(s), r.made) << r.path;
    }
    ASSERT_TRUE(WriteText(used + "\\theirs.txt", "theirs"));
    EXPECT_EQ(Rollback(&t), InstallResult::Ok);
    for (const Row& r : rows) EXPECT_EQ(PathExists(r.path), r.afterRollback) << r.path;
    EXPECT_EQ(Contents(used + "\\theirs.txt"), "theirs");
}

// The uninstall entry's key, saved and put back around the test: it is the one
// key of the installation's that the prefix has no other use for.
class RegistryTransaction : public TransactionTest {
protected:
    void SetUp() override {
        TransactionTest::SetUp();
        DeleteEntry();
    }
    void TearDown() override {
        TransactionTest::TearDown();
        DeleteEntry();
    }
    static void DeleteEntry() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey); }
    static bool EntryThere() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
};

TEST_F(RegistryTransaction, ValuesComeBackExactlyAndANewKeyGoes) {
    const WCHAR sharp[] = L"0.52 \u00DF";  // no code page in between
    const BYTE binary[] = {0, 1, 2, 0xFF};
    DWORD number = 7, other = 8;
    const WCHAR* const names[] = {L"Kept", L"Changed", L"Removed", L"Added"};
    for (bool keyExisted : {false, true}) {
        for (bool commit : {true, false}) {
            SCOPED_TRACE(testing::Message() << (keyExisted ? "an existing key" : "a new key")
                                            << (commit ? ", committed" : ", rolled back"));
            DeleteEntry();
            if (keyExisted) {
                WriteRegistryValue(UninstallKey, L"Kept", {true, REG_BINARY, {binary, binary + sizeof binary}});
                WriteRegistryValue(UninstallKey, L"Changed",
                                   {true, REG_SZ, {(const BYTE*)sharp, (const BYTE*)sharp + sizeof sharp}});
                WriteRegistryValue(UninstallKey, L"Removed",
                                   {true, REG_DWORD, {(const BYTE*)&number, (const BYTE*)&number + 4}});
            }
            std::vector<ValueState> before;
            for (const WCHAR* n : names) before.push_back(ReadRegistryValue(UninstallKey, n));

            Step* key = PlanKey(&t, UninstallEntry);
            Step* changed = PlanValue(&t, UninstallEntry, L"Changed");
            Step* added = PlanValue(&t, UninstallEntry, L"Added");
            Step* removed = PlanValue(&t, UninstallEntry, L"Removed");
            ASSERT_TRUE(key && changed && added && removed);
            EXPECT_EQ(key->existed, keyExisted);
            EXPECT_EQ(changed->existed, keyExisted);
            EXPECT_FALSE(added->existed);
            HKEY opened;
            ASSERT_EQ(OpenKey(key, &opened), InstallResult::Ok);
            EXPECT_EQ(SetValue(changed, opened, REG_DWORD, &other, sizeof other), InstallResult::Ok);
            EXPECT_EQ(SetValue(added, opened, REG_SZ, L"new", 8), InstallResult::Ok);
            EXPECT_EQ(SetValue(removed, opened, 0, nullptr, 0), InstallResult::Ok);
            RegCloseKey(opened);

            if (commit) {
                Commit(&t);
                EXPECT_EQ(ReadRegistryValue(UninstallKey, L"Changed").bytes, Bytes(other));
                EXPECT_TRUE(ReadRegistryValue(UninstallKey, L"Added").present);
                EXPECT_FALSE(ReadRegistryValue(UninstallKey, L"Removed").present);
                EXPECT_EQ(ReadRegistryValue(UninstallKey, L"Kept"), before[0]);
            } else {
                EXPECT_EQ(Rollback(&t), InstallResult::Ok);
                for (size_t i = 0; i < before.size(); ++i)
                    EXPECT_EQ(ReadRegistryValue(UninstallKey, names[i]), before[i]) << Narrow(names[i]);
                EXPECT_EQ(EntryThere(), keyExisted) << "a key the run made goes";
            }
        }
    }
}

TEST_F(TransactionTest, PendingDeletionsOfInstalledFilesAreCancelledAndComeBack) {
    std::string uninstaller = Narrow(InstalledPath(GetWindowsDirectoryW, QCI_WIDE(QCI_UNINSTALLER_FILE)));
    std::string other = dir + "\\other.exe", moved = dir + "\\moved.exe";
    // What an uninstallation and others may have left: a deletion of the file installed
    // now, a deletion of another, and a rename of the installed file that is not ours to drop.
    WritePending(ValueState());
    ASSERT_TRUE(MoveFileExA(other.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA(uninstaller.c_str(), moved.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
    ValueState before = ReadPending();
    std::vector<std::wstring> strings = PendingStrings();
    ASSERT_EQ(strings.size(), 6u);

    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        Step* s = PlanValue(&t, SessionManager, PendingName);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(CancelPendingDeletes(s), InstallResult::Ok);
        std::vector<std::wstring> want = {strings[0], strings[1], strings[4], strings[5]};
        EXPECT_TRUE(PendingStrings() == want) << "only the deletion of the installed file is dropped";
        if (commit) {
            Commit(&t);
            EXPECT_TRUE(PendingStrings() == want);
            WritePending(before);
        } else {
            EXPECT_EQ(Rollback(&t), InstallResult::Ok);
            want.insert(want.end(), {strings[2], strings[3]});
            EXPECT_TRUE(PendingStrings() == want) << "the deletion comes back after the rest";
        }
    }

    // A list of nothing but the deletion goes away, and comes back.
    WritePending(ValueState());
    ASSERT_TRUE(MoveFileExA(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    before = ReadPending();
    Step* s = PlanValue(&t, SessionManager, PendingName);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(CancelPendingDeletes(s), InstallResult::Ok);
    EXPECT_FALSE(ReadPending().present);
    EXPECT_EQ(Rollback(&t), InstallResult::Ok);
    EXPECT_TRUE(ReadPending() == before);

    WritePending(ValueState());
    s = PlanValue(&t, SessionManager, PendingName);
    EXPECT_EQ(CancelPendingDeletes(s), InstallResult::Ok) << "no list at all";
    EXPECT_EQ(Rollback(&t), InstallResult::Ok);
    EXPECT_FALSE(ReadPending().present);
}

// The list is the machine's: Windows carries it out at a restart and other
// programs add to it. Undoing the cancelling puts back only the deletions of
// installed files that the plan found, after the list as it stands then, and
// only those not pending again.
TEST_F(TransactionTest, TheUndoPutsBackOnlyTheDeletionsTakenOut) {
    const std::wstring ours = Deletion(InstalledPath(GetSystemDirectoryW, QCI_WIDE(QCI_SCREENSAVER_FILE)));
    const std::wstring theirs = Deletion(Widen(dir) + L"\\theirs.tmp");
    const std::wstring added = L"\\??\\" + Widen(temporary) + Z + L"!\\??\\" + Widen(target) + Z;
    const ValueState none;
    const struct {
        const char* what;
        ValueState planned;  // as the plan read it
        ValueState atUndo;   // as the cancelling, a restart or other programs left it
        bool recovered;      // by the next run from the journal, else by the rollback
        ValueState after;
    } rows[] = {
        {"a restart carried the list out before the recovery", List(theirs + ours + Z), none, true, List(ours + Z)},
        {"a restart, and nothing of ours was taken out", List(theirs + Z), none, true, none},
        {"a pair added after the plan stays", List(theirs + ours + Z), List(theirs + added + Z), false,
         List(theirs + added + ours + Z)},
        {"a list made after a plan that found none stays", none, List(added + Z), false, List(added + Z)},
        {"ours pending again is not doubled", List(ours + Z), List(added + ours + Z), true, List(added + ours + Z)},
        {"cut short before the cancelling", List(theirs + ours + Z), List(theirs + ours + Z), true,
         List(theirs + ours + Z)},
        {"a value of another kind had nothing taken out", List(ours, REG_BINARY), none, false, none},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        WritePending(r.planned);
        Step* s = PlanValue(&t, SessionManager, PendingName);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(WriteJournal(&t, wideJournal.c_str()), InstallResult::Ok);
        WritePending(r.atUndo);
        if (r.recovered) {
            CloseHandle(t.journalFile);  // as the process that was cut short let go of it
            t.journalFile = nullptr;
            EXPECT_EQ(RecoverJournal(wideJournal.c_str()), InstallResult::Ok);
            t.journal[0] = 0;  // the run that was cut short is done with
            Commit(&t);
        } else {
            EXPECT_EQ(Rollback(&t), InstallResult::Ok);
        }
        EXPECT_FALSE(PathExists(journal));
        EXPECT_TRUE(ReadPending() == r.after) << "the list: " << Shown();
    }
}

TEST_F(TransactionTest, AFullPlanRefusesBeforeChangingAnything) {
    Step one[1];
    Transaction small;
    BeginTransaction(&small, one, 1);
    std::string folder = dir + "\\first";
    EXPECT_NE(PlanFolder(&small, Widen(folder).c_str()), nullptr);
    EXPECT_EQ(PlanFile(&small, wideTarget.c_str(), false), nullptr);
    EXPECT_EQ(PlanKey(&small, UninstallEntry), nullptr);
    EXPECT_EQ(small.count, 1u);
    EXPECT_EQ(Rollback(&small), InstallResult::Ok);
    EXPECT_FALSE(PathExists(target));
}

// Nobody can change the new file between its flush and its placing; a replaced
// program that still runs keeps its copy until Windows starts again.
TEST_F(TransactionTest, TheNewFileIsHeldUntilPlacedAndARunningOldOneGoesAtTheNextStart) {
    char library[MAX_PATH];
    ASSERT_TRUE(GetModuleFileNameA(GetModuleHandleA("kernel32.dll"), library, MAX_PATH));
    ASSERT_TRUE(CopyFileA(library, target.c_str(), FALSE));
    // Mapped as a running program's image is: it may be renamed, not deleted.
    HMODULE running = LoadLibraryExA(target.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(running, nullptr);
    // Unmapped on every way out, so that the scratch folder can go.
    struct Unload {
        HMODULE m;
        ~Unload() { FreeLibrary(m); }
    } unload{running};
    Step* s = PlanFile(&t, wideTarget.c_str(), false);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(WriteTemporary(s, "new", 3), InstallResult::Ok);
    HANDLE other = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD error = GetLastError();
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "another program could write the new file before it is placed";
    EXPECT_EQ(error, (DWORD)ERROR_SHARING_VIOLATION);

    ASSERT_EQ(PlaceFile(s), InstallResult::Ok);
    Commit(&t);
    EXPECT_EQ(Contents(target), "new");
    EXPECT_FALSE(PathExists(temporary));
    // Under a name of its own: the name of a copy kept aside is free for the next run.
    EXPECT_FALSE(PathExists(aside));
    std::vector<std::wstring> listed = PendingStrings();
    std::wstring waiting;  // "\\??\\" and the copy's path, deleted: an empty destination
    for (size_t i = 0; i + 1 < listed.size(); i += 2)
        if (listed[i].find(Widen(aside) + L".") != std::wstring::npos && listed[i + 1].empty()) waiting = listed[i];
    ASSERT_FALSE(waiting.empty()) << "the running copy is not removed at the next start";
    EXPECT_TRUE(PathExists(Narrow(waiting.substr(waiting.find(Widen(aside)))))) << "the running copy stays while it runs";
}

// A copy an earlier run kept aside beside a file that stands (its removal waits
// for a restart while a program runs from it) goes before the journal, plain or
// held: a failure then puts back nothing of it, over any file of the plan.
TEST_F(TransactionTest, AnEarlierRunsCopyKeptAsideIsNeverPutBack) {
    char library[MAX_PATH];
    ASSERT_TRUE(GetModuleFileNameA(GetModuleHandleA("kernel32.dll"), library, MAX_PATH));
    for (bool running : {false, true}) {
        SCOPED_TRACE(running ? "a running program's copy" : "a plain copy");
        Clear();
        ASSERT_TRUE(WriteText(target, "old"));
        if (running) ASSERT_TRUE(CopyFileA(library, aside.c_str(), FALSE));
        else ASSERT_TRUE(WriteText(aside, "stale"));
        HMODULE image = running ? LoadLibraryExA(aside.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES) : nullptr;
        struct Unload {
            HMODULE m;
            ~Unload() {
                if (m) FreeLibrary(m);
            }
        } unload{image};
        ASSERT_NE(PlanFile(&t, wideTarget.c_str(), false), nullptr);
        ASSERT_EQ(WriteJournal(&t, wideJournal.c_str()), InstallResult::Ok);
        EXPECT_FALSE(PathExists(aside)) << "its name is free";
        EXPECT_EQ(Listed(Widen(aside) + L"."), running) << "the running copy goes at the next start";
        // The run fails before its file is placed.
        EXPECT_EQ(Rollback(&t), InstallResult::Ok);
        EXPECT_TRUE(Contents(target) == "old") << "the earlier run's copy came back";
        EXPECT_FALSE(PathExists(aside));
        WritePending(savedPending);
    }
}

// A rollback that cannot undo a file now, because the new one is held open by
// somebody, keeps that step in the journal, and a folder the run made that the
// file keeps from going; the next run completes them.
TEST_F(TransactionTest, AnUndoThatFailsStaysInTheJournalUntilItCanBeDone) {
    const struct {
        const char* what;
        bool inFolder;  // the file: in the folder the run made, new; or beside it, replaced
    } rows[] = {
        {"a file replaced beside the folder the run made", false},
        {"a new file in the folder the run made", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string folder = dir + "\\made", file = r.inFolder ? folder + "\\target.bin" : target;
        std::wstring wideFile = Widen(file);
        WCHAR name[MAX_PATH];
        KeptAsideName(name, wideFile.c_str());
        std::string keptAside = Narrow(name);
        if (!r.inFolder) ASSERT_TRUE(WriteText(file, "old"));
        Step* made = PlanFolder(&t, Widen(folder).c_str());
        Step* placed = PlanFile(&t, wideFile.c_str(), false);
        ASSERT_TRUE(made && placed);
        ASSERT_EQ(WriteJournal(&t, wideJournal.c_str()), InstallResult::Ok);
        ASSERT_EQ(MakeFolder(made), InstallResult::Ok);
        ASSERT_EQ(WriteTemporary(placed, "new", 3), InstallResult::Ok);
        ASSERT_EQ(PlaceFile(placed), InstallResult::Ok);
        // Held as a program that runs it would: no one may rename or delete it.
        HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);

        EXPECT_EQ(Rollback(&t), InstallResult::AccessDenied);
        EXPECT_EQ(Contents(file), "new");
        if (!r.inFolder) EXPECT_EQ(Contents(keptAside), "old") << "the old file is kept aside";
        EXPECT_EQ(PathExists(folder), r.inFolder) << "what could be undone is undone";
        ASSERT_TRUE(PathExists(journal));
        ASSERT_EQ(t.count, r.inFolder ? 2u : 1u) << "the file's step, and the folder's that waits for it";
        EXPECT_EQ(t.steps[0].kind, r.inFolder ? StepFolder : StepFile);
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(FileBytes(journal, &bytes));
        std::string text(bytes.begin(), bytes.end());
        std::string path((const char*)wideFile.data(), wideFile.size() * sizeof(WCHAR));
        EXPECT_NE(text.find(path), std::string::npos) << "the journal names the step left";

        EXPECT_EQ(RecoverJournal(wideJournal.c_str()), InstallResult::AccessDenied) << "still held";
        EXPECT_TRUE(PathExists(journal));
        CloseHandle(held);
        EXPECT_EQ(RecoverJournal(wideJournal.c_str()), InstallResult::Ok);
        EXPECT_EQ(Contents(file), r.inFolder ? "(none)" : "old");
        EXPECT_FALSE(PathExists(keptAside));
        EXPECT_FALSE(PathExists(folder)) << "the folder the run made";
        EXPECT_FALSE(PathExists(journal));
        BeginTransaction(&t, room, Room);
    }
}

// Nobody else can hold the journal while the run goes on, however it asks, so the
// commit's removal cannot fail for that: a journal left whole would have the next
// run undo an installation that was reported complete.
TEST_F(TransactionTest, TheCommitAlwaysRemovesTheJournal) {
    ASSERT_TRUE(WriteText(target, "old"));
    Step* file = PlanFile(&t, wideTarget.c_str(), false);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(WriteJournal(&t, wideJournal.c_str()), InstallResult::Ok);
    ASSERT_EQ(WriteTemporary(file, "new", 3), InstallResult::Ok);
    ASSERT_EQ(PlaceFile(file), InstallResult::Ok);
    const DWORD shares[] = {FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    for (DWORD share : shares) {
        HANDLE other = CreateFileA(journal.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "another program holds the journal, sharing " << share;
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    }
    Commit(&t);
    EXPECT_FALSE(PathExists(journal));
    EXPECT_EQ(t.journalFile, nullptr);
    EXPECT_EQ(Contents(target), "new");
}

// Only a whole journal is acted on: one cut off or damaged is removed, and what
// it names is left as it stands.
TEST_F(TransactionTest, AJournalThatIsNotWholeIsNotActedOn) {
    ASSERT_TRUE(WriteText(target, "old"));
    Step* file = PlanFile(&t, wideTarget.c_str(), false);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(WriteJournal(&t, wideJournal.c_str()), InstallResult::Ok);
    ASSERT_EQ(WriteTemporary(file, "new", 3), InstallResult::Ok);
    ASSERT_EQ(PlaceFile(file), InstallResult::Ok);
    // The run is cut short here: its process lets go of the copy it kept aside and
    // of the journal.
    CloseHandle(file->keptAside);
    file->keptAside = nullptr;
    CloseHandle(t.journalFile);
    t.journalFile = nullptr;
    std::vector<unsigned char> whole;
    ASSERT_TRUE(FileBytes(journal, &whole));
    ASSERT_GT(whole.size(), 16u);
    auto cut = [&](size_t n) { return std::vector<unsigned char>(whole.begin(), whole.begin() + n); };
    auto flipped = [&](size_t at) {
        std::vector<unsigned char> b = whole;
        b[at] ^= 0xFF;
        return b;
    };
    std::vector<unsigned char> manySteps = whole;
    manySteps[8] = 2;  // the count of steps, one more than there are
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
    } rows[] = {
        {"empty", {}},
        {"a header cut off", cut(6)},
        {"the header alone", cut(12)},
        {"a step cut off", cut(whole.size() / 2)},
        {"the last byte missing", cut(whole.size() - 1)},
        {"another kind of file", flipped(0)},
        {"another version", flipped(4)},
        {"a step more than it holds", manySteps},
        {"the whole journal is undone", whole},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::string text(r.bytes.begin(), r.bytes.end());
        ASSERT_TRUE(WriteText(journal, text));
        EXPECT_EQ(RecoverJournal(wideJournal.c_str()), InstallResult::Ok);
        EXPECT_FALSE(PathExists(journal)) << "the journal goes";
        bool acted = r.bytes == whole;
        EXPECT_EQ(Contents(target), acted ? "old" : "new");
        EXPECT_EQ(Contents(aside), acted ? "(none)" : "old");
    }
    EXPECT_EQ(RecoverJournal(wideJournal.c_str()), InstallResult::Ok) << "no journal at all";
    t.journal[0] = 0;  // recovered: the run's own steps are done with
    Commit(&t);
}

// The old bytes of a value are the journal's, some megabytes of them where the
// value is that large (the platform's pending list can be): the journal a run cut
// short leaves is read back whole, and everything comes back.
TEST_F(RegistryTransaction, AJournalWithALargeOldValueIsUndoneAfterACut) {
    const DWORD large = 5 << 20;
    std::vector<BYTE> old(large);
    for (DWORD i = 0; i < large; ++i) old[i] = (BYTE)(i * 7 + 1);
    ASSERT_TRUE(WriteText(target, "old"));
    WriteRegistryValue(UninstallKey, L"Large", {true, REG_BINARY, old});
    ValueState before = ReadRegistryValue(UninstallKey, L"Large");
    ASSERT_EQ(before.bytes.size(), large);

    Step* file = PlanFile(&t, wideTarget.c_str(), false);
    Step* key = PlanKey(&t, UninstallEntry);
    Step* value = PlanValue(&t, UninstallEntry, L"Large");
    ASSERT_TRUE(file && key && value);
    ASSERT_EQ(WriteJournal(&t, wideJournal.c_str()), InstallResult::Ok);
    ASSERT_EQ(WriteTemporary(file, "new", 3), InstallResult::Ok);
    ASSERT_EQ(PlaceFile(file), InstallResult::Ok);
    HKEY opened;
    ASSERT_EQ(OpenKey(key, &opened), InstallResult::Ok);
    DWORD one = 1;
    EXPECT_EQ(SetValue(value, opened, REG_DWORD, &one, sizeof one), InstallResult::Ok);
    RegCloseKey(opened);
    // Cut short here: the process lets go of what it held.
    CloseHandle(file->keptAside);
    file->keptAside = nullptr;
    CloseHandle(t.journalFile);
    t.journalFile = nullptr;

    EXPECT_EQ(RecoverJournal(wideJournal.c_str()), InstallResult::Ok);
    EXPECT_FALSE(PathExists(journal));
    EXPECT_EQ(Contents(target), "old");
    EXPECT_EQ(Contents(aside), "(none)");
    EXPECT_TRUE(ReadRegistryValue(UninstallKey, L"Large") == before) << "the old bytes are back";
    t.journal[0] = 0;  // recovered: the run's own steps are done with
    Commit(&t);
}

}  // namespace
