#include "progress_bar.h"
#include "accessible.h"
#include "gdi_guard.h"
#include "system_library.h"

const char ProgressBarClass[] = "SimpleLink_Class";

namespace {


enum Setting { Minimum, Maximum, Position, Step, Color, Width, Border, SettingCount };

struct SettingInfo {
    const char* property;
    DWORD initial;
};

const SettingInfo settings[SettingCount] = {
    {"Progress1::Minimum", 0}, {"Progress1::Maximum", 100}, {"Progress1::Position", 0}, {"Progress1::Step", 10},
    {"Progress1::Color", 0x000000}, {"Progress1::Width", 16}, {"Progress1::Border", 0},
};

DWORD Get(HWND w, Setting s) { return (DWORD)(UINT_PTR)GetPropA(w, settings[s].property); }
void Put(HWND w, Setting s, DWORD v) { SetPropA(w, settings[s].property, (HANDLE)(UINT_PTR)v); }

// Stores a setting and returns the one it replaces.
LRESULT Swap(HWND w, Setting s, DWORD v) {
    DWORD previous = Get(w, s);
    Put(w, s, v);
    return previous;
}

// Every change of the position: a screen reader hears the new value.
LRESULT Repaint(HWND w, LRESULT result) {
    InvalidateRect(w, nullptr, FALSE);
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, w, OBJID_CLIENT, CHILDID_SELF);
    return result;
}

LRESULT OnCreate(HWND w) {
    for (int s = 0; s < SettingCount; ++s) Put(w, (Setting)s, settings[s].initial);
    return 0;
}

// Whether segment k shows. The full scale is reach whole pitches (the width
// rounded down to pitches, plus one), so the designed count
// floor(floor(offset * scale / span) / pitch) is floor(offset * reach / span), and
// segment k shows when (k + 1) * span <= offset * reach: no division, and in 64
// bits nothing overflows, whatever the position, range or width.
struct Scale {
    unsigned reach;  // the pitches that can be seen, the last perhaps clipped; none for an empty range
    unsigned long long span, filled;
};

Scale ScaleOf(HWND w, unsigned width, unsigned long long pitch) {
    DWORD minimum = Get(w, Minimum), maximum = Get(w, Maximum);
    Scale s;
    s.reach = maximum <= minimum ? 0 : pitch > width ? 1 : width / (unsigned)pitch + 1;
    s.span = maximum - minimum;
    s.filled = (unsigned long long)(DWORD)(Get(w, Position) - minimum) * s.reach;
    return s;
}

// FillRect takes the brush as it is: nothing is selected into the canvas.
void DrawCanvas(HWND w, HDC canvas, const RECT& client, void*) {
    HBRUSH segment = CreateSolidBrush(Get(w, Color));
    FillParentBackground(w, canvas, client, WM_CTLCOLORSTATIC);
    unsigned long long pitch = Get(w, Width) + 2ull;
    Scale scale = ScaleOf(w, (unsigned)client.right, pitch);
    for (unsigned k = 0; k < scale.reach && (k + 1) * scale.span <= scale.filled; ++k) {
        unsigned long long left = 1 + k * pitch, right = (k + 1) * pitch - 1;
        RECT r = {(LONG)left, 1, (LONG)(right < (unsigned)client.right ? right : client.right), client.bottom - 1};
        FillRect(canvas, &r, segment);
    }
    DeleteObject(segment);
}

LRESULT SetRange32(HWND w, DWORD minimum, DWORD maximum) {
    LRESULT previous = MAKELONG(LOWORD(Get(w, Minimum)), LOWORD(Get(w, Maximum)));
    Put(w, Minimum, minimum);
    Put(w, Maximum, maximum);
    return previous;
}

LRESULT SetRange(HWND w, LPARAM lp) {
    return SendMessageA(w, ProgressSetRange32, LOWORD(lp), HIWORD(lp));
}

LRESULT GetRange(HWND w, WPARAM wantMinimum, LPARAM pair) {
    if (pair) {
        int* limits = (int*)pair;
        limits[0] = (int)Get(w, Minimum);
        limits[1] = (int)Get(w, Maximum);
    }
    return wantMinimum ? Get(w, Minimum) : Get(w, Maximum);
}

// Wraps by whole spans in one step; looping could run 2^32 / span times.
LRESULT DeltaPosition(HWND w, DWORD delta) {
    DWORD previous = Get(w, Position);
    DWORD minimum = Get(w, Minimum), maximum = Get(w, Maximum);
    DWORD s = previous + delta;
    if (maximum <= minimum) {
        s = minimum;  // no span to wrap in: the only place is the start
    } else {
        DWORD span = maximum - minimum;
        if (s < minimum) s += ((minimum - s) + span - 1) / span * span;
        else if (s > maximum) s -= ((s - maximum) + span - 1) / span * span;
    }
    Put(w, Position, s);
    return Repaint(w, previous);
}

LRESULT StepIt(HWND w) {
    DWORD previous = Get(w, Position);
    DWORD s = previous + Get(w, Step);
    if (s > Get(w, Maximum)) s = Get(w, Minimum);
    Put(w, Position, s);
    return Repaint(w, previous);
}

}  // namespace

LRESULT CALLBACK ProgressBarProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE: return OnCreate(w);
    case WM_PAINT: return PaintComposed(w, DrawCanvas);
    case WM_GETOBJECT: return AnswerGetObject(w, wp, lp, AccessibleProgress, DefWindowProcA);
    case ProgressSetRange: return SetRange(w, lp);
    case ProgressSetPosition: return Repaint(w, Swap(w, Position, (DWORD)wp));
    case ProgressDeltaPosition: return DeltaPosition(w, (DWORD)wp);
    case ProgressSetStep: return Swap(w, Step, (DWORD)wp);
    case ProgressStepIt: return StepIt(w);
    case ProgressSetRange32: return SetRange32(w, (DWORD)wp, (DWORD)lp);
    case ProgressGetRange: return GetRange(w, wp, lp);
    case ProgressGetPosition: return Get(w, Position);
    case ProgressSetBarColor: return Swap(w, Color, (DWORD)lp);
    case ProgressSetSegmentWidth: return Swap(w, Width, (DWORD)wp);
    case ProgressSetBorder: return Swap(w, Border, (DWORD)wp);
    }
    return DefWindowProcA(w, msg, wp, lp);
}

bool RegisterProgressBarClass(HINSTANCE instance) {
    return RegisterControlClass(instance, ProgressBarProc, ProgressBarClass);
}
