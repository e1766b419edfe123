/*
 * Ties a pixel surface to a window through a property: creation attaches it, WM_SIZE resizes it,
 * WM_DESTROY frees it. The name given at creation must match the kind's surfaceProperty, or those
 * messages find no surface.
 */
#include "surface_window.h"
#include "pixel_surface.h"

HWND CreateWithSurface(const char* className, const char* text, DWORD style, int x, int y, HWND parent,
                       HINSTANCE instance, const char* surfaceProperty) {
    HWND w = CreateWindowExA(0, className, text, style, x, y, 0, 0, parent, nullptr, instance, nullptr);
    if (!w) return nullptr;
    PixelSurface* s = NewPixelSurface();
    if (!s) {
        DestroyWindow(w);
        return nullptr;
    }
    // A WM_SIZE sent during CreateWindowExA finds no property and is ignored, so the pixel buffer
    // comes with a later one.
    SetPropA(w, surfaceProperty, s);
    return w;
}

void FreeWindowSurface(HWND w, const char* surfaceProperty) {
    PixelSurface* s = (PixelSurface*)GetPropA(w, surfaceProperty);
    if (s) FreePixelSurface(s);
    // With null stored, a second call or a late WM_SIZE does nothing.
    SetPropA(w, surfaceProperty, nullptr);
}

namespace {

LRESULT OnDestroy(HWND w, const SurfaceWindowKind& kind) {
    FreeWindowSurface(w, kind.surfaceProperty);
    return 0;
}

LRESULT OnSize(HWND w, LPARAM lp, const SurfaceWindowKind& kind) {
    // A 0 x 0 client gives a 1 x 1 surface; a locked surface keeps its old size.
    ResizeToClient((PixelSurface*)GetPropA(w, kind.surfaceProperty), lp);
    return 0;
}

}  // namespace

LRESULT SurfaceWindowMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp, const SurfaceWindowKind& kind) {
    switch (msg) {
    case WM_CREATE: return 0;
    case WM_DESTROY: return OnDestroy(w, kind);
    case WM_SIZE: return OnSize(w, lp, kind);
    case WM_PAINT: return PaintComposed(w, kind.draw);
    case WM_GETOBJECT: return AnswerGetObject(w, wp, lp, kind.accessible, DefWindowProcA);
    }
    return PassOn(DefWindowProcA, w, msg, wp, lp);
}
