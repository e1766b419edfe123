#include "main_window.h"
#include "accessible.h"
#include "frame_tracker.h"
#include "gdi_guard.h"
#include "group_grip.h"
#include "group_title.h"
#include "home_page.h"
#include "image_panel.h"
#include "installation_names.h"
#include "installer_state.h"
#include "nice_button.h"
#include "progress_bar.h"
#include "resource_ids.h"
#include "strings.h"
#include "system_library.h"
#include "windows_version.h"
#include "wizard.h"

const char InstallerClassName[] = QCI_INSTALLER_WINDOW;

namespace {

const DWORD WindowStyle = WS_POPUPWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MINIMIZEBOX;
const int HeaderHeight = 45;
const COLORREF Accent = 0x00FF00;
const COLORREF White = 0xFFFFFF;
const COLORREF Black = 0x000000;

enum ControlId { NoId = 0, ForwardId = IDOK, BackId = IDCANCEL, HomePageId = 102 };

// Positions in the page panel's client coordinates.
struct Place {
    int x, y, w, h;
};
const Place titlePlace = {12, 12, 256, 48};
const Place gripPlace = {464, 134, 24, 24};
const Place bodyPlace = {24, 36, 462, 120};
const int VersionRight = 472;  // the version label's right edge
const int VersionHeight = 12;
const Place progressPlace = {55, 100, 392, 24};
const Place homePagePlace = {12, 179, 58, 29};
const Place backPlace = {220, 179, 128, 29};
const Place forwardPlace = {360, 179, 128, 29};

const unsigned FrameCaptionHeight = 48;
const int ForegroundTries = 10;
const DWORD ForegroundPauseMs = 50;
const LPARAM ProgressRange = MAKELPARAM(0, 23);
const WPARAM SegmentWidth = 12;

// The progress bar's settings, sent in this order once it exists.
struct Message {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
const Message progressSetup[] = {
    {ProgressSetRange, 0, ProgressRange},
    {ProgressSetStep, 1, 0},
    {ProgressSetSegmentWidth, SegmentWidth, 0},
    {ProgressSetBarColor, 0, Accent},
};

struct Look {
    NiceButtonState state;
    COLORREF text;
    COLORREF face;
    BYTE alpha;
};
const Look looks[] = {
    {Normal, 0xFFFFFF, 0x003F00, 127},
    {Hot, 0xFFFFFF, 0x00FF00, 63},
    {Pushed, 0x007F00, 0x003F00, 255},
    {Disabled, 0xFFFFFF, 0x003F00, 0},
};

// The page's labels are the system's static, made without a frame: their WM_NCPAINT
// ends at once, as the kit's controls' does (PassOn), without asking the style that
// the two calls below fix. A wide procedure, so that the version label's text stays
// wide.
WNDPROC labelProcedure;

LRESULT CALLBACK LabelProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    return msg == WM_NCPAINT ? 0 : CallWindowProcW(labelProcedure, w, msg, wp, lp);
}

// A label that could not be made leaves the procedure as the other one found it.
HWND MadeLabel(HWND label) {
    if (label) labelProcedure = (WNDPROC)SetWindowLongPtrW(label, GWLP_WNDPROC, (LONG_PTR)LabelProc);
    SendMessageA(label, WM_SETFONT, (WPARAM)InterfaceFont(), TRUE);
    return label;
}

HWND MakeStatic(const char* text, const Place& p) {
    return MadeLabel(CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE, p.x, p.y, p.w, p.h, PagePanel,
                                     nullptr, ModuleInstance, nullptr));
}

SIZE TextSize(HFONT font, const WCHAR* text) {
    SIZE size = {};
    // A memory DC of the screen measures as the window's own would.
    HDC dc = CreateCompatibleDC(nullptr);
    {
        SelectedObject selected(dc, font);
        GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
    }
    DeleteDC(dc);
    return size;
}

// One line as wide as its text, ending at x 472: in a label 32 pixels wide
// the sharp s wrapped onto a second line, outside the label. Wide, so that the
// sharp s is one on every code page.
void MakeVersionLabel() {
    SIZE text = TextSize(InterfaceFont(), InstallerVersion);
    MadeLabel(CreateWindowExW(0, L"STATIC", InstallerVersion, WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP,
                              VersionRight - text.cx, 0, text.cx, VersionHeight, PagePanel, nullptr, ModuleInstance,
                              nullptr));
}

