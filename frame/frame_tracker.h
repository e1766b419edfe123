// Moves (and, where configured, resizes) a borderless window with the mouse,
// from the window's own mouse messages.
#pragma once
#include <windows.h>

enum FrameZone {
    ZoneNone = 0,
    ZoneTopLeft = 1,
    ZoneTopRight = 2,
    ZoneBottomLeft = 3,
    ZoneBottomRight = 4,
    ZoneTop = 5,
    ZoneBottom = 6,
    ZoneLeft = 7,
    ZoneRight = 8,
    ZoneCaption = 9,
    ZoneHot = 101,
};

enum CursorChoice {
    CursorArrow = 0,
    CursorNeSw = 1,
    CursorNwSe = 2,
    CursorNorthSouth = 3,
    CursorWestEast = 4,
    CursorCaption = 5,
    CursorHot = 101,
};

struct FrameTracker {
    HWND window;
    unsigned borderWidth;
    unsigned captionHeight;
    unsigned cornerSize;
    unsigned minWidth;
    unsigned minHeight;
    int dragZone;
    // By CursorChoice, from CursorArrow to CursorWestEast: the arrow loaded by Init,
    // each of the others at its first use, null until then.
    union {
        struct {
            HCURSOR arrow, sizeNeSw, sizeNwSe, sizeNs, sizeWe;
        };
        HCURSOR cursors[5];
    };
    HCURSOR hotCursor;
    int cursorChoice;
    int pressX, pressY;
    int pressWidth, pressHeight;
    RECT exclusionRect;
    RECT hotRect;
};

void Init(FrameTracker* t, HWND window);
int SetMetrics(FrameTracker* t, unsigned borderWidth, unsigned captionHeight, unsigned cornerSize);
void SetMinimumSize(FrameTracker* t, unsigned minWidth, unsigned minHeight);
void SetExclusionRect(FrameTracker* t, const RECT* r);
void SetHotRect(FrameTracker* t, const RECT* r, HCURSOR cursor);
// x, y in the window's client coordinates; w, h its outer size.
bool IsFrameHit(const FrameTracker* t, int x, int y, int w, int h);
int HitZone(const FrameTracker* t, int x, int y, int w, int h);
int ChooseCursor(const FrameTracker* t, int x, int y, int w, int h);
int MoveTo(FrameTracker* t, HWND window, int left, int top, int width, int height);
int OnMouseMessage(FrameTracker* t, UINT msg, WPARAM wp, LPARAM lp);
