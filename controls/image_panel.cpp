#include "image_panel.h"
#include "accessible.h"
#include "gdi_guard.h"
#include "system_library.h"

namespace {

const char ClassName[] = "Ctrl_ImagePanel";
const char BitmapProp[] = "ImagePanel::Bmp";
const char BackgroundProp[] = "ImagePanel::Bg";
const char AlignProp[] = "ImagePanel::Align";
const char CutProp[] = "ImagePanel::Cut";
const char CutPlaceProp[] = "ImagePanel::CutPlace";

// What the cut-out brush shows: a child's place and size, and the panel's size. A
// child that asks again at the same place gets the same brush; a button asks twice
// for each paint (the system's button code, then the button's own drawing).
struct CutPlace {
    HWND child;
    RECT placed;
    SIZE panel;
};

HANDLE Get(HWND w, const char* name) { return GetPropA(w, name); }
void Set(HWND w, const char* name, HANDLE value) { SetPropA(w, name, value); }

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

// Top-left corner of the bitmap in the panel, by the alignment.
POINT BitmapPlace(int align, SIZE client, SIZE bitmap) {
    struct Corner {
        bool right, bottom;
    };
    const Corner corners[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    Corner c = align >= 1 && align <= 3 ? corners[align] : corners[0];
    POINT p = {c.right ? client.cx - bitmap.cx : 0, c.bottom ? client.cy - bitmap.cy : 0};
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

// The background colour, and over it the picture placed by the alignment, with the
// panel's point from at the context's (0, 0).
void DrawPicture(HWND w, HDC dc, const RECT& area, POINT from) {
    FillRect(dc, &area, (HBRUSH)Get(w, BackgroundProp));
    HBITMAP bitmap = (HBITMAP)Get(w, BitmapProp);
    SIZE size = BitmapSize(bitmap);
    POINT at = BitmapPlace((int)(INT_PTR)Get(w, AlignProp), ClientSize(w), size);
    BitmapViewer picture(dc, bitmap);
    BitBlt(dc, at.x - from.x, at.y - from.y, size.cx, size.cy, picture.dc(), 0, 0, SRCCOPY);
}

void DrawCanvas(HWND w, HDC canvas, const RECT& client, void*) { DrawPicture(w, canvas, client, POINT{0, 0}); }

LRESULT OnPaint(HWND w) {
    PaintComposed(w, DrawCanvas);
    InvalidateDescendants(w);
    return 0;
}

// The brush shows exactly the panel's picture behind the child, from the child's (0, 0).
bool Same(const CutPlace& a, const CutPlace& b) {
    const RECT &p = a.placed, &q = b.placed;
    return a.child == b.child && p.left == q.left && p.top == q.top && p.right == q.right && p.bottom == q.bottom &&
           a.panel.cx == b.panel.cx && a.panel.cy == b.panel.cy;
}

LRESULT OnBackgroundRequest(HWND w, UINT msg, HDC childDc, HWND child) {
    CutPlace place = {child, {}, ClientSize(w)};
    GetWindowRect(child, &place.placed);
    MapWindowPoints(nullptr, w, (POINT*)&place.placed, 2);

    // Text colours and the like are the parent's to set.
    SendMessageA(GetParent(w), msg, (WPARAM)childDc, (LPARAM)child);

    HBRUSH previous = (HBRUSH)Get(w, CutProp);
    CutPlace* last = (CutPlace*)Get(w, CutPlaceProp);
    if (previous && last && Same(*last, place)) return (LRESULT)previous;
    if (previous) DeleteObject(previous);

    HBRUSH cut;
    {
        SIZE size = ClientSize(child);
        MemoryCanvas canvas(childDc, size.cx, size.cy);
        RECT all = {0, 0, size.cx, size.cy};
        DrawPicture(w, canvas.dc(), all, POINT{place.placed.left, place.placed.top});
        cut = CreatePatternBrush(canvas.bitmap());
    }
    Set(w, CutProp, cut);
    if (!last) Set(w, CutPlaceProp, last = (CutPlace*)LocalAlloc(LMEM_FIXED, sizeof *last));
    if (last) *last = place;
    return (LRESULT)cut;
}

LRESULT OnStaticBackground(HWND w, HDC childDc, HWND child) {
    SetBkMode(childDc, TRANSPARENT);
    return OnBackgroundRequest(w, WM_CTLCOLORSTATIC, childDc, child);
}

// The panel owns its two brushes; they go with it.
LRESULT OnDestroy(HWND w) {
    const char* const owned[] = {BackgroundProp, CutProp};
    for (const char* name : owned) {
        HANDLE brush = Get(w, name);
        if (brush) DeleteObject(brush);
        Set(w, name, nullptr);
    }
    HLOCAL place = Get(w, CutPlaceProp);
    if (place) LocalFree(place);
    Set(w, CutPlaceProp, nullptr);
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
    return DefWindowProcA(w, msg, wp, lp);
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
    Set(w, BitmapProp, bitmap);
    Set(w, BackgroundProp, CreateSolidBrush(background));
    Set(w, AlignProp, (HANDLE)(INT_PTR)align);
    InvalidateRect(w, nullptr, FALSE);
    return w;
}
