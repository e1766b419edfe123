#include <gtest/gtest.h>
#include <zlib.h>
#include "installer_state.h"
#include "payload.h"
#include "test_support.h"

namespace {

std::vector<unsigned char> Plain(int id) {
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(id), "PLAIN");
    if (!r) return {};
    auto* p = (const unsigned char*)LockResource(LoadResource(nullptr, r));
    return std::vector<unsigned char>(p, p + SizeofResource(nullptr, r));
}

class ExtractPayloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleInstance = GetModuleHandleA(nullptr);
        ProgressBar = CreateStepCounter(nullptr);
        ASSERT_NE(ProgressBar, nullptr);
        progressSteps = 0;
        dir = MakeScratchDir("payload");
    }
    void TearDown() override {
        DestroyWindow(ProgressBar);
        RemoveTree(dir);
    }
    std::string dir;
};

enum Target { InScratch, InMissingDir, OnFullDisk };

struct Case {
    const char* what;
    unsigned id;
    Target target;
    int result;
    int steps;
    int expectContentOf;  // PLAIN id the file must equal; 0: no check, -1: empty file
};

const Case cases[] = {
    {"a good stream is written whole", 1, InScratch, ExtractOk, 5, 1},
    {"only the low 16 bits of the id count", 0x10001, InScratch, ExtractOk, 5, 1},
    {"a stream of exactly 2 MiB fits", 6, InScratch, ExtractOk, 5, 6},
    {"an empty payload is a complete empty file", 5, InScratch, ExtractOk, 5, -1},
    {"a wrong Adler-32 is a damaged package", 2, InScratch, ExtractBadPackage, 3, 0},
    {"a truncated stream is a damaged package", 3, InScratch, ExtractBadPackage, 3, 0},
    {"more than 2 MiB is a damaged package", 4, InScratch, ExtractBadPackage, 3, 0},
    {"a missing resource is a damaged package", 99, InScratch, ExtractBadPackage, 0, 0},
    {"a missing directory cannot be opened", 1, InMissingDir, ExtractOpenFailed, 4, 0},
    {"a full disk is a write failure", 1, OnFullDisk, ExtractWriteFailed, 5, 0},
    {"a full disk fails a small payload too", 7, OnFullDisk, ExtractWriteFailed, 5, 0},
};

TEST_F(ExtractPayloadTest, ResultsAndStepsByCase) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir + "\\target.bin";
        DeleteFileA(path.c_str());
        if (c.target == InMissingDir) path = dir + "\\no such folder\\target.bin";
        if (c.target == OnFullDisk) path = "Z:\\dev\\full";
        progressSteps = 0;
        EXPECT_EQ(ExtractPayload(path.c_str(), c.id), c.result);
        EXPECT_EQ(progressSteps, c.steps);
        if (c.result != ExtractOk && c.target == InScratch) EXPECT_FALSE(PathExists(path));
        if (c.expectContentOf != 0) {
            std::vector<unsigned char> bytes;
            ASSERT_TRUE(FileBytes(path, &bytes));
            if (c.expectContentOf < 0) EXPECT_TRUE(bytes.empty());
            else EXPECT_TRUE(bytes == Plain(c.expectContentOf)) << "file differs from its payload";
        }
    }
}

TEST_F(ExtractPayloadTest, ReplacesAnExistingFileCompletely) {
    std::string path = dir + "\\existing.bin";
    ASSERT_EQ(ExtractPayload(path.c_str(), 1), ExtractOk);
    ASSERT_EQ(ExtractPayload(path.c_str(), 7), ExtractOk);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(FileBytes(path, &bytes));
    EXPECT_TRUE(bytes == Plain(7));
}

}  // namespace

// The inflater's checksum, the installer's own: the standard CRC-32 values.
TEST(PayloadChecksum, MatchesTheStandardCrc32) {
    unsigned char counting[256], zeros[32] = {};
    for (int i = 0; i < 256; ++i) counting[i] = (unsigned char)i;
    struct Case {
        const char* name;
        uLong start;
        const void* data;
        uInt length;
        uLong expected;
    } cases[] = {
        {"no buffer: the initial value", 0, nullptr, 0, 0},
        {"no buffer, any start", 0xFFFFFFFF, nullptr, 5, 0},
        {"empty", 0, "", 0, 0},
        {"one byte", 0, "a", 1, 0xE8B7BE43},
        {"check value", 0, "123456789", 9, 0xCBF43926},
        {"sentence", 0, "The quick brown fox jumps over the lazy dog", 43, 0x414FA339},
        {"zeros", 0, zeros, sizeof zeros, 0x190A55AD},
        {"every byte value", 0, counting, sizeof counting, 0x29058C73},
        {"all-ones start", 0xFFFFFFFF, "a", 1, 0xC54AAE31},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, crc32(c.start, (const Bytef*)c.data, c.length)) << c.name;
    EXPECT_EQ(0xCBF43926u, crc32(crc32(0, (const Bytef*)"1234", 4), (const Bytef*)"56789", 5)) << "continued";
}
