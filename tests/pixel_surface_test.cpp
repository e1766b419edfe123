/*
 * Checks the colour arithmetic, the sizing and locking of a PixelSurface, and the drawing
 * operations on it, down to single pixels. The colour functions are pinned by tables first,
 * because later tests use BlendColor and ShadeColor to compute what they expect. Outlines and
 * bevels are judged against a rule evaluated for each pixel of a grey surface. Pixels are
 * reachable only between Lock and Unlock, and Resize is refused in that time.
 */
#include <gtest/gtest.h>
#include <functional>
#include "pixel_surface.h"
#include "frame_rules.h"
#include "test_support.h"

namespace {

// The table follows (base * (255 - alpha) + over * alpha) / 255 for each channel, cut down to a
// whole number. Alpha 51 turns red 255 into 204 (CC) and green 0 into 51 (33), hence 0x0033CC.
// With alpha 1 the lowest channel of 0x123456 is (86 * 254 + 33) / 255 = 85.8, stored as 0x55,
// where rounding would keep 0x56.
TEST(BlendColor, ByTable) {
    struct { COLORREF base, over; int alpha; COLORREF expected; } cases[] = {
        {0x000000, 0xFFFFFF, 128, 0x808080},
        {0x000000, 0xFFFFFF, 127, 0x7F7F7F},
        {0x102030, 0x102030, 77, 0x102030},
        {0x0000FF, 0x00FF00, 51, 0x0033CC},
        {0xFF000000 | 0x123456, 0x654321, 1, 0x123455},  // blending clears the top byte
        {0xAB123456, 0x654321, 0, 0xAB123456},           // alpha 0: base whole
        {0x123456, 0xCD654321, 255, 0xCD654321},         // alpha 255: over whole
    };
    for (auto& c : cases) EXPECT_EQ(BlendColor(c.base, c.over, c.alpha), c.expected) << std::hex << c.base << " " << c.over << " " << std::dec << c.alpha;
}

// delta is added to each channel and the sum held within 0 to 255. For 0xFF8000 and 64, FF stays
// FF, 80 becomes C0 and 00 becomes 40.
TEST(ShadeColor, ByTable) {
    struct { COLORREF colour; int delta; COLORREF expected; } cases[] = {
        {0xFF8000, 64, 0xFFC040},
        {0x204060, -100, 0x000000},
        {0x204060, -0x30, 0x001030},
        {0x7F7F7F, 200, 0xFFFFFF},
        {0xAB204060, 0, 0xAB204060},  // delta 0 passes the colour whole
        {0xAB204060, 1, 0x214161},    // any other clears the top byte
    };
    for (auto& c : cases) EXPECT_EQ(ShadeColor(c.colour, c.delta), c.expected) << std::hex << c.colour << " " << std::dec << c.delta;
}

struct Surface {
    Surface() { Clear(&s); }
    ~Surface() { Release(&s); }
    PixelSurface s;
};

TEST(PixelSurface, ResizeTakesZeroAsOneAndIsRefusedWhileLocked) {
    Surface a;
    ASSERT_TRUE(Resize(&a.s, 0, 0));
    EXPECT_EQ(a.s.width, 1u);
    EXPECT_EQ(a.s.height, 1u);
    EXPECT_EQ(a.s.rowLength, 1u);
    EXPECT_EQ(a.s.rowCount, 1u);
    EXPECT_EQ(LocalSize(a.s.block), 4u);
    ASSERT_TRUE(Resize(&a.s, 30, 0));
    EXPECT_EQ(a.s.rowLength, 30u);
    EXPECT_EQ(a.s.rowCount, 1u);

    Lock(&a.s);
    Lock(&a.s);
    // A refused Resize must change no field at all, so the structure is compared byte for byte.
    // Lock was called twice, and the pointer has to stay valid until the second Unlock.
    PixelSurface before = a.s;
    EXPECT_FALSE(Resize(&a.s, 64, 64));
    EXPECT_EQ(memcmp(&before, &a.s, sizeof before), 0);
    Unlock(&a.s);
    EXPECT_NE(a.s.pixels, nullptr) << "the outer lock still holds";
    Unlock(&a.s);
    EXPECT_EQ(a.s.pixels, nullptr);
    EXPECT_TRUE(Resize(&a.s, 64, 64));
    EXPECT_EQ(LocalSize(a.s.block), 64u * 64 * 4);
}

TEST(PixelSurface, ResizeRefusesASizeThatWouldWrapAround) {
    Surface a;
    ASSERT_TRUE(Resize(&a.s, 8, 8));
    // 0x10000 * 0x10001 pixels is 0x100010000, of which 32 bits keep 0x10000. Unchecked, a far
    // larger surface would get a block of 0x40000 bytes. The refusal has to come before the old 8
    // by 8 buffer is given up.
    EXPECT_FALSE(Resize(&a.s, 0x10000, 0x10001));
    EXPECT_EQ(a.s.rowLength, 8u);
    EXPECT_EQ(a.s.rowCount, 8u);
}

TEST(PixelSurface, PixelsAreBgrxInMemory) {
    Surface a;
    ASSERT_TRUE(Resize(&a.s, 4, 3));
    Lock(&a.s);
    // A COLORREF holds red in its lowest byte, the buffer holds blue there, so writing and reading
    // swap the two. 0x112233 has blue 11, green 22 and red 33, stored in that order; the fourth
    // byte takes no part in the swap.
    WritePixel(&a.s, 2, 1, 0x112233);
    EXPECT_EQ(ReadPixel(&a.s, 2, 1), 0x112233u);
    const BYTE* bytes = (const BYTE*)&a.s.pixels[2 + 1 * 4];
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[1], 0x22);
    EXPECT_EQ(bytes[2], 0x33);
    EXPECT_EQ(bytes[3], 0x00);
    a.s.pixels[0] = 0xAB010203;  // the fourth byte is carried as the top byte
    EXPECT_EQ(ReadPixel(&a.s, 0, 0), 0xAB030201u);
    Unlock(&a.s);
}

