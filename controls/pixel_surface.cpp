#include "pixel_surface.h"
#include "gdi_guard.h"

namespace {

const int BytesPerPixel = 4;
// Keeps w x h x 4 far from wrapping around 32 bits.
const unsigned long long LargestBufferBytes = 0x40000000ull;

COLORREF SwapRedBlue(DWORD v) {
    return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}

int Channel(COLORREF c, int shift) { return (int)((c >> shift) & 0xFF); }

int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void FillHeader(const PixelSurface* s, BITMAPINFOHEADER* h) {
    ZeroMemory(h, sizeof *h);
    h->biSize = sizeof *h;
    h->biWidth = (LONG)s->rowLength;
    h->biHeight = -(LONG)s->rowCount;  // top-down
    h->biPlanes = 1;
    h->biBitCount = 32;
    h->biCompression = BI_RGB;
}

// A place on the frame of a rectangle: a value v >= 0 stands for X0 + v
// (or Y0 + v), a value v < 0 for X1 + 1 + v, so -1 is X1 and -3 is X1 - 2.
// Along stands for every place from X0 + 2 to X1 - 2 (Y0 + 2 to Y1 - 2): a run
// along a whole side.
const signed char Along = 7;

struct Step {
    signed char x : 4, y : 4;  // -3 to 2, or Along
    unsigned char kind;        // index into the operation's deltas
};

// The runs come first, then the spots, each visited in the order of the table.
struct FramePattern {
    const Step* steps;
    int count;
};

struct Frame {
    int x0, y0, x1, y1;
};

int Place(int lo, int hi, int v) { return v >= 0 ? lo + v : hi + 1 + v; }

Frame Inset(int left, int top, int right, int bottom, int margin) {
    Frame f = {left + margin, top + margin, right - margin - 1, bottom - margin - 1};
    return f;
}

// A frame too small for its pattern puts spots outside its rectangle, even at
// negative places: only those inside the active area are written.
bool Inside(const PixelSurface* s, int x, int y) {
    return s->pixels && (unsigned)x < s->width && (unsigned)y < s->height;
}

// Blends each pixel of the pattern with the colour (alpha 0 leaves it) and shades
// it by its delta.
void ApplyPattern(PixelSurface* s, const Frame& f, const FramePattern& p, const int* deltas, COLORREF colour,
                  int alpha) {
    Lock(s);
    for (const Step* step = p.steps; step < p.steps + p.count; ++step) {
        int x0 = step->x == Along ? f.x0 + 2 : Place(f.x0, f.x1, step->x);
        int x1 = step->x == Along ? f.x1 - 2 : x0;
        int y0 = step->y == Along ? f.y0 + 2 : Place(f.y0, f.y1, step->y);
        int y1 = step->y == Along ? f.y1 - 2 : y0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (Inside(s, x, y)) BlendShadePixel(s, x, y, colour, alpha, deltas[step->kind]);
    }
    Unlock(s);
}

// Outline deltas: kinds 0-3 are m, m >> 1, m >> 2, m >> 3 with m = -d; 4-7 the same of p = +d.
enum { M = 0, M1, M2, M3, P, P1, P2, P3 };

const Step outlineSteps[] = {
    {Along, 0, M}, {Along, -1, M}, {0, Along, M}, {-1, Along, M},                             // sides
    {0, 0, M3},  {-1, 0, M3}, {0, -1, M3}, {-1, -1, M3},                                      // corners
    {1, 0, M1},  {0, 1, M1},  {-2, 0, M1}, {-1, 1, M1}, {0, -2, M1}, {1, -1, M1}, {-2, -1, M1}, {-1, -2, M1},
    {1, 1, M},   {-2, 1, M},  {1, -2, M},  {-2, -2, M},                                       // diagonals
    {2, 1, M2},  {1, 2, M2},  {-3, 1, M2}, {-2, 2, M2}, {2, -2, M2}, {1, -3, M2}, {-3, -2, M2}, {-2, -3, M2},
};
const FramePattern outlinePattern = {outlineSteps, sizeof outlineSteps / sizeof *outlineSteps};

// Sunken: top and left by -d, bottom and right by +d; the two mixed corners
// keep their corner and diagonal pixels.
const Step sunkenSteps[] = {
    {Along, 0, M}, {0, Along, M}, {Along, -1, P}, {-1, Along, P},                                // sides
    {0, 0, M3},   {1, 0, M1},  {0, 1, M1},   {1, 1, M},   {2, 1, M2},   {1, 2, M2},    // top-left
    {-1, -1, P3}, {-2, -1, P1}, {-1, -2, P1}, {-2, -2, P}, {-3, -2, P2}, {-2, -3, P2},  // bottom-right
    {-2, 0, M1},  {-3, 1, M2},  {-1, 1, P1},  {-2, 2, P2},                              // top-right
    {0, -2, M1},  {1, -3, M2},  {1, -1, P1},  {2, -2, P2},                              // bottom-left
};
const FramePattern sunkenPattern = {sunkenSteps, sizeof sunkenSteps / sizeof *sunkenSteps};

// Bevel deltas: light, light / 2, -dark, dark / -2, and 0.
enum { Light = 0, HalfLight, Dark, HalfDark, Flat };
const Step bevelSteps[] = {
    {Along, 0, Light}, {0, Along, Light}, {Along, 1, HalfLight}, {1, Along, HalfLight},
    {Along, -1, Dark}, {-1, Along, Dark}, {Along, -2, HalfDark}, {-2, Along, HalfDark},
    {1, 1, Light},
    {1, 0, HalfLight}, {0, 1, HalfLight}, {2, 2, HalfLight}, {-2, 0, HalfLight}, {0, -2, HalfLight},
    {-2, -2, Dark},
    {-2, -1, HalfDark}, {-1, -2, HalfDark}, {-3, -3, HalfDark}, {-1, 1, HalfDark}, {1, -1, HalfDark},
    {-2, 1, Flat}, {1, -2, Flat},
};
const FramePattern bevelPattern = {bevelSteps, sizeof bevelSteps / sizeof *bevelSteps};

// Both outlines shade without blending.
void ShadeFrame(PixelSurface* s, int left, int top, int right, int bottom, const FramePattern& p, int d) {
    int m = -d;
    int deltas[] = {m, m >> 1, m >> 2, m >> 3, d, d >> 1, d >> 2, d >> 3};
    ApplyPattern(s, Inset(left, top, right, bottom, 0), p, deltas, 0, 0);
}

}  // namespace

