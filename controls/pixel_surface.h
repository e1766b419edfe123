// Off-screen 32-bit pixels for per-pixel drawing, and the colour arithmetic.
// Pixels are 0xXXRRGGBB in memory (a top-down BI_RGB DIB); colours at the
// interface are COLORREF, 0x00BBGGRR.
#pragma once
#include <windows.h>

struct PixelSurface {
    HLOCAL block;   // a fixed block: its handle is its address
    DWORD* pixels;  // valid only while locked
    unsigned width;
    unsigned height;
    unsigned rowLength;
    unsigned rowCount;
    int lockCount;
};

COLORREF BlendColor(COLORREF base, COLORREF over, int alpha);
COLORREF ShadeColor(COLORREF colour, int delta);

void Clear(PixelSurface* s);
// A cleared record on the heap for a window's own surface, or null; FreePixelSurface
// releases its buffer and the record.
PixelSurface* NewPixelSurface();
void FreePixelSurface(PixelSurface* s);
// Sizes the surface to a WM_SIZE's client width and height; the outcome is not needed.
void ResizeToClient(PixelSurface* s, LPARAM sizeMessage);
void Release(PixelSurface* s);
bool Resize(PixelSurface* s, unsigned w, unsigned h);
void Lock(PixelSurface* s);
void Unlock(PixelSurface* s);
bool CaptureFrom(PixelSurface* s, HDC dc);
bool PaintTo(PixelSurface* s, HDC dc);
// What changes a surface; context is the caller's own.
typedef void (*SurfaceDraw)(PixelSurface* s, const void* context);
// Takes what dc shows into the surface, lets draw(s, context) change it and puts
// it back; nothing without a surface.
void DrawOver(PixelSurface* s, HDC dc, SurfaceDraw draw, const void* context);

COLORREF ReadPixel(const PixelSurface* s, int x, int y);
void WritePixel(PixelSurface* s, int x, int y, COLORREF colour);
void ShadePixel(PixelSurface* s, int x, int y, int delta);
void BlendShadePixel(PixelSurface* s, int x, int y, COLORREF colour, int alpha, int delta);
void BlendPixel(PixelSurface* s, unsigned x, unsigned y, COLORREF colour, BYTE alpha);

// A right triangle of glow over the whole rowLength x rowCount, its right angle at
// (x0, y0) and its legs running by step (1 or -1) along both axes: row i holds
// n = W * (H - i) / H pixels, pixel j of it the alpha peak * f^power, where
// f = (1 - i / H) * (1 - j / n), multiplied from the left.
void BlendGlow(PixelSurface* s, COLORREF colour, int x0, int y0, int step, double peak, int power);
// A line of fading alpha from (x0, y0), where LastPlace stands for the last column
// or row, along the whole rowLength (or down the whole rowCount), or half of it;
// pixel c of length takes the alpha 255 * c / length, or 255 minus that where it
// fades out.
const BYTE LastPlace = 0xFF;
struct FadeLine {
    BYTE x0, y0;
    bool down, half;
};
void BlendFades(PixelSurface* s, COLORREF colour, const FadeLine* lines, unsigned count, bool fadesOut);

// Rectangles are RECT-style (right and bottom exclusive). Each pixel is changed
// once in rectangles of at least 6 x 6 after the margin; a smaller one overlaps
// or misses pixels, and nothing is written outside the active area.
void FillBlend(PixelSurface* s, int left, int top, int right, int bottom, int margin, COLORREF colour, int alpha);
void ShadeOutline(PixelSurface* s, int left, int top, int right, int bottom, int delta);
void ShadeSunkenOutline(PixelSurface* s, int left, int top, int right, int bottom, int delta);
void BlendBevelFrame(PixelSurface* s, int left, int top, int right, int bottom, int margin, COLORREF colour,
                     int alpha, int light, int dark);
