// "Ctrl_GroupTitle": a page heading with a glowing corner ornament, drawn over the parent's picture.
#pragma once
#include <windows.h>
#include "system_library.h"

// What every title shares, made once by RegisterGroupTitleClass: the shadowed text
// drawing (null where the common controls lack it) and the two fonts, which live
// until the process ends. Tests swap the drawing to try the fallback.
struct GroupTitleModule {
    DrawShadowTextFunction shadowText;
    HFONT font, subFont;
};
extern GroupTitleModule GroupTitleShared;

bool RegisterGroupTitleClass(HINSTANCE instance);
// subText must not be null; pass "" for none.
HWND CreateGroupTitle(const char* title, const char* subText, HWND parent, HINSTANCE instance, COLORREF colour, int x,
                      int y, int width, int height);
LRESULT CALLBACK GroupTitleProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);

