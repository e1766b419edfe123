// The kit's accessible objects, read in this process as a screen reader reads them:
// oleacc waits for the first question, and each kind reports its role, value and texts.
#include <gtest/gtest.h>
#include <oleacc.h>
#include "accessible.h"
#include "group_grip.h"
#include "group_title.h"
#include "image_panel.h"
#include "nice_button.h"
#include "progress_bar.h"

namespace {

// The buttons' clicks that reached the parent.
unsigned clicks;

// Window procedure of the parent: a button reports a click as WM_COMMAND with its notification
// code in the high word of wParam. Each message still goes on to the default procedure.
LRESULT CALLBACK CountClicks(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) ++clicks;
    return DefWindowProcA(w, msg, wp, lp);
}

// Empties this thread's queue and returns without waiting for more. A posted message has no effect
// until this runs, which lets a test look at the state before and after delivery.
void DispatchAll() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

class AccessibleTest : public ::testing::Test {
protected:
    // Done once for the suite, because registering a class name a second time in the same process
    // fails.
    static void SetUpTestSuite() {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        ASSERT_TRUE(RegisterProgressBarClass(instance));
        ASSERT_TRUE(RegisterGroupTitleClass(instance));
        ASSERT_TRUE(RegisterGroupGripClass(instance));
        ASSERT_TRUE(RegisterImagePanelClass(instance));
        WNDCLASSA wc = {};
        wc.lpfnWndProc = CountClicks;
        wc.hInstance = instance;
        wc.lpszClassName = "AccessibleTestParent";
        ASSERT_TRUE(RegisterClassA(&wc));
    }
    void SetUp() override {
        parent = CreateWindowA("AccessibleTestParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 500, 220, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
        InitNiceButtonStyle(&style);
    }
    // Destroying the parent destroys its child windows too, so the tests leave their controls to
    // it.
    void TearDown() override {
        DestroyNiceButtonStyle(&style);
        DestroyWindow(parent);
    }

    // The object that WM_GETOBJECT answers, as a client gets it.
    IAccessible* Read(HWND w) {
        // The answer is a reference packed into an LRESULT: positive on success, 0 when the window
        // has no object to give, negative for an error code.
        LRESULT answer = SendMessageA(w, WM_GETOBJECT, 0, OBJID_CLIENT);
        EXPECT_GT(answer, 0);
        IAccessible* a = nullptr;
        typedef HRESULT(WINAPI * FromResult)(LRESULT, REFIID, WPARAM, void**);
        // Looked up by name once the question has been sent. GetModuleHandle finds a loaded module
        // but loads none, so this helper cannot itself bring oleacc in.
        FromResult fromResult = (FromResult)(void*)GetProcAddress(GetModuleHandleA("oleacc.dll"), "ObjectFromLresult");
        // An answer may be turned into an object once; a second look needs a new WM_GETOBJECT. The
        // caller owns the reference and releases it.
        if (answer > 0 && fromResult) fromResult(answer, IID_IAccessible, 0, (void**)&a);
        // EXPECT rather than ASSERT, since ASSERT returns no value and cannot stand in a method
        // that returns a pointer. A failure reaches the caller as null.
        EXPECT_NE(a, nullptr);
        return a;
    }

    HWND parent = nullptr;
    NiceButtonStyle style;
};

VARIANT Self() {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = CHILDID_SELF;
    return v;
}

// Takes ownership of the BSTR and frees it, so a caller must not use it afterwards. Null becomes
// "(none)", which keeps a missing text apart from an empty one. The text has to fit 2048 bytes of
// UTF-8 with its terminator.
std::string Narrow(BSTR text) {
    if (!text) return "(none)";
    char out[2048];
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
    SysFreeString(text);
    return out;
}

// Gives -1 when the call fails or the role is not a number; no standard role has that value.
LONG Role(IAccessible* a) {
    VARIANT v;
    VariantInit(&v);
    return SUCCEEDED(a->get_accRole(Self(), &v)) && v.vt == VT_I4 ? v.lVal : -1;
}

// A failure gives -1, which has all bits set. Under the masks used below it shows as every flag at
// once, for instance unavailable together with focusable, and so matches no expected state.
LONG State(IAccessible* a) {
    VARIANT v;
    VariantInit(&v);
    return SUCCEEDED(a->get_accState(Self(), &v)) && v.vt == VT_I4 ? v.lVal : -1;
}

// The result code is not looked at: a call that supplies no text leaves the pointer null, and
// Narrow turns that into "(none)".
std::string Name(IAccessible* a) {
    BSTR text = nullptr;
    a->get_accName(Self(), &text);
    return Narrow(text);
}

std::string Value(IAccessible* a) {
    BSTR text = nullptr;
    a->get_accValue(Self(), &text);
    return Narrow(text);
}

// Runs first: nothing before the first question loads oleacc, and a question for
// another object than the client does not either.
TEST_F(AccessibleTest, OleaccWaitsForTheFirstQuestionForTheClient) {
    HWND bar = CreateWindowA(ProgressBarClass, "", WS_CHILD, 0, 0, 100, 20, parent, nullptr, nullptr, nullptr);
    // Stops the test if oleacc is already in the process, because the checks after it would then
    // prove nothing.
    ASSERT_EQ(GetModuleHandleA("oleacc.dll"), nullptr);
    EXPECT_EQ(SendMessageA(bar, WM_GETOBJECT, 0, OBJID_WINDOW), DefWindowProcA(bar, WM_GETOBJECT, 0, OBJID_WINDOW));
    EXPECT_EQ(GetModuleHandleA("oleacc.dll"), nullptr);
    IAccessible* a = Read(bar);
    EXPECT_NE(GetModuleHandleA("oleacc.dll"), nullptr);
    if (a) a->Release();
}

TEST_F(AccessibleTest, EachKindHasItsRoleAndName) {
    HWND panel = CreateImagePanel(nullptr, RGB(0, 0, 0), parent, GetModuleHandleA(nullptr), 0, true);
    // The windows are created while the table is initialised, so all of them exist before the
    // first is questioned.
    struct Case {
        HWND w;
        LONG role;
        const char* name;
    } cases[] = {
        {CreateNiceButton(&style, "Continue", parent, nullptr, 1, 0, 0, 128, 29, 0, 0, 1), ROLE_SYSTEM_PUSHBUTTON,
         "Continue"},
        {CreateWindowA(ProgressBarClass, "", WS_CHILD, 0, 0, 100, 20, parent, nullptr, nullptr, nullptr),
         ROLE_SYSTEM_PROGRESSBAR, "(none)"},
        {CreateGroupTitle("Finished", "", parent, nullptr, 0x00FF00, 0, 0, 256, 48), ROLE_SYSTEM_STATICTEXT,
         "Finished"},
        {CreateGroupGrip(parent, nullptr, 0x00FF00, 0, 0, 24, 24), ROLE_SYSTEM_GRIP, "(none)"},
        {panel, ROLE_SYSTEM_PANE, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        ASSERT_NE(c.w, nullptr);
        IAccessible* a = Read(c.w);
        // Read has already recorded the failure, so the loop goes on to the next kind.
        if (!a) continue;
        EXPECT_EQ(Role(a), c.role);
        EXPECT_EQ(Name(a), c.name);
        a->Release();
    }
}

TEST_F(AccessibleTest, ProgressValueIsTheShareOfTheFullScale) {
    HWND bar = CreateWindowA(ProgressBarClass, "", WS_CHILD, 0, 0, 100, 20, parent, nullptr, nullptr, nullptr);
    // The share is cut down, not rounded: 22 of 23 is 95.65 and reads "95 %", so a full reading
    // means the end was reached. Positions outside the range read as its nearer end, and the empty
    // range 5..5 reads "0 %" instead of dividing by zero. In the last row the position times 100
    // does not fit 32 bits.
    struct Case {
        DWORD minimum, maximum, position;
        const char* value;
    } cases[] = {
        {0, 23, 0, "0 %"},        {0, 23, 1, "4 %"},     {0, 23, 22, "95 %"},  {0, 23, 23, "100 %"},
        {10, 20, 15, "50 %"},     {10, 20, 5, "0 %"},    {10, 20, 30, "100 %"}, {5, 5, 5, "0 %"},
        {0, 0xFFFFFFFF, 0x7FFFFFFF, "49 %"},
    };
    // One object serves all rows, so the value must come from the bar at each question and not be
    // kept from when the object was made.
    IAccessible* a = Read(bar);
    ASSERT_NE(a, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " at " << c.position);
        SendMessageA(bar, ProgressSetRange32, c.minimum, c.maximum);
        SendMessageA(bar, ProgressSetPosition, c.position, 0);
        EXPECT_EQ(Value(a), c.value);
    }
    a->Release();
}

TEST_F(AccessibleTest, ButtonStatesDescriptionAndPress) {
    SetAccessiblePressText("Press");
    HWND b = CreateNiceButton(&style, "Install", parent, nullptr, 7, 0, 0, 128, 29, 0, 0, 1);
    ASSERT_NE(b, nullptr);
    IAccessible* a = Read(b);
    ASSERT_NE(a, nullptr);
    SetFocus(b);
    // The mask limits the comparison to three bits. Unavailable is in the mask but not in the
    // expected value, which checks that it is clear.
    EXPECT_EQ(State(a) & (STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED | STATE_SYSTEM_UNAVAILABLE),
              STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);
    BSTR text = nullptr;
    a->get_accDefaultAction(Self(), &text);
    EXPECT_EQ(Narrow(text), "Press");
    SetAccessibleDescription(b, "Finished\nThe installation succeeded.");
    // Narrow has freed the earlier string; without the reset, a call that supplies nothing would
    // have it freed twice.
    text = nullptr;
    a->get_accDescription(Self(), &text);
    EXPECT_EQ(Narrow(text), "Finished\nThe installation succeeded.");

    // The press is posted, and arrives as a click does: the parent's command.
    DispatchAll();
    // Messages left from creation and focus are delivered first, so the count covers the press
    // alone.
    clicks = 0;
    EXPECT_EQ(a->accDoDefaultAction(Self()), S_OK);
    EXPECT_EQ(clicks, 0u) << "pressed within the call";
    DispatchAll();
    EXPECT_EQ(clicks, 1u);

    EnableWindow(b, FALSE);
    EXPECT_EQ(State(a) & (STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_UNAVAILABLE), STATE_SYSTEM_UNAVAILABLE);
    clicks = 0;
    // The refusal has to come from the call itself; the dispatch after it shows that no click was
    // posted either.
    EXPECT_EQ(a->accDoDefaultAction(Self()), E_FAIL);
    DispatchAll();
    EXPECT_EQ(clicks, 0u);
    a->Release();
}

// Every other question, the IDispatch ones too, goes to the standard object: the
// answers are its own, from the method of the same place in the table.
TEST_F(AccessibleTest, OtherQuestionsHaveTheStandardObjectsAnswers) {
    HWND b = CreateNiceButton(&style, "Install", parent, nullptr, 7, 10, 20, 128, 29, 0, 0, 1);
    ASSERT_NE(b, nullptr);
    IAccessible* kit = Read(b);
    ASSERT_NE(kit, nullptr);
    typedef HRESULT(WINAPI * CreateStandard)(HWND, LONG, REFIID, void**);
    CreateStandard create =
        (CreateStandard)(void*)GetProcAddress(GetModuleHandleA("oleacc.dll"), "CreateStdAccessibleObject");
    IAccessible* standard = nullptr;
    // Made for the same window and object id as the kit's, so both can be asked the same
    // questions.
    ASSERT_TRUE(create && SUCCEEDED(create(b, OBJID_CLIENT, IID_IAccessible, (void**)&standard)));
    RECT placed;
    GetWindowRect(b, &placed);
    // Starts zeroed, so an output that a call leaves untouched compares equal on both sides.
    struct Answers {
        HRESULT typeInfoResult, locationResult, childCountResult, parentResult, hitResult;
        UINT typeInfoCount;
        LONG x, y, w, h, childCount;
        bool hasParent;
        VARIANT hit;
    } answers[2] = {};
    IAccessible* objects[] = {kit, standard};
    for (int i = 0; i < 2; ++i) {
        IAccessible* o = objects[i];
        Answers& r = answers[i];
        r.typeInfoResult = o->GetTypeInfoCount(&r.typeInfoCount);
        r.locationResult = o->accLocation(&r.x, &r.y, &r.w, &r.h, Self());
        r.childCountResult = o->get_accChildCount(&r.childCount);
        // The parent comes back with a reference to release. Its presence is recorded rather than
        // the pointer, which may differ between calls.
        IDispatch* up = nullptr;
        r.parentResult = o->get_accParent(&up);
        r.hasParent = up != nullptr;
        if (up) up->Release();
        VariantInit(&r.hit);
        r.hitResult = o->accHitTest(placed.left + 5, placed.top + 5, &r.hit);
    }
    const Answers &k = answers[0], &s = answers[1];
    EXPECT_EQ(k.typeInfoResult, s.typeInfoResult);
    EXPECT_EQ(k.typeInfoCount, s.typeInfoCount);
    // Checked against the window's real rectangle and not just the standard object, so two equal
    // failures cannot pass.
    EXPECT_EQ(k.locationResult, S_OK);
    EXPECT_EQ(k.x, placed.left);
    EXPECT_EQ(k.y, placed.top);
    EXPECT_EQ(k.w, 128);
    EXPECT_EQ(k.h, 29);
    EXPECT_EQ(k.childCountResult, s.childCountResult);
    EXPECT_EQ(k.childCount, s.childCount);
    EXPECT_EQ(k.parentResult, S_OK);
    EXPECT_TRUE(k.hasParent);
    EXPECT_EQ(k.hitResult, s.hitResult);
    EXPECT_EQ(k.hit.vt, s.hit.vt);
    // The number is valid in the union for VT_I4 alone, so both types are tested before it is
    // read.
    if (k.hit.vt == VT_I4 && s.hit.vt == VT_I4) EXPECT_EQ(k.hit.lVal, s.hit.lVal);
    standard->Release();
    kit->Release();
}

// A client that walks the tree reaches the controls through the page panel: each
// is an object of its own, not a child id that nothing answers for.
TEST_F(AccessibleTest, ThePaneLeadsToItsControls) {
    HWND panel = CreateImagePanel(nullptr, RGB(0, 0, 0), parent, GetModuleHandleA(nullptr), 0, true);
    ASSERT_NE(panel, nullptr);
    // The children are expected in order of creation. Neither the ids (2, 0, 1) nor the places on
    // the panel give that order: Install stands beside Back, above the bar.
    HWND controls[] = {CreateNiceButton(&style, "Back", panel, nullptr, 2, 10, 20, 128, 29, 0, 0, 1),
                       CreateWindowA(ProgressBarClass, "", WS_CHILD | WS_VISIBLE, 10, 60, 100, 20, panel, nullptr,
                                     nullptr, nullptr),
                       CreateNiceButton(&style, "Install", panel, nullptr, 1, 150, 20, 128, 29, 0, 0, 1)};
    const LONG ControlCount = sizeof controls / sizeof *controls;
    IAccessible* pane = Read(panel);
    ASSERT_NE(pane, nullptr);
    typedef HRESULT(WINAPI * Children)(IAccessible*, LONG, LONG, VARIANT*, LONG*);
    typedef HRESULT(WINAPI * WindowOf)(IAccessible*, HWND*);
    HMODULE oleacc = GetModuleHandleA("oleacc.dll");
    Children children = (Children)(void*)GetProcAddress(oleacc, "AccessibleChildren");
    WindowOf windowOf = (WindowOf)(void*)GetProcAddress(oleacc, "WindowFromAccessibleObject");
    ASSERT_TRUE(children && windowOf);
    // One place more than there are controls: a surplus child shows as a count of 4 instead of
    // being cut off at 3.
    VARIANT found[ControlCount + 1];
    LONG count = 0;
    // Fewer children than places gives S_FALSE, which is still a success, so the count is checked
    // separately.
    EXPECT_TRUE(SUCCEEDED(children(pane, 0, ControlCount + 1, found, &count)));
    EXPECT_EQ(count, ControlCount);
    for (LONG i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        IAccessible* child = nullptr;
        if (found[i].vt == VT_DISPATCH) found[i].pdispVal->QueryInterface(IID_IAccessible, (void**)&child);
        else if (found[i].vt == VT_I4) ADD_FAILURE() << "child id " << found[i].lVal;
        // Stays null when no object was found, and the comparison with the control then fails.
        HWND w = nullptr;
        if (child) {
            windowOf(child, &w);
            child->Release();
        }
        // A surplus child has no entry in controls, so the index is checked first.
        if (i < ControlCount) EXPECT_EQ(w, controls[i]);
        // Releases the reference held by the variant; the one from QueryInterface was released
        // apart from it.
        VariantClear(&found[i]);
    }
    pane->Release();
}

}  // namespace
