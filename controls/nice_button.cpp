#include "nice_button.h"
#include "accessible.h"
#include "gdi_guard.h"
#include "system_library.h"

namespace {

const char StyleProp[] = "NiceButton";
const char ProcedureProp[] = "NiceButton::Procedure";
const char HotProp[] = "NiceButton::Hot";
const char DefaultProp[] = "NiceButton::Default";

const COLORREF NearBlackText = 0x030000;

// "BUTTON" loses CS_DBLCLKS once for the whole process.
bool buttonClassAdjusted;

struct FaceDefault {
    COLORREF faceColor;
    BYTE faceAlpha;
    BYTE textColorIndex;
};

const FaceDefault faceDefaults[NiceButtonStateCount] = {
    {0xFFFFFF, 128, COLOR_BTNTEXT}, {0xFFFFFF, 192, COLOR_BTNTEXT}, {0xFFFFFF, 255, COLOR_BTNTEXT},
    {0x000000, 64, COLOR_BTNTEXT},  {0xFFFFFF, 64, COLOR_GRAYTEXT},
};

enum Outline : BYTE { NoOutline, SunkenOutline, PlainOutline };

struct FrameStep {
    Outline outline;
    bool bevel;
    short light, dark;
};

const int OutlineDelta = 32;

// [state][framed]: what frames the plate.
const FrameStep frameSteps[NiceButtonStateCount][2] = {
    /* Normal   */ {{NoOutline, true, 0, 0}, {SunkenOutline, true, 24, 96}},
    /* Default  */ {{NoOutline, true, 8, 16}, {SunkenOutline, true, 64, 128}},
    /* Hot      */ {{NoOutline, true, 8, 16}, {SunkenOutline, true, 64, 128}},
    /* Pushed   */ {{NoOutline, true, -32, -16}, {SunkenOutline, true, -64, -32}},
    /* Disabled */ {{PlainOutline, false, 0, 0}, {PlainOutline, false, 0, 0}},
};

const int FaceMargin = 3;
const int DisabledFaceMargin = 1;
const int BevelMargin = 1;

int IndexOf(const NiceButtonList& list, HWND w) {
    for (unsigned i = 0; i < list.count; ++i)
        if (list.items[i] == w) return (int)i;
    return -1;
}

bool Append(NiceButtonList* list, HWND w) {
    if (list->count == list->capacity) {
        unsigned capacity = list->capacity ? list->capacity * 2 : 4;
        SIZE_T bytes = capacity * sizeof(HWND);
        HWND* items = (HWND*)(list->items ? LocalReAlloc(list->items, bytes, LMEM_MOVEABLE) : LocalAlloc(LMEM_FIXED, bytes));
        if (!items) return false;
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = w;
    return true;
}

void Remove(NiceButtonList* list, HWND w) {
    int i = IndexOf(*list, w);
    if (i < 0) return;
    for (unsigned k = (unsigned)i + 1; k < list->count; ++k) list->items[k - 1] = list->items[k];
    --list->count;
}

bool ValidState(unsigned state) { return state < NiceButtonStateCount; }

bool IsNearBlack(COLORREF c) { return GetRValue(c) <= 2 && GetGValue(c) <= 2 && GetBValue(c) <= 2; }

NiceButtonState ChooseState(HWND button, UINT itemState) {
    if (itemState & ODS_SELECTED) return Pushed;
    if (GetPropA(button, HotProp)) return Hot;
    if (itemState & ODS_DISABLED) return Disabled;
    if (GetPropA(button, DefaultProp)) return Default;
    return Normal;
}

LRESULT OnMouseMove(HWND w) {
    if (GetPropA(w, HotProp)) return 0;
    TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, w, HOVER_DEFAULT};
    TrackMouseEvent(&track);
    SetPropA(w, HotProp, (HANDLE)1);
    InvalidateRect(w, nullptr, FALSE);
    return 0;
}

LRESULT OnMouseLeave(HWND w) {
    SetPropA(w, HotProp, (HANDLE)0);
    InvalidateRect(w, nullptr, FALSE);
    return 0;
}

// An owner-drawn button is no push button to the dialog keys, which would send
// Enter to the forward button whatever has the focus: the focused button takes it,
// as a push button in a dialog does.
LRESULT OnGetDialogCode(HWND w, WPARAM wp, LPARAM lp) {
    LRESULT code = PassOn((WNDPROC)GetPropA(w, ProcedureProp), w, WM_GETDLGCODE, wp, lp);
    return GetFocus() == w ? code | DLGC_DEFPUSHBUTTON : code;
}

LRESULT OnDestroy(HWND w) {
    NiceButtonStyle* style = (NiceButtonStyle*)GetPropA(w, StyleProp);
    if (style) Remove(&style->buttons, w);
    return 0;
}

// The surface must hold the whole button: a button that grew after its
// creation enlarges it first, or the surface steps are skipped.
bool FitSurface(PixelSurface* s, unsigned w, unsigned h) {
    if (w <= s->rowLength && h <= s->rowCount) return true;
    return Resize(s, w > s->rowLength ? w : s->rowLength, h > s->rowCount ? h : s->rowCount);
}

// What the plate's drawing on the surface reads.
struct Plate {
    const RECT& r;
    NiceButtonState state;
    const NiceButtonLook& look;
    const FrameStep& frame;
};

void DrawPlateOn(PixelSurface* plate, const void* context) {
    const Plate& p = *(const Plate*)context;
    const RECT& r = p.r;
    FillBlend(plate, r.left, r.top, r.right, r.bottom, p.state == Disabled ? DisabledFaceMargin : FaceMargin,
              p.look.faceColor, p.look.faceAlpha);
    if (p.frame.outline == SunkenOutline) ShadeSunkenOutline(plate, r.left, r.top, r.right, r.bottom, OutlineDelta);
    if (p.frame.outline == PlainOutline) ShadeOutline(plate, r.left, r.top, r.right, r.bottom, OutlineDelta);
    if (p.frame.bevel)
        BlendBevelFrame(plate, r.left, r.top, r.right, r.bottom, BevelMargin, p.look.faceColor, p.look.faceAlpha,
                        p.frame.light, p.frame.dark);
}

void DrawPlate(NiceButtonStyle* style, HDC dc, const RECT& r, NiceButtonState state) {
    const NiceButtonLook& look = style->looks[state];
    const FrameStep& frame = frameSteps[state][look.framed ? 1 : 0];
    // Every frame needs three pixels a side inside its margin; a smaller plate
    // shows the background alone.
    int smallest = 3 + (frame.bevel ? 2 * BevelMargin : 0);
    if (r.right < smallest || r.bottom < smallest) return;
    PixelSurface* s = &style->surface;
    if (!FitSurface(s, (unsigned)r.right, (unsigned)r.bottom)) return;
    // The shared surface takes this button's size before it takes its background.
    s->width = (unsigned)r.right;
    s->height = (unsigned)r.bottom;
    Plate plate = {r, state, look, frame};
    DrawOver(s, dc, DrawPlateOn, &plate);
}

// Without the common controls' shadow, a one-pixel halo on all four sides stands
// in for the offset shadow; the caption then keeps the colour the parent may have set.
const signed char halo[][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};

void DrawCaption(NiceButtonStyle* style, HWND button, HDC dc, const RECT& text, UINT format,
                 const NiceButtonLook& look) {
    TextShadow shadow = {nullptr, look.shadowColor, 2, 1, look.shadowColor, halo, 0, true};
    if (look.textShadow) {
        shadow.draw = style->drawShadowText;
        shadow.copyCount = sizeof halo / sizeof *halo;
    }
    DrawWindowText(button, dc, text, format, look.textColor, shadow);
}

struct Drawing {
    NiceButtonStyle* style;
    const DRAWITEMSTRUCT* item;
};

void DrawCanvas(HWND button, HDC canvas, const RECT& r, void* context) {
    const Drawing& d = *(const Drawing*)context;
    UINT itemState = d.item->itemState;
    SelectedObject font(canvas, (HGDIOBJ)SendMessageA(button, WM_GETFONT, 0, 0));
    SetBkMode(canvas, TRANSPARENT);
    NiceButtonState state = ChooseState(button, itemState);
    const NiceButtonLook& look = d.style->looks[state];
    SetTextColor(canvas, look.textColor);

    FillParentBackground(button, canvas, r, WM_CTLCOLORBTN);
    DrawPlate(d.style, canvas, r, state);

    int shift = state == Pushed;  // the caption and focus sink with the plate
    RECT text = {r.left + shift, r.top + shift, r.right + shift, r.bottom + shift};
    if ((itemState & ODS_FOCUS) && !(itemState & ODS_NOFOCUSRECT)) {
        RECT focus = {text.left + 3, text.top + 3, text.right - 4, text.bottom - 4};
        DrawFocusRect(canvas, &focus);
    }
    UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | ((itemState & ODS_NOACCEL) ? DT_HIDEPREFIX : 0);
    DrawCaption(d.style, button, canvas, text, format, look);
}

}  // namespace