TEST(PixelSurface, BlendPixelChecksBoundsAndAlpha) {
    Surface a;
    ASSERT_TRUE(Resize(&a.s, 10, 10));
    // Rows stay 10 pixels apart in the buffer while only 6 are active. Pixel (6, 1) is inside the
    // buffer, so a check against rowLength instead of width would let it through.
    a.s.width = 6;  // an owner may narrow the active area
    a.s.height = 5;
    BlendPixel(&a.s, 1, 1, 0xFFFFFF, 255);  // unlocked: nothing, and no fault
    Lock(&a.s);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) WritePixel(&a.s, x, y, 0x404040);
    struct { unsigned x, y; COLORREF colour; BYTE alpha; COLORREF expected; } cases[] = {
        {1, 1, 0xFFFFFF, 0, 0x404040},
        {6, 1, 0xFFFFFF, 255, 0x404040},          // x == width
        {1, 5, 0xFFFFFF, 255, 0x404040},          // y == height
        {(unsigned)-1, 1, 0xFFFFFF, 255, 0},      // negative: out of range
        {2, 2, 0xAB00FF00, 255, 0xAB00FF00},      // 255 stores the colour whole
        {3, 3, 0x000000, 128, 0x1F1F1F},
    };
    for (auto& c : cases) {
        BlendPixel(&a.s, c.x, c.y, c.colour, c.alpha);
        if (c.x < 10 && c.y < 10) EXPECT_EQ(ReadPixel(&a.s, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if (!((x == 2 && y == 2) || (x == 3 && y == 3))) EXPECT_EQ(ReadPixel(&a.s, x, y), 0x404040u) << x << "," << y;
    Unlock(&a.s);
}

// Rectangle operations over a mid-grey surface: each pixel's change shows what
// the operation did to it. The expectations come from the drawing rules,
// stated per pixel by its distance from the nearest sides of the frame.
const COLORREF Grey = 0x808080;
const int SW = 22, SH = 18;

using Expect = std::function<COLORREF(int x, int y)>;

void CheckAgainstRule(PixelSurface* s, const Expect& expected, const char* what) {
    Lock(s);
    ExpectPixels(SW, SH, [s](int x, int y) { return ReadPixel(s, x, y); }, expected, what);
    Unlock(s);
}

void FillGrey(PixelSurface* s) {
    ASSERT_TRUE(Resize(s, SW, SH));
    Lock(s);
    for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x) WritePixel(s, x, y, Grey);
    Unlock(s);
}

TEST(RectangleOperations, ShadeOutlineByTheRule) {
    for (int d : {21, -21, 64, 5}) {
        Surface a;
        FillGrey(&a.s);
        // Right and bottom are exclusive for the operation, while the rule takes the last pixel
        // inside: 20 and 15 here are 19 and 14 there. A positive d darkens, which is why the rule
        // gets -d.
        ShadeOutline(&a.s, 2, 3, 20, 15, d);
        CheckAgainstRule(&a.s, [d](int x, int y) {
            int delta;
            return OutlineDelta(Where(x, y, 2, 3, 19, 14), -d, -d, -d, -d, &delta) ? ShadeColor(Grey, delta) : Grey;
        }, "ShadeOutline");
    }
}

// The smaller shades are -d divided by 8, 2 and 4 and rounded down, not towards zero. For d = 21
// that takes -2.6 to -3, -10.5 to -11 and -5.25 to -6; for d = -21 the same steps give 2, 10 and
// 5, so the two rows are no mirror images.
TEST(RectangleOperations, ShadeOutlineSpotValues) {
    // d = 21: edges -21, corners -3, their neighbours -11, inner neighbours -6.
    struct { int d, edge, corner, beside, inner; } cases[] = {{21, -21, -3, -11, -6}, {-21, 21, 2, 10, 5}};
    for (auto& c : cases) {
        Surface a;
        FillGrey(&a.s);
        ShadeOutline(&a.s, 0, 0, 10, 10, c.d);
        Lock(&a.s);
        EXPECT_EQ(ReadPixel(&a.s, 5, 0), ShadeColor(Grey, c.edge));
        EXPECT_EQ(ReadPixel(&a.s, 9, 9), ShadeColor(Grey, c.corner));
        EXPECT_EQ(ReadPixel(&a.s, 1, 0), ShadeColor(Grey, c.beside));
        EXPECT_EQ(ReadPixel(&a.s, 8, 2), ShadeColor(Grey, c.inner));
        EXPECT_EQ(ReadPixel(&a.s, 1, 1), ShadeColor(Grey, c.edge));
        Unlock(&a.s);
    }
}

// Top and left take one sign, bottom and right the other. At the top right and bottom left the two
// meet and the pixel keeps its colour, both on the outline and one pixel further in, which makes
// the four points checked at the end.
TEST(RectangleOperations, ShadeSunkenOutlineByTheRule) {
    for (int d : {21, -32, 7}) {
        Surface a;
        FillGrey(&a.s);
        ShadeSunkenOutline(&a.s, 1, 1, 21, 17, d);
        CheckAgainstRule(&a.s, [d](int x, int y) {
            int delta;
            return OutlineDelta(Where(x, y, 1, 1, 20, 16), -d, d, -d, d, &delta) ? ShadeColor(Grey, delta) : Grey;
        }, "ShadeSunkenOutline");
        Lock(&a.s);
        for (POINT p : {POINT{20, 1}, POINT{19, 2}, POINT{1, 16}, POINT{2, 15}})
            EXPECT_EQ(ReadPixel(&a.s, p.x, p.y), Grey) << "mixed corner pixel " << p.x << "," << p.y;
        Unlock(&a.s);
    }
}

TEST(RectangleOperations, FillBlendLeavesItsTwoCorners) {
    Surface a;
    FillGrey(&a.s);
    FillBlend(&a.s, 3, 2, 15, 14, 0, 0x00FF00, 200);
    int changed = 0;
    Lock(&a.s);
    for (int y = 0; y < SH; ++y)
        for (int x = 0; x < SW; ++x) {
            bool inRect = x >= 3 && x <= 14 && y >= 2 && y <= 13;
            bool corner = (x == 3 && y == 2) || (x == 14 && y == 13);
            COLORREF want = inRect && !corner ? BlendColor(Grey, 0x00FF00, 200) : Grey;
            EXPECT_EQ(ReadPixel(&a.s, x, y), want) << x << "," << y;
            changed += ReadPixel(&a.s, x, y) != Grey;
        }
    Unlock(&a.s);
    // The rectangle covers x 3 to 14 and y 2 to 13, 12 by 12 = 144 pixels, less the top left and
    // bottom right corners.
    EXPECT_EQ(changed, 142);
}

COLORREF BevelRule(int x, int y, int x0, int y0, int x1, int y1, COLORREF colour, int alpha, int light, int dark) {
    int delta;
    if (!BevelDelta(Where(x, y, x0, y0, x1, y1), light, dark, &delta)) return Grey;
    return ShadeColor(BlendColor(Grey, colour, alpha), delta);
}

TEST(RectangleOperations, BlendBevelFrameByTheRule) {
    struct { int margin, light, dark, alpha; } cases[] = {{0, 41, 25, 100}, {1, -41, -25, 64}, {2, 64, 32, 255}, {1, 0, 0, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "margin " << c.margin << " light " << c.light << " dark " << c.dark);
        Surface a;
        FillGrey(&a.s);
        BlendBevelFrame(&a.s, 1, 2, 21, 16, c.margin, 0xFF00FF, c.alpha, c.light, c.dark);
        int n = c.margin;
        CheckAgainstRule(&a.s, [&](int x, int y) {
            return BevelRule(x, y, 1 + n, 2 + n, 20 - n, 15 - n, 0xFF00FF, c.alpha, c.light, c.dark);
        }, "BlendBevelFrame");
    }
}

TEST(RectangleOperations, FaceFillAndBevelBlendEveryInnerPixelOnce) {
    // Blending twice would give another grey; light and dark 0 leave only the blend.
    for (int n : {0, 1, 3}) {
        SCOPED_TRACE(n);
        Surface a;
        FillGrey(&a.s);
        // The bevel is two pixels wide and the fill is inset by two more than it, so they meet
        // without overlap. One blend takes 128 to 191, a second would take it to 223. The fill
        // omits two corners of its own, for n = 0 at (2, 2) and (19, 15), which the bevel has to
        // cover.
        FillBlend(&a.s, 0, 0, SW, SH, n + 2, 0xFFFFFF, 128);
        BlendBevelFrame(&a.s, 0, 0, SW, SH, n, 0xFFFFFF, 128, 0, 0);
        COLORREF once = BlendColor(Grey, 0xFFFFFF, 128);
        int x0 = n, y0 = n, x1 = SW - n - 1, y1 = SH - n - 1;
        CheckAgainstRule(&a.s, [&](int x, int y) {
            bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            bool corner = (x == x0 || x == x1) && (y == y0 || y == y1);
            return inside && !corner ? once : Grey;
        }, "fill and bevel");
    }
}

TEST(RectangleOperations, WriteOnlyInsideTheActiveArea) {
    // Rectangles too small for their frames, and ones reaching past the active area
    // on every side: a buffer word outside the active area must keep its mark.
    const COLORREF Mark = 0x5A5A5A;
    const RECT rects[] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 2, 2}, {0, 0, 3, 3}, {0, 0, 100, 2},
                          {-3, -3, 2, 2}, {3, 3, 9, 9}, {-5, -5, 12, 12}};
    for (const RECT& r : rects) {
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        Surface a;
        ASSERT_TRUE(Resize(&a.s, 12, 10));
        // The buffer is 12 by 10 with 6 by 4 active, so a write just past the active area still
        // lands in the buffer, where it shows as a lost mark.
        a.s.width = 6;
        a.s.height = 4;
        Lock(&a.s);
        for (int i = 0; i < 12 * 10; ++i) a.s.pixels[i] = Mark;
        FillBlend(&a.s, r.left, r.top, r.right, r.bottom, 0, 0xFFFFFF, 128);
        ShadeOutline(&a.s, r.left, r.top, r.right, r.bottom, 32);
        ShadeSunkenOutline(&a.s, r.left, r.top, r.right, r.bottom, 32);
        BlendBevelFrame(&a.s, r.left, r.top, r.right, r.bottom, 1, 0xFFFFFF, 128, 24, 96);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x)
                if (x >= 6 || y >= 4) ASSERT_EQ(a.s.pixels[x + y * 12], Mark) << "written at " << x << "," << y;
        Unlock(&a.s);
    }
    PixelSurface empty;
    Clear(&empty);
    ShadeOutline(&empty, 0, 0, 2, 2, 32);  // no buffer: nothing to write, and no fault
    BlendBevelFrame(&empty, 0, 0, 4, 4, 1, 0, 128, 1, 1);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

