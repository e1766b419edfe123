/*
 * Runs ExtractPayload on good and damaged test streams and compares its result, the progress steps
 * it makes and the file it leaves with tables of cases. The fixture supplies what the call uses
 * from outside: the module handle, a progress window that counts into progressSteps, and a scratch
 * directory that is removed afterwards. Expected contents come from PLAIN resources, looked up by
 * id. The first test starts its rows without a file, the second starts them with a known good one
 * that a failed call must leave whole.
 */
#include <gtest/gtest.h>
#include "installer_state.h"
#include "payload.h"
#include "test_support.h"
#include "transaction.h"

namespace {

// Copies a PLAIN resource out of the test's own executable. An id without one gives an empty
// vector, which equals only an empty file, so a forgotten resource fails the comparison with a
// file that has content.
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

enum Target { InScratch, InMissingDir };

struct Case {
    const char* what;
    unsigned id;
    Target target;
    InstallResult result;
    int steps;
    int expectContentOf;  // PLAIN id the file must equal; 0: no check, -1: empty file
};

// A full disk is met end to end, on a small file system of its own.
const Case cases[] = {
    {"a good stream is written whole", 1, InScratch, InstallResult::Ok, 5, 1},
    {"only the low 16 bits of the id count", 0x10001, InScratch, InstallResult::Ok, 5, 1},
    {"a stream of exactly 2 MiB fits", 6, InScratch, InstallResult::Ok, 5, 6},
    {"an empty payload is a complete empty file", 5, InScratch, InstallResult::Ok, 5, -1},
    {"a wrong Adler-32 is a damaged package", 2, InScratch, InstallResult::DamagedPackage, 3, 0},
    {"a truncated stream is a damaged package", 3, InScratch, InstallResult::DamagedPackage, 3, 0},
    {"more than 2 MiB is a damaged package", 4, InScratch, InstallResult::DamagedPackage, 3, 0},
    {"a missing resource is a damaged package", 99, InScratch, InstallResult::DamagedPackage, 0, 0},
    {"a missing directory cannot be opened", 1, InMissingDir, InstallResult::AccessDenied, 4, 0},
};

TEST_F(ExtractPayloadTest, ResultsAndStepsByCase) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir + "\\target.bin";
        // Without this the file of the row before would still be there, and PathExists could not
        // tell it from one left by a failed call.
        DeleteFileA(path.c_str());
        if (c.target == InMissingDir) path = dir + "\\no such folder\\target.bin";
        progressSteps = 0;
        EXPECT_EQ(ExtractPayload(path.c_str(), c.id), c.result);
        EXPECT_EQ(progressSteps, c.steps);
        if (c.result != InstallResult::Ok && c.target == InScratch) EXPECT_FALSE(PathExists(path));
        if (c.expectContentOf != 0) {
            std::vector<unsigned char> bytes;
            ASSERT_TRUE(FileBytes(path, &bytes));
            if (c.expectContentOf < 0) EXPECT_TRUE(bytes.empty());
            else EXPECT_TRUE(bytes == Plain(c.expectContentOf)) << "file differs from its payload";
        }
    }
}

// An existing file is replaced by a complete new one, or not at all.
TEST_F(ExtractPayloadTest, ReplacesAnExistingFileOnlyByACompleteOne) {
    struct Row {
        const char* what;
        unsigned id;
        bool readOnly;
        InstallResult result;
        int contentAfter;  // PLAIN id of what the file holds afterwards
    } rows[] = {
        {"replaced completely", 7, false, InstallResult::Ok, 7},
        {"a damaged stream leaves it whole", 2, false, InstallResult::DamagedPackage, 1},
        {"a read-only file stays", 7, true, InstallResult::AccessDenied, 1},
    };
    std::string path = dir + "\\existing.bin";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Every row starts from payload 1, so content equal to Plain(1) after a failure means that
        // the old file survived. The attribute is reset first because a read-only file refuses
        // this write; on the first row there is no file yet and the reset has nothing to act on.
        ASSERT_EQ(ExtractPayload(path.c_str(), 1), InstallResult::Ok);
        if (r.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(ExtractPayload(path.c_str(), r.id), r.result);
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(FileBytes(path, &bytes));
        EXPECT_TRUE(bytes == Plain(r.contentAfter));
        WCHAR temporary[MAX_PATH], aside[MAX_PATH];
        ASSERT_TRUE(TemporaryName(temporary, Widen(path).c_str()));
        ASSERT_TRUE(KeptAsideName(aside, Widen(path).c_str()));
        EXPECT_EQ(GetFileAttributesW(temporary), INVALID_FILE_ATTRIBUTES) << "the temporary file is left";
        EXPECT_EQ(GetFileAttributesW(aside), INVALID_FILE_ATTRIBUTES) << "the old file is left aside";
    }
    // DeleteFile refuses a read-only file, so the last row's attribute goes before TearDown
    // removes the directory.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
