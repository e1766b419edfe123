/*
 * Drives the progress bar window class through window messages and checks replies, repaint
 * requests and painted pixels. The fixture registers the class once and gives each test a fresh
 * parent window of a known colour, in which the bars are made. Message behaviour is written as
 * tables of steps that run in order on one bar, so a row often depends on the rows before it.
 * Painting is checked by comparing snapshots with a small model of where segments belong.
 */
#include <gtest/gtest.h>
#include "progress_bar.h"
#include "test_support.h"

namespace {

const COLORREF Background = RGB(20, 40, 60);
const COLORREF Segment = RGB(0, 255, 0);
class ProgressBarTest : public ::testing::Test {
protected:
    // Once for the suite, because registering the same class name twice in one module fails.
    static void SetUpTestSuite() {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        ASSERT_TRUE(RegisterProgressBarClass(instance));
    }
    void SetUp() override {
        parent = CreateBackgroundParent(Background, 420, 60);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override { DestroyWindow(parent); }

    // The bar is a child of the fixture's parent, so TearDown destroys it too; callers need not.
    HWND Bar(int width = 392, int height = 24) {
        HWND bar = CreateWindowA(ProgressBarClass, "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, parent,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(bar, nullptr);
        return bar;
    }
    HWND parent = nullptr;
};

// One message with the reply it must give, and whether it must leave the bar with something to
// repaint.
struct Step {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result;
    bool repaints;
};

void RunSteps(HWND bar, const Step* steps, size_t n, const char* what) {
    for (size_t i = 0; i < n; ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << what << ", step " << i << ": message " << s.msg);
        // Empties the update region first, so that what GetUpdateRect finds afterwards comes from
        // this step alone.
        ValidateRect(bar, nullptr);
        EXPECT_EQ(SendMessageA(bar, s.msg, s.wp, s.lp), s.result);
        RECT update;
        EXPECT_EQ(GetUpdateRect(bar, &update, FALSE) != 0, s.repaints);
    }
}
// The table must be a real array: on a pointer, sizeof would give the wrong count.
#define RUN(bar, table) RunSteps(bar, table, sizeof table / sizeof table[0], #table)

TEST_F(ProgressBarTest, DefaultsAndRanges) {
    // Setters reply with the previous value, which is how the defaults are read: setting the step
    // to 1 returns 10. A range comes back packed, maximum in the high word: 0x640000 is 0 to 100.
    const Step defaults[] = {
        {ProgressGetPosition, 0, 0, 0, false},
        {ProgressGetRange, 1, 0, 0, false},
        {ProgressGetRange, 0, 0, 100, false},
        {ProgressSetStep, 1, 0, 10, false},
        {ProgressSetBarColor, 0, 0x00FF00, 0, false},
        {ProgressSetSegmentWidth, 12, 0, 16, false},
        {ProgressSetBorder, 1, 0, 0, false},
        {ProgressSetBorder, 0, 0, 1, false},
        {ProgressSetRange, 0, 0x170000, 0x640000, false},
        {ProgressGetRange, 0, 0, 23, false},
        {ProgressGetPosition, 0, 0, 0, false},
        {ProgressSetRange32, 0, 70000, 0x170000, false},
        {ProgressSetRange32, 7, 9, (LRESULT)(4464u << 16), false},  // 70000 cut to 16 bits
        {ProgressSetBarColor, 0, 0x0000FF, 0x00FF00, false},
    };
    HWND bar = Bar();
    RUN(bar, defaults);
    // Filled with -1 so that an untouched element shows. The reply is 7 because wParam 1 asks for
    // the minimum.
    int pair[2] = {-1, -1};
    EXPECT_EQ(SendMessageA(bar, ProgressGetRange, 1, (LPARAM)pair), 7);
    EXPECT_EQ(pair[0], 7);
    EXPECT_EQ(pair[1], 9);
}

TEST_F(ProgressBarTest, PositionsStepsAndDeltas) {
    const Step stepping[] = {
        {ProgressSetRange, 0, 0x170000, 0x640000, false},
        {ProgressSetStep, 1, 0, 10, false},
        {ProgressSetPosition, 22, 0, 0, true},
        {ProgressStepIt, 0, 0, 22, true},
        {ProgressStepIt, 0, 0, 23, true},   // 23 is the maximum: kept
        {ProgressGetPosition, 0, 0, 0, false},  // the 24th step started over
    };
    const Step overshoot[] = {
        {ProgressSetPosition, 95, 0, 0, true},
        {ProgressStepIt, 0, 0, 95, true},
        {ProgressGetPosition, 0, 0, 0, false},  // not 5: the overshoot is dropped
        {ProgressSetPosition, 150, 0, 0, true},
        {ProgressGetPosition, 0, 0, 150, false},  // not clamped
    };
    // A delta wraps by the span where a step starts over: 90 + 30 = 120 in 0 to 100 becomes 20. In
    // 10 to 20, 12 - 5 = 7 is raised by 10 to 17. In 0 to 23, -1 is 4294967295, which leaves 11
    // after whole spans of 23.
    const Step deltas[] = {
        {ProgressSetPosition, 90, 0, 0, true},
        {ProgressDeltaPosition, 30, 0, 90, true},
        {ProgressGetPosition, 0, 0, 20, false},
        {ProgressSetPosition, 90, 0, 20, true},
        {ProgressDeltaPosition, 10, 0, 90, true},
        {ProgressGetPosition, 0, 0, 100, false},  // the maximum is a valid place
        {ProgressSetRange32, 10, 20, 0x640000, false},
        {ProgressSetPosition, 12, 0, 100, true},
        {ProgressDeltaPosition, (WPARAM)-5, 0, 12, true},
        {ProgressGetPosition, 0, 0, 17, false},
        // Below the minimum counts, unsigned, as far above the maximum and comes down by whole spans.
        {ProgressSetRange32, 0, 23, 0x14000A, false},
        {ProgressSetPosition, 0, 0, 17, true},
        {ProgressDeltaPosition, (WPARAM)-1, 0, 0, true},
        {ProgressGetPosition, 0, 0, 11, false},
    };
    HWND a = Bar();
    RUN(a, stepping);
    for (int i = 0; i < 22; ++i) SendMessageA(a, ProgressStepIt, 0, 0);
    EXPECT_EQ(SendMessageA(a, ProgressGetPosition, 0, 0), 22);
    HWND b = Bar();
    SendMessageA(b, ProgressSetStep, 10, 0);
    RUN(b, overshoot);
    RUN(Bar(), deltas);
}

TEST_F(ProgressBarTest, EmptyAndInvertedRangesNeitherFaultNorHang) {
    // With no span to wrap by, a move ends at the lower bound: 5 for 5 to 5, and 10 for the
    // inverted 10 to 2.
    const Step empty[] = {
        {ProgressSetRange32, 5, 5, 0x640000, false},
        {ProgressSetPosition, 9, 0, 0, true},
        {ProgressDeltaPosition, 3, 0, 9, true},
        {ProgressGetPosition, 0, 0, 5, false},  // the only place an empty range has
        {ProgressSetRange32, 10, 2, 0x50005, false},
        {ProgressDeltaPosition, 0x7FFFFFFF, 0, 5, true},
        {ProgressGetPosition, 0, 0, 10, false},
        {ProgressStepIt, 0, 0, 10, true},
        {ProgressGetPosition, 0, 0, 10, false},
    };
    HWND bar = Bar();
    RUN(bar, empty);
    // RunSteps has validated the bar, so without this UpdateWindow would send no paint message.
    InvalidateRect(bar, nullptr, FALSE);
    UpdateWindow(bar);
    Snapshot shot = TakeSnapshot(bar);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            ASSERT_EQ(shot.at(x, y), Background) << "no segments for an inverted range, at " << x << "," << y;
    // A span of 1 and a wrap from the top of the 32-bit range: one step, not 2^32 of them.
    SendMessageA(bar, ProgressSetRange32, 0, 1);
    SendMessageA(bar, ProgressSetPosition, 0, 0);
    // 0 - 2 is 4294967294 unsigned; brought down by spans of 1 it stops at the maximum, 1.
    SendMessageA(bar, ProgressDeltaPosition, (WPARAM)-2, 0);
    EXPECT_EQ(SendMessageA(bar, ProgressGetPosition, 0, 0), 1);
}

// Segment k covers columns 1 + k * pitch to k * pitch + width and rows 1 to h - 2.
COLORREF Rule(int x, int y, int h, unsigned width, unsigned n) {
    unsigned pitch = width + 2;
    // Tested before the division, since x - 1 turns unsigned there and would wrap for x = 0.
    if (x < 1 || y < 1 || y > h - 2) return Background;
    unsigned k = (x - 1) / pitch, within = (x - 1) % pitch;
    return k < n && within < width ? Segment : Background;
}

// The width is rounded up to the next multiple of the pitch, and an exact multiple still gains
// one. For w 392 and width 12 the pitch is 14 and full is 406; position 4 of 23 gives 1624 / 23 =
// 70, and 70 / 14 = 5 segments. hi must differ from lo.
unsigned SpecCount(unsigned w, unsigned width, unsigned pos, unsigned lo, unsigned hi) {
    unsigned pitch = width + 2, full = w + pitch - w % pitch;
    return (pos - lo) * full / (hi - lo) / pitch;
}

TEST_F(ProgressBarTest, PaintsSegmentsColumnByColumn) {
    struct Case {
        int w, h;
        unsigned width, lo, hi, pos, segments;
    } cases[] = {
        {392, 24, 12, 0, 23, 1, 1},   {392, 24, 12, 0, 23, 4, 5},  {392, 24, 12, 0, 23, 22, 27},
        {392, 24, 12, 0, 23, 23, 29}, {200, 24, 16, 0, 100, 50, 6}, {200, 24, 16, 0, 100, 100, 12},
        {392, 24, 12, 0, 100, 150, 43},  // beyond the maximum: the surplus is clipped
        {30, 6, 3, 0, 10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " width " << c.width << " position " << c.pos);
        // Ties the hand-written count to the formula before the pixels are judged by that count.
        EXPECT_EQ(SpecCount(c.w, c.width, c.pos, c.lo, c.hi), c.segments);
        HWND bar = Bar(c.w, c.h);
        SendMessageA(bar, ProgressSetRange32, c.lo, c.hi);
        SendMessageA(bar, ProgressSetSegmentWidth, c.width, 0);
        SendMessageA(bar, ProgressSetBarColor, 0, Segment);
        // Sent last: the setters above ask for no repaint, while a new position does.
        SendMessageA(bar, ProgressSetPosition, c.pos, 0);
        UpdateWindow(bar);
        Snapshot shot = TakeSnapshot(bar);
        ExpectPixels(shot, [&](int x, int y) { return Rule(x, y, c.h, c.width, c.segments); }, "the segments");
        DestroyWindow(bar);
    }
}

TEST_F(ProgressBarTest, ColourAndWidthShowAtTheNextPaint) {
    HWND bar = Bar();
    SendMessageA(bar, ProgressSetRange32, 0, 23);
    SendMessageA(bar, ProgressSetPosition, 4, 0);
    SendMessageA(bar, ProgressSetBarColor, 0, Segment);
    UpdateWindow(bar);
    SendMessageA(bar, ProgressSetBarColor, 0, RGB(255, 0, 0));
    SendMessageA(bar, ProgressSetSegmentWidth, 4, 0);
    // Nothing is invalid here, so no paint happens and the old colour must still be on screen.
    UpdateWindow(bar);
    EXPECT_EQ(TakeSnapshot(bar).at(1, 1), Segment) << "no repaint yet";
    InvalidateRect(bar, nullptr, FALSE);
    UpdateWindow(bar);
    Snapshot shot = TakeSnapshot(bar);
    EXPECT_EQ(shot.at(1, 1), RGB(255, 0, 0));
    // Segments are now 4 wide and cover columns 1 to 4, so column 5 is the first of the gap.
    EXPECT_EQ(shot.at(5, 1), Background);
}

TEST_F(ProgressBarTest, WithoutAParentTheBackgroundIsButtonFace) {
    HWND bar = CreateWindowA(ProgressBarClass, "", WS_POPUP | WS_VISIBLE, 0, 100, 50, 10, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(bar, nullptr);
    UpdateWindow(bar);
    Snapshot shot = TakeSnapshot(bar);
    EXPECT_EQ(shot.at(0, 0), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(shot.at(1, 1), GetSysColor(COLOR_BTNFACE));
    // 100 is the maximum of the default range, so the first segment is certain to be drawn.
    SendMessageA(bar, ProgressSetPosition, 100, 0);
    UpdateWindow(bar);
    shot = TakeSnapshot(bar);
    EXPECT_EQ(shot.at(0, 0), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(shot.at(1, 1), RGB(0, 0, 0)) << "segments in the default colour, black";
    // This window has no tie to the fixture's parent, so TearDown would not destroy it.
    DestroyWindow(bar);
}

}  // namespace
