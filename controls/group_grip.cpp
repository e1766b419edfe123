/*
 * Draws a coloured glow and two fading lines into the bottom-right corner of a child window, over
 * the background its parent supplies. The window procedure hands every message to
 * SurfaceWindowMessage with gripKind, which names DrawCanvas as the drawing step. Surface and
 * colour are kept as window properties, one set per grip. The class must be registered before
 * CreateGroupGrip is called.
 */
#include "group_grip.h"
#include "pixel_surface.h"
#include "surface_window.h"
#include "system_library.h"

namespace {

const char ClassName[] = "Ctrl_GroupGrip";
const char SurfaceProp[] = "GroupGrip::OffPx";
const char ColorProp[] = "GroupGrip::Color";
const double GlowAlpha = 96.0;

PixelSurface* SurfaceOf(HWND w) { return (PixelSurface*)GetPropA(w, SurfaceProp); }

// The glow fills the part below the diagonal, strongest in the corner; the lines
// fade in along the bottom row and the right column.
void DrawGrip(PixelSurface* s, const void* context) {
    COLORREF colour = *(const COLORREF*)context;
    unsigned W = s->rowLength, H = s->rowCount;
    BlendGlow(s, colour, (int)W - 1, (int)H - 1, -1, GlowAlpha, 3);
    static const FadeLine lines[] = {{0, LastPlace, false, false}, {LastPlace, 0, true, false}};
    BlendFades(s, colour, lines, sizeof lines / sizeof *lines, false);
}

void DrawCanvas(HWND w, HDC canvas, const RECT& client, void*) {
    // This fills the whole client area, so it must come before the glow or it would wipe it out.
    FillParentBackground(w, canvas, client, WM_CTLCOLORSTATIC);
    COLORREF colour = (COLORREF)(UINT_PTR)GetPropA(w, ColorProp);
    DrawOver(SurfaceOf(w), canvas, DrawGrip, &colour);
}

const SurfaceWindowKind gripKind = {SurfaceProp, DrawCanvas, AccessibleGrip};

}  // namespace

LRESULT CALLBACK GroupGripProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    return SurfaceWindowMessage(w, msg, wp, lp, gripKind);
}

bool RegisterGroupGripClass(HINSTANCE instance) {
    return RegisterControlClass(instance, GroupGripProc, ClassName);
}

HWND CreateGroupGrip(HWND parent, HINSTANCE instance, COLORREF colour, int x, int y, int width, int height) {
    HWND w = CreateWithSurface(ClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, parent, instance,
                               SurfaceProp);
    if (!w) return nullptr;
    // The colour is packed into the handle itself, so there is nothing to free. It is stored
    // before the sizing, so that a paint at the final size finds it.
    SetPropA(w, ColorProp, (HANDLE)(UINT_PTR)colour);
    SetWindowPos(w, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);  // as MoveWindow
    return w;
}
