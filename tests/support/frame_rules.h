// The drawing rules of the frame operations, stated per pixel by its distance
// from the nearest sides, for computing what a drawing must show.
#pragma once
#include <windows.h>

struct FramePlace {
    int a, b;        // distance from the nearer vertical side, from the nearer horizontal side
    bool left, top;  // which sides are the nearer ones
    bool inside;
};

inline FramePlace Where(int x, int y, int x0, int y0, int x1, int y1) {
    FramePlace p;
    p.inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
    p.left = x - x0 <= x1 - x;
    p.top = y - y0 <= y1 - y;
    p.a = p.left ? x - x0 : x1 - x;
    p.b = p.top ? y - y0 : y1 - y;
    return p;
}

// Delta of a one-pixel outline with softened corners; the four sides shade by
// their own values. False where the outline leaves the pixel alone.
inline bool OutlineDelta(const FramePlace& p, int topD, int bottomD, int leftD, int rightD, int* delta) {
    if (!p.inside) return false;
    int h = p.top ? topD : bottomD;   // the row side
    int v = p.left ? leftD : rightD;  // the column side
    int a = p.a, b = p.b;
    if (b == 0 && a >= 2) { *delta = h; return true; }
    if (a == 0 && b >= 2) { *delta = v; return true; }
    if ((a == 1 && b == 0) || (a == 2 && b == 1)) { *delta = h >> (a == 1 ? 1 : 2); return true; }
    if ((a == 0 && b == 1) || (a == 1 && b == 2)) { *delta = v >> (b == 1 ? 1 : 2); return true; }
    if ((a == 0 && b == 0) || (a == 1 && b == 1)) {
        if (h != v) return false;  // a mixed corner keeps these two
        *delta = a == 0 ? h >> 3 : h;
        return true;
    }
    return false;
}

// Delta of the two-pixel bevel frame; false where it leaves the pixel alone.
inline bool BevelDelta(const FramePlace& p, int light, int dark, int* delta) {
    if (!p.inside) return false;
    int hl = light / 2, hd = dark / -2;
    int outerRow = p.top ? light : -dark, innerRow = p.top ? hl : hd;
    int outerCol = p.left ? light : -dark, innerCol = p.left ? hl : hd;
    int a = p.a, b = p.b;
    bool topLeft = p.top && p.left, bottomRight = !p.top && !p.left;
    if (a == 0 && b == 0) return false;
    if (a >= 2 && b >= 2) {
        if (!(a == 2 && b == 2 && (topLeft || bottomRight))) return false;  // the face fill's
        *delta = topLeft ? hl : hd;
    } else if (a == 1 && b == 1) {
        *delta = topLeft ? light : bottomRight ? -dark : 0;
    } else if (a == 1 && b == 0) {
        *delta = innerRow;
    } else if (a == 0 && b == 1) {
        *delta = innerCol;
    } else if (b == 0) {
        *delta = outerRow;
    } else if (a == 0) {
        *delta = outerCol;
    } else if (b == 1) {
        *delta = innerRow;
    } else {
        *delta = innerCol;
    }
    return true;
}

// The face fill: the rectangle less its top-left and bottom-right pixels.
inline bool InFaceFill(int x, int y, int x0, int y0, int x1, int y1) {
    bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
    return inside && !(x == x0 && y == y0) && !(x == x1 && y == y1);
}
