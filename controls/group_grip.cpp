#include "group_grip.h"
#include "accessible.h"
#include "gdi_guard.h"
#include "system_library.h"
#include "pixel_surface.h"

namespace {

const char ClassName[] = "Ctrl_GroupGrip";
const char SurfaceProp[] = "GroupGrip::OffPx";
const char ColorProp[] = "GroupGrip::Color";
const double GlowAlpha = 96.0;

PixelSurface* SurfaceOf(HWND w) { return (PixelSurface*)GetPropA(w, SurfaceProp); }

// The surface is the window's own.
LRESULT OnDestroy(HWND w) {
    PixelSurface* s = SurfaceOf(w);
    if (s) FreePixelSurface(s);
    SetPropA(w, SurfaceProp, nullptr);
    return 0;
}

LRESULT OnSize(HWND w, LPARAM lp) {
    ResizeToClient(SurfaceOf(w), lp);
    return 0;
}

void DrawGrip(PixelSurface* s, COLORREF colour) {
    unsigned W = s->rowLength, H = s->rowCount;
    // The glow fills the part below the diagonal, strongest in the corner.
    for (int i = 0; i < (int)H; ++i) {
        int n = (int)(W * (H - i) / H);
        for (int j = 0; j < n; ++j) {
            double f = (1.0 - (double)i / (int)H) * (1.0 - (double)j / n);
            BlendPixel(s, W - 1 - j, H - 1 - i, colour, (BYTE)(int)(GlowAlpha * f * f * f));
        }
    }
    for (unsigned x = W; x-- > 0;) BlendPixel(s, x, H - 1, colour, (BYTE)(255 * x / W));
    for (unsigned y = H; y-- > 0;) BlendPixel(s, W - 1, y, colour, (BYTE)(255 * y / H));
}

void DrawCanvas(HWND w, HDC canvas, const RECT& client, void*) {
    FillParentBackground(w, canvas, client, WM_CTLCOLORSTATIC);
    COLORREF colour = (COLORREF)(UINT_PTR)GetPropA(w, ColorProp);
    DrawOver(SurfaceOf(w), canvas, [colour](PixelSurface* surface) { DrawGrip(surface, colour); });
}

}  // namespace

LRESULT CALLBACK GroupGripProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE: return 0;
    case WM_DESTROY: return OnDestroy(w);
    case WM_SIZE: return OnSize(w, lp);
    case WM_PAINT: return PaintComposed(w, DrawCanvas);
    case WM_GETOBJECT: return AnswerGetObject(w, wp, lp, AccessibleGrip, DefWindowProcA);
    }
    return DefWindowProcA(w, msg, wp, lp);
}

bool RegisterGroupGripClass(HINSTANCE instance) {
    return RegisterControlClass(instance, GroupGripProc, ClassName);
}

HWND CreateGroupGrip(HWND parent, HINSTANCE instance, COLORREF colour, int x, int y, int width, int height) {
    HWND w = CreateWindowExA(0, ClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, 0, 0, parent, nullptr,
                             instance, nullptr);
    if (!w) return nullptr;
    PixelSurface* s = NewPixelSurface();
    if (!s) {
        DestroyWindow(w);
        return nullptr;
    }
    SetPropA(w, SurfaceProp, s);
    SetPropA(w, ColorProp, (HANDLE)(UINT_PTR)colour);
    SetWindowPos(w, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);  // as MoveWindow
    return w;
}
