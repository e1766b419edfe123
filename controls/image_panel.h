// "Ctrl_ImagePanel": a bitmap on a solid background that parents a page's
// controls and hands each of them a background brush cut from its picture.
#pragma once
#include <windows.h>

bool RegisterImagePanelClass(HINSTANCE instance);
// align: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right. The bitmap stays
// the caller's and must outlive the panel.
HWND CreateImagePanel(HBITMAP bitmap, COLORREF background, HWND parent, HINSTANCE instance, int align,
                      bool visible);
LRESULT CALLBACK ImagePanelProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
