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
