// The system cursors' numbers (OCR_*), which the cursor table holds.
#define OEMRESOURCE
#include "frame_tracker.h"
#include <windowsx.h>

namespace {

const unsigned InitialMinWidth = 100;
const unsigned InitialMinHeight = 20;
static_assert(ZoneNone == 0 && CursorArrow == 0, "a cleared tracker has no drag and the arrow");
const RECT NoRect = {-1, -1, -1, -1};

// Where a zone lies along one axis, measured with the metric the kind names.
enum Band : BYTE {
    AnyPlace,
    CornerLow,   // 0 <= v <= c
    CornerHigh,  // size - c <= v <= size
    EdgeLow,     // 0 <= v < b
    EdgeHigh,    // size - b <= v <= size
    Caption,     // 0 <= v <= k
};

struct ZoneRegion {
    Band x, y;
};

// By zone, from ZoneTopLeft on; tested in this order, the first match gives the zone.
const ZoneRegion zoneTable[] = {
    {CornerLow, CornerLow}, {CornerHigh, CornerLow}, {CornerLow, CornerHigh}, {CornerHigh, CornerHigh},
    {AnyPlace, EdgeLow},    {AnyPlace, EdgeHigh},    {EdgeLow, AnyPlace},     {EdgeHigh, AnyPlace},
    {AnyPlace, Caption},
};
static_assert(sizeof zoneTable / sizeof *zoneTable == ZoneCaption, "a region a zone");

struct CursorRule {
    BYTE zone, choice;
};

// Hover cursors, tested in this order after the exclusion rectangle.
const CursorRule cursorTable[] = {
    {ZoneTopLeft, CursorNwSe}, {ZoneBottomRight, CursorNwSe}, {ZoneTopRight, CursorNeSw},
    {ZoneBottomLeft, CursorNeSw}, {ZoneLeft, CursorWestEast}, {ZoneRight, CursorWestEast},
    {ZoneTop, CursorNorthSouth}, {ZoneBottom, CursorNorthSouth}, {ZoneCaption, CursorCaption},
};

// The system's cursors, by CursorChoice from CursorArrow on.
const WORD cursorIds[] = {OCR_NORMAL, OCR_SIZENESW, OCR_SIZENWSE, OCR_SIZENS, OCR_SIZEWE};
static_assert(sizeof cursorIds / sizeof *cursorIds == sizeof(FrameTracker::cursors) / sizeof(HCURSOR),
              "a cursor a choice");

// How a drag changes one axis of the window.
enum AxisMove : BYTE {
    Keep,        // position and size stay
    Shift,       // the whole window moves
    MoveStart,   // the near edge moves; the size follows from the current size, the far edge is kept when held
    MoveEnd,     // the far edge moves; the size follows from the size at the press
};

struct DragRule {
    AxisMove x, y;
};

const DragRule dragTable[] = {
    {Keep, Keep},           // 0: no drag
    {MoveStart, MoveStart}, {MoveEnd, MoveStart}, {MoveStart, MoveEnd}, {MoveEnd, MoveEnd},
    {Keep, MoveStart},      {Keep, MoveEnd},      {MoveStart, Keep},    {MoveEnd, Keep},
    {Shift, Shift},
};

// A band but AnyPlace: the metric it is measured with, whether it is measured back
// from the size, and whether the metric itself lies outside it.
struct BandRule {
    BYTE metric;  // 0 the border, 1 the caption, 2 the corner
    bool high, open;
};
const BandRule bandRules[] = {
    /* CornerLow  */ {2, false, false}, /* CornerHigh */ {2, true, false}, /* EdgeLow */ {0, false, true},
    /* EdgeHigh   */ {0, true, false},  /* Caption    */ {1, false, false},
};

// v's distance from its end of the axis must be at least 0 and at most the metric.
// Measured back from the size it is size - v, taken unsigned, which holds it whole;
// and a metric larger than the window leaves no point there.
bool InBand(Band band, int v, int size, const unsigned* metrics) {
    if (band == AnyPlace) return true;
    const BandRule& rule = bandRules[band - CornerLow];
    unsigned metric = metrics[rule.metric], distance;
    if (rule.high) {
        if (metric > (unsigned)size || v > size) return false;
        distance = (unsigned)size - (unsigned)v;
    } else {
        if (v < 0) return false;
        distance = (unsigned)v;
    }
    return rule.open ? distance < metric : distance <= metric;
}

bool InRegion(const FrameTracker* t, const ZoneRegion& z, int x, int y, int w, int h) {
    const unsigned metrics[] = {t->borderWidth, t->captionHeight, t->cornerSize};
    return InBand(z.x, x, w, metrics) && InBand(z.y, y, h, metrics);
}

bool InZone(const FrameTracker* t, int zone, int x, int y, int w, int h) {
    return InRegion(t, zoneTable[zone - ZoneTopLeft], x, y, w, h);
}

bool Contains(const RECT& r, int x, int y) { return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom; }

// Each system cursor is loaded at its first use: a window without sizing edges, as
// the installer's is, never shows the sizing ones, and loading them took start-up
// time.
HCURSOR CursorFor(FrameTracker* t, int choice) {
    if (choice == CursorHot) return t->hotCursor;
    if (choice > CursorWestEast) choice = CursorArrow;
    HCURSOR cursor = t->cursors[choice];
    if (!cursor) t->cursors[choice] = cursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(cursorIds[choice]));
    return cursor;
}

