// The uninstall entry's Contact is a UTF-8 setting carried as UTF-16 in the
// resources; it reaches the registry in the installing system's code page:
// exact where the code page has the letters, replaced the platform's way where
// it has not, never as UTF-8 bytes read as another code page.
#include <gtest/gtest.h>
#include "strings.h"
#include "test_support.h"

namespace {


struct Expected {
    UINT codePage;
    const char* text;  // UTF-8: what a reader of the value sees
};
const Expected expected[] = {
    {1250, "Jiří Novák – podpora © ? <jiri.novak@veridane.example>"},
    {1252, "Jirí Novák – podpora © ? <jiri.novak@veridane.example>"},
};

TEST(ProductContact, ReachesTheRegistryInTheAnsiCodePage) {
    const Expected* e = nullptr;
    for (const Expected& row : expected)
        if (row.codePage == GetACP()) e = &row;
    ASSERT_NE(e, nullptr) << "no row for code page " << GetACP();

    const char* text = ProductContactText();
    EXPECT_EQ(std::string(text), Narrow(Widen(e->text), CP_ACP));
    EXPECT_EQ(ProductContactText(), text) << "loaded once";

    // A key of this run's own: the runs of both code pages share the prefix.
    std::string scratch = "Software\\Quillet Compact Installer tests\\contact " + std::to_string(GetCurrentProcessId());
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, scratch.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Contact", 0, REG_SZ, (const BYTE*)text, lstrlenA(text) + 1), ERROR_SUCCESS);
    WCHAR back[256] = {};
    DWORD size = sizeof back - sizeof(WCHAR);
    EXPECT_EQ(RegQueryValueExW(key, L"Contact", nullptr, nullptr, (BYTE*)back, &size), ERROR_SUCCESS);
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_CURRENT_USER, scratch.c_str());
    EXPECT_TRUE(std::wstring(back) == Widen(e->text)) << Narrow(back);
}

}  // namespace
