// "SimpleLink_Class": progress as a row of solid segments over the parent's background.
#pragma once
#include <windows.h>

// The common progress bar's messages, with this control's own results, and two of its own.
enum ProgressMessage : UINT {
    ProgressSetRange = WM_USER + 1,       // lParam: minimum (low word), maximum (high word)
    ProgressSetPosition = WM_USER + 2,    // not clamped to the range
    ProgressDeltaPosition = WM_USER + 3,  // wraps around the range
    ProgressSetStep = WM_USER + 4,
    ProgressStepIt = WM_USER + 5,         // past the maximum starts again at the minimum
    ProgressSetRange32 = WM_USER + 6,     // returns the previous limits cut to 16 bits each
    ProgressGetRange = WM_USER + 7,
    ProgressGetPosition = WM_USER + 8,
    ProgressSetBarColor = WM_USER + 9,
    ProgressSetSegmentWidth = 2115,
    ProgressSetBorder = 2116,
};

// The class's name, by which callers make a bar.
extern const char ProgressBarClass[];  // "SimpleLink_Class"

bool RegisterProgressBarClass(HINSTANCE instance);
LRESULT CALLBACK ProgressBarProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
