/*
 * Exercises the wizard at three depths: lookups and small calculations on tables of values, moves
 * between pages on plain STATIC windows standing in for the controls, and effects beyond the
 * window, such as holding the session or answering a screen reader. The code under test keeps its
 * state in globals (the page, the window handles, the passive switch), so a test sets those, makes
 * a move, and reads back the globals, the controls and the message queue. Hooked imports and the
 * passive switch are put back within the test, because later tests share the process.
 */
#include <gtest/gtest.h>
#include <oleacc.h>
#include "accessible.h"
#include "installer_state.h"
#include "main_window.h"
#include "payload.h"
#include "resource_ids.h"
#include "strings.h"
#include "test_support.h"
#include "wizard.h"

namespace {

// The four lookups take no argument and answer for whatever PageIndex holds, so the test needs no
// window. It is also what pins the ids: ExpectPage further down takes its expected texts from
// these same lookups and could not notice a wrong id.
TEST(Wizard, LookupsForEveryPage) {
    // 0: the button is hidden.
    struct Row { Page page; unsigned title, text, forward, back; } rows[] = {
        {PageAbout, IDS_TITLE_ABOUT, IDS_TEXT_ABOUT, IDS_CONTINUE, IDS_CLOSE},
        {PageLicence, IDS_TITLE_LICENCE, IDS_TEXT_LICENCE, IDS_ACCEPT, IDS_DECLINE},
        {PageReady, IDS_TITLE_READY, IDS_TEXT_READY, IDS_INSTALL, IDS_BACK},
        {PageInstalling, IDS_TITLE_INSTALLING, IDS_TEXT_INSTALLING, IDS_PLEASE_WAIT, 0},
        {PageFinished, IDS_TITLE_FINISHED, IDS_TEXT_FINISHED, IDS_FINISH, 0},
        {PageFailedAccess, IDS_TITLE_FAILED, IDS_TEXT_FAILED_ACCESS, IDS_FINISH, 0},
        {PageFailedSpace, IDS_TITLE_FAILED, IDS_TEXT_FAILED_SPACE, IDS_FINISH, 0},
        {PageFailedPackage, IDS_TITLE_FAILED, IDS_TEXT_FAILED_PACKAGE, IDS_FINISH, 0},
    };
    for (const Row& r : rows) {
        PageIndex = r.page;
        EXPECT_EQ(PageTitleId(), r.title) << r.page;
        EXPECT_EQ(PageTextId(), r.text) << r.page;
        EXPECT_EQ(ForwardCaptionId(), r.forward) << r.page;
        EXPECT_EQ(BackCaptionId(), r.back) << r.page;
    }
    PageIndex = PageAbout;
}

// The worker's result, the page it ends on with its text, and the exit code a
// deployment script tells the outcome by.
struct ResultPage {
    InstallResult result;
    Page page;
    unsigned text;
    DWORD exitCode;
};
// Four tests walk this table. Results may share a page and still differ in exit code:
// DamagedPackage and NoMemory both end on the package page, but a script sees ERROR_FILE_CORRUPT
// for one and ERROR_NOT_ENOUGH_MEMORY for the other.
const ResultPage resultPages[] = {
    {InstallResult::Ok, PageFinished, IDS_TEXT_FINISHED, ERROR_SUCCESS},
    {InstallResult::OkAfterRestart, PageFinished, IDS_TEXT_FINISHED, ERROR_SUCCESS_REBOOT_REQUIRED},
    {InstallResult::AccessDenied, PageFailedAccess, IDS_TEXT_FAILED_ACCESS, ERROR_ACCESS_DENIED},
    {InstallResult::DiskFull, PageFailedSpace, IDS_TEXT_FAILED_SPACE, ERROR_DISK_FULL},
    {InstallResult::DamagedPackage, PageFailedPackage, IDS_TEXT_FAILED_PACKAGE, ERROR_FILE_CORRUPT},
    {InstallResult::NoMemory, PageFailedPackage, IDS_TEXT_FAILED_PACKAGE, ERROR_NOT_ENOUGH_MEMORY},
    // A value no step gives is never a success.
    {(InstallResult)99, PageFailedAccess, IDS_TEXT_FAILED_ACCESS, ERROR_ACCESS_DENIED},
};

TEST(Wizard, OutcomeOfEveryResult) {
    for (const ResultPage& r : resultPages) {
        SCOPED_TRACE(testing::Message() << "result " << (int)r.result);
        EXPECT_EQ(OutcomeOf(r.result).page, r.page);
        EXPECT_EQ(OutcomeOf(r.result).exitCode, r.exitCode);
        // WizardExitCode takes no argument; it is given the outcome through these two globals.
        InstallationEnded = true;
        InstallationResult = r.result;
        EXPECT_EQ(WizardExitCode(), r.exitCode);
    }
    // InstallationResult still holds the last row's 99 here, which would give ERROR_ACCESS_DENIED.
    // Clearing the flag alone must be enough for the stale result to be ignored.
    InstallationEnded = false;
    EXPECT_EQ(WizardExitCode(), (DWORD)ERROR_INSTALL_USEREXIT) << "closed before any installation ended";
}

// A failed file or registry call, by its error: a full disk, a full share or
// quota too, is the space page's; memory the package page's; anything else the
// access page's.
TEST(Wizard, PageOfAFailedCallsError) {
    const struct { DWORD error; Page page; } rows[] = {
        {ERROR_DISK_FULL, PageFailedSpace},          {ERROR_HANDLE_DISK_FULL, PageFailedSpace},
        {ERROR_NOT_ENOUGH_MEMORY, PageFailedPackage}, {ERROR_OUTOFMEMORY, PageFailedPackage},
        {ERROR_ACCESS_DENIED, PageFailedAccess},     {ERROR_SHARING_VIOLATION, PageFailedAccess},
    };
    for (const auto& r : rows) EXPECT_EQ(OutcomeOf(ResultOfError(r.error)).page, r.page) << "error " << r.error;
}

// The area is a full width and height centred on the first click, so 4 allows 2 pixels each way:
// from x 100, 102 is inside and 103 outside. The time limit is inclusive: 1500 - 1000 = 500
// counts, 501 does not. In the wrapped case the unsigned difference 0x10 - 0xFFFFFF00 is 0x110, or
// 272 ms, which is within the time.
TEST(Wizard, SecondClickOfADoubleClick) {
    const DWORD time = 500;
    const SIZE area = {4, 4};
    const Click first = {1000, {100, 100}};
    struct Row { const char* what; DWORD time; LONG x, y; bool second; } rows[] = {
        {"at once, on the spot", 1000, 100, 100, true},
        {"at the end of the time", 1500, 100, 100, true},
        {"after the time", 1501, 100, 100, false},
        {"at the edge of the area", 1200, 102, 98, true},
        {"outside the area", 1200, 103, 100, false},
        {"outside, above", 1200, 100, 97, false},
    };
    for (const Row& r : rows) EXPECT_EQ(IsSecondClick(first, {r.time, {r.x, r.y}}, time, area), r.second) << r.what;
    // The message clock wraps around after 49 days.
    EXPECT_TRUE(IsSecondClick({0xFFFFFF00, {0, 0}}, {0x00000010, {0, 0}}, time, area));
}

TEST(MainWindow, DropShadowByReportedVersion) {
    struct { DWORD major, minor; bool shadow; } versions[] = {
        {4, 0, false}, {4, 10, false}, {4, 90, false}, {5, 0, false}, {5, 1, true}, {5, 2, true},
        {6, 0, false}, {6, 1, true},   {6, 2, true},   {6, 3, true},  {10, 0, true},
    };
    for (auto& v : versions) {
        UINT style = InstallerClassStyle(v.major, v.minor);
        EXPECT_EQ(style, v.shadow ? (UINT)(CS_DROPSHADOW | CS_DBLCLKS) : (UINT)CS_DBLCLKS) << v.major << "." << v.minor;
    }
}

// Only an odd negative difference tells rounding down from C++ division, which cuts towards zero:
// (401 - 502) / 2 is -50.5, so the edge must be -51 where plain division gives -50.
TEST(MainWindow, CentringRoundsDown) {
    struct { int screen, size, edge; } cases[] = {{800, 502, 149}, {401, 502, -51}, {1024, 502, 261}, {768, 262, 253}, {502, 502, 0}, {0, 262, -131}};
    for (auto& c : cases) EXPECT_EQ(CentredEdge(c.screen, c.size), c.edge) << c.screen;
}

// The moves, on stand-ins for the window's controls.
class WizardMoves : public ::testing::Test {
protected:
    // The body text box as the window lays it out, and while installing.
    static constexpr int BodyWidth = 462, BodyHeight = 120, BodyHeightInstalling = 64;
    void SetUp() override {
        ModuleInstance = GetModuleHandleA(nullptr);
        InstallerWindow = Make(nullptr, 0);
        PagePanel = Make(InstallerWindow, WS_CHILD | WS_VISIBLE);
        TitleControl = Make(PagePanel, WS_CHILD | WS_VISIBLE);
        BodyText = Make(PagePanel, WS_CHILD | WS_VISIBLE);
        ProgressBar = Make(PagePanel, WS_CHILD);
        BackButton = Make(PagePanel, WS_CHILD | WS_VISIBLE);
        ForwardButton = Make(PagePanel, WS_CHILD | WS_VISIBLE);
        // Make gives every window 10 by 10; ExpectPage measures the body text against this size,
        // so it has to be set before the first move.
        SetWindowPos(BodyText, nullptr, 24, 36, BodyWidth, BodyHeight, SWP_NOZORDER);
        PageIndex = PageAbout;
        PumpPending();
    }
    void TearDown() override {
        DestroyWindow(InstallerWindow);
        PumpPending();
    }
    HWND Make(HWND parent, DWORD style) {
        return CreateWindowA("STATIC", "", style, 0, 0, 10, 10, parent, nullptr, ModuleInstance, nullptr);
    }
    std::string Text(HWND w) {
        char buf[4096];
        GetWindowTextA(w, buf, sizeof buf);
        return buf;
    }
    // Reads the style bit and not IsWindowVisible, which also asks about the parents: the
    // installer window is created hidden, so every control would count as invisible.
    static bool Shown(HWND w) { return (GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0; }
    // Takes the request out of the queue, so the window is not closed under the test and the next
    // call reports only a newer request. It sees a posted WM_CLOSE; one sent directly would never
    // be in the queue.
    bool CloseRequested() {
        MSG m;
        return PeekMessageA(&m, InstallerWindow, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
    }
    // The expected texts are looked up for the current PageIndex, so the page itself is checked
    // first. That ASSERT leaves only this helper; the calling test goes on.
    void ExpectPage(Page page) {
        SCOPED_TRACE(testing::Message() << "page " << page);
        ASSERT_EQ(PageIndex, page);
        EXPECT_EQ(Text(TitleControl), LoadUiString(PageTitleId()));
        EXPECT_EQ(Text(BodyText), LoadUiString(PageTextId()));
        EXPECT_EQ(Text(ForwardButton), LoadUiString(ForwardCaptionId()));
        EXPECT_EQ(Text(BackButton), LoadUiString(BackCaptionId()));
        // Relies on the order of the Page values: the first three pages come up to PageReady, the
        // installing and result pages after it.
        EXPECT_EQ(Shown(BackButton), page <= PageReady);
        EXPECT_TRUE(Shown(ForwardButton));
        EXPECT_EQ(Shown(ProgressBar), page == PageInstalling);
        EXPECT_EQ(IsWindowEnabled(ForwardButton) != 0, page != PageInstalling);
        RECT r;
        GetWindowRect(BodyText, &r);
        EXPECT_EQ(r.right - r.left, BodyWidth);
        EXPECT_EQ(r.bottom - r.top, page == PageInstalling ? BodyHeightInstalling : BodyHeight);
    }
};

TEST_F(WizardMoves, ForwardAndBackThroughTheFirstPages) {
    WizardNext(true);
    ExpectPage(PageLicence);
    // A literal caption, unlike the looked-up ones in ExpectPage, so this line holds only with the
    // English texts.
    EXPECT_EQ(Text(BackButton), "Decline");
    WizardBack();  // Decline returns to the first page; it does not close
    ExpectPage(PageAbout);
    EXPECT_FALSE(CloseRequested());
    WizardNext(true);
    WizardNext(true);
    ExpectPage(PageReady);
    WizardBack();
    ExpectPage(PageLicence);
    WizardBack();
    ExpectPage(PageAbout);
    WizardBack();  // Close
    EXPECT_EQ(PageIndex, PageAbout);
    EXPECT_TRUE(CloseRequested());
}

TEST_F(WizardMoves, ResultPagesCloseOnFinishAndStayPut) {
    for (const ResultPage& r : resultPages) {
        Page page = r.page;
        // Set anew for each row, because a result that arrives on any other page than the
        // installing one is no move.
        PageIndex = PageInstalling;
        WizardInstallationDone(r.result);  // the worker's result arrives
        ExpectPage(page);
        EXPECT_EQ(Text(BodyText), LoadUiString(r.text));
        WizardNext(true);  // Finish
        EXPECT_EQ(PageIndex, page);
        // This also removes Finish's request, so the check after WizardBack sees only what
        // WizardBack itself posted.
        EXPECT_TRUE(CloseRequested());
        WizardBack();  // Escape on a result page
        EXPECT_EQ(PageIndex, page);
        EXPECT_FALSE(CloseRequested());
    }
}

TEST_F(WizardMoves, CommandsDuringTheInstallationChangeNothing) {
    PageIndex = PageInstalling;
    WizardNext(true);  // Enter
    WizardBack();      // Escape
    EXPECT_EQ(PageIndex, PageInstalling);
    EXPECT_FALSE(CloseRequested());
    WizardInstallationDone(InstallResult::Ok);  // the worker's result
    ExpectPage(PageFinished);
    WizardInstallationDone(InstallResult::DamagedPackage);  // a second result is no move
    ExpectPage(PageFinished);
}

// The calls on the session end, recorded through the program's own imports; the
// worker is a thread that does nothing.
std::vector<std::wstring> shutdownCalls;
// The addresses HookImport replaced. The recorders pass calls on through them, and the tests hand
// them back to HookImport to undo the hooks.
void* realGetProcAddress;
void* realCreateThread;
// Records the call and reports success without calling the system, so the test run never really
// holds up a session end.
BOOL WINAPI RecordBlock(HWND w, LPCWSTR reason) {
    shutdownCalls.push_back(std::wstring(w == InstallerWindow ? L"block: " : L"block another window: ") + reason);
    return TRUE;
}
BOOL WINAPI RecordUnblock(HWND w) {
    shutdownCalls.push_back(w == InstallerWindow ? L"unblock" : L"unblock another window");
    return TRUE;
}
// GetProcAddress also takes an ordinal in place of a name, with the high word zero; comparing that
// as a string would read from a bad address, hence the HIWORD test. The recorders are returned
// whether or not the system has the two functions.
FARPROC WINAPI FindRecorder(HMODULE module, LPCSTR name) {
    if (HIWORD(name) && !lstrcmpA(name, "ShutdownBlockReasonCreate")) return (FARPROC)(void*)RecordBlock;
    if (HIWORD(name) && !lstrcmpA(name, "ShutdownBlockReasonDestroy")) return (FARPROC)(void*)RecordUnblock;
    return ((FARPROC(WINAPI*)(HMODULE, LPCSTR))realGetProcAddress)(module, name);
}
DWORD WINAPI DoNothing(void*) { return 0; }
// Starts a real thread, so the caller gets a valid handle and id, but swaps its routine and
// argument. Nothing is installed and no result arrives by itself; the tests deliver it by calling
// WizardInstallationDone.
HANDLE WINAPI StartNothing(SECURITY_ATTRIBUTES* a, SIZE_T stack, LPTHREAD_START_ROUTINE, void*, DWORD flags, DWORD* id) {
    return ((HANDLE(WINAPI*)(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, void*, DWORD, DWORD*))
                realCreateThread)(a, stack, DoNothing, nullptr, flags, id);
}

TEST_F(WizardMoves, TheInstallationHoldsTheSessionWithItsPageText) {
    realGetProcAddress = HookImport("kernel32.dll", "GetProcAddress", (void*)FindRecorder);
    realCreateThread = HookImport("kernel32.dll", "CreateThread", (void*)StartNothing);
    ASSERT_TRUE(realGetProcAddress && realCreateThread);
    shutdownCalls.clear();
    PageIndex = PageReady;
    WizardNext(true);  // Install
    // A copy taken before the result is delivered: it proves that the block came with the start
    // and that no unblock came before the end.
    std::vector<std::wstring> whileInstalling = shutdownCalls;
    WizardInstallationDone(InstallResult::Ok);
    // The imports are put back before the checks below, since a failing ASSERT returns at once and
    // would leave the hooks in place for later tests.
    HookImport("kernel32.dll", "GetProcAddress", realGetProcAddress);
    HookImport("kernel32.dll", "CreateThread", realCreateThread);

    WCHAR text[4096];
    MultiByteToWideChar(CP_ACP, 0, LoadUiString(IDS_TEXT_INSTALLING), -1, text, 4096);
    ASSERT_EQ(whileInstalling.size(), 1u);
    EXPECT_EQ(whileInstalling[0], std::wstring(L"block: ") + text);
    EXPECT_EQ(shutdownCalls, (std::vector<std::wstring>{whileInstalling[0], L"unblock"}));
    ExpectPage(PageFinished);
}

TEST_F(WizardMoves, EnterFinishesOnceTheInstallationIsDone) {
    realCreateThread = HookImport("kernel32.dll", "CreateThread", (void*)StartNothing);
    ASSERT_TRUE(realCreateThread);
    ShowWindow(InstallerWindow, SW_SHOW);
    SetForegroundWindow(InstallerWindow);
    SetFocus(ForwardButton);
    PageIndex = PageReady;
    WizardNext(true);  // Install: the disabled button cannot keep the focus
    HWND whileInstalling = GetFocus();
    WizardInstallationDone(InstallResult::Ok);
    HookImport("kernel32.dll", "CreateThread", realCreateThread);
    EXPECT_NE(whileInstalling, ForwardButton);
    EXPECT_EQ(GetFocus(), ForwardButton);
    ExpectPage(PageFinished);
}

// Passive, every result page closes by itself: the installation's, and that of a
// recovery that failed before any installation.
TEST_F(WizardMoves, PassiveResultPagesCloseByThemselves) {
    const struct {
        const char* what;
        void (*show)(InstallResult);
    } ways[] = {{"installation", WizardInstallationDone}, {"recovery", WizardShowResult}};
    PassiveInstallation = true;
    for (const auto& way : ways) {
        PageIndex = PageInstalling;
        way.show(InstallResult::AccessDenied);
        bool closed = false;
        // Waits up to 5 seconds, and the unsigned subtraction stays right when the tick count
        // wraps. Only timer messages are dispatched; a WM_CLOSE that a timer posts stays queued
        // for CloseRequested on the next turn.
        for (DWORD start = GetTickCount(); !closed && GetTickCount() - start < 5000; Sleep(10)) {
            closed = CloseRequested();
            MSG m;
            while (PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) DispatchMessageA(&m);
        }
        EXPECT_TRUE(closed) << way.what;
    }
    // Left on, it would make result pages close by themselves in the other tests, which expect
    // them to wait for Finish.
    PassiveInstallation = false;
}

TEST_F(WizardMoves, FailurePagesShareTheirHeading) {
    std::string heading;
    for (const ResultPage& r : resultPages) {
        if (r.page == PageFinished) continue;
        PageIndex = PageInstalling;
        WizardInstallationDone(r.result);
        ExpectPage(r.page);
        // The first failure row supplies the heading that the later ones are compared with.
        if (heading.empty()) heading = Text(TitleControl);
        EXPECT_EQ(Text(TitleControl), heading);
    }
}

// The forward button's description as a screen reader reads it: the stand-in
// answers for its accessible object as a wizard button does.
WNDPROC standInProcedure;
LRESULT CALLBACK AccessibleStandIn(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_GETOBJECT) return AnswerGetObject(w, wp, lp, AccessibleButton, standInProcedure);
    return CallWindowProcA(standInProcedure, w, msg, wp, lp);
}
// Goes the way a screen reader does: WM_GETOBJECT yields a number, and ObjectFromLresult turns it
// into the accessible object. Zero means no answer and a negative number an error, both reported
// as "(no object)"; an object without a description gives "(none)". GetModuleHandleA does not load
// oleacc.dll, so it must already be in the process.
std::string DescriptionRead(HWND w) {
    typedef HRESULT(WINAPI * FromResult)(LRESULT, REFIID, WPARAM, void**);
    LRESULT answer = SendMessageA(w, WM_GETOBJECT, 0, OBJID_CLIENT);
    FromResult fromResult = (FromResult)(void*)GetProcAddress(GetModuleHandleA("oleacc.dll"), "ObjectFromLresult");
    IAccessible* a = nullptr;
    if (answer <= 0 || !fromResult || FAILED(fromResult(answer, IID_IAccessible, 0, (void**)&a))) return "(no object)";
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    a->get_accDescription(self, &text);
    a->Release();
    char out[4096] = "(none)";
    if (text) WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, nullptr);
    SysFreeString(text);
    return out;
}

// A result page's forward button reads out the result, whichever way the page came:
// at the installation's end, or at the start, from a recovery that failed.
TEST_F(WizardMoves, ResultPagesDescribeTheirResult) {
    // Not undone at the end: the button is destroyed in TearDown, and SetUp makes a new one for
    // each test.
    standInProcedure = (WNDPROC)SetWindowLongPtrA(ForwardButton, GWLP_WNDPROC, (LONG_PTR)AccessibleStandIn);
    const struct {
        const char* what;
        Page from;
        void (*show)(InstallResult);
    } ways[] = {{"installation", PageInstalling, WizardInstallationDone}, {"recovery", PageAbout, WizardShowResult}};
    for (const auto& way : ways) {
        for (const ResultPage& r : resultPages) {
            SCOPED_TRACE(testing::Message() << way.what << ", result " << (int)r.result);
            // Rows that share a page expect the same text, so a description left from the row
            // before could pass for this one's.
            SetAccessibleDescription(ForwardButton, nullptr);
            PageIndex = way.from;
            way.show(r.result);
            // Must hold before the next check, which looks up the title for the current page.
            ASSERT_EQ(PageIndex, r.page);
            EXPECT_EQ(DescriptionRead(ForwardButton),
                      std::string(LoadUiString(PageTitleId())) + "\n" + LoadUiString(r.text));
        }
    }
}

}  // namespace