TEST(PixelSurface, ReleaseLeavesAnEmptySurfaceThatResizesAfresh) {
    Surface a;
    ASSERT_TRUE(Resize(&a.s, 16, 16));
    Release(&a.s);
    EXPECT_EQ(a.s.block, nullptr);
    EXPECT_EQ(a.s.rowLength, 0u);
    EXPECT_EQ(a.s.rowCount, 0u);
    ASSERT_TRUE(Resize(&a.s, 12, 10));
    Lock(&a.s);
    ASSERT_NE(a.s.pixels, nullptr);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) WritePixel(&a.s, x, y, Grey);
    FillBlend(&a.s, 0, 0, 12, 10, 0, 0xFFFFFF, 255);
    EXPECT_EQ(ReadPixel(&a.s, 5, 5), 0xFFFFFFu);
    Unlock(&a.s);
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

TEST(PixelSurface, CaptureAndPaintRoundTripThroughADeviceContext) {
    DibCanvas source(40, 30), target(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The channels stay within 0 to 255 over the canvas: red up to 234, green up to 232,
            // blue from 132 to 200. Red follows x and green follows y, so a shifted pixel shows as
            // a wrong colour.
            source.set(x, y, RGB(x * 6, y * 8, 200 - x - y));
            target.set(x, y, 0x0A0B0C);
        }
    Surface a;
    ASSERT_TRUE(Resize(&a.s, 48, 36));  // a buffer larger than the active area
    a.s.width = 40;
    a.s.height = 30;
    EXPECT_FALSE(CaptureFrom(&a.s, source.dc)) << "needs a lock";
    Lock(&a.s);
    ASSERT_TRUE(CaptureFrom(&a.s, source.dc));
    for (int y = 0; y < 30; y += 7)
        for (int x = 0; x < 40; x += 3) ASSERT_EQ(ReadPixel(&a.s, x, y), source.at(x, y)) << x << "," << y;
    WritePixel(&a.s, 5, 5, 0x00FF00);
    a.s.width = 20;  // paints only the active area
    a.s.height = 10;
    ASSERT_TRUE(PaintTo(&a.s, target.dc));
    Unlock(&a.s);
    EXPECT_FALSE(PaintTo(&a.s, target.dc));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            COLORREF want = x < 20 && y < 10 ? (x == 5 && y == 5 ? 0x00FF00 : source.at(x, y)) : 0x0A0B0C;
            ASSERT_EQ(target.at(x, y), want) << x << "," << y;
        }
}

TEST(PixelSurface, PaintToLeavesNoClipRegion) {
    DibCanvas target(16, 16);
    HRGN callers = CreateRectRgn(2, 2, 4, 4);
    SelectClipRgn(target.dc, callers);
    DeleteObject(callers);
    Surface a;
    ASSERT_TRUE(Resize(&a.s, 8, 8));
    Lock(&a.s);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) WritePixel(&a.s, x, y, 0x0000FF);
    PaintTo(&a.s, target.dc);
    Unlock(&a.s);
    // GetClipRgn needs an existing region to write into, and returns 0 when no clip region is
    // selected.
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(target.dc, probe), 0) << "a clip region is left selected";
    DeleteObject(probe);
    // Pixel (7, 7) lies outside the caller's region, which covers 2 and 3 in both directions.
    EXPECT_EQ(target.at(7, 7), 0x0000FFu) << "the caller's clip region does not limit the paint";
}

}  // namespace
