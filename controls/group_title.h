// "Ctrl_GroupTitle": a page heading with a glowing corner ornament, drawn over the parent's picture.
#pragma once
#include <windows.h>
#include "system_library.h"

bool RegisterGroupTitleClass(HINSTANCE instance);
// subText must not be null; pass "" for none.
HWND CreateGroupTitle(const char* title, const char* subText, HWND parent, HINSTANCE instance, COLORREF colour, int x,
                      int y, int width, int height);
LRESULT CALLBACK GroupTitleProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);

