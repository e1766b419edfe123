// The installer takes no typed text: once its classes are registered, no thread of
// the process makes a window for an input method, the first window's or a later one's.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <string>
#include <vector>
#include "installation_names.h"
#include "installer_state.h"
#include "installer_window.h"
#include "main_window.h"

namespace {

// The class the system gives a thread's input-method window.
const char InputMethodClass[] = "IME";

BOOL CALLBACK CollectClass(HWND w, LPARAM lp) {
    char name[64] = "";
    GetClassNameA(w, name, sizeof name);
    ((std::vector<std::string>*)lp)->push_back(name);
    return TRUE;
}

typedef std::vector<std::string> Classes;

Classes ClassesOfThread(DWORD thread) {
    Classes classes;
    EnumThreadWindows(thread, CollectClass, (LPARAM)&classes);
    return classes;
}

bool Has(const Classes& classes, const char* name) {
    return std::find(classes.begin(), classes.end(), name) != classes.end();
}

// For the failure messages: the classes, one per line.
std::string Listed(const Classes& classes) {
    std::string all;
    for (const std::string& c : classes) all += "\n  " + c;
    return all;
}

DWORD WINAPI MakeWindowOnThread(void* out) {
    HWND w = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    *(Classes*)out = ClassesOfThread(GetCurrentThreadId());
    DestroyWindow(w);
    return 0;
}

TEST(InputMethod, NoThreadMakesAWindowForIt) {
    // The system loaded it with user32: else there is nothing to turn off and nothing to see.
    ASSERT_NE(GetModuleHandleA("imm32.dll"), nullptr);
    ASSERT_TRUE(ShowInstallerWindow());
    Classes first = ClassesOfThread(GetCurrentThreadId()), later;
    HANDLE thread = CreateThread(nullptr, 0, MakeWindowOnThread, &later, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    DestroyWindow(InstallerWindow);

    EXPECT_TRUE(Has(first, QCI_INSTALLER_WINDOW)) << Listed(first);
    EXPECT_FALSE(Has(first, InputMethodClass)) << Listed(first);
    EXPECT_TRUE(Has(later, "Static")) << Listed(later);
    EXPECT_FALSE(Has(later, InputMethodClass)) << Listed(later);
}

}  // namespace