COLORREF BlendColor(COLORREF base, COLORREF over, int alpha) {
    if (alpha == 0) return base;
    if (alpha == 255) return over;
    COLORREF out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int v = (Channel(over, shift) * alpha + Channel(base, shift) * (255 - alpha)) / 255;
        out |= (COLORREF)v << shift;
    }
    return out;
}

COLORREF ShadeColor(COLORREF colour, int delta) {
    if (delta == 0) return colour;
    COLORREF out = 0;
    for (int shift = 0; shift <= 16; shift += 8) out |= (COLORREF)Clamp(Channel(colour, shift) + delta) << shift;
    return out;
}

void Clear(PixelSurface* s) { ZeroMemory(s, sizeof *s); }

// The record is left empty, so a later Resize allocates afresh instead of
// reallocating freed memory.
void Release(PixelSurface* s) {
    if (s->block) LocalFree(s->block);
    Clear(s);
}

PixelSurface* NewPixelSurface() {
    PixelSurface* s = (PixelSurface*)LocalAlloc(LMEM_FIXED, sizeof(PixelSurface));
    if (s) Clear(s);
    return s;
}

void FreePixelSurface(PixelSurface* s) {
    Release(s);
    LocalFree(s);
}

void ResizeToClient(PixelSurface* s, LPARAM sizeMessage) {
    if (s) Resize(s, LOWORD(sizeMessage), HIWORD(sizeMessage));
}

bool Resize(PixelSurface* s, unsigned w, unsigned h) {
    if (s->pixels) return false;
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    unsigned long long bytes = (unsigned long long)w * h * BytesPerPixel;
    if (bytes > LargestBufferBytes) return false;
    // Fixed memory: its handle is its address, and a lock needs no call.
    HLOCAL block = s->block ? LocalReAlloc(s->block, (SIZE_T)bytes, LMEM_MOVEABLE)
                            : LocalAlloc(LMEM_FIXED, (SIZE_T)bytes);
    if (!block) return false;
    s->block = block;
    s->rowLength = s->width = w;
    s->rowCount = s->height = h;
    return true;
}

void Lock(PixelSurface* s) {
    if (s->lockCount++ == 0) s->pixels = (DWORD*)s->block;
}

void Unlock(PixelSurface* s) {
    if (--s->lockCount == 0) s->pixels = nullptr;
}

