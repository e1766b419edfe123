#include "image_panel.h"
#include "accessible.h"
#include "gdi_guard.h"
#include "system_library.h"

namespace {

const char ClassName[] = "Ctrl_ImagePanel";
// The settings stay readable as properties; the panel itself reads its record, as
// every property read is a round trip to the window server on some systems.
const char BitmapProp[] = "ImagePanel::Bmp";
const char BackgroundProp[] = "ImagePanel::Bg";
const char AlignProp[] = "ImagePanel::Align";
const char CutProp[] = "ImagePanel::Cut";

// What the cut-out brush shows: a child's place and size, and the composition it
// was cut from. A child that asks again at the same place gets the same brush; a
// button asks twice for each paint (the system's button code, then the button's own
// drawing).
struct CutPlace {
    HWND child;
    RECT placed;
    unsigned composition;
};

// The page as the panel shows it (background and picture) is composed once and
// kept until the panel's size or picture changes: a repaint, and every child's
// background, is then one blit from it.
struct Panel {
    HBITMAP picture;     // the caller's
    HBRUSH background;   // the panel's
    int align;
    HBITMAP page;        // the composition, the panel's, of the client size
    HBITMAP composedFrom;
    SIZE size;
    unsigned serial;     // which composition a cut-out brush came from
    HBRUSH cut;          // the panel's; at most one at a time
    CutPlace cutPlace;
};

Panel* PanelOf(HWND w) { return (Panel*)GetWindowLongPtrA(w, GWLP_USERDATA); }

// Messages the panel hands to its parent unchanged.
const WORD forwardedMessages[] = {
    WM_MOUSEACTIVATE, WM_DRAWITEM, WM_MEASUREITEM, WM_CONTEXTMENU, WM_KEYDOWN, WM_KEYUP, WM_COMMAND, WM_DROPFILES,
};
const UINT FirstMouseMessage = 0x0200;  // WM_MOUSEMOVE
const UINT LastMouseMessage = 0x020D;   // WM_XBUTTONDBLCLK

bool IsForwarded(UINT msg) {
    if (msg >= FirstMouseMessage && msg <= LastMouseMessage) return true;
    for (WORD m : forwardedMessages)
        if (m == msg) return true;
    return false;
}

SIZE ClientSize(HWND w) {
    RECT r;
    GetClientRect(w, &r);
    SIZE s = {r.right, r.bottom};
    return s;
}

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP bm = {};
    GetObjectA(bitmap, sizeof bm, &bm);
    SIZE s = {bm.bmWidth, bm.bmHeight};
    return s;
}

// Top-left corner of the bitmap in the panel, by the alignment: its bit 0 puts the
// bitmap right, its bit 1 at the bottom; one out of range is top-left.
POINT BitmapPlace(int align, SIZE client, SIZE bitmap) {
    const unsigned Right = 1, Bottom = 2, LastAlign = Right | Bottom;
    unsigned a = (unsigned)align <= LastAlign ? (unsigned)align : 0;
    POINT p = {a & Right ? client.cx - bitmap.cx : 0, a & Bottom ? client.cy - bitmap.cy : 0};
    return p;
}

BOOL CALLBACK InvalidateOne(HWND child, LPARAM) {
    InvalidateRect(child, nullptr, FALSE);
    return TRUE;
}

// EnumChildWindows visits every level of descendants.
void InvalidateDescendants(HWND w) { EnumChildWindows(w, InvalidateOne, 0); }

LRESULT OnSize(HWND w) {
    InvalidateRect(w, nullptr, FALSE);
    InvalidateDescendants(w);
    return 0;
}

// The background colour over the whole panel, and over it the picture placed by the alignment.
void DrawPage(const Panel* p, HDC dc, SIZE client) {
    RECT all = {0, 0, client.cx, client.cy};
    FillRect(dc, &all, p->background);
    SIZE size = BitmapSize(p->picture);
    POINT at = BitmapPlace(p->align, client, size);
    BitmapViewer picture(dc, p->picture);
    BitBlt(dc, at.x, at.y, size.cx, size.cy, picture.dc(), 0, 0, SRCCOPY);
}

// The composition for the panel's present size and picture, composed afresh only
// when one of them changed; null when none can be made (a panel of no size).
HBITMAP ComposedPage(HWND w, Panel* p, HDC like) {
    SIZE size = ClientSize(w);
    if (p->page && p->composedFrom == p->picture && p->size.cx == size.cx && p->size.cy == size.cy) return p->page;
    if (p->page) DeleteObject(p->page);
    p->page = CreateCanvasBitmap(size.cx, size.cy);
    p->composedFrom = p->picture;
    p->size = size;
    ++p->serial;
    if (p->page) {
        BitmapViewer page(like, p->page);
        DrawPage(p, page.dc(), size);
    }
    return p->page;
}

LRESULT OnPaint(HWND w) {
    PAINTSTRUCT ps;
    HDC screen = BeginPaint(w, &ps);
    Panel* p = PanelOf(w);
    if (HBITMAP page = p ? ComposedPage(w, p, screen) : nullptr) {
        const RECT& r = ps.rcPaint;
        BitmapViewer composed(screen, page);
        BitBlt(screen, r.left, r.top, r.right - r.left, r.bottom - r.top, composed.dc(), r.left, r.top, SRCCOPY);
    }
    EndPaint(w, &ps);
    InvalidateDescendants(w);
    return 0;
}

