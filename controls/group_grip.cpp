#include "group_grip.h"
#include "gdi_guard.h"
#include "system_library.h"
#include "pixel_surface.h"

namespace {

const char ClassName[] = "Ctrl_GroupGrip";
const double GlowAlpha = 96.0;

// In the window's user data, not in properties: a property read is a round trip to
// the window server on some systems, and every paint reads both.
struct Grip {
    PixelSurface* surface;
    COLORREF colour;
};

Grip* GripOf(HWND w) { return (Grip*)GetWindowLongPtrA(w, GWLP_USERDATA); }
PixelSurface* SurfaceOf(HWND w) {
    Grip* g = GripOf(w);
    return g ? g->surface : nullptr;
}

LRESULT OnDestroy(HWND w) {
    Grip* g = GripOf(w);
    if (!g) return 0;
    SetWindowLongPtrA(w, GWLP_USERDATA, 0);
    if (g->surface) FreePixelSurface(g->surface);
    LocalFree(g);
    return 0;
}

LRESULT OnSize(HWND w, LPARAM lp) {
    ResizeToClient(SurfaceOf(w), lp);
    return 0;
}

void DrawGrip(PixelSurface* s, COLORREF colour) {
    unsigned W = s->rowLength, H = s->rowCount;
    // The glow fills the part below the diagonal, strongest in the corner. Its
    // counts are ints, which the floating point loads directly: the buffer's size
    // limit keeps them far below 2^31.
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
    Grip* g = GripOf(w);
    COLORREF colour = g ? g->colour : 0;
    DrawOver(SurfaceOf(w), canvas, [colour](PixelSurface* surface) { DrawGrip(surface, colour); });
}

}  // namespace

LRESULT CALLBACK GroupGripProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE: return 0;
    case WM_DESTROY: return OnDestroy(w);
    case WM_SIZE: return OnSize(w, lp);
    case WM_PAINT: return PaintComposed(w, DrawCanvas);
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
    Grip* g = (Grip*)LocalAlloc(LMEM_FIXED, sizeof(Grip));
    PixelSurface* s = g ? NewPixelSurface() : nullptr;
    if (!s) {
        if (g) LocalFree(g);
        DestroyWindow(w);
        return nullptr;
    }
    g->surface = s;
    g->colour = colour;
    SetWindowLongPtrA(w, GWLP_USERDATA, (LONG_PTR)g);
    SetWindowPos(w, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);  // as MoveWindow
    return w;
}
