// The pending list taken as whatever bytes the registry returned: the pairs
// removed or put back, everything else kept byte for byte, nothing touched outside the
// buffers (each row runs against guard pages on both sides).
#include <gtest/gtest.h>
#include <cstdio>
#include "pending_list.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<BYTE>;

const WCHAR Screensaver[] = L"C:\\windows\\system32\\Veridane.scr";
const WCHAR SoundLibrary[] = L"C:\\windows\\system32\\fmod.dll";
const WCHAR Temporary[] = L"C:\\windows\\system32\\qci1.tmp";
const WCHAR* const Ours[] = {Screensaver, SoundLibrary};
// Names what may go from the list: a deletion of either file in Ours, and the pair that moves
// Temporary over SoundLibrary. The rows also pair Temporary with other destinations, and those
// pairs have to stay.
const PendingMatch OursAndReplacement = {Ours, 2, Temporary, SoundLibrary};

// Built by count and character, because a string made from a literal holding just a zero would
// stop there and be empty.
const std::wstring Z(1, L'\0');
std::wstring Dev(const std::wstring& path) { return L"\\??\\" + path; }
// A pair is two zero-terminated strings, source then destination, and an empty destination means
// deletion. Pair(Dev(Scr), L"") is therefore 36 characters and two zeros, 76 bytes. The second
// zero belongs to the pair: the list ends at an empty string where a source is due, which is why
// most rows add Z after the last pair.
std::wstring Pair(const std::wstring& source, const std::wstring& destination) {
    return source + Z + destination + Z;
}
const std::wstring Scr = Screensaver, Dll = SoundLibrary, Tmp = Temporary;
const std::wstring Other = L"C:\\windows\\system32\\other.dll";
// Lies outside 0 to 255, so that an odd byte of 0x00 remains a case of its own.
const int NoOddByte = -1;

// Takes the characters' bytes as they lie in memory and adds no terminator, so a row without a
// closing Z really ends there. Z with the odd byte 0x41 gives three bytes, 00 00 41.
Bytes ListBytes(const std::wstring& chars, int oddByte) {
    Bytes bytes((const BYTE*)chars.data(), (const BYTE*)(chars.data() + chars.size()));
    if (oddByte != NoOddByte) bytes.push_back((BYTE)oddByte);
    return bytes;
}

struct Row {
    const char* what;
    std::wstring input;
    int oddByte;  // a last byte after the characters, kept in the output as well
    std::wstring expected;
    bool removed;
};

// Many foreign pairs with ours at the start, in the middle and at the end, and
// no final zero: well past 64 KiB.
Row LongList() {
    // Starts with ours in the input and nothing in the expected list. Foreign pairs then go to
    // both and ours to the input alone, so the order of what is kept is checked as well. The 1200
    // foreign pairs come to 59,290 characters, 118,580 bytes; where 3 divides i the pair is a
    // replacement, otherwise a deletion.
    Row row = {"over 100 KiB of pairs, no final zero", Pair(Dev(Scr), L""), NoOddByte, L"", true};
    for (int i = 0; i < 1200; ++i) {
        std::wstring pair = Pair(Dev(Other + std::to_wstring(i)), i % 3 ? L"" : L"!" + Dev(Other));
        row.input += pair;
        row.expected += pair;
        if (i == 600) row.input += Pair(Dev(Tmp), L"!" + Dev(Dll));
    }
    row.input += Pair(Dev(Dll), L"");
    EXPECT_GT(row.input.size() * sizeof(WCHAR), 100u * 1024);
    return row;
}

