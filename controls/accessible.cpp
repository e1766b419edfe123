#include "accessible.h"
#include <stddef.h>
#include <oleacc.h>
#include "progress_bar.h"
#include "system_library.h"

// The forwarders' common step (see QCI_FORWARD below): only they jump to it, by name.
extern "C" __attribute__((naked, used, externally_visible)) void qciForwardToStandard() {
    asm("popl %ecx\n\tmovl 4(%esp), %eax\n\tmovl 8(%eax), %eax\n\tmovl %eax, 4(%esp)\n\t"
        "movl (%eax), %eax\n\tjmp *(%eax,%ecx,4)");
}

namespace {

const char DescriptionProp[] = "Accessible::Description";
const unsigned PercentScale = 100;

const IID AccessibleInterface = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const IID DispatchInterface = {0x00020400, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID UnknownInterface = {0, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID EnumerationInterface = {0x00020404, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

typedef HRESULT(WINAPI* CreateStandardFunction)(HWND, LONG, REFIID, void**);
typedef LRESULT(WINAPI* ResultFromObjectFunction)(REFIID, WPARAM, LPUNKNOWN);
typedef BSTR(WINAPI* AllocateTextFunction)(const OLECHAR*, UINT);

// Loaded by name on the first question, after the DLL search was restricted, and
// kept: a screen reader asks again and again.
struct AccessibilityLibrary {
    bool tried;
    CreateStandardFunction createStandard;
    ResultFromObjectFunction resultFromObject;
    AllocateTextFunction allocateText;
} library;

const char* pressText;

struct KindInfo {
    BYTE role;
    BYTE focusable;
};
const KindInfo kinds[] = {
    /* AccessibleButton   */ {ROLE_SYSTEM_PUSHBUTTON, 1},
    /* AccessibleProgress */ {ROLE_SYSTEM_PROGRESSBAR, 1},
    /* AccessibleTitle    */ {ROLE_SYSTEM_STATICTEXT, 0},
    /* AccessibleGrip     */ {ROLE_SYSTEM_GRIP, 0},
    /* AccessiblePane     */ {ROLE_SYSTEM_PANE, 0},
};

bool LoadLibraryOnce() {
    if (!library.tried) {
        library.tried = true;
        // The incoming calls of a client in another process need this thread in an apartment.
        if (ShellFunctions* shell = SystemShell()) shell->coInitialize(nullptr);
        if (HMODULE oleacc = LoadLibraryA("oleacc.dll")) {
            library.createStandard = (CreateStandardFunction)(void*)GetProcAddress(oleacc, "CreateStdAccessibleObject");
            library.resultFromObject = (ResultFromObjectFunction)(void*)GetProcAddress(oleacc, "LresultFromObject");
            // oleacc imports it: loaded with it, and by it.
            library.allocateText = (AllocateTextFunction)(void*)LoadedFunction("oleaut32.dll", "SysAllocStringLen");
        }
    }
    return library.createStandard && library.resultFromObject && library.allocateText;
}

bool Same(REFIID a, const IID& b) { return SameWords(&a, &b, sizeof(IID) / sizeof(DWORD)); }

bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The longest text read out: a result page's heading and text.
const int TextChars = 1536;

HRESULT Text(const WCHAR* text, int length, BSTR* out) {
    *out = library.allocateText(text, (UINT)length);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT AnsiText(const char* text, BSTR* out) {
    WCHAR wide[TextChars];
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, TextChars);
    return Text(wide, length ? length - 1 : 0, out);
}

HRESULT Number(LONG n, VARIANT* out) {
    out->vt = VT_I4;
    out->lVal = n;
    return S_OK;
}

// The share of the full scale done, in whole per cent, as "NN %"; its length.
int FormatPercent(HWND w, WCHAR* text) {
    DWORD minimum = (DWORD)SendMessageA(w, ProgressGetRange, TRUE, 0);
    DWORD maximum = (DWORD)SendMessageA(w, ProgressGetRange, FALSE, 0);
    DWORD position = (DWORD)SendMessageA(w, ProgressGetPosition, 0, 0);
    unsigned percent = maximum <= minimum || position <= minimum ? 0
                       : position >= maximum                     ? PercentScale
                                                                 : (unsigned)((double)(position - minimum) * PercentScale /
                                                                              (maximum - minimum));
    return wsprintfW(text, L"%u %%", percent);
}

// The standard object, with what it cannot know of a custom control put right.
// Everything else, and every question about a child, goes to the standard object.
struct Accessible {
    const void* const* methods;  // IAccessible's table, which callers call through
    LONG references;
    IAccessible* standard;  // where the forwarding steps find it
    HWND window;
    AccessibleKind kind;
};
const unsigned StandardOffset = 8;
static_assert(offsetof(Accessible, standard) == StandardOffset, "the forwarding steps read the standard object here");

// A forwarded method, number n of the table: it pushes n and jumps to the common
// step, which takes n back, puts the standard object in this object's place as the
// first argument and jumps to its method n, which runs on the caller's arguments and
// returns to the caller: 7 bytes a method, where a call would copy the arguments again.
#define QCI_FORWARD(n) \
    __attribute__((naked)) void Forward##n() { asm("pushl $" #n "\n\tjmp _qciForwardToStandard"); }
QCI_FORWARD(3) QCI_FORWARD(4) QCI_FORWARD(5) QCI_FORWARD(6) QCI_FORWARD(7) QCI_FORWARD(8) QCI_FORWARD(9)
QCI_FORWARD(15) QCI_FORWARD(16) QCI_FORWARD(17) QCI_FORWARD(18) QCI_FORWARD(19) QCI_FORWARD(21) QCI_FORWARD(22)
QCI_FORWARD(23) QCI_FORWARD(24) QCI_FORWARD(26) QCI_FORWARD(27)
#undef QCI_FORWARD

bool Presses(const Accessible* a) { return a->kind == AccessibleButton; }

HRESULT STDMETHODCALLTYPE QueryInterface(Accessible* a, REFIID id, void** out) {
    if (Same(id, UnknownInterface) || Same(id, DispatchInterface) || Same(id, AccessibleInterface)) {
        *out = a;
        InterlockedIncrement(&a->references);
        return S_OK;
    }
    // A client walks the tree by this one: the standard object's gives the child
    // windows as objects, where child ids counted up from 1 name nothing.
    if (Same(id, EnumerationInterface)) return a->standard->QueryInterface(id, out);
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE AddRef(Accessible* a) { return (ULONG)InterlockedIncrement(&a->references); }

ULONG STDMETHODCALLTYPE Release(Accessible* a) {
    LONG left = InterlockedDecrement(&a->references);
    if (!left) {
        a->standard->Release();
        LocalFree(a);
    }
    return (ULONG)left;
}

HRESULT STDMETHODCALLTYPE GetName(Accessible* a, VARIANT child, BSTR* out) {
    WCHAR text[TextChars];
    int length = IsSelf(child) ? GetWindowTextW(a->window, text, TextChars) : 0;
    return length ? Text(text, length, out) : a->standard->get_accName(child, out);
}

HRESULT STDMETHODCALLTYPE GetValue(Accessible* a, VARIANT child, BSTR* out) {
    if (!IsSelf(child) || a->kind != AccessibleProgress) return a->standard->get_accValue(child, out);
    WCHAR text[8];
    return Text(text, FormatPercent(a->window, text), out);
}

HRESULT STDMETHODCALLTYPE GetDescription(Accessible* a, VARIANT child, BSTR* out) {
    const char* text = (const char*)GetPropA(a->window, DescriptionProp);
    if (IsSelf(child) && text) return AnsiText(text, out);
    return a->standard->get_accDescription(child, out);
}

HRESULT STDMETHODCALLTYPE GetRole(Accessible* a, VARIANT child, VARIANT* out) {
    if (IsSelf(child)) return Number(kinds[a->kind].role, out);
    return a->standard->get_accRole(child, out);
}

// Visible and available as the standard object sees it; focusable by kind, and
// focused as this thread's focus is.
HRESULT STDMETHODCALLTYPE GetState(Accessible* a, VARIANT child, VARIANT* out) {
    HRESULT result = a->standard->get_accState(child, out);
    if (!IsSelf(child) || FAILED(result) || out->vt != VT_I4) return result;
    LONG state = out->lVal & ~(STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);
    if (!(state & STATE_SYSTEM_UNAVAILABLE) && kinds[a->kind].focusable) state |= STATE_SYSTEM_FOCUSABLE;
    if (GetFocus() == a->window) state |= STATE_SYSTEM_FOCUSED;
    out->lVal = state;
    return result;
}

HRESULT STDMETHODCALLTYPE GetDefaultAction(Accessible* a, VARIANT child, BSTR* out) {
    if (IsSelf(child) && Presses(a) && pressText) return AnsiText(pressText, out);
    return a->standard->get_accDefaultAction(child, out);
}

HRESULT STDMETHODCALLTYPE DoDefaultAction(Accessible* a, VARIANT child) {
    if (!IsSelf(child) || !Presses(a)) return a->standard->accDoDefaultAction(child);
    // What a click does, and only where a click could: posted, so that the page
    // moves after this call has returned.
    VARIANT state;
    if (FAILED(GetState(a, child, &state)) || state.vt != VT_I4 ||
        (state.lVal & (STATE_SYSTEM_UNAVAILABLE | STATE_SYSTEM_INVISIBLE)))
        return E_FAIL;
    return PostMessageA(a->window, BM_CLICK, 0, 0) ? S_OK : E_FAIL;
}

// In IAccessible's order: IUnknown's three, IDispatch's four, then IAccessible's own.
const void* const methods[] = {
    (void*)QueryInterface, (void*)AddRef, (void*)Release,
    (void*)Forward3, (void*)Forward4, (void*)Forward5, (void*)Forward6,
    (void*)Forward7,          // get_accParent
    (void*)Forward8,          // get_accChildCount
    (void*)Forward9,          // get_accChild
    (void*)GetName,           // get_accName
    (void*)GetValue,          // get_accValue
    (void*)GetDescription,    // get_accDescription
    (void*)GetRole,           // get_accRole
    (void*)GetState,          // get_accState
    (void*)Forward15,         // get_accHelp
    (void*)Forward16,         // get_accHelpTopic
    (void*)Forward17,         // get_accKeyboardShortcut
    (void*)Forward18,         // get_accFocus
    (void*)Forward19,         // get_accSelection
    (void*)GetDefaultAction,  // get_accDefaultAction
    (void*)Forward21,         // accSelect
    (void*)Forward22,         // accLocation
    (void*)Forward23,         // accNavigate
    (void*)Forward24,         // accHitTest
    (void*)DoDefaultAction,   // accDoDefaultAction
    (void*)Forward26,         // put_accName
    (void*)Forward27,         // put_accValue
};
static_assert(sizeof methods / sizeof *methods == 28, "IAccessible has 28 methods");

// A new object with one reference, or null.
Accessible* NewAccessible(HWND w, AccessibleKind kind) {
    IAccessible* standard = nullptr;
    if (FAILED(library.createStandard(w, OBJID_CLIENT, AccessibleInterface, (void**)&standard)) || !standard)
        return nullptr;
    void* memory = LocalAlloc(LMEM_FIXED, sizeof(Accessible));
    if (!memory) {
        standard->Release();
        return nullptr;
    }
    Accessible* a = (Accessible*)memory;
    a->methods = methods;
    a->references = 1;
    a->standard = standard;
    a->window = w;
    a->kind = kind;
    return a;
}

}  // namespace

LRESULT AnswerGetObject(HWND w, WPARAM wp, LPARAM lp, AccessibleKind kind, WNDPROC next) {
    if ((LONG)lp == OBJID_CLIENT && LoadLibraryOnce()) {
        if (Accessible* a = NewAccessible(w, kind)) {
            LRESULT answer = library.resultFromObject(AccessibleInterface, wp, (IUnknown*)a);
            Release(a);  // the answer holds its own reference
            if (answer > 0) return answer;
        }
    }
    return CallWindowProcA(next, w, WM_GETOBJECT, wp, lp);
}

void SetAccessiblePressText(const char* text) { pressText = text; }

void SetAccessibleDescription(HWND w, const char* text) {
    SetPropA(w, DescriptionProp, (HANDLE)text);
    NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, w, OBJID_CLIENT, CHILDID_SELF);
}
