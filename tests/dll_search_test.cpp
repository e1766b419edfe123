#include <gtest/gtest.h>
#include "dll_search.h"
#include "system_library.h"
#include "test_support.h"

namespace {

// Two copies of a planted DLL lie beside this program. Before the restriction the
// platform finds the first there, which shows that the plant is within reach;
// after it, the second is not loaded, and system DLLs still are.
TEST(DllSearch, APlantedDllBesideTheProgramIsNotLoaded) {
    HMODULE reachable = LoadLibraryA("qci_planted_a.dll");
    ASSERT_NE(reachable, nullptr) << "the planted DLL is not beside the test program";
    FreeLibrary(reachable);
    RestrictDllSearch();
    EXPECT_EQ(LoadLibraryA("qci_planted_b.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("qci_planted_a.dll"), nullptr) << "not even one loaded before";
    EXPECT_NE(LoadLibraryA("version.dll"), nullptr) << "system DLLs still load by name";
    EXPECT_NE(LoadSystemLibrary("comctl32.dll"), nullptr);
}

}  // namespace
