// What the kit's controls with a pixel surface of their own (the title and the
// grip) do alike: the surface is made with the window and goes with it.
#pragma once
#include <windows.h>
#include "accessible.h"
#include "gdi_guard.h"

// A window's own surface, under the property name: made with its window (at x, y,
// of no size yet), freed and forgotten at its WM_DESTROY.
HWND CreateWithSurface(const char* className, const char* text, DWORD style, int x, int y, HWND parent,
                       HINSTANCE instance, const char* surfaceProperty);
void FreeWindowSurface(HWND w, const char* surfaceProperty);

struct SurfaceWindowKind {
    const char* surfaceProperty;
    CanvasDraw draw;  // the whole client area, composed off-screen
    AccessibleKind accessible;
};

// WM_CREATE, WM_DESTROY, WM_SIZE (the surface takes the client size), WM_PAINT and
// WM_GETOBJECT as every such control answers them; the rest passed on to
// DefWindowProc (PassOn).
LRESULT SurfaceWindowMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp, const SurfaceWindowKind& kind);
