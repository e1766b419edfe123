#include "accessible.h"
#include <new>
#include <oleacc.h>
#include "progress_bar.h"

namespace {

const char DescriptionProp[] = "Accessible::Description";
const LONG PercentScale = 100;

const IID AccessibleInterface = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const IID DispatchInterface = {0x00020400, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID UnknownInterface = {0, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};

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
        CoInitialize(nullptr);
        if (HMODULE oleacc = LoadLibraryA("oleacc.dll")) {
            library.createStandard = (CreateStandardFunction)(void*)GetProcAddress(oleacc, "CreateStdAccessibleObject");
            library.resultFromObject = (ResultFromObjectFunction)(void*)GetProcAddress(oleacc, "LresultFromObject");
            // oleacc imports it: loaded with it, and by it.
            HMODULE automation = GetModuleHandleA("oleaut32.dll");
            if (automation) library.allocateText = (AllocateTextFunction)(void*)GetProcAddress(automation, "SysAllocStringLen");
        }
    }
    return library.createStandard && library.resultFromObject && library.allocateText;
}

// Word by word: an interface id compared whole would call memcmp, which setup.exe lacks.
bool Same(REFIID a, const IID& b) {
    const DWORD *x = (const DWORD*)&a, *y = (const DWORD*)&b;
    return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
}

bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// A text of length characters, filled by fill (which is given room for the terminator too).
template <typename Fill>
HRESULT Text(int length, BSTR* out, Fill fill) {
    *out = library.allocateText(nullptr, (UINT)length);
    if (!*out) return E_OUTOFMEMORY;
    fill(*out, length + 1);
    return S_OK;
}

HRESULT AnsiText(const char* text, BSTR* out) {
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    return Text(length ? length - 1 : 0, out, [text](WCHAR* to, int room) {
        if (!MultiByteToWideChar(CP_ACP, 0, text, -1, to, room)) *to = 0;
    });
}

HRESULT Number(LONG n, VARIANT* out) {
    out->vt = VT_I4;
    out->lVal = n;
    return S_OK;
}

// The share of the full scale done, in whole per cent.
LONG ProgressPercent(HWND w) {
    LONG minimum = (LONG)SendMessageA(w, ProgressGetRange, TRUE, 0);
    LONG maximum = (LONG)SendMessageA(w, ProgressGetRange, FALSE, 0);
    LONG position = (LONG)SendMessageA(w, ProgressGetPosition, 0, 0);
    if (maximum <= minimum || position <= minimum) return 0;
    if (position >= maximum) return PercentScale;
    return MulDiv(position - minimum, PercentScale, maximum - minimum);
}

// The standard object, with what it cannot know of a custom control put right.
// Everything else, and every question about a child, goes to the standard object.
struct Accessible final : IAccessible {
    LONG references;
    IAccessible* standard;
    HWND window;
    AccessibleKind kind;

    bool Presses() const { return kind == AccessibleButton; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (Same(id, UnknownInterface) || Same(id, DispatchInterface) || Same(id, AccessibleInterface)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&references); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&references);
        if (!left) {
            standard->Release();
            LocalFree(this);
        }
        return (ULONG)left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { return standard->GetTypeInfoCount(n); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override {
        return standard->GetTypeInfo(i, l, t);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
        return standard->GetIDsOfNames(r, n, c, l, d);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID d, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e,
                                     UINT* a) override {
        return standard->Invoke(d, r, l, f, p, v, e, a);
    }

    // IAccessible: what is this control's own
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
        int length = IsSelf(child) ? GetWindowTextLengthW(window) : 0;
        if (!length) return standard->get_accName(child, out);
        return Text(length, out, [this](WCHAR* to, int room) { GetWindowTextW(window, to, room); });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
        if (!IsSelf(child) || kind != AccessibleProgress) return standard->get_accValue(child, out);
        WCHAR text[16];
        int length = wsprintfW(text, L"%d %%", (int)ProgressPercent(window));
        return Text(length, out, [&text](WCHAR* to, int room) { lstrcpynW(to, text, room); });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
        const char* text = (const char*)GetPropA(window, DescriptionProp);
        if (IsSelf(child) && text) return AnsiText(text, out);
        return standard->get_accDescription(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
        if (IsSelf(child)) return Number(kinds[kind].role, out);
        return standard->get_accRole(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
        if (!IsSelf(child)) return standard->get_accState(child, out);
        LONG state = 0;
        if (!IsWindowVisible(window)) state |= STATE_SYSTEM_INVISIBLE;
        if (!IsWindowEnabled(window)) state |= STATE_SYSTEM_UNAVAILABLE;
        else if (kinds[kind].focusable) state |= STATE_SYSTEM_FOCUSABLE;
        if (GetFocus() == window) state |= STATE_SYSTEM_FOCUSED;
        return Number(state, out);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
        if (IsSelf(child) && Presses() && pressText) return AnsiText(pressText, out);
        return standard->get_accDefaultAction(child, out);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        if (!IsSelf(child) || !Presses()) return standard->accDoDefaultAction(child);
        // What a click does, and only where a click could: posted, so that the page
        // moves after this call has returned.
        if (!IsWindowVisible(window) || !IsWindowEnabled(window)) return E_FAIL;
        return PostMessageA(window, BM_CLICK, 0, 0) ? S_OK : E_FAIL;
    }

    // IAccessible: the standard object's
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override { return standard->get_accParent(out); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* out) override { return standard->get_accChildCount(out); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        return standard->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override { return standard->get_accHelp(child, out); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
        return standard->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
        return standard->get_accKeyboardShortcut(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override { return standard->get_accFocus(out); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override { return standard->get_accSelection(out); }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override { return standard->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT child) override {
        return standard->accLocation(x, y, w, h, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* out) override {
        return standard->accNavigate(direction, start, out);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override { return standard->accHitTest(x, y, out); }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override { return standard->put_accName(child, name); }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return standard->put_accValue(child, value);
    }
};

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
    Accessible* a = new (memory) Accessible;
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
            LRESULT answer = library.resultFromObject(AccessibleInterface, wp, a);
            a->Release();  // the answer holds its own reference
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
