// "Ctrl_GroupGrip": a soft triangular glow with two fading lines in the bottom-right corner.
#pragma once
#include <windows.h>

bool RegisterGroupGripClass(HINSTANCE instance);
HWND CreateGroupGrip(HWND parent, HINSTANCE instance, COLORREF colour, int x, int y, int width, int height);
LRESULT CALLBACK GroupGripProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