HWND MakeButton(const char* caption, int id, const Place& p) {
    return CreateNiceButton(&ProcessButtonStyle, caption, PagePanel, ModuleInstance, id, p.x, p.y, p.w, p.h, 0, 0, 1);
}

// Device-independent: every paint selects the page picture into a context, and
// selecting a display-format bitmap costs a round trip to the display on some systems.
HBITMAP LoadPicture(int id) {
    return (HBITMAP)LoadImageA(ModuleInstance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
}

LRESULT OnCreate(HWND w) {
    // Silent, nothing is ever shown: the window alone holds the session and takes the
    // worker's messages; neither the frame (its cursors) nor the page's windows are made.
    if (SilentInstallation) return 0;
    Init(&InstallerFrame, w);
    SetMetrics(&InstallerFrame, 0, FrameCaptionHeight, 0);
    HeaderBrush = CreatePatternBrush(LoadPicture(HEADER_BITMAP_ID));
    HBITMAP page = LoadPicture(PAGE_BITMAP_ID);
    PagePanel = CreateImagePanel(page, Black, w, ModuleInstance, 0, true);

    TitleControl = CreateGroupTitle(LoadUiString(PageTitleId()), "", PagePanel, ModuleInstance, Accent, titlePlace.x,
                                    titlePlace.y, titlePlace.w, titlePlace.h);
    CreateGroupGrip(PagePanel, ModuleInstance, Accent, gripPlace.x, gripPlace.y, gripPlace.w, gripPlace.h);
    BodyText = MakeStatic(LoadUiString(PageTextId()), bodyPlace);
    MakeVersionLabel();

    ProgressBar = CreateWindowExA(0, ProgressBarClass, "", WS_CHILD, progressPlace.x, progressPlace.y, progressPlace.w,
                                  progressPlace.h, PagePanel, nullptr, ModuleInstance, nullptr);
    for (const Message& m : progressSetup) SendMessageA(ProgressBar, m.msg, m.wp, m.lp);
    // It holds the focus while installing: a screen reader reads the page's text with it.
    SetAccessibleDescription(ProgressBar, LoadUiString(IDS_TEXT_INSTALLING));
    SetAccessiblePressText(LoadUiString(IDS_PRESS));

    for (const Look& l : looks) {
        SetNiceButtonTextColor(&ProcessButtonStyle, l.state, l.text);
        SetNiceButtonFaceColor(&ProcessButtonStyle, l.state, l.face, l.alpha);
        SetNiceButtonTextShadow(&ProcessButtonStyle, l.state, 1, Black);
    }

    MakeButton("WWW", HomePageId, homePagePlace);
    BackButton = MakeButton(LoadUiString(BackCaptionId()), BackId, backPlace);
    ForwardButton = MakeButton(LoadUiString(ForwardCaptionId()), ForwardId, forwardPlace);
    SetFocus(ForwardButton);
    return 0;
}

// The window has one size. Started maximized (a shortcut set to "Maximized",
// start /max), it would stretch to the screen with its controls left in place.
LRESULT OnSize(HWND w, WPARAM wp, LPARAM lp) {
    if (wp == SIZE_MAXIMIZED) PostMessageA(w, WM_SYSCOMMAND, SC_RESTORE, 0);
    else SetWindowPos(PagePanel, nullptr, 0, HeaderHeight, LOWORD(lp), HIWORD(lp) - HeaderHeight, SWP_NOZORDER);
    return 0;
}

LRESULT OnDestroy() {
    // A script that runs the installer can tell a failure by the exit code.
    PostQuitMessage((int)WizardExitCode());
    return 0;
}

LRESULT OnDrawItem(LPARAM lp) {
    DrawNiceButton(&ProcessButtonStyle, (const DRAWITEMSTRUCT*)lp);
    return 1;
}

LRESULT OnClose(HWND w) {
    // Files are being replaced: the window stays until the result has arrived.
    if (PageIndex == PageInstalling) MessageBeep(0xFFFFFFFF);
    else DestroyWindow(w);
    return 0;
}

LRESULT OnEraseBackground(HWND w, HDC dc) {
    RECT band;
    GetClientRect(w, &band);
    band.bottom = HeaderHeight;
    FillRect(dc, &band, HeaderBrush);
    return 1;
}

// A double-click on a wizard button is one click: its second click, which the
// buttons take as a press of their own, must not move a page that was never seen.
void OnWizardButton(WORD id) {
    bool byClick = LastQueuedMessage == WM_LBUTTONUP;
    DWORD position = GetMessagePos();
    Click now = {(DWORD)GetMessageTime(), {(short)LOWORD(position), (short)HIWORD(position)}};
    SIZE area = {GetSystemMetrics(SM_CXDOUBLECLK), GetSystemMetrics(SM_CYDOUBLECLK)};
    if (byClick && PageClicked && IsSecondClick(PageClick, now, GetDoubleClickTime(), area)) return;
    int before = PageIndex;
    if (id == ForwardId) WizardNext(true);
    else WizardBack();
    if (byClick && PageIndex != before) {
        PageClick = now;
        PageClicked = true;
    }
}

LRESULT OnCommand(WPARAM wp) {
    switch (LOWORD(wp)) {
    case BackId:
    case ForwardId: OnWizardButton(LOWORD(wp)); break;
    case HomePageId: OpenHomePage(SW_SHOWMAXIMIZED); break;
    }
    return 0;
}

// No logoff or shutdown while files are being replaced.
LRESULT OnQueryEndSession() { return PageIndex != PageInstalling; }

LRESULT OnInstallationDone(WPARAM result) {
    WizardInstallationDone((InstallResult)result);
    return 0;
}

LRESULT OnStaticColour(HDC dc) {
    SetTextColor(dc, White);
    return 0;
}

// Activation, and a restore from the task bar, put the focus on this window itself,
// which is no dialog: no button would show it or take Space. It goes back to the
// control that had it, or, one since hidden or disabled, to the one the page gives it.
HWND focusKept;

// The page's controls are the panel's children.
bool CanTakeFocus(HWND control) {
    return control && GetParent(control) == PagePanel &&
           (GetWindowLongA(control, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE;
}

LRESULT OnActivate(HWND w, WPARAM wp, LPARAM lp) {
    if (LOWORD(wp) == WA_INACTIVE && CanTakeFocus(GetFocus())) focusKept = GetFocus();
    return DefWindowProcA(w, WM_ACTIVATE, wp, lp);
}

LRESULT OnSetFocus(HWND lost) {
    HWND control = CanTakeFocus(lost) ? lost : CanTakeFocus(focusKept) ? focusKept : nullptr;
    if (!control) control = PageIndex == PageInstalling ? ProgressBar : ForwardButton;
    if (control) SetFocus(control);
    return 0;
}

bool IsTrackedMouseMessage(UINT msg) {
    return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_LBUTTONUP || msg == WM_MOUSEMOVE;
}

// Mouse messages reach this window from the header band, while captured, and
// passed up by the page panel in the panel's coordinates. The frame tracker
// reads this window's client coordinates, so the position is taken from the
// message's screen position, which is the same for all three.
LPARAM TrackerPosition(HWND w, UINT msg, LPARAM lp) {
    if (!IsTrackedMouseMessage(msg)) return lp;
    DWORD screen = GetMessagePos();
    POINT p = {(short)LOWORD(screen), (short)HIWORD(screen)};
    ScreenToClient(w, &p);
    return MAKELPARAM((WORD)p.x, (WORD)p.y);
}

}  // namespace

// Windows 10 and 11 report 10.0 to a program that names them in its manifest
// (6.2 to one that does not): they keep the shadow that 6.2 gets.
UINT InstallerClassStyle(DWORD major, DWORD minor) {
    return CS_DBLCLKS | ((major > 4 && minor != 0) || major >= 10 ? CS_DROPSHADOW : 0);
}

int CentredEdge(int screenSize, int windowSize) { return (screenSize - windowSize) >> 1; }

// A held Enter or Escape repeats its key-down: each would move one more page, past
// a licence and into an installation that nobody saw.
bool IsRepeatedDialogKey(const MSG& msg) {
    const LPARAM WasDown = 1 << 30;
    return msg.message == WM_KEYDOWN && (msg.lParam & WasDown) && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE);
}

LRESULT CALLBACK InstallerWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // The tracker sees every message from the one after WM_CREATE on.
    // The class takes double-clicks: a second press on the header soon after the
    // first comes as one, and it starts a drag as the first did.
    UINT tracked = msg == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN : msg;
    if (InstallerFrame.window) OnMouseMessage(&InstallerFrame, tracked, wp, TrackerPosition(w, msg, lp));
    switch (msg) {
    case WM_CREATE: return OnCreate(w);
    case WM_DESTROY: return OnDestroy();
    case WM_SIZE: return OnSize(w, wp, lp);
    case WM_CLOSE: return OnClose(w);
    case WM_ERASEBKGND: return OnEraseBackground(w, (HDC)wp);
    case WM_DRAWITEM: return OnDrawItem(lp);
    case WM_COMMAND: return OnCommand(wp);
    case WM_CTLCOLORSTATIC: return OnStaticColour((HDC)wp);
    case WM_QUERYENDSESSION: return OnQueryEndSession();
    case WM_ACTIVATE: return OnActivate(w, wp, lp);
    case WM_SETFOCUS: return OnSetFocus((HWND)wp);
    case InstallationDoneMessage: return OnInstallationDone(wp);
    }
    return DefWindowProcA(w, msg, wp, lp);
}