bool CaptureFrom(PixelSurface* s, HDC dc) {
    if (!s->pixels) return false;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCanvasBitmap((int)s->width, (int)s->height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, (int)s->width, (int)s->height, dc, 0, 0, SRCCOPY);
    // GetDIBits wants the bitmap out of every device context.
    SelectObject(memory, previous);
    BITMAPINFOHEADER header;
    FillHeader(s, &header);
    GetDIBits(memory, bitmap, 0, s->rowCount, s->pixels, (BITMAPINFO*)&header, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return true;
}

bool PaintTo(PixelSurface* s, HDC dc) {
    if (!s->pixels) return false;
    // The caller's clip region would cut the paint short. The active rows are the
    // buffer's first, so the source is a bitmap of their number, cut to the width.
    SelectClipRgn(dc, nullptr);
    BITMAPINFOHEADER header;
    FillHeader(s, &header);
    header.biHeight = -(LONG)s->height;
    SetDIBitsToDevice(dc, 0, 0, s->width, s->height, 0, 0, 0, s->height, s->pixels, (BITMAPINFO*)&header,
                      DIB_RGB_COLORS);
    return true;
}

void DrawOver(PixelSurface* s, HDC dc, SurfaceDraw draw, const void* context) {
    if (!s) return;
    Lock(s);
    CaptureFrom(s, dc);
    draw(s, context);
    PaintTo(s, dc);
    Unlock(s);
}

COLORREF ReadPixel(const PixelSurface* s, int x, int y) {
    return SwapRedBlue(s->pixels[x + y * (int)s->rowLength]);
}

void WritePixel(PixelSurface* s, int x, int y, COLORREF colour) {
    s->pixels[x + y * (int)s->rowLength] = SwapRedBlue(colour);
}

void ShadePixel(PixelSurface* s, int x, int y, int delta) {
    WritePixel(s, x, y, ShadeColor(ReadPixel(s, x, y), delta));
}

void BlendShadePixel(PixelSurface* s, int x, int y, COLORREF colour, int alpha, int delta) {
    WritePixel(s, x, y, ShadeColor(BlendColor(ReadPixel(s, x, y), colour, alpha), delta));
}

void BlendPixel(PixelSurface* s, unsigned x, unsigned y, COLORREF colour, BYTE alpha) {
    if (!s->pixels || x >= s->width || y >= s->height || alpha == 0) return;
    if (alpha == 255) WritePixel(s, (int)x, (int)y, colour);
    else WritePixel(s, (int)x, (int)y, BlendColor(ReadPixel(s, (int)x, (int)y), colour, alpha));
}

void BlendGlow(PixelSurface* s, COLORREF colour, int x0, int y0, int step, double peak, int power) {
    unsigned W = s->rowLength, H = s->rowCount;
    for (int i = 0; i < (int)H; ++i) {
        int n = (int)(W * (H - i) / H);
        for (int j = 0; j < n; ++j) {
            double f = (1.0 - (double)i / (int)H) * (1.0 - (double)j / n), alpha = peak * f;
            for (int p = 1; p < power; ++p) alpha *= f;
            BlendPixel(s, x0 + step * j, y0 + step * i, colour, (BYTE)(int)alpha);
        }
    }
}

void BlendFades(PixelSurface* s, COLORREF colour, const FadeLine* lines, unsigned count, bool fadesOut) {
    unsigned W = s->rowLength, H = s->rowCount;
    for (const FadeLine* line = lines; line < lines + count; ++line) {
        unsigned x = line->x0 == LastPlace ? W - 1 : line->x0, y = line->y0 == LastPlace ? H - 1 : line->y0;
        unsigned length = (line->down ? H : W) >> line->half;
        for (unsigned c = 0; c < length; ++c) {
            unsigned alpha = 255 * c / length;
            BlendPixel(s, line->down ? x : x + c, line->down ? y + c : y, colour,
                       (BYTE)(fadesOut ? 255 - alpha : alpha));
        }
    }
}

void FillBlend(PixelSurface* s, int left, int top, int right, int bottom, int margin, COLORREF colour, int alpha) {
    Lock(s);
    Frame f = Inset(left, top, right, bottom, margin);
    for (int y = f.y0; y <= f.y1; ++y)
        for (int x = f.x0; x <= f.x1; ++x) {
            // These two are the bevel frame's own, when it is drawn two pixels further out.
            if ((x == f.x0 && y == f.y0) || (x == f.x1 && y == f.y1) || !Inside(s, x, y)) continue;
            WritePixel(s, x, y, BlendColor(ReadPixel(s, x, y), colour, alpha));
        }
    Unlock(s);
}

void ShadeOutline(PixelSurface* s, int left, int top, int right, int bottom, int delta) {
    ShadeFrame(s, left, top, right, bottom, outlinePattern, delta);
}

void ShadeSunkenOutline(PixelSurface* s, int left, int top, int right, int bottom, int delta) {
    ShadeFrame(s, left, top, right, bottom, sunkenPattern, delta);
}

void BlendBevelFrame(PixelSurface* s, int left, int top, int right, int bottom, int margin, COLORREF colour,
                     int alpha, int light, int dark) {
    int deltas[] = {light, light / 2, -dark, dark / -2, 0};
    ApplyPattern(s, Inset(left, top, right, bottom, margin), bevelPattern, deltas, colour, alpha);
}