bool Same(const CutPlace& a, const CutPlace& b) { return SameWords(&a, &b, sizeof(CutPlace) / sizeof(DWORD)); }
static_assert(sizeof(CutPlace) % sizeof(DWORD) == 0, "a cut place is whole words, without padding");

bool Inside(const RECT& r, SIZE panel) { return r.left >= 0 && r.top >= 0 && r.right <= panel.cx && r.bottom <= panel.cy; }

// The brush shows exactly the panel's page behind the child, from the child's (0, 0):
// one blit from the composition.
LRESULT OnBackgroundRequest(HWND w, UINT msg, HDC childDc, HWND child) {
    // Text colours and the like are the parent's to set.
    SendMessageA(GetParent(w), msg, (WPARAM)childDc, (LPARAM)child);
    Panel* p = PanelOf(w);
    if (!p) return 0;
    HBITMAP page = ComposedPage(w, p, childDc);

    CutPlace place = {child, {}, p->serial};
    GetWindowRect(child, &place.placed);
    // Both corners into the panel's client coordinates (the panel is never mirrored).
    for (int corner = 0; corner < 2; ++corner) ScreenToClient(w, (POINT*)&place.placed + corner);
    if (p->cut && Same(p->cutPlace, place)) return (LRESULT)p->cut;
    if (p->cut) DeleteObject(p->cut);

    {
        SIZE size = ClientSize(child);
        MemoryCanvas canvas(childDc, size.cx, size.cy);
        // Beyond the panel's edges the background colour, as where the picture does not reach.
        if (!page || !Inside(place.placed, p->size)) {
            RECT all = {0, 0, size.cx, size.cy};
            FillRect(canvas.dc(), &all, p->background);
        }
        if (page) {
            BitmapViewer composed(childDc, page);
            BitBlt(canvas.dc(), 0, 0, size.cx, size.cy, composed.dc(), place.placed.left, place.placed.top, SRCCOPY);
        }
        p->cut = CreatePatternBrush(canvas.bitmap());
    }
    SetPropA(w, CutProp, p->cut);
    p->cutPlace = place;
    return (LRESULT)p->cut;
}

LRESULT OnStaticBackground(HWND w, HDC childDc, HWND child) {
    SetBkMode(childDc, TRANSPARENT);
    return OnBackgroundRequest(w, WM_CTLCOLORSTATIC, childDc, child);
}

// The panel owns its two brushes and its composition; they go with it.
LRESULT OnDestroy(HWND w) {
    Panel* p = PanelOf(w);
    if (!p) return 0;
    SetWindowLongPtrA(w, GWLP_USERDATA, 0);
    // The brushes go: their properties no longer name them.
    const char* const brushes[] = {BackgroundProp, CutProp};
    for (const char* name : brushes) SetPropA(w, name, nullptr);
    const HGDIOBJ owned[] = {p->background, p->cut, p->page};
    for (HGDIOBJ object : owned)
        if (object) DeleteObject(object);
    LocalFree(p);
    return 0;
}

LRESULT Forward(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return SendMessageA(GetParent(w), msg, wp, lp); }

}  // namespace

LRESULT CALLBACK ImagePanelProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE: return 0;
    case WM_DESTROY: return OnDestroy(w);
    case WM_SIZE: return OnSize(w);
    case WM_PAINT: return OnPaint(w);
    case WM_GETOBJECT: return AnswerGetObject(w, wp, lp, AccessiblePane, DefWindowProcA);
    case WM_CTLCOLORSTATIC: return OnStaticBackground(w, (HDC)wp, (HWND)lp);
    case WM_CTLCOLORBTN: return OnBackgroundRequest(w, msg, (HDC)wp, (HWND)lp);
    }
    if (IsForwarded(msg)) return Forward(w, msg, wp, lp);
    return PassOn(DefWindowProcA, w, msg, wp, lp);
}

bool RegisterImagePanelClass(HINSTANCE instance) {
    return RegisterControlClass(instance, ImagePanelProc, ClassName);
}

HWND CreateImagePanel(HBITMAP bitmap, COLORREF background, HWND parent, HINSTANCE instance, int align,
                      bool visible) {
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | (visible ? WS_VISIBLE : 0);
    HWND w = CreateWindowExA(WS_EX_CONTROLPARENT, ClassName, "", style, 0, 0, 0, 0, parent, nullptr, instance,
                             nullptr);
    if (!w) return nullptr;
    Panel* p = (Panel*)LocalAlloc(LPTR, sizeof(Panel));
    if (!p) {
        DestroyWindow(w);
        return nullptr;
    }
    p->picture = bitmap;
    p->background = CreateSolidBrush(background);
    p->align = align;
    SetWindowLongPtrA(w, GWLP_USERDATA, (LONG_PTR)p);
    SetPropA(w, BitmapProp, bitmap);
    SetPropA(w, BackgroundProp, p->background);
    SetPropA(w, AlignProp, (HANDLE)(INT_PTR)align);
    InvalidateRect(w, nullptr, FALSE);
    return w;
}
