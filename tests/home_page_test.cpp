// The WWW button hands the home page to the session's desktop shell, through the
// shell's own objects, and to nothing else: the installer runs elevated, and its
// own shell would start whatever the user's settings name for the address. Where a
// step of the way fails, nothing opens and the wizard stays as it is.
#include <gtest/gtest.h>
#include <windows.h>
#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <cstdio>
#include <string>
#include <vector>
#include "installer_state.h"
#include "swapped_shell.h"
#include "test_support.h"

namespace {

const int HomePageButton = 102;  // the WWW button's id

std::vector<std::string> events;   // the calls of the way, in order
std::vector<std::string> loads;    // the DLLs loaded, as named
std::vector<std::string> lookups;  // the functions looked up by name

// The interfaces and classes by the SDK's names, not by the installer's own constants.
struct NamedGuid {
    const GUID* id;
    const char* name;
};
const NamedGuid guids[] = {
    {&CLSID_ShellWindows, "ShellWindows"},
    {&IID_IShellWindows, "IShellWindows"},
    {&IID_IServiceProvider, "IServiceProvider"},
    {&SID_STopLevelBrowser, "STopLevelBrowser"},
    {&IID_IShellBrowser, "IShellBrowser"},
    {&IID_IDispatch, "IDispatch"},
    {&IID_IShellFolderViewDual, "IShellFolderViewDual"},
    {&IID_IShellDispatch2, "IShellDispatch2"},
};

std::string Named(REFGUID id) {
    for (const NamedGuid& g : guids)
        if (IsEqualGUID(id, *g.id)) return g.name;
    return "another";
}

std::string Text(const VARIANT& v) {
    if (v.vt == VT_EMPTY) return "empty";
    if (v.vt == VT_I4) return "number " + std::to_string(v.lVal);
    if (v.vt == VT_BSTR) return "text \"" + Narrow(std::wstring(v.bstrVal, SysStringLen(v.bstrVal))) + "\"";
    return "type " + std::to_string(v.vt);
}

// One object of the desktop's shell: each hands out the next, by the one method
// that the way asks of it, until the hop set to fail.
struct Fake {
    void* const* methods;  // first, as COM lays an object out
    const char* name;
    LONG references;
};
const unsigned Hops = 9;
Fake way[Hops];
unsigned failingHop;  // 0 to Hops - 1: the call that hands out that hop; Hops: ShellExecute
HRESULT failure;

HRESULT Hand(unsigned hop, void** out) {
    *out = nullptr;
    if (hop == failingHop) return failure;
    if (hop >= Hops) return S_OK;
    ++way[hop].references;
    *out = &way[hop];
    return S_OK;
}
unsigned Next(Fake* self) { return (unsigned)(self - way) + 1; }

void Note(Fake* self, const std::string& what) { events.push_back(std::string(self->name) + ": " + what); }

HRESULT WINAPI QueryInterface(Fake* self, REFIID iid, void** out) {
    Note(self, "QueryInterface " + Named(iid));
    return Hand(Next(self), out);
}
ULONG WINAPI AddRef(Fake* self) { return ++self->references; }
ULONG WINAPI Release(Fake* self) {
    if (self->references <= 0) ADD_FAILURE() << self->name << " released more often than handed out";
    return --self->references;
}
HRESULT WINAPI FindWindowSW(Fake* self, VARIANT* location, VARIANT* root, int kind, long* window, int options,
                            IDispatch** out) {
    Note(self, "FindWindowSW " + Text(*location) + ", root " + Text(*root) + ", class " + std::to_string(kind) +
                   ", options " + std::to_string(options));
    *window = 0;
    return Hand(Next(self), (void**)out);
}
HRESULT WINAPI QueryService(Fake* self, REFGUID service, REFIID iid, void** out) {
    Note(self, "QueryService " + Named(service) + ", " + Named(iid));
    return Hand(Next(self), out);
}
HRESULT WINAPI QueryActiveShellView(Fake* self, IShellView** out) {
    Note(self, "QueryActiveShellView");
    return Hand(Next(self), (void**)out);
}
HRESULT WINAPI GetItemObject(Fake* self, UINT item, REFIID iid, void** out) {
    Note(self, "GetItemObject " + std::to_string(item) + ", " + Named(iid));
    return Hand(Next(self), out);
}
HRESULT WINAPI GetApplication(Fake* self, IDispatch** out) {
    Note(self, "get_Application");
    return Hand(Next(self), (void**)out);
}
HRESULT WINAPI ShellExecute(Fake* self, BSTR file, VARIANT arguments, VARIANT folder, VARIANT verb, VARIANT show) {
    VARIANT name = {};
    name.vt = VT_BSTR;
    name.bstrVal = file;
    Note(self, "ShellExecute " + Text(name) + ", " + Text(arguments) + ", " + Text(folder) + ", " + Text(verb) +
                   ", " + Text(show));
    void* none;
    return Hand(Next(self), &none);
}
// A method the way never takes: its arguments are unknown, so the test ends here.
void Unused() {
    fprintf(stderr, "a method of the desktop's objects that the way does not take was called\n");
    ExitProcess(3);
}

// Each object's one method, at its place in the interface's table (after IUnknown's
// three, and IDispatch's four where the interface is one); 0: asked by QueryInterface.
struct HopRule {
    const char* name;
    unsigned slot;
    void* method;
};
const HopRule hopRules[Hops] = {
    {"ShellWindows", 15, (void*)FindWindowSW},    {"desktop", 0, nullptr},
    {"services", 3, (void*)QueryService},         {"browser", 15, (void*)QueryActiveShellView},
    {"view", 15, (void*)GetItemObject},           {"background", 0, nullptr},
    {"folder view", 7, (void*)GetApplication},    {"application", 0, nullptr},
    {"shell", 31, (void*)ShellExecute},
};
const unsigned Slots = 32;
void* methods[Hops][Slots];

void MakeWay() {
    for (unsigned h = 0; h < Hops; ++h) {
        for (void*& m : methods[h]) m = (void*)Unused;
        methods[h][0] = (void*)QueryInterface;
        methods[h][1] = (void*)AddRef;
        methods[h][2] = (void*)Release;
        if (hopRules[h].slot) methods[h][hopRules[h].slot] = hopRules[h].method;
        way[h] = {methods[h], hopRules[h].name, 0};
    }
}

ShellFunctions realShell;
HRESULT WINAPI RecordCoInitialize(void* reserved) {
    events.push_back("CoInitialize");
    return realShell.coInitialize(reserved);
}
void WINAPI RecordCoUninitialize() {
    events.push_back("CoUninitialize");
    realShell.coUninitialize();
}
HRESULT WINAPI FakeCoCreateInstance(REFCLSID c, IUnknown*, DWORD context, REFIID i, void** out) {
    events.push_back("CoCreateInstance " + Named(c) + ", context " + std::to_string(context) + ", " + Named(i));
    return Hand(0, out);
}

typedef HMODULE(WINAPI* LoadFunction)(const char*);
typedef FARPROC(WINAPI* LookUpFunction)(HMODULE, const char*);
LoadFunction realLoad;
LookUpFunction realLookUp;
HMODULE WINAPI RecordLoad(const char* name) {
    loads.push_back(name);
    return realLoad(name);
}
FARPROC WINAPI RecordLookUp(HMODULE module, const char* name) {
    if (HIWORD(name)) lookups.push_back(name);
    return realLookUp(module, name);
}

// The calls of the whole way, as the platform's documentation names its steps.
std::vector<std::string> WholeWay() {
    auto n = [](long v) { return std::to_string(v); };
    return {
        "CoInitialize",
        "CoCreateInstance ShellWindows, context " + n(CLSCTX_LOCAL_SERVER) + ", IShellWindows",
        "ShellWindows: FindWindowSW number " + n(CSIDL_DESKTOP) + ", root empty, class " + n(SWC_DESKTOP) +
            ", options " + n(SWFO_NEEDDISPATCH),
        "desktop: QueryInterface IServiceProvider",
        "services: QueryService STopLevelBrowser, IShellBrowser",
        "browser: QueryActiveShellView",
        "view: GetItemObject " + n(SVGIO_BACKGROUND) + ", IDispatch",
        "background: QueryInterface IShellFolderViewDual",
        "folder view: get_Application",
        "application: QueryInterface IShellDispatch2",
        "shell: ShellExecute text \"" + std::string(ProductHomePage) +
            "\", text \"\", text \"\", text \"open\", number " + n(SW_SHOWMAXIMIZED),
        "CoUninitialize",
    };
}

bool Has(const std::vector<std::string>& names, const char* part) {
    for (std::string name : names) {
        CharLowerA(&name[0]);
        if (name.find(part) != std::string::npos) return true;
    }
    return false;
}

TEST(HomePage, GoesThroughTheDesktopShellOnlyAndEndsWhereItFails) {
    realLoad = (LoadFunction)HookImport("kernel32.dll", "LoadLibraryA", (void*)RecordLoad);
    realLookUp = (LookUpFunction)HookImport("kernel32.dll", "GetProcAddress", (void*)RecordLookUp);
    ASSERT_TRUE(realLoad && realLookUp);
    ASSERT_TRUE(ShowInstallerWindow());
    for (const char* com : {"ole32", "oleaut32", "shell32"})
        EXPECT_FALSE(Has(loads, com)) << com << " loaded before the WWW button was pressed";
    SwappedShell shell(&realShell);
    ASSERT_TRUE(shell);
    shell->coInitialize = RecordCoInitialize;
    shell->coUninitialize = RecordCoUninitialize;
    shell->coCreateInstance = FakeCoCreateInstance;
    HWND button = GetDlgItem(PagePanel, HomePageButton);
    ASSERT_NE(button, nullptr);
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string systemFolder = std::string(system) + "\\";

    struct Case {
        const char* what;
        unsigned failingHop;
        HRESULT failure;
    } cases[] = {
        {"the whole way", Hops + 1, S_OK},
        {"no shell runs: its window list is not registered", 0, REGDB_E_CLASSNOTREG},
        {"the shell ended meanwhile", 0, CO_E_SERVER_EXEC_FAILURE},
        {"the shell has no desktop window", 1, S_FALSE},
        {"the desktop serves nothing", 2, E_NOINTERFACE},
        {"no top-level browser", 3, E_NOINTERFACE},
        {"no active view", 4, E_FAIL},
        {"the view has no background object", 5, E_NOINTERFACE},
        {"the background is no folder view", 6, E_NOINTERFACE},
        {"the folder view names no application", 7, E_FAIL},
        {"the application is too old", 8, E_NOINTERFACE},
        {"the shell cannot open it", Hops, S_FALSE},
    };
    const std::vector<std::string> whole = WholeWay();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeWay();
        failingHop = c.failingHop;
        failure = c.failure;
        events.clear();
        loads.clear();
        int page = PageIndex;
        SendMessageA(button, BM_CLICK, 0, 0);
        PumpPending();

        // Up to the step that failed, then COM's end: nothing else is tried.
        std::vector<std::string> expected = whole;
        if (c.failingHop < Hops) expected.erase(expected.begin() + c.failingHop + 2, expected.end() - 1);
        EXPECT_EQ(events, expected);
        for (const Fake& f : way) EXPECT_EQ(f.references, 0) << f.name << " not released";
        EXPECT_EQ(PageIndex, page);
        EXPECT_TRUE(IsWindowVisible(InstallerWindow));
        EXPECT_TRUE(Has(loads, "oleaut32")) << "the automation library, for the shell's texts";
        for (const std::string& l : loads)
            EXPECT_EQ(_strnicmp(l.c_str(), systemFolder.c_str(), systemFolder.size()), 0)
                << l << ": not by its path in the system directory";
    }
    shell.Restore();
    HookImport("kernel32.dll", "LoadLibraryA", (void*)realLoad);
    HookImport("kernel32.dll", "GetProcAddress", (void*)realLookUp);
    // This process's shell would open the address elevated: the installer never looks it up.
    EXPECT_FALSE(Has(lookups, "shellexecute"));
    DestroyWindow(InstallerWindow);
}

}  // namespace
