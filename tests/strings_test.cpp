#include <gtest/gtest.h>
#include "strings.h"
#include "test_support.h"

namespace {

// The user-interface language this run was started in: "en" or "cs".
bool Czech() { return Env("QCI_EXPECT_LANGUAGE") == "cs"; }

struct Text {
    unsigned id;
    const char* english;  // UTF-8
    const char* czech;    // UTF-8
};

const Text texts[] = {
    {1, "Continue", "Pokračovat"},
    {2, "Back", "Zpět"},
    {7, "Please wait...", "Vyčkejte..."},
    {8, "Finish", "Dokončit"},
    {32, "Veridane Screensaver", "Spustit spořič Veridane"},
    {34, "Open the configuration dialog", "Otevřít dialog nastavení spořiče"},
    {53, "Installation failed", "Problém při instalaci"},
    {18, "The Quillet Compact Installer is now ready to install Veridane Screensaver.\n\nClick \"Install\" to proceed...",
     "Quillet Compact Installer je nyní připraven k instalaci spořiče obrazovky Veridane.\nKlepnutím na tlačítko "
     "\"Instalovat\" spustíte instalační proces."},
};

TEST(LoadUiString, RunsInTheLanguageItWasStartedFor) {
    LANGID ui = GetUserDefaultUILanguage();
    EXPECT_EQ(PRIMARYLANGID(ui) == LANG_CZECH, Czech()) << "UI language " << std::hex << ui;
    EXPECT_EQ(GetACP(), Czech() ? 1250u : 1252u);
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
    const char* first = LoadUiString(34);
    EXPECT_EQ(LoadUiString(34), first);
    EXPECT_EQ(LoadUiString(255), LoadUiString(255));
    EXPECT_NE(LoadUiString(255), LoadUiString(0));
    // Out of range is the one shared empty text, never a slot.
    EXPECT_EQ(LoadUiString(256), LoadUiString(1000));
}

}  // namespace