struct Axis {
    int position, size;
};

// A size below the minimum, or not above 0, becomes the minimum.
Axis MoveAxis(AxisMove move, int position, int size, int pressSize, int delta, unsigned minimum) {
    long long min = minimum;
    Axis out = {position, size};
    long long computed;
    switch (move) {
    case Keep: break;
    case Shift: out.position = position + delta; break;
    case MoveStart:
        computed = (long long)size - delta;
        if (computed < min || computed <= 0) {
            out.size = (int)minimum;
            out.position = position + size - (int)minimum;
        } else {
            out.size = (int)computed;
            out.position = position + delta;
        }
        break;
    case MoveEnd:
        computed = (long long)pressSize + delta;
        out.size = computed < min || computed <= 0 ? (int)minimum : (int)computed;
        break;
    }
    return out;
}

void OnPress(FrameTracker* t, LPARAM lp) {
    int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    RECT r;
    GetWindowRect(t->window, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    int zone = HitZone(t, x, y, w, h);
    if (zone < ZoneTopLeft || zone > ZoneCaption) return;
    if (Contains(t->exclusionRect, x, y)) return;
    SetCapture(t->window);
    t->dragZone = zone;
    t->pressWidth = w;
    t->pressHeight = h;
    t->pressX = x;
    t->pressY = y;
}

void OnRelease(FrameTracker* t) {
    t->dragZone = ZoneNone;
    ReleaseCapture();
}

// Another window took the mouse (a switch of windows mid-drag): the button's
// release would never come, and the window would follow the bare mouse.
void OnCaptureLost(FrameTracker* t) { t->dragZone = ZoneNone; }

void OnMove(FrameTracker* t, LPARAM lp) {
    int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    RECT r;
    GetWindowRect(t->window, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (t->dragZone == ZoneNone) {
        int choice = ChooseCursor(t, x, y, w, h);
        if (choice != t->cursorChoice) {
            SetCursor(CursorFor(t, choice));
            t->cursorChoice = choice;
        }
        return;
    }
    const DragRule& rule = dragTable[t->dragZone];
    Axis ax = MoveAxis(rule.x, r.left, w, t->pressWidth, x - t->pressX, t->minWidth);
    Axis ay = MoveAxis(rule.y, r.top, h, t->pressHeight, y - t->pressY, t->minHeight);
    MoveTo(t, t->window, ax.position, ay.position, ax.size, ay.size);
}

}  // namespace

void Init(FrameTracker* t, HWND window) {
    QCI_THROUGH_REGISTER(t);
    // The metrics, the drag, the press, the cursors, the hot cursor and the cursor
    // choice start at 0.
    ZeroMemory(t, sizeof *t);
    t->window = window;
    t->minWidth = InitialMinWidth;
    t->minHeight = InitialMinHeight;
    t->exclusionRect = NoRect;
    t->hotRect = NoRect;
    SetCursor(CursorFor(t, CursorArrow));
}

int SetMetrics(FrameTracker* t, unsigned borderWidth, unsigned captionHeight, unsigned cornerSize) {
    QCI_THROUGH_REGISTER(t);
    t->borderWidth = borderWidth;
    t->captionHeight = captionHeight;
    t->cornerSize = cornerSize;
    return 0;
}

void SetMinimumSize(FrameTracker* t, unsigned minWidth, unsigned minHeight) {
    t->minWidth = minWidth;
    t->minHeight = minHeight;
}

void SetExclusionRect(FrameTracker* t, const RECT* r) { t->exclusionRect = *r; }

void SetHotRect(FrameTracker* t, const RECT* r, HCURSOR cursor) {
    t->hotRect = *r;
    t->hotCursor = cursor;
}

int HitZone(const FrameTracker* t, int x, int y, int w, int h) {
    for (int zone = ZoneTopLeft; zone <= ZoneCaption; ++zone)
        if (InZone(t, zone, x, y, w, h)) return zone;
    if (Contains(t->hotRect, x, y)) return ZoneHot;
    return ZoneNone;
}

bool IsFrameHit(const FrameTracker* t, int x, int y, int w, int h) {
    int zone = HitZone(t, x, y, w, h);
    return zone >= ZoneTopLeft && zone <= ZoneCaption;
}

int ChooseCursor(const FrameTracker* t, int x, int y, int w, int h) {
    if (Contains(t->exclusionRect, x, y)) return CursorArrow;
    for (const CursorRule& rule : cursorTable)
        if (InZone(t, rule.zone, x, y, w, h)) return rule.choice;
    if (Contains(t->hotRect, x, y)) return CursorHot;
    return CursorArrow;
}

int MoveTo(FrameTracker*, HWND window, int left, int top, int width, int height) {
    Sleep(0);
    SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER);
    return 0;
}

int OnMouseMessage(FrameTracker* t, UINT msg, WPARAM, LPARAM lp) {
    QCI_THROUGH_REGISTER(t);
    switch (msg) {
    case WM_LBUTTONDOWN: OnPress(t, lp); break;
    case WM_LBUTTONUP: OnRelease(t); break;
    case WM_MOUSEMOVE: OnMove(t, lp); break;
    case WM_CAPTURECHANGED: OnCaptureLost(t); break;
    }
    return 0;
}