// Names match without regard to case and with or without the device prefix, but only at full
// length: Scr has 32 characters, so substr(0, 30) drops the last two and must not match. A source
// without a complete destination is no pair and stays, as does whatever follows the empty string
// that ends the list.
std::vector<Row> Rows() {
    return {
        {"empty", L"", NoOddByte, L"", false},
        {"only the final zero", Z, NoOddByte, Z, false},
        {"our deletion alone", Pair(Dev(Scr), L"") + Z, NoOddByte, Z, true},
        {"ours among foreign pairs", Pair(Other, L"") + Pair(Dev(Scr), L"") + Pair(Dev(Tmp), Dev(Other)) + Z,
         NoOddByte, Pair(Other, L"") + Pair(Dev(Tmp), Dev(Other)) + Z, true},
        {"both of ours, another case, no device prefix",
         Pair(L"c:\\WINDOWS\\System32\\VERIDANE.SCR", L"") + Pair(Other, L"") + Pair(Dll, L"") + Z, NoOddByte,
         Pair(Other, L"") + Z, true},
        {"our replacement", Pair(Dev(Other), L"") + Pair(Dev(Tmp), L"!" + Dev(Dll)) + Z, NoOddByte,
         Pair(Dev(Other), L"") + Z, true},
        {"our replacement without the '!'", Pair(Dev(Tmp), Dev(Dll)) + Z, NoOddByte, Z, true},
        {"our temporary to another target", Pair(Dev(Tmp), L"!" + Dev(Other)) + Z, NoOddByte,
         Pair(Dev(Tmp), L"!" + Dev(Other)) + Z, false},
        {"our temporary deleted: no deletion of ours", Pair(Dev(Tmp), L"") + Z, NoOddByte, Pair(Dev(Tmp), L"") + Z,
         false},
        {"our file renamed, not deleted", Pair(Dev(Scr), Dev(Other)) + Z, NoOddByte, Pair(Dev(Scr), Dev(Other)) + Z,
         false},
        {"longer and shorter names than ours", Pair(Dev(Scr + L".bak"), L"") + Pair(Dev(Scr.substr(0, 30)), L"") + Z,
         NoOddByte, Pair(Dev(Scr + L".bak"), L"") + Pair(Dev(Scr.substr(0, 30)), L"") + Z, false},
        {"a broken device prefix", Pair(L"\\??" + Scr, L"") + Z, NoOddByte, Pair(L"\\??" + Scr, L"") + Z, false},
        {"no final zero", Pair(Dev(Scr), L""), NoOddByte, L"", true},
        {"no final zero, a foreign pair kept", Pair(Other, L"") + Pair(Dev(Scr), L""), NoOddByte, Pair(Other, L""),
         true},
        {"an odd byte after the list", Pair(Dev(Scr), L"") + Z, 0x41, Z, true},
        {"an odd byte and no final zero", Pair(Dev(Scr), L""), 0x00, L"", true},
        {"an odd byte alone", L"", 0x41, L"", false},
        {"an unpaired last entry", Pair(Dev(Scr), L"") + Dev(Scr) + Z, NoOddByte, Dev(Scr) + Z, true},
        {"an unterminated last entry", Pair(Other, L"") + Dev(Scr), NoOddByte, Pair(Other, L"") + Dev(Scr), false},
        {"an unterminated destination", Pair(Dev(Scr), L"") + Dev(Tmp) + Z + L"!" + Dev(Dll), NoOddByte,
         Dev(Tmp) + Z + L"!" + Dev(Dll), true},
        {"an unterminated destination and an odd byte", Dev(Tmp) + Z + Dev(Dll), 0x5C, Dev(Tmp) + Z + Dev(Dll),
         false},
        {"pairs after the list's end are not the platform's", Z + Pair(Dev(Scr), L"") + Z, NoOddByte,
         Z + Pair(Dev(Scr), L"") + Z, false},
        {"what follows the end stays", Pair(Dev(Scr), L"") + Z + L"junk", 0x7F, Z + L"junk", true},
        LongList(),
    };
}

