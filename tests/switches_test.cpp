/*
 * Checks the reading of the command line in two stages: SplitCommandLine cuts the text into
 * arguments, and ParseSwitches turns those into a Switches record. The first test sends each table
 * row through both stages, so a splitting error can show there as a wrong switch. The second
 * compares the splitting alone with CommandLineToArgvW, which tells the two kinds of failure
 * apart. The last gives ParseSwitches a hand-made array without any splitting.
 */
#include <gtest/gtest.h>
#include "switches.h"
#include <shellapi.h>

namespace {

// One command line and the whole record it must produce, so a row also shows that a switch leaves
// the other fields alone.
struct Case {
    const WCHAR* commandLine;  // after the program's name
    RunMode mode;
    bool help;
    // Index of the first argument not understood, counted with the program's name as 0; 0
    // therefore means that there was none.
    int unknown;
    bool log;
    const WCHAR* logPath;  // null: the default place
    bool noRestart, suppressBoxes;
};

// In "/qn /norestart /unknown /other" the name is 0 and /unknown is 3, so 3 is expected although
// /other is not understood either. An empty quoted argument counts as not understood, and "/LOG="
// without a path leaves logging off.
const Case cases[] = {
    {L"", RunInteractive, false, 0, false, nullptr, false, false},
    {L"/S", RunSilent, false, 0, false, nullptr, false, false},
    {L"/s", RunSilent, false, 0, false, nullptr, false, false},
    {L"-S", RunSilent, false, 0, false, nullptr, false, false},
    {L"/VERYSILENT", RunSilent, false, 0, false, nullptr, false, false},
    {L"/verySilent", RunSilent, false, 0, false, nullptr, false, false},
    {L"/quiet", RunSilent, false, 0, false, nullptr, false, false},
    {L"-QN", RunSilent, false, 0, false, nullptr, false, false},
    {L"/SILENT", RunPassive, false, 0, false, nullptr, false, false},
    {L"/passive", RunPassive, false, 0, false, nullptr, false, false},
    {L"-qb", RunPassive, false, 0, false, nullptr, false, false},
    // The quieter mode holds, in either order.
    {L"/SILENT /S", RunSilent, false, 0, false, nullptr, false, false},
    {L"/S /passive", RunSilent, false, 0, false, nullptr, false, false},
    {L"/?", RunInteractive, true, 0, false, nullptr, false, false},
    {L"-h", RunInteractive, true, 0, false, nullptr, false, false},
    {L"/Help", RunInteractive, true, 0, false, nullptr, false, false},
    {L"/NORESTART /SuppressMsgBoxes /S", RunSilent, false, 0, false, nullptr, true, true},
    {L"/LOG", RunInteractive, false, 0, true, nullptr, false, false},
    {L"/s /log", RunSilent, false, 0, true, nullptr, false, false},
    {L"/LOG=C:\\logs\\a.log", RunInteractive, false, 0, true, L"C:\\logs\\a.log", false, false},
    {L"\"/LOG=C:\\my logs\\a b.log\" /S", RunSilent, false, 0, true, L"C:\\my logs\\a b.log", false, false},
    {L"-log=\u010De\u0161tina.log", RunInteractive, false, 0, true, L"\u010De\u0161tina.log", false, false},
    // Not understood: the first such argument is named, the rest still read.
    {L"/LOG=", RunInteractive, false, 1, false, nullptr, false, false},
    {L"/LOGFILE", RunInteractive, false, 1, false, nullptr, false, false},
    {L"/LOG:a.log", RunInteractive, false, 1, false, nullptr, false, false},
    {L"/x", RunInteractive, false, 1, false, nullptr, false, false},
    {L"S", RunInteractive, false, 1, false, nullptr, false, false},
    {L"/", RunInteractive, false, 1, false, nullptr, false, false},
    {L"\"\"", RunInteractive, false, 1, false, nullptr, false, false},
    {L"/SS", RunInteractive, false, 1, false, nullptr, false, false},
    {L"/S /D=C:\\elsewhere", RunSilent, false, 2, false, nullptr, false, false},
    {L"/qn /norestart /unknown /other", RunSilent, false, 3, false, nullptr, true, false},
    {L"/? /x", RunInteractive, true, 2, false, nullptr, false, false},
    // Letters outside ASCII are never folded into a switch.
    {L"/\u0131", RunInteractive, false, 1, false, nullptr, false, false},
    {L"/quIet", RunSilent, false, 0, false, nullptr, false, false},
    {L"/qu\u0130et", RunInteractive, false, 1, false, nullptr, false, false},
};

TEST(Switches, TableOfCommandLines) {
    for (const Case& c : cases) {
        // The parser skips element 0, so each row needs a program name in front.
        std::wstring line = std::wstring(L"setup.exe ") + c.commandLine;
        int count = 0;
        WCHAR** arguments = SplitCommandLine(line.c_str(), &count);
        ASSERT_NE(arguments, nullptr);
        // A new record for each row, so that nothing carries over from the row before.
        Switches s;
        ParseSwitches(&s, count, arguments);
        SCOPED_TRACE(testing::Message() << "command line: " << testing::PrintToString(std::wstring(c.commandLine)));
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.help, c.help);
        EXPECT_EQ(s.unknown, c.unknown);
        EXPECT_EQ(s.log, c.log);
        // A std::wstring cannot be built from null, so the default place is checked as a pointer,
        // and a path that is missing is shown as "(none)".
        if (c.logPath)
            EXPECT_EQ(std::wstring(s.logPath ? s.logPath : L"(none)"), std::wstring(c.logPath));
        else
            EXPECT_EQ(s.logPath, nullptr);
        EXPECT_EQ(s.noRestart, c.noRestart);
        EXPECT_EQ(s.suppressMessageBoxes, c.suppressBoxes);
        // Released after the checks, because logPath is read in them and may point into this
        // block. One LocalFree releases the array and its texts together.
        LocalFree(arguments);
    }
}

