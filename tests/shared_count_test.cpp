/*
 * Feeds hand-made registry bytes to the functions that read, raise, lower and encode a shared use
 * count, and checks the results against tables. The count passes through as a pair: whether the
 * value was a number at all, and how many uses it stands for. Reading yields that pair and
 * releasing takes it, so the release table starts from pairs the reader can produce. The last test
 * closes the circle by encoding a count and reading it back in the same type.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "shared_count.h"

namespace {

// Values are listed in memory order, so the little-endian dword 0x01020304 is written as 4, 3, 2,
// 1.
std::vector<BYTE> Bytes(std::initializer_list<int> values) {
    std::vector<BYTE> out;
    for (int v : values) out.push_back((BYTE)v);
    return out;
}

// A string value as RegQueryValueExW gives it: UTF-16, its terminator counted or not.
std::vector<BYTE> Text(const std::wstring& text, bool terminated = true) {
    const BYTE* p = (const BYTE*)text.c_str();
    // The size is in bytes: L"3" gives 4 with its terminator and 2 without. L"" still gives the 2
    // bytes of its terminator, which is why the table has a separate row for no bytes at all.
    return std::vector<BYTE>(p, p + (text.size() + (terminated ? 1 : 0)) * sizeof(WCHAR));
}

// A missing value is expected as the number 0. A value that is present but not a readable number
// is expected as number false with 1 use, so that it still counts as somebody's.
struct ReadCase {
    const char* what;
    bool found;
    DWORD type;
    std::vector<BYTE> data;
    bool number;
    DWORD uses;
};

TEST(SharedCount, ReadsEachTypeAsItsNumberOrAsAnotherProductsUse) {
    const ReadCase cases[] = {
        {"no value", false, REG_NONE, {}, true, 0},
        {"dword 1", true, REG_DWORD, Bytes({1, 0, 0, 0}), true, 1},
        {"dword 0x01020304", true, REG_DWORD, Bytes({4, 3, 2, 1}), true, 0x01020304},
        {"dword saturated", true, REG_DWORD, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), true, SaturatedCount},
        {"dword of 3 bytes", true, REG_DWORD, Bytes({2, 0, 0}), false, 1},
        {"dword of 8 bytes", true, REG_DWORD, Bytes({2, 0, 0, 0, 0, 0, 0, 0}), false, 1},
        {"big endian 2", true, REG_DWORD_BIG_ENDIAN, Bytes({0, 0, 0, 2}), true, 2},
        {"qword 5", true, REG_QWORD, Bytes({5, 0, 0, 0, 0, 0, 0, 0}), true, 5},
        {"qword above a dword saturates", true, REG_QWORD, Bytes({0, 0, 0, 0, 1, 0, 0, 0}), true, SaturatedCount},
        {"qword of 4 bytes", true, REG_QWORD, Bytes({5, 0, 0, 0}), false, 1},
        {"string 3", true, REG_SZ, Text(L"3"), true, 3},
        {"string 12 without terminator", true, REG_SZ, Text(L"12", false), true, 12},
        {"expandable string 7", true, REG_EXPAND_SZ, Text(L"7"), true, 7},
        {"string 4294967295", true, REG_SZ, Text(L"4294967295"), true, SaturatedCount},
        {"string beyond a dword saturates", true, REG_SZ, Text(L"99999999999999999999999"), true, SaturatedCount},
        // The edges of the 32-bit sum: the last addition or multiplication overflows, or neither.
        {"string 4294967294", true, REG_SZ, Text(L"4294967294"), true, 4294967294u},
        {"string 4294967296 overflows at its last addition", true, REG_SZ, Text(L"4294967296"), true, SaturatedCount},
        {"string 4294967300 overflows at its last multiplication", true, REG_SZ, Text(L"4294967300"), true,
         SaturatedCount},
        {"leading zeros", true, REG_SZ, Text(L"00000000000000000000004"), true, 4},
        {"saturated, then a letter", true, REG_SZ, Text(L"99999999999x"), false, 1},
        {"empty string", true, REG_SZ, Text(L""), false, 1},
        {"no bytes at all", true, REG_SZ, {}, false, 1},
        {"string with a sign", true, REG_SZ, Text(L"-1"), false, 1},
        {"string with a space", true, REG_SZ, Text(L" 2"), false, 1},
        {"hexadecimal string", true, REG_SZ, Text(L"0x2"), false, 1},
        {"binary junk", true, REG_BINARY, Bytes({0xDE, 0xAD, 0xBE, 0xEF}), false, 1},
        {"multi-string", true, REG_MULTI_SZ, Text(L"2"), false, 1},
        {"no type", true, REG_NONE, Bytes({1, 0, 0, 0}), false, 1},
    };
    for (const ReadCase& c : cases) {
        // For the rows without data the vector is empty and data() may be null, so the size of 0
        // is what must keep the reader from touching the pointer.
        SharedCount got = ReadSharedCount(c.found, c.type, c.data.data(), (DWORD)c.data.size());
        EXPECT_EQ(got.number, c.number) << c.what;
        EXPECT_EQ(got.uses, c.uses) << c.what;
    }
}

TEST(SharedCount, IncrementSaturates) {
    // The last pair guards the wrap: adding 1 to 0xFFFFFFFF in 32 bits would give 0, and a heavily
    // shared item would look unused.
    const DWORD cases[][2] = {{0, 1}, {1, 2}, {0xFFFFFFFE, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& c : cases) EXPECT_EQ(IncrementedCount(c[0]), c[1]) << c[0];
}

TEST(SharedCount, ReleaseDeletesOnlyTheLastUseThatIsOurs) {
    struct Case {
        SharedCount count;
        ReleaseAction action;
        DWORD uses;
    };
    // Lowering a saturated count would invent a number, since a qword of 0x100000000 also reads as
    // SaturatedCount; it is therefore kept as it is.
    const Case cases[] = {
        {{true, 1}, ReleaseLastUse, 0},
        {{true, 2}, ReleaseStore, 1},
        {{true, 0xFFFFFFFE}, ReleaseStore, 0xFFFFFFFD},
        {{true, SaturatedCount}, ReleaseKeep, SaturatedCount},
        // No count, or a zero one: somebody removed ours already.
        {{true, 0}, ReleaseKeep, 0},
        // Not a number: another product's use, whatever it holds.
        {{false, 1}, ReleaseKeep, 1},
    };
    for (const Case& c : cases) {
        SharedRelease got = ReleaseSharedCount(c.count);
        EXPECT_EQ(got.action, c.action) << c.count.number << " " << c.count.uses;
        // The new count is compared only where it is to be stored; in the delete and keep rows the
        // last column is not checked.
        if (c.action == ReleaseStore) EXPECT_EQ(got.uses, c.uses) << c.count.uses;
    }
}

// A count stored lower is read back, in the type it was found in, as the number stored.
TEST(SharedCount, EncodedCountReadsBackInItsType) {
    const DWORD types[] = {REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_QWORD, REG_SZ, REG_EXPAND_SZ};
    // 0xFFFFFFFE is the highest count that is still exact, as the next one is the saturated mark.
    const DWORD counts[] = {0, 1, 41, 0xFFFFFFFE};
    for (DWORD type : types) {
        for (DWORD uses : counts) {
            // The longest case is a string: ten digits and a terminator make 11 characters, or 22
            // bytes.
            BYTE out[11 * sizeof(WCHAR)];
            DWORD size = EncodeSharedCount(type, uses, out);
            SharedCount back = ReadSharedCount(true, type, out, size);
            EXPECT_TRUE(back.number) << type << " " << uses;
            EXPECT_EQ(back.uses, uses) << type;
        }
    }
    BYTE out[11 * sizeof(WCHAR)];
    // The returned size counts the terminator, and the next check relies on it being written,
    // because the wstring is built from a bare pointer.
    EXPECT_EQ(EncodeSharedCount(REG_SZ, 4294967294u, out), 11 * sizeof(WCHAR));
    EXPECT_EQ(std::wstring((const WCHAR*)out), L"4294967294");
}

}  // namespace
