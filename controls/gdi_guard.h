// Tiny owners that make the release of GDI objects certain on every path.
#pragma once
#include <windows.h>

// Selects an object into a context and puts the previous one back at scope end.
// It deletes nothing: the object stays its owner's.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~SelectedObject() { SelectObject(dc_, previous_); }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A 32-bit device-independent bitmap, selectable into any memory context. A
// bitmap compatible with a window's context would ask the display for its
// format on every call, which costs a round trip to it on some systems.
inline HBITMAP CreateCanvasBitmap(int width, int height) {
    BITMAPINFOHEADER header = {sizeof header, width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits;
    return CreateDIBSection(nullptr, (BITMAPINFO*)&header, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Fills a control's canvas with the background brush its parent hands out for it
// in answer to request (WM_CTLCOLORSTATIC or WM_CTLCOLORBTN); without a parent,
// the button face (FillRect takes a system colour's index plus one for its brush).
inline void FillParentBackground(HWND control, HDC dc, const RECT& area, UINT request) {
    HWND parent = GetParent(control);
    HBRUSH background = parent ? (HBRUSH)SendMessageA(parent, request, (WPARAM)dc, (LPARAM)control)
                               : (HBRUSH)(COLOR_BTNFACE + 1);
    FillRect(dc, &area, background);
}

// A memory context compatible with another, holding a bitmap of its own;
// the bitmap is deselected and both are deleted at scope end.
class MemoryCanvas {
public:
    MemoryCanvas(HDC like, int width, int height)
        : dc_(CreateCompatibleDC(like)), bitmap_(CreateCanvasBitmap(width, height)),
          previous_(SelectObject(dc_, bitmap_)) {}
    ~MemoryCanvas() {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_;
};

// A memory context that shows a bitmap it does not own.
class BitmapViewer {
public:
    BitmapViewer(HDC like, HBITMAP bitmap) : dc_(CreateCompatibleDC(like)), previous_(SelectObject(dc_, bitmap)) {}
    ~BitmapViewer() {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    BitmapViewer(const BitmapViewer&) = delete;
    BitmapViewer& operator=(const BitmapViewer&) = delete;
    HDC dc() const { return dc_; }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// What a control draws on its canvas; context is the caller's own.
typedef void (*CanvasDraw)(HWND control, HDC canvas, const RECT& area, void* context);

// Composes a control off-screen: draw fills a canvas of the area's size, one blit
// puts it on the target.
inline void Compose(HWND control, HDC target, const RECT& area, CanvasDraw draw, void* context) {
    MemoryCanvas canvas(target, area.right, area.bottom);
    draw(control, canvas.dc(), area, context);
    BitBlt(target, 0, 0, area.right, area.bottom, canvas.dc(), 0, 0, SRCCOPY);
}

// What a control leaves to the procedure after it (DefWindowProcA, or the class
// it subclasses), as CallWindowProcA. A WM_NCPAINT ends here where the control has
// no border or scroll bar (the kit makes none with an edge): there is nothing
// outside its client area, and the default handling would still take a context of
// the whole window for it, a round trip to the display server on some systems, for
// each window that a show paints.
inline LRESULT PassOn(WNDPROC next, HWND control, UINT msg, WPARAM wp, LPARAM lp) {
    const LONG framed = WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_HSCROLL | WS_VSCROLL;
    if (msg == WM_NCPAINT && !(GetWindowLongA(control, GWL_STYLE) & framed)) return 0;
    return CallWindowProcA(next, control, msg, wp, lp);
}

// WM_PAINT of a control that composes its whole client area.
inline LRESULT PaintComposed(HWND control, CanvasDraw draw, void* context = nullptr) {
    PAINTSTRUCT ps;
    HDC screen = BeginPaint(control, &ps);
    RECT client;
    GetClientRect(control, &client);
    Compose(control, screen, client, draw, context);
    EndPaint(control, &ps);
    return 0;
}