// Split as the shell splits it: the shell's own function is the reference.
TEST(Switches, SplitsTheCommandLineAsTheShellDoes) {
    // The lines cover quotes, backslashes and blanks where splitting rules are easy to get wrong.
    // Three backslashes before a quote give one backslash and a literal quote; two give one
    // backslash, and the quote then opens or closes a quoted part. After a quoted program name the
    // closing quote ends the name, so /S directly behind it is an argument of its own.
    const WCHAR* const lines[] = {
        L"setup.exe",
        L"setup.exe /S",
        L"\"C:\\Program Files\\setup.exe\" /S /LOG",
        L"\"C:\\a b\\setup.exe\"/S",
        L"C:\\x\\setup.exe   \t /S\t/passive   ",
        L"setup.exe \"/LOG=C:\\my logs\\a b.log\" /S",
        L"setup.exe /LOG=\"C:\\my logs\\a.log\"",
        L"setup.exe a\\\\b c\\\\\\\"d \\\\\"e f\"",
        L"setup.exe \"a\\\\\" b",
        L"setup.exe \"\"",
        L"setup.exe \"\" \"\"\"\" x",
        L"setup.exe \"a\"\"b\" \"c\"\"\"d\"",
        L"setup.exe \"a\"\"b c\" d \"\"\"\"\"\" x \"a\"\"\" b",
        L"setup.exe a\"b c\"d",
        L"setup.exe \\\\server\\share\\ \"end\\\\\"",
        L"setup.exe \"unclosed quote and more",
        L"\"unclosed program",
        L"setup.exe -log=\u010De\u0161tina.log \u00FA",
    };
    for (const WCHAR* line : lines) {
        SCOPED_TRACE(testing::Message() << "command line: " << testing::PrintToString(std::wstring(line)));
        // Starting at -1, count cannot equal the reference's count unless SplitCommandLine sets
        // it.
        int expectedCount = 0, count = -1;
        WCHAR** expected = CommandLineToArgvW(line, &expectedCount);
        WCHAR** split = SplitCommandLine(line, &count);
        ASSERT_TRUE(expected && split);
        // Must stop the test on a difference, since the loop below indexes both arrays by the same
        // count.
        ASSERT_EQ(count, expectedCount);
        for (int i = 0; i < count; ++i) EXPECT_EQ(std::wstring(split[i]), std::wstring(expected[i])) << i;
        LocalFree(expected);
        LocalFree(split);
    }
}

// The program's own name is never read as a switch.
TEST(Switches, ProgramNameIsNotAnArgument) {
    // Read as a switch, this name would give RunSilent, so RunInteractive shows that it was
    // skipped.
    WCHAR program[] = L"/S";
    WCHAR* arguments[] = {program};
    Switches s;
    ParseSwitches(&s, 1, arguments);
    EXPECT_EQ(s.mode, RunInteractive);
    EXPECT_EQ(s.unknown, 0);
}

}  // namespace
