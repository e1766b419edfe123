/*
 * Checks the install log by its bytes on disk: each test opens logs in a scratch folder, writes to
 * them, closes them and reads the files back. The fixture points TMP at that folder, so that logs
 * opened without a path land there too, and puts the old value back afterwards. Contents gives a
 * file's raw bytes, Lines cuts them into lines, and Stamped and Text deal with the time stamp and
 * the message behind it. A log has to be closed before it is read, because Contents does not share
 * the file with a writer.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "install_log.h"
#include "test_support.h"

namespace {

// A file that cannot be opened gives "(none)", an empty one "". FILE_SHARE_READ makes the open
// fail while another handle still has write access.
std::string Contents(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(none)";
    std::string out(GetFileSize(h, nullptr), '\0');
    DWORD n = 0;
    ReadFile(h, &out[0], (DWORD)out.size(), &n, nullptr);
    CloseHandle(h);
    return out.substr(0, n);
}

// CREATE_NEW refuses an existing name, so a test cannot replace a file by accident. The function
// returns void because ASSERT_NE needs that; a failure leaves this helper, not the calling test.
void Put(const std::wstring& path, const char* bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n;
    WriteFile(h, bytes, lstrlenA(bytes), &n, nullptr);
    CloseHandle(h);
}

// The lines after the byte-order mark, each with its CR LF taken off; a line
// that does not end in CR LF is reported as it stands.
std::vector<std::string> Lines(const std::string& log) {
    std::vector<std::string> out;
    // Skips the three bytes of the mark without looking at them. Shorter text gives no lines,
    // while "(none)" would come out as "(unended) ne)".
    size_t at = 3, end;
    while ((end = log.find("\r\n", at)) != std::string::npos) {
        out.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    if (at < log.size()) out.push_back("(unended) " + log.substr(at));
    return out;
}

// "YYYY-MM-DD hh:mm:ss.mmm "
bool Stamped(const std::string& line) {
    const char pattern[] = "dddd-dd-dd dd:dd:dd.ddd ";
    // sizeof counts the closing NUL, hence the minus one: the stamp is 24 characters, its last one
    // a space.
    if (line.size() < sizeof pattern - 1) return false;
    for (size_t i = 0; i < sizeof pattern - 1; ++i)
        if (pattern[i] == 'd' ? !isdigit((unsigned char)line[i]) : line[i] != pattern[i]) return false;
    return true;
}

std::string Text(const std::string& line) {
    // Throws std::out_of_range for a line shorter than the 24 characters of the stamp.
    return line.substr(24);
}

class InstallLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = Widen(MakeScratchDir("install_log"));
        // GetTempPathW reads TMP first.
        hadTemp = GetEnvironmentVariableW(L"TMP", previousTemp, MAX_PATH) != 0;
        SetEnvironmentVariableW(L"TMP", (dir + L"\\").c_str());
        SYSTEMTIME t;
        GetLocalTime(&t);
        WCHAR date[16];
        wsprintfW(date, L"%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
        today = date;
    }
    void TearDown() override {
        // A null value deletes the variable, so a TMP that was unset before the test is unset
        // again.
        SetEnvironmentVariableW(L"TMP", hadTemp ? previousTemp : nullptr);
        RemoveTree(Narrow(dir));
    }
    std::wstring Default(const wchar_t* program, const wchar_t* number) {
        return dir + L"\\Veridane Screensaver " + program + L" " + today + L" #" + number + L".log";
    }
    std::wstring dir, today;
    WCHAR previousTemp[MAX_PATH];
    bool hadTemp;
};

TEST_F(InstallLogTest, DefaultNameTakesTheFirstFreeNumberAndLeavesOthersAlone) {
    // Number 001 is taken for Setup, so the two Setup logs must get 002 and 003, the second while
    // the first is still open. Uninstall counts on its own and starts at 001.
    Put(Default(L"Setup", L"001"), "an earlier run's log");
    InstallLog first, second, uninstall;
    ASSERT_EQ(OpenInstallLog(&first, nullptr, L"Setup"), (DWORD)ERROR_SUCCESS);
    ASSERT_EQ(OpenInstallLog(&second, nullptr, L"Setup"), (DWORD)ERROR_SUCCESS);
    ASSERT_EQ(OpenInstallLog(&uninstall, nullptr, L"Uninstall"), (DWORD)ERROR_SUCCESS);
    LogLine(&first, "first");
    LogLine(&second, "second");
    LogLine(&uninstall, "uninstall");
    CloseInstallLog(&first);
    CloseInstallLog(&second);
    CloseInstallLog(&uninstall);
    EXPECT_EQ(Contents(Default(L"Setup", L"001")), "an earlier run's log");
    EXPECT_EQ(Lines(Contents(Default(L"Setup", L"002"))).size(), 1u);
    EXPECT_EQ(Text(Lines(Contents(Default(L"Setup", L"002")))[0]), "first");
    EXPECT_EQ(Text(Lines(Contents(Default(L"Setup", L"003")))[0]), "second");
    EXPECT_EQ(Text(Lines(Contents(Default(L"Uninstall", L"001")))[0]), "uninstall");
}

TEST_F(InstallLogTest, GivenPathNeverOverwritesAndNeedsItsFolder) {
    std::wstring taken = dir + L"\\taken.log";
    Put(taken, "somebody's file");
    struct Case {
        std::wstring path;
        DWORD error;
    };
    const Case cases[] = {
        {taken, ERROR_FILE_EXISTS},
        {dir + L"\\no such folder\\a.log", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        InstallLog log;
        EXPECT_EQ(OpenInstallLog(&log, c.path.c_str(), L"Setup"), c.error) << Narrow(c.path);
        // A null file is the state of a log that failed to open; the calls below must accept it.
        EXPECT_EQ(log.file, nullptr);
        // Logging off: nothing happens, nothing breaks.
        LogLine(&log, "%s", L"nothing");
        LogFailure(&log, "Nothing", L"C:\\nowhere", ERROR_ACCESS_DENIED);
        LogStart(&log, L"setup.exe /S");
        CloseInstallLog(&log);
    }
    EXPECT_EQ(Contents(taken), "somebody's file");
}

// A relative name is in the current folder; the text is UTF-8 after its mark.
TEST_F(InstallLogTest, LinesAreStampedUtf8WithCrLf) {
    WCHAR previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(dir.c_str());
    InstallLog log;
    DWORD opened = OpenInstallLog(&log, L"\u010Desk\u00FD log.log", L"Setup");
    // Restored before the assertion, which could otherwise end the test with the process still
    // standing in the folder that TearDown removes.
    SetCurrentDirectoryW(previous);
    ASSERT_EQ(opened, (DWORD)ERROR_SUCCESS);
    LogStart(&log, L"setup.exe /S /LOG=\u010Desk\u00FD");
    // The format is narrow but %s takes a wide string, which reaches the file as UTF-8.
    LogLine(&log, "Placed %s (%lu bytes)", L"C:\\windows\\system32\\Veridane.scr", 1234ul);
    LogFailure(&log, "Cannot replace", L"C:\\spo\u0159i\u010D.scr", ERROR_ACCESS_DENIED);
    LogFailure(&log, "Cannot read", L"C:\\x", 0xE0001234);  // no system text for it
    CloseInstallLog(&log);
    std::wstring name = dir + L"\\\u010Desk\u00FD log.log";
    std::string log_bytes = Contents(name);
    // The bytes are already in log_bytes, and deleting here works even if an assertion below ends
    // the test.
    DeleteFileW(name.c_str());  // a name the ANSI code page cannot spell
    EXPECT_EQ(log_bytes.substr(0, 3), "\xEF\xBB\xBF");
    std::vector<std::string> lines = Lines(log_bytes);
    // LogStart writes two lines, the command line and the Windows version; the other three calls
    // write one each.
    ASSERT_EQ(lines.size(), 5u) << log_bytes;
    for (const std::string& line : lines) EXPECT_TRUE(Stamped(line)) << line;
    // The literal is split because a hex escape takes every hex digit that follows: without the
    // break, the "e" of "esk" would join \x8D.
    EXPECT_EQ(Text(lines[0]), "Command line: setup.exe /S /LOG=\xC4\x8D" "esk\xC3\xBD");
    EXPECT_EQ(Text(lines[1]).substr(0, 8), "Windows ");
    EXPECT_EQ(Text(lines[2]), "Placed C:\\windows\\system32\\Veridane.scr (1234 bytes)");
    std::string denied = "Cannot replace C:\\spo\xC5\x99i\xC4\x8D.scr: error 5: ";
    EXPECT_EQ(Text(lines[3]).substr(0, denied.size()), denied);
    // The wording depends on the system's language, so the test asks just for some text without a
    // carriage return.
    EXPECT_GT(Text(lines[3]).size(), denied.size()) << "the system's text is missing";
    EXPECT_EQ(Text(lines[3]).find('\r'), std::string::npos);
    // 0xE0001234 printed as an unsigned decimal.
    EXPECT_EQ(Text(lines[4]), "Cannot read C:\\x: error 3758101044: (no text)");
}

// Setup's worker and its shortcut thread log at once: every line stays whole.
TEST_F(InstallLogTest, TwoThreadsNeverMixTheirLines) {
    InstallLog log;
    std::wstring path = dir + L"\\threads.log";
    ASSERT_EQ(OpenInstallLog(&log, path.c_str(), L"Setup"), (DWORD)ERROR_SUCCESS);
    const int Lines_ = 300;
    struct Writer {
        InstallLog* log;
        const WCHAR* text;
        static DWORD WINAPI Run(void* p) {
            Writer* w = (Writer*)p;
            for (int i = 0; i < Lines_; ++i) LogLine(w->log, "%s %d", w->text, i);
            return 0;
        }
    };
    Writer a = {&log, L"worker aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
    Writer b = {&log, L"shortcuts bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"};
    HANDLE threads[] = {CreateThread(nullptr, 0, Writer::Run, &a, 0, nullptr),
                        CreateThread(nullptr, 0, Writer::Run, &b, 0, nullptr)};
    // TRUE waits for both threads. They use the log and the two writers on this stack, so neither
    // may go before they end.
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
    CloseInstallLog(&log);
    std::vector<std::string> lines = Lines(Contents(path));
    ASSERT_EQ(lines.size(), 2u * Lines_);
    int next[2] = {0, 0};
    for (const std::string& line : lines) {
        std::string text = Text(line);
        int who = text[0] == 'w' ? 0 : 1;
        // Each thread's lines must be whole and in its own order, 0 to 299, while the two may
        // interleave freely. The first letter, "w" or "s", picks the counter.
        EXPECT_EQ(text, Narrow(who ? b.text : a.text) + " " + std::to_string(next[who]));
        ++next[who];
    }
}

}  // namespace