// A read or write past a buffer faults on a guard page: this says where and in
// which row, and ends the run as failed, instead of the platform's crash
// handling, which waits for somebody to close its window.
std::string currentRow;
LONG CALLBACK ReportFault(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    if (r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
    fprintf(stderr, "%s of %p, outside the buffers: %s\n", r->ExceptionInformation[0] ? "write" : "read",
            (void*)r->ExceptionInformation[1], currentRow.c_str());
    fflush(stderr);
    ExitProcess(3);
}
const bool reportsFaults = AddVectoredExceptionHandler(1, ReportFault) != nullptr;

// Room for size bytes against a page that faults: after the last byte (End) or
// before the first (Start). The rest of the block holds a pattern that the code
// under test must leave as it is.
enum Placement { End, Start };
const BYTE Pattern = 0xCD;

// One committed block laid out as guard page, usable pages, guard page. data is where the code
// under test gets its size bytes; the pattern fills the rest of the usable pages, so a stray write
// is either caught by a guard page at once or found later by Touched.
class GuardedBuffer {
public:
    GuardedBuffer(DWORD size, Placement placement) : size(size) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        page = system.dwPageSize;
        // Rounds up to whole pages and adds one. With 4096-byte pages a size of 10 gives 8192, and
        // a size of 0 still gives 4096, so even an empty list has a page of pattern on one side
        // and a guard page on the other.
        usable = (size + page - 1) / page * page + page;  // at least a page of pattern beside
        base = (BYTE*)VirtualAlloc(nullptr, usable + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        VirtualProtect(base, page, PAGE_NOACCESS, &old);
        VirtualProtect(base + page + usable, page, PAGE_NOACCESS, &old);
        for (DWORD i = 0; i < usable; ++i) base[page + i] = Pattern;
        // At the end, the byte after the last one is on the guard page; with a size of 0, data
        // itself points there and reading a single byte faults. An odd size also puts data on an
        // odd address, so the code under test meets characters that are not aligned.
        data = placement == End ? base + page + usable - size : base + page;
    }
    ~GuardedBuffer() { VirtualFree(base, 0, MEM_RELEASE); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    void Fill(const Bytes& bytes) {
        for (DWORD i = 0; i < size; ++i) data[i] = bytes[i];
    }
    // count must stay within size, as the byte after that in an End buffer lies on the guard page.
    // Hence the fatal check of the returned size before the output is read.
    Bytes Written(DWORD count) const { return Bytes(data, data + count); }
    // Bytes of the block outside [data, data + written) that lost the pattern.
    int Touched(DWORD written) const {
        int touched = 0;
        for (BYTE* p = base + page; p < base + page + usable; ++p)
            if ((p < data || p >= data + written) && *p != Pattern) ++touched;
        return touched;
    }

    BYTE* data;

private:
    DWORD size, page, usable;
    BYTE* base;
};

TEST(PendingList, RemovesOnlyTheMatchingPairsWithinTheBuffer) {
    ASSERT_TRUE(reportsFaults);
    for (const Row& row : Rows()) {
        const Bytes input = ListBytes(row.input, row.oddByte);
        const Bytes expected = ListBytes(row.expected, row.oddByte);
        const DWORD size = (DWORD)input.size();
        for (Placement placement : {End, Start}) {
            currentRow = std::string(row.what) + (placement == End ? ", at the end" : ", at the start") +
                         " of the readable bytes";
            SCOPED_TRACE(currentRow);
            // The output gets no more room than the input, as removing pairs can only shorten the
            // list. End catches an access past either buffer, Start one before it.
            GuardedBuffer list(size, placement), out(size, placement);
            list.Fill(input);
            PendingEdit edit = RemovePendingPairs(list.data, size, out.data, OursAndReplacement);
            EXPECT_EQ(edit.removed, row.removed);
            ASSERT_LE(edit.size, size);
            EXPECT_TRUE(out.Written(edit.size) == expected) << "the list differs from the expected one";
            EXPECT_EQ(out.Touched(edit.size), 0) << "bytes written outside the list";
            EXPECT_TRUE(list.Written(size) == input) << "the input changed";
            EXPECT_EQ(list.Touched(size), 0);

            // In place, as a caller with one block does it.
            edit = RemovePendingPairs(list.data, size, list.data, OursAndReplacement);
            EXPECT_EQ(edit.removed, row.removed);
            // Input and output overlap here: kept pairs move down over removed ones, so a copy
            // that overwrote bytes it still had to read would show as a wrong list.
            EXPECT_TRUE(list.Written(edit.size) == expected) << "the list edited in place differs";
        }
    }
}

TEST(PendingList, NoMatchGivenRemovesNothing) {
    const PendingMatch nothing = {nullptr, 0, nullptr, nullptr};
    const Bytes input = ListBytes(Pair(Dev(Scr), L"") + Pair(Dev(Tmp), L"!" + Dev(Dll)) + Z, NoOddByte);
    Bytes out(input.size(), Pattern);
    PendingEdit edit = RemovePendingPairs(input.data(), (DWORD)input.size(), out.data(), nothing);
    EXPECT_FALSE(edit.removed);
    EXPECT_TRUE(out == input);
}

// The undo of a cancelling: the deletions of ours that the list held when the
// plan read it come back after the list as it stands now, unless pending again.
struct RestoreRow {
    const char* what;
    std::wstring recorded;  // as the plan read it
    std::wstring now;
    int oddByte;  // after now's characters, and after the output's as well
    std::wstring expected;
};

// With no temporary and no replacement target, deletions of the two files are what comes back. A
// recorded move of Tmp over Dll is therefore left out, as the row with nothing of ours recorded
// shows.
const PendingMatch OursDeleted = {Ours, 2, nullptr, nullptr};

// Pairs come back after the complete pairs of the present list and before whatever ends it. With
// other + scr + Z recorded and theirs + Z now, the result is theirs + scr + Z: other is not ours,
// and scr lands before the final zero. A missing final zero is added with them, except where an
// unfinished entry closes the list.
std::vector<RestoreRow> RestoreRows() {
    const std::wstring scr = Pair(Dev(Scr), L""), dll = Pair(Dev(Dll), L""), other = Pair(Dev(Other), L"");
    const std::wstring theirs = Pair(Dev(Other + L"2"), L"") + Pair(Dev(Tmp), L"!" + Dev(Other));
    return {
        {"nothing recorded, no list", L"", L"", NoOddByte, L""},
        {"a restart carried the list out: ours alone come back", other + scr + Z, L"", NoOddByte, scr + Z},
        {"both of ours, in their order", scr + other + dll + Z, L"", NoOddByte, scr + dll + Z},
        {"after the pairs added since", other + scr + Z, theirs + Z, NoOddByte, theirs + scr + Z},
        {"pending again: not doubled", scr + Z, other + scr + Z, NoOddByte, other + scr + Z},
        {"pending again, written another way", scr + Z, Pair(L"c:\\WINDOWS\\system32\\veridane.SCR", L"") + Z,
         NoOddByte, Pair(L"c:\\WINDOWS\\system32\\veridane.SCR", L"") + Z},
        {"one pending again, the other back", scr + dll + Z, dll + Z, NoOddByte, dll + scr + Z},
        {"nothing of ours recorded", other + Pair(Dev(Tmp), L"!" + Dev(Dll)) + Z, theirs + Z, NoOddByte, theirs + Z},
        {"a rename of ours is not a deletion", Pair(Dev(Scr), Dev(Other)) + Z, L"", NoOddByte, L""},
        {"a rename of ours now does not hold our deletion", scr + Z, Pair(Dev(Scr), Dev(Other)) + Z, NoOddByte,
         Pair(Dev(Scr), Dev(Other)) + scr + Z},
        {"recorded: pairs after its end are not the platform's", other + Z + scr + Z, L"", NoOddByte, L""},
        {"recorded: an unpaired last entry", other + Dev(Scr) + Z, L"", NoOddByte, L""},
        {"recorded: no final zero", scr, L"", NoOddByte, scr + Z},
        {"now: no final zero gets one", scr + Z, other, NoOddByte, other + scr + Z},
        {"now: only the final zero", scr + Z, Z, NoOddByte, scr + Z},
        {"now: an odd byte after the list", scr + Z, other + Z, 0x41, other + scr + Z},
        {"now: an odd byte and no final zero", scr + Z, other, 0x41, other + scr + Z},
        {"now: an unpaired last entry stays last", scr + Z, other + Dev(Tmp) + Z, NoOddByte,
         other + scr + Dev(Tmp) + Z},
        {"now: an unterminated last entry stays last", scr + Z, other + Dev(Tmp), 0x5C, other + scr + Dev(Tmp)},
        {"now: what follows its end stays after it", scr + Z, other + Z + L"junk", 0x7F, other + scr + Z + L"junk"},
        {"now: a deletion of ours after its end is not pending", scr + Z, Z + scr + Z, NoOddByte, scr + Z + scr + Z},
    };
}

TEST(PendingList, PutsBackOnlyOurRecordedDeletionsWithinTheBuffers) {
    ASSERT_TRUE(reportsFaults);
    for (const RestoreRow& row : RestoreRows()) {
        const Bytes recorded = ListBytes(row.recorded, NoOddByte);
        const Bytes now = ListBytes(row.now, row.oddByte);
        const Bytes expected = ListBytes(row.expected, row.oddByte);
        const DWORD recordedSize = (DWORD)recorded.size(), size = (DWORD)now.size();
        // Room for the worst case: the present list, the recorded one whole, and a final zero that
        // neither had. The row recorded without a final zero fills it exactly: 0 + 76 + 2 bytes
        // for scr + Z.
        const DWORD room = size + recordedSize + sizeof(WCHAR);
        for (Placement placement : {End, Start}) {
            currentRow = std::string(row.what) + (placement == End ? ", at the end" : ", at the start") +
                         " of the readable bytes";
            SCOPED_TRACE(currentRow);
            GuardedBuffer was(recordedSize, placement), list(size, placement), out(room, placement);
            was.Fill(recorded);
            list.Fill(now);
            DWORD written = RestorePendingDeletes(was.data, recordedSize, list.data, size, out.data, OursDeleted);
            ASSERT_LE(written, room);
            EXPECT_TRUE(out.Written(written) == expected) << "the list differs from the expected one";
            EXPECT_EQ(out.Touched(written), 0) << "bytes written outside the list";
            EXPECT_TRUE(was.Written(recordedSize) == recorded && list.Written(size) == now) << "an input changed";
        }
    }
}

// "Empty" is what the platform reads as no pair: such a list becomes no value.
TEST(PendingList, NoPairsIsAnEmptyFirstString) {
    // The first character decides: a list is without pairs if it holds no whole character or
    // starts with a zero, whatever follows. A single unterminated name already counts as content,
    // so that list is not taken as empty.
    const struct {
        std::wstring chars;
        int oddByte;
        bool none;
    } cases[] = {
        {L"", NoOddByte, true},          {Z, NoOddByte, true},          {L"", 0x41, true},
        {Z + L"junk", 0x41, true},       {Pair(Other, L""), NoOddByte, false},
        {Other + Z, NoOddByte, false},   {Other, 0x00, false},
    };
    for (const auto& c : cases) {
        const Bytes bytes = ListBytes(c.chars, c.oddByte);
        // For the empty list the first byte is already on the guard page, so the size has to be
        // looked at before the data.
        GuardedBuffer list((DWORD)bytes.size(), End);
        list.Fill(bytes);
        EXPECT_EQ(NoPendingPairs(list.data, (DWORD)bytes.size()), c.none) << Narrow(c.chars) << " (" << bytes.size()
                                                                           << " bytes)";
    }
}

// Only a whole deletion pair of the file itself is its deletion: not a rename from
// it or to it, not another file, not a pair cut short at the list's end.
TEST(PendingList, FindsAPendingDeletionOfTheFile) {
    const struct {
        const char* what;
        std::wstring chars;
        bool found;
    } cases[] = {
        {"its deletion", Pair(Dev(Dll), L"") + Z, true},
        {"without the prefix, in other letters", Pair(L"C:\\WINDOWS\\System32\\FMOD.DLL", L""), true},
        {"marked with !", Pair(L"!" + Dev(Dll), L""), true},
        {"after other pairs", Pair(Dev(Tmp), Dev(Dll)) + Pair(Dev(Other), L"") + Pair(Dev(Dll), L""), true},
        {"a rename to it", Pair(Dev(Tmp), L"!" + Dev(Dll)), false},
        {"a rename from it", Pair(Dev(Dll), Dev(Other)), false},
        {"another file's deletion", Pair(Dev(Other), L"") + Pair(Dev(Dll) + L"x", L""), false},
        {"after the list's end", Z + Pair(Dev(Dll), L""), false},
        {"cut short", Dev(Dll) + Z, false},
        {"no list", L"", false},
    };
    for (const auto& c : cases) {
        const Bytes bytes = ListBytes(c.chars, NoOddByte);
        GuardedBuffer list((DWORD)bytes.size(), End);
        list.Fill(bytes);
        EXPECT_EQ(PendingDeletion(list.data, (DWORD)bytes.size(), SoundLibrary), c.found) << c.what;
    }
}

// The registry side, on a key of the test's own: the functions take any open key.
const char TestKey[] = "Software\\QciPendingListTest";
// The name under which the platform keeps the real list. It reads it from a key of its own, so
// what the tests store here is not acted on at a restart.
const WCHAR ValueName[] = L"PendingFileRenameOperations";

class PendingValue : public testing::Test {
protected:
    void SetUp() override {
        RegDeleteKeyA(HKEY_CURRENT_USER, TestKey);
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, TestKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key);
        RegDeleteKeyA(HKEY_CURRENT_USER, TestKey);
    }
    // Exactly these bytes: the registry would store a zero that followed an
    // unterminated string too.
    void Store(DWORD type, const Bytes& bytes) {
        Bytes sealed = bytes;
        // The two bytes lie beyond the length passed to the registry, so they are not stored; they
        // make sure that no zero follows the list in memory. They also give the empty list a real
        // address to pass.
        sealed.insert(sealed.end(), {0xFF, 0xFF});
        ASSERT_EQ(RegSetValueExW(key, ValueName, 0, type, sealed.data(), (DWORD)bytes.size()), ERROR_SUCCESS);
    }
    bool Stored(Bytes* bytes) {
        DWORD size = 0;
        if (RegQueryValueExW(key, ValueName, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
        bytes->resize(size);
        return RegQueryValueExW(key, ValueName, nullptr, nullptr, bytes->data(), &size) == ERROR_SUCCESS;
    }
    Bytes Read(LONG expectedResult) {
        BYTE* list = nullptr;
        // A value that is plainly not a result: when no list comes back, size must have been set
        // to 0, not left alone. A list that does come back belongs to the caller, who frees it
        // with LocalFree.
        DWORD size = 12345;
        EXPECT_EQ(ReadPendingList(key, &list, &size), expectedResult);
        Bytes bytes(list, list + (list ? size : 0));
        if (list) LocalFree(list);
        else EXPECT_EQ(size, 0u);
        return bytes;
    }
    HKEY key = nullptr;
};

TEST_F(PendingValue, ReadsTheBytesAsStored) {
    const Bytes malformed[] = {
        ListBytes(Pair(Dev(Scr), L""), 0x41),  // no final zero, odd
        ListBytes(Dev(Scr), NoOddByte),        // unterminated
        ListBytes(Pair(Dev(Tmp), L"!" + Dev(Dll)) + Z, NoOddByte),
        {},
    };
    for (const Bytes& stored : malformed) {
        Store(REG_MULTI_SZ, stored);
        EXPECT_TRUE(Read(ERROR_SUCCESS) == stored) << stored.size() << " bytes";
    }
}

TEST_F(PendingValue, NoValueOrAnotherTypeIsNotAList) {
    Read(ERROR_FILE_NOT_FOUND);
    Store(REG_SZ, ListBytes(Scr + Z, NoOddByte));
    Read(ERROR_INVALID_DATATYPE);
}

// The value grows between the query of its size and the read.
void* realQuery;
HKEY growingKey;
Bytes grown;
LONG WINAPI GrowAfterSizeQuery(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    LONG result = ((decltype(&RegQueryValueExW))realQuery)(key, name, reserved, type, data, size);
    // A call without a buffer is the size query. The real function has already reported the old
    // size, so a buffer allocated from it is too small for the value set here. Clearing growingKey
    // makes this happen once; a second size query meets the value at rest.
    if (!data && growingKey) {
        RegSetValueExW(growingKey, ValueName, 0, REG_MULTI_SZ, grown.data(), (DWORD)grown.size());
        growingKey = nullptr;
    }
    return result;
}

TEST_F(PendingValue, ReadsAgainWhenTheValueGrew) {
    Store(REG_MULTI_SZ, ListBytes(Pair(Dev(Scr), L"") + Z, NoOddByte));
    // The list goes from 78 to 216 bytes, so a buffer sized by the first query cannot hold it and
    // the read has to start again.
    grown = ListBytes(Pair(Dev(Other), L"") + Pair(Dev(Scr), L"") + Pair(Dev(Dll), L"") + Z, NoOddByte);
    growingKey = key;
    realQuery = HookImport("advapi32.dll", "RegQueryValueExW", (void*)GrowAfterSizeQuery);
    ASSERT_TRUE(realQuery);
    Bytes read = Read(ERROR_SUCCESS);
    // Put back before the checks. Read reports with EXPECT, which does not leave the test, so this
    // line is reached even when the reading fails.
    HookImport("advapi32.dll", "RegQueryValueExW", realQuery);
    EXPECT_EQ(growingKey, nullptr) << "the value was never grown";
    EXPECT_TRUE(read == grown);
}

// Written from a block with zeros after the list, as an edit leaves it: the
// value gets the list's bytes, no more.
TEST_F(PendingValue, WritesExactlyTheList) {
    const Bytes lists[] = {
        ListBytes(Pair(Dev(Other), L"") + Z, NoOddByte),
        ListBytes(Pair(Dev(Other), L"") + Dev(Scr), NoOddByte),  // unterminated
        ListBytes(Pair(Dev(Other), L"") + Dev(Scr), 0x00),       // and odd
        ListBytes(Pair(Dev(Other), L""), 0x41),
    };
    for (const Bytes& list : lists) {
        Bytes block = list;
        // Six zeros after the list invite a writer to store too much: the registry itself can add
        // a zero that it finds behind an unterminated string. The stored size must still be the
        // size passed.
        block.resize(list.size() + 6, 0);
        ASSERT_EQ(WritePendingList(key, block.data(), (DWORD)list.size()), ERROR_SUCCESS);
        Bytes stored;
        ASSERT_TRUE(Stored(&stored));
        EXPECT_TRUE(stored == list) << list.size() << " bytes written as " << stored.size();
    }
}

TEST_F(PendingValue, DeletesAListWithoutPairs) {
    Bytes none = ListBytes(Z + L"junk", NoOddByte), stored;
    Store(REG_MULTI_SZ, ListBytes(Pair(Dev(Scr), L"") + Z, NoOddByte));
    EXPECT_EQ(WritePendingList(key, none.data(), (DWORD)none.size()), ERROR_SUCCESS);
    EXPECT_FALSE(Stored(&stored)) << "a list without pairs stays as a value";
    // The value is already gone by now, so there is nothing to delete; null with a size of 0 is a
    // list without pairs as well.
    EXPECT_EQ(WritePendingList(key, nullptr, 0), ERROR_SUCCESS) << "no value to delete is no failure";
}

}  // namespace
