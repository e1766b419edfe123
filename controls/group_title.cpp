/*
 * Draws a two-line heading: parent background, corner ornament, title with a shadow, then an
 * indented sub-text in the heading's colour. Colour, fonts, sub-text and surface are window
 * properties, filled by CreateGroupTitle and read again at each paint. Messages for fonts and
 * destruction are handled here; the rest go to SurfaceWindowMessage, with titleKind naming
 * DrawCanvas. Registration must come first, because it makes the shared fonts that each new title
 * takes.
 */
#include "group_title.h"
#include "pixel_surface.h"
#include "surface_window.h"

GroupTitleModule GroupTitleShared;

namespace {

const char ClassName[] = "Ctrl_GroupTitle";
const char SurfaceProp[] = "GroupTitle::OffPx";
const char ColorProp[] = "GroupTitle::Color";
const char SubTextProp[] = "GroupTitle::SubText";
const char FontProp[] = "GroupTitle::Font";
const char SubFontProp[] = "GroupTitle::Font2";

const double GlowAlpha = 128.0;
const COLORREF TitleText = 0xFFFFFF;
const COLORREF TitleShadow = 0x000000;
const WORD SubFontSelector = 1;  // high word of lParam in WM_SETFONT and WM_GETFONT

PixelSurface* SurfaceOf(HWND w) { return (PixelSurface*)GetPropA(w, SurfaceProp); }
// An lParam of 0x00010001 picks the sub-text font and asks for a redraw; a plain TRUE (0x00000001)
// has a high word of 0 and picks the title font.
const char* FontPropFor(LPARAM lp) { return HIWORD(lp) == SubFontSelector ? SubFontProp : FontProp; }

HFONT MakeFont(int height, int weight, BYTE italic, const char* face) {
    LOGFONTA f = {};
    f.lfHeight = height;
    f.lfWeight = weight;
    f.lfItalic = italic;
    f.lfCharSet = DEFAULT_CHARSET;
    f.lfQuality = PROOF_QUALITY;
    f.lfPitchAndFamily = FF_SWISS | DEFAULT_PITCH;
    lstrcpynA(f.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectA(&f);
}

LRESULT OnSetFont(HWND w, WPARAM font, LPARAM lp) {
    // Only the handle is kept: the title never deletes a font, so whoever sends one must keep it
    // alive while it is set here.
    SetPropA(w, FontPropFor(lp), (HANDLE)font);
    if (LOWORD(lp)) InvalidateRect(w, nullptr, FALSE);
    return 0;
}

LRESULT OnGetFont(HWND w, LPARAM lp) { return (LRESULT)GetPropA(w, FontPropFor(lp)); }

// The window's own copy, freed with LocalFree.
char* CopyText(const char* text) {
    char* copy = (char*)LocalAlloc(LMEM_FIXED, (SIZE_T)lstrlenA(text) + 1);
    // Without memory the result is null, and DrawCanvas then leaves the sub-text out.
    if (copy) lstrcpyA(copy, text);
    return copy;
}

// The sub-text copy and the surface are the window's own.
LRESULT OnDestroy(HWND w) {
    HLOCAL subText = (HLOCAL)GetPropA(w, SubTextProp);
    if (subText) LocalFree(subText);
    SetPropA(w, SubTextProp, nullptr);
    FreeWindowSurface(w, SurfaceProp);
    return 0;
}

// A right triangle of glow with its right angle at (2, 2), and four lines fading
// out from the corner.
void DrawOrnament(PixelSurface* s, const void* context) {
    COLORREF k = *(const COLORREF*)context;
    BlendGlow(s, k, 2, 2, 1, GlowAlpha, 1);
    static const FadeLine lines[] = {
        {0, 0, false, true}, {0, 0, true, true}, {1, 1, false, false}, {1, 1, true, false}};
    BlendFades(s, k, lines, sizeof lines / sizeof *lines, true);
}

// Without shadowed text: a darker copy one pixel right and down, then the text.
const signed char shadowCopy[][2] = {{1, 1}};

void DrawTitleLine(HWND w, HDC dc, const RECT& r, COLORREF k) {
    // Halves each colour channel for the darker copy: 0xFF8040 becomes 0x7F4020. The mask drops
    // the bit that the shift carries over from the neighbouring channel.
    TextShadow shadow = {GroupTitleShared.shadowText, TitleShadow, 3, 2, (k >> 1) & 0x7F7F7F, shadowCopy, 1, false};
    DrawWindowText(w, dc, r, DT_SINGLELINE, TitleText, shadow);
}

void DrawCanvas(HWND w, HDC canvas, const RECT& client, void*) {
    COLORREF k = (COLORREF)(UINT_PTR)GetPropA(w, ColorProp);
    SelectedObject titleFont(canvas, GetPropA(w, FontProp));
    SetBkMode(canvas, TRANSPARENT);
    FillParentBackground(w, canvas, client, WM_CTLCOLORSTATIC);
    DrawOver(SurfaceOf(w), canvas, DrawOrnament, &k);
    RECT r = client;
    r.left += 4;
    r.top += 2;
    DrawTitleLine(w, canvas, r, k);

    // Declared after titleFont, so it is undone first and each font puts back the one before it.
    SelectedObject subFont(canvas, GetPropA(w, SubFontProp));
    r.left += 16;
    // The second line starts just below the middle: in a client area 40 pixels high, at y = 22 and
    // x = 20.
    r.top = client.bottom / 2 + 2;
    SetTextColor(canvas, k);
    const char* subText = (const char*)GetPropA(w, SubTextProp);
    if (subText) DrawTextA(canvas, subText, -1, &r, DT_SINGLELINE);
}

const SurfaceWindowKind titleKind = {SurfaceProp, DrawCanvas, AccessibleTitle};

}  // namespace

LRESULT CALLBACK GroupTitleProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // This returns without reaching SurfaceWindowMessage, so OnDestroy has to free the surface
    // itself.
    case WM_DESTROY: return OnDestroy(w);
    case WM_SETFONT: return OnSetFont(w, wp, lp);
    case WM_GETFONT: return OnGetFont(w, lp);
    }
    return SurfaceWindowMessage(w, msg, wp, lp, titleKind);
}

bool RegisterGroupTitleClass(HINSTANCE instance) {
    // Read at each paint, so a change reaches existing titles too; the fonts are taken only at
    // creation.
    GroupTitleShared.shadowText = FindDrawShadowText();
    GroupTitleShared.font = MakeFont(-13, FW_BOLD, 0, "Trebuchet MS");
    GroupTitleShared.subFont = MakeFont(-10, FW_NORMAL, 1, "Tahoma");
    return RegisterControlClass(instance, GroupTitleProc, ClassName);
}

HWND CreateGroupTitle(const char* title, const char* subText, HWND parent, HINSTANCE instance, COLORREF colour, int x,
                      int y, int width, int height) {
    HWND w = CreateWithSurface(ClassName, title, WS_CHILD | WS_VISIBLE, x, y, parent, instance, SurfaceProp);
    if (!w) return nullptr;
    // The properties go in before SetWindowPos gives the window its size, so that a paint at that
    // size finds them all.
    SetPropA(w, ColorProp, (HANDLE)(UINT_PTR)colour);
    SetPropA(w, SubTextProp, CopyText(subText));
    SetPropA(w, FontProp, GroupTitleShared.font);
    SetPropA(w, SubFontProp, GroupTitleShared.subFont);
    SetWindowPos(w, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);  // as MoveWindow
    return w;
}