void InitNiceButtonStyle(NiceButtonStyle* style) {
    QCI_THROUGH_REGISTER(style);
    style->buttons.items = nullptr;
    style->buttons.count = style->buttons.capacity = 0;
    Clear(&style->surface);
    style->drawShadowText = FindDrawShadowText();
    style->font = InterfaceFont();
    for (unsigned state = 0; state < NiceButtonStateCount; ++state) {
        const FaceDefault& d = faceDefaults[state];
        SetNiceButtonFaceColor(style, state, d.faceColor, d.faceAlpha);
        SetNiceButtonTextColor(style, state, GetSysColor(d.textColorIndex));
        SetNiceButtonTextShadow(style, state, 0, 0);
        SetNiceButtonFrame(style, state, 1);
    }
}

void DestroyNiceButtonStyle(NiceButtonStyle* style) {
    QCI_THROUGH_REGISTER(style);
    // From the end: each destroyed button takes itself out of the list.
    for (unsigned i = style->buttons.count; i-- > 0;) {
        if (i >= style->buttons.count) continue;
        HWND w = style->buttons.items[i];
        if (IsWindow(w)) DestroyWindow(w);
    }
    Release(&style->surface);  // and cleared
    if (style->buttons.items) LocalFree(style->buttons.items);
    style->buttons.items = nullptr;
    style->buttons.count = style->buttons.capacity = 0;
}

