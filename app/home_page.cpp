#include "home_page.h"
#include <exdisp.h>
#include <shldisp.h>
#include <shlobj.h>
#include "installer_state.h"
#include "system_library.h"

namespace {
const CLSID ShellWindowsClass = {0x9BA05972, 0xF6A8, 0x11CF, {0xA4, 0x42, 0, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};
const IID ShellWindowsInterface = {0x85CB6900, 0x4D95, 0x11CF, {0x96, 0x0C, 0, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
const IID ServiceProviderInterface = {0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0, 0xAA, 0, 0x60, 0x09, 0xFA}};
const GUID TopLevelBrowserService = {0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0, 0xAA, 0, 0x4A, 0xE8, 0x37}};
const IID ShellBrowserInterface = {0x000214E2, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID DispatchInterface = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID FolderViewDualInterface = {0xE7A1AF80, 0x4D96, 0x11CF, {0x96, 0x0C, 0, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
const IID ShellDispatch2Interface = {0xA4C6892C, 0x3BA9, 0x11D2, {0x9D, 0xEA, 0, 0xC0, 0x4F, 0xB1, 0x61, 0x62}};

// Each interface on the way from the session's window list to its shell, in order.
enum Hop { Windows, Desktop, Services, Browser, View, Background, FolderView, Application, Dispatch, Hops };

// The calls' arguments and every interface they hand out, zeroed in one go. A null
// BSTR is the empty text: none gives no arguments and no folder.
struct Way {
    VARIANT desktop, anyRoot, none, verb, shown;
    IUnknown* held[Hops];
};

typedef BSTR(WINAPI* AllocateFunction)(const OLECHAR*, UINT);
typedef void(WINAPI* FreeFunction)(BSTR);
}  // namespace

void OpenHomePage(int show) {
    ShellFunctions* shell = SystemShell();
    // Only now: the texts the shell takes are the automation library's.
    HMODULE automation = LoadSystemLibrary("oleaut32");
    if (!shell || !automation) return;
    AllocateFunction allocate = (AllocateFunction)(void*)GetProcAddress(automation, "SysAllocStringLen");
    FreeFunction release = (FreeFunction)(void*)GetProcAddress(automation, "SysFreeString");
    if (!allocate || !release) return;
    HRESULT com = shell->coInitialize(nullptr);
    // The address is ASCII: as many characters as bytes.
    int length = lstrlenA(ProductHomePage);
    BSTR file = allocate(nullptr, length);
    if (file) MultiByteToWideChar(CP_ACP, 0, ProductHomePage, length, file, length);
    Way way = {};
    way.desktop.vt = way.shown.vt = VT_I4;
    way.desktop.lVal = CSIDL_DESKTOP;
    way.none.vt = way.verb.vt = VT_BSTR;
    way.verb.bstrVal = allocate(L"open", 4);
    way.shown.lVal = show;
    IUnknown** held = way.held;
    long window;
    // S_FALSE ends the way too: FindWindowSW gives it where there is no desktop.
    HRESULT r = file && way.verb.bstrVal ? shell->coCreateInstance(ShellWindowsClass, nullptr, CLSCTX_LOCAL_SERVER,
                                                                   ShellWindowsInterface, (void**)&held[Windows])
                                         : E_OUTOFMEMORY;
    if (r == S_OK)
        r = ((IShellWindows*)held[Windows])
                ->FindWindowSW(&way.desktop, &way.anyRoot, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                               (IDispatch**)&held[Desktop]);
    if (r == S_OK) r = held[Desktop]->QueryInterface(ServiceProviderInterface, (void**)&held[Services]);
    if (r == S_OK)
        r = ((IServiceProvider*)held[Services])
                ->QueryService(TopLevelBrowserService, ShellBrowserInterface, (void**)&held[Browser]);
    if (r == S_OK) r = ((IShellBrowser*)held[Browser])->QueryActiveShellView((IShellView**)&held[View]);
    if (r == S_OK)
        r = ((IShellView*)held[View])->GetItemObject(SVGIO_BACKGROUND, DispatchInterface, (void**)&held[Background]);
    if (r == S_OK) r = held[Background]->QueryInterface(FolderViewDualInterface, (void**)&held[FolderView]);
    if (r == S_OK) r = ((IShellFolderViewDual*)held[FolderView])->get_Application((IDispatch**)&held[Application]);
    if (r == S_OK) r = held[Application]->QueryInterface(ShellDispatch2Interface, (void**)&held[Dispatch]);
    if (r == S_OK) ((IShellDispatch2*)held[Dispatch])->ShellExecute(file, way.none, way.none, way.verb, way.shown);
    for (IUnknown* i : way.held)
        if (i) i->Release();
    release(way.verb.bstrVal);
    release(file);
    if (SUCCEEDED(com)) shell->coUninitialize();
}
