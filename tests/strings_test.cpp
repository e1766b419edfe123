#include <gtest/gtest.h>
#include "resource_ids.h"
#include "strings.h"
#include "test_support.h"

namespace {

// The language of the texts this run expects, "en" or "cs"; the user-interface
// language and the ANSI code page it was started in, when they differ from the texts'.
bool Czech() { return Env("QCI_EXPECT_LANGUAGE") == "cs"; }
bool CzechUi() { return Env("QCI_EXPECT_UI").empty() ? Czech() : Env("QCI_EXPECT_UI") == "cs"; }
UINT AnsiCodePage() { return Env("QCI_EXPECT_ACP").empty() ? (Czech() ? 1250 : 1252) : atoi(Env("QCI_EXPECT_ACP").c_str()); }

struct Text {
    unsigned id;
    const char* english;  // UTF-8
    const char* czech;    // UTF-8
};

const Text texts[] = {
    {IDS_CONTINUE, "Continue", "Pokračovat"},
    {IDS_BACK, "Back", "Zpět"},
    {IDS_PLEASE_WAIT, "Please wait...", "Vyčkejte..."},
    {IDS_FINISH, "Finish", "Dokončit"},
    {IDS_SCREENSAVER_LINK_NAME, "Veridane Screensaver", "Spustit spořič Veridane"},
    {IDS_CONFIGURATION_LINK_NAME, "Open the configuration dialog", "Otevřít dialog nastavení spořiče"},
    {IDS_TITLE_FAILED, "Installation failed", "Problém při instalaci"},
    {IDS_TEXT_READY, "The Quillet Compact Installer is now ready to install Veridane Screensaver.\n\nClick \"Install\" to proceed...",
     "Quillet Compact Installer je nyní připraven k instalaci spořiče obrazovky Veridane.\nKlepnutím na tlačítko "
     "\"Instalovat\" spustíte instalační proces."},
};

TEST(LoadUiString, RunsInTheLanguageItWasStartedFor) {
    LANGID ui = GetUserDefaultUILanguage();
    EXPECT_EQ(PRIMARYLANGID(ui) == LANG_CZECH, CzechUi()) << "UI language " << std::hex << ui;
    EXPECT_EQ(GetACP(), AnsiCodePage());
}

// Czech only where the code page can show it; a Czech user on another system
// locale gets the English texts, exact. The worker thread loads the shortcut
// texts, and chooses as the user-interface thread does.
TEST(LoadUiString, ChoosesTheSameLanguageOnAnotherThread) {
    const Text workerTexts[] = {
        {IDS_UNINSTALLER_LINK_NAME, "Uninstall the screensaver", "Odinstalovat"},
        {IDS_UNINSTALLER_LINK_TEXT, "This will remove the screensaver from your computer", "Odinstaluje spořič z počítače"},
    };
    for (const Text& t : workerTexts) {
        SCOPED_TRACE(t.id);
        struct Load {
            static DWORD WINAPI Run(void* id) { return LoadUiString((unsigned)(UINT_PTR)id)[0] != 0; }
        };
        HANDLE thread = CreateThread(nullptr, 0, Load::Run, (void*)(UINT_PTR)t.id, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        EXPECT_EQ(std::string(LoadUiString(t.id)), Narrow(Widen(Czech() ? t.czech : t.english), CP_ACP));
    }
}

TEST(LoadUiString, GivesTheTextsOfTheUiLanguageInTheAnsiCodePage) {
    for (const Text& t : texts) {
        SCOPED_TRACE(t.id);
        std::string expected = Narrow(Widen(Czech() ? t.czech : t.english), CP_ACP);
        EXPECT_EQ(std::string(LoadUiString(t.id)), expected);
    }
}

TEST(LoadUiString, IdsWithoutTextGiveTheEmptyText) {
    for (unsigned id : {0u, 9u, 15u, 24u, 31u, 38u, 47u, 54u, 255u, 256u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        const char* text = LoadUiString(id);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
}

TEST(LoadUiString, KeepsEachTextAtOnePlace) {
    const char* first = LoadUiString(IDS_CONFIGURATION_LINK_NAME);
    EXPECT_EQ(LoadUiString(IDS_CONFIGURATION_LINK_NAME), first);
    EXPECT_EQ(LoadUiString(255), LoadUiString(255));
    EXPECT_NE(LoadUiString(255), LoadUiString(0));
    // Out of range is the one shared empty text, never a slot.
    EXPECT_EQ(LoadUiString(256), LoadUiString(1000));
}

}  // namespace