bool SetNiceButtonTextColor(NiceButtonStyle* style, unsigned state, COLORREF colour) {
    if (!ValidState(state)) return false;
    // Near-black would vanish against the shadow; it becomes a black that is not quite black.
    style->looks[state].textColor = IsNearBlack(colour) ? NearBlackText : colour;
    return true;
}

bool SetNiceButtonFaceColor(NiceButtonStyle* style, unsigned state, COLORREF colour, BYTE alpha) {
    if (!ValidState(state)) return false;
    style->looks[state].faceColor = colour;
    style->looks[state].faceAlpha = alpha;
    return true;
}

bool SetNiceButtonTextShadow(NiceButtonStyle* style, unsigned state, BYTE on, COLORREF colour) {
    if (!ValidState(state)) return false;
    style->looks[state].textShadow = on;
    style->looks[state].shadowColor = colour;
    return true;
}

bool SetNiceButtonFrame(NiceButtonStyle* style, unsigned state, BYTE on) {
    if (!ValidState(state)) return false;
    style->looks[state].framed = on;
    return true;
}

HWND CreateNiceButton(NiceButtonStyle* style, const char* text, HWND parent, HINSTANCE instance, int id, int x, int y,
                      int width, int height, BYTE isDefault, BYTE startsGroup, BYTE visible) {
    QCI_THROUGH_REGISTER(style);
    if (!FitSurface(&style->surface, (unsigned)width, (unsigned)height)) return nullptr;
    DWORD windowStyle = WS_CHILD | WS_TABSTOP | BS_OWNERDRAW | (visible ? WS_VISIBLE : 0) | (startsGroup ? WS_GROUP : 0);
    HWND w = CreateWindowExA(0, "BUTTON", text, windowStyle, x, y, width, height, parent, (HMENU)(INT_PTR)id,
                             instance, nullptr);
    if (!w) return nullptr;
    SendMessageA(w, WM_SETFONT, (WPARAM)style->font, TRUE);
    if (!buttonClassAdjusted) {
        // Quick second clicks must arrive as presses of their own, not as double clicks.
        buttonClassAdjusted = true;
        SetClassLongA(w, GCL_STYLE, GetClassLongA(w, GCL_STYLE) & ~CS_DBLCLKS);
    }
    // A button missing from the list would never be drawn: no list room, no button.
    if (!Append(&style->buttons, w)) {
        DestroyWindow(w);
        return nullptr;
    }
    if (isDefault) SetPropA(w, DefaultProp, (HANDLE)1);
    LONG_PTR replaced = SetWindowLongPtrA(w, GWLP_WNDPROC, (LONG_PTR)NiceButtonProc);
    SetPropA(w, ProcedureProp, (HANDLE)replaced);
    SetPropA(w, HotProp, (HANDLE)0);
    SetPropA(w, StyleProp, style);
    return w;
}

LRESULT CALLBACK NiceButtonProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_MOUSEMOVE: OnMouseMove(w); break;
    case WM_MOUSELEAVE: OnMouseLeave(w); break;
    case WM_DESTROY: OnDestroy(w); break;
    // Its drawing covers every pixel: the system's erase first would only fill what
    // is drawn over at once, with a background asked of the parent for it.
    case WM_ERASEBKGND: return TRUE;
    case WM_GETOBJECT: return AnswerGetObject(w, wp, lp, AccessibleButton, (WNDPROC)GetPropA(w, ProcedureProp));
    case WM_GETDLGCODE: return OnGetDialogCode(w, wp, lp);
    }
    return PassOn((WNDPROC)GetPropA(w, ProcedureProp), w, msg, wp, lp);
}

bool DrawNiceButton(NiceButtonStyle* style, const DRAWITEMSTRUCT* item) {
    QCI_THROUGH_REGISTER(style);
    // Only this style's buttons are in its list, and each has the style's property.
    if (!item || IndexOf(style->buttons, item->hwndItem) < 0) return false;
    Drawing drawing = {style, item};
    Compose(item->hwndItem, item->hDC, item->rcItem, DrawCanvas, &drawing);
    return true;
}