// The controls' classes, registered before the window that makes them.
bool (*const controlClasses[])(HINSTANCE) = {RegisterImagePanelClass, RegisterGroupTitleClass, RegisterGroupGripClass,
                                             RegisterProgressBarClass};

// The installer takes no typed text, so no thread of it needs an input method: the
// first window then makes no window for one. Only from an imm32 that the system
// already loaded.
void DisableInputMethod() {
    typedef BOOL(WINAPI * DisableFunction)(DWORD);
    const DWORD EveryThread = (DWORD)-1;
    if (DisableFunction disable = (DisableFunction)(void*)LoadedFunction("imm32.dll", "ImmDisableIME"))
        disable(EveryThread);
}

// The page's classes and looks; a silent run, which makes no page, needs none of them.
bool RegisterPageClasses() {
    // Looked up at run time: a static import would load comctl32 before the DLL search is restricted.
    typedef void(WINAPI * InitFunction)();
    if (InitFunction init = (InitFunction)CommonControlsFunction("InitCommonControls")) init();
    SetUpProcessButtonStyle();
    for (bool (*registerClass)(HINSTANCE) : controlClasses)
        if (!registerClass(ModuleInstance)) return false;
    return true;
}

bool RegisterInstallerClasses() {
    DisableInputMethod();
    if (!SilentInstallation && !RegisterPageClasses()) return false;
    OSVERSIONINFOA version = ReportedWindowsVersion();
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = InstallerClassStyle(version.dwMajorVersion, version.dwMinorVersion);
    wc.lpfnWndProc = InstallerWindowProc;
    wc.hInstance = ModuleInstance;
    wc.lpszClassName = InstallerClassName;
    // A window never shown needs no icons or cursor: under Wine the first icon waits
    // for the display, longer than the rest of a silent installation.
    if (!SilentInstallation) {
        wc.hIcon = (HICON)LoadImageA(ModuleInstance, ICON_GROUP_NAME, IMAGE_ICON, 32, 32, 0);
        wc.hIconSm = (HICON)LoadImageA(ModuleInstance, ICON_GROUP_NAME, IMAGE_ICON, 16, 16, 0);
        wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    }
    return RegisterClassExA(&wc) != 0;
}

// The window that the message box leaves may take the foreground back meanwhile,
// as the box goes: asked again until the running installer has it.
void ShowOtherInstaller() {
    HWND other = FindWindowA(InstallerClassName, nullptr);
    for (int tries = 0; other && tries < ForegroundTries && GetForegroundWindow() != other; ++tries) {
        SetForegroundWindow(other);
        Sleep(ForegroundPauseMs);
    }
}

HWND CreateInstallerWindow() {
    int x = CentredEdge(GetSystemMetrics(SM_CXSCREEN), InstallerWindowWidth);
    int y = CentredEdge(GetSystemMetrics(SM_CYSCREEN), InstallerWindowHeight);
    InstallerWindow = CreateWindowExA(0, InstallerClassName, InstallerClassName, WindowStyle, x, y,
                                      InstallerWindowWidth, InstallerWindowHeight, nullptr, nullptr, ModuleInstance,
                                      nullptr);
    return InstallerWindow;
}
