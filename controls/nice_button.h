// NiceButton: an owner-drawn, subclassed "BUTTON" whose face is a tinted,
// bevelled plate over whatever its parent shows behind it.
#pragma once
#include <windows.h>
#include "pixel_surface.h"
#include "system_library.h"

enum NiceButtonState { Normal = 0, Default = 1, Hot = 2, Pushed = 3, Disabled = 4, NiceButtonStateCount = 5 };

struct NiceButtonLook {
    COLORREF faceColor;
    BYTE faceAlpha;
    BYTE framed;
    COLORREF textColor;
    BYTE textShadow;
    COLORREF shadowColor;
};


struct NiceButtonList {
    HWND* items;  // in creation order
    unsigned count;
    unsigned capacity;
};

struct NiceButtonStyle {
    HFONT font;
    NiceButtonList buttons;
    PixelSurface surface;
    NiceButtonLook looks[NiceButtonStateCount];
    DrawShadowTextFunction drawShadowText;
};

void InitNiceButtonStyle(NiceButtonStyle* style);
void DestroyNiceButtonStyle(NiceButtonStyle* style);

bool SetNiceButtonTextColor(NiceButtonStyle* style, unsigned state, COLORREF colour);
bool SetNiceButtonFaceColor(NiceButtonStyle* style, unsigned state, COLORREF colour, BYTE alpha);
bool SetNiceButtonTextShadow(NiceButtonStyle* style, unsigned state, BYTE on, COLORREF colour);
bool SetNiceButtonFrame(NiceButtonStyle* style, unsigned state, BYTE on);

HWND CreateNiceButton(NiceButtonStyle* style, const char* text, HWND parent, HINSTANCE instance, int id, int x, int y,
                      int width, int height, BYTE isDefault, BYTE startsGroup, BYTE visible);
LRESULT CALLBACK NiceButtonProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
// False, drawing nothing, when the request is not for one of this style's buttons.
bool DrawNiceButton(NiceButtonStyle* style, const DRAWITEMSTRUCT* item);
