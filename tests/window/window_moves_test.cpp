/*
 * Tests setwidth, setposition and gotowindow against what the spin arrows and the slider do to an
 * AnalysisState, reading the requests each call records in RecordingRequests::log. Each test loads
 * a recording with load, which places the cursor through Slider1_Change and then empties the log,
 * so each assertion sees only the requests of the call under test. Spin replays the width arrows
 * by stepping the spin value that the last "spin " request set, so a direct width change can be
 * compared with the same change made click by click. A refused call must leave both the state and
 * the log untouched.
 */
#include "window_moves.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "number_forms.h"
#include "recording_ui.h"
#include "window_rules.h"

namespace belvik {
namespace {

using namespace belvik::testing;

// The width spin as the user clicks it, following what the core sets it to.
struct Spin {
    AnalysisState& state;
    RecordingRequests& ui;
    // The spin value is SpinBase minus the width, as the first request of setwidth is expected to
    // show, so a lower value is a wider window; width 1024 goes with "spin 31743".
    std::int32_t scroll = SpinStart;
    void follow()
    {
        // Takes the last spin value the core asked for, so clicks made after setwidth go on from
        // the width it set rather than from a stale local count.
        for (const std::string& line : ui.log)
            if (line.rfind("spin ", 0) == 0) scroll = std::stoi(line.substr(5));
    }
    void up()
    {
        follow();
        // Up lowers the spin value and so widens the window by one; at 0 the arrow stops and
        // nothing is sent.
        if (scroll > 0) VScroll1_Change(state, ui, --scroll);
    }
    void down()
    {
        follow();
        // Down raises the spin value and narrows the window by one; at SpinBase it stops.
        if (scroll < SpinBase) VScroll1_Change(state, ui, ++scroll);
    }
};

void load(AnalysisState& state, RecordingRequests& ui, int n, std::int32_t pos, std::int32_t rate = 8000)
{
    // Every sample is 1 and the rate defaults to 8000, so the label's milliseconds are the width
    // divided by 8: 32 points show as 4.00 ms.
    const std::vector<std::int16_t> samples(n, 1);
    state.Samples.assign(samples.begin(), samples.end());
    state.Npoints = n;
    state.Fsamp = rate;
    state.WinWidth = StartWidth;
    state.WinPos = pos;
    state.OldPos = state.OldWidth = 0;
    // Places the cursor as a slider move would, then the log is cleared so the test sees only what
    // its own call requests.
    Slider1_Change(state, ui, state.WinPos);
    ui.log.clear();
}

int count(const std::vector<std::string>& log, const std::string& prefix)
{
    // rfind from position 0 matches only at the start, so this counts the lines that begin with
    // prefix.
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Setting the width gives the state the spin's arrows give, with one refresh,
// and leaves the spin so that its arrows go on from the new width.
TEST(SetWidth, SameStateAsTheArrowsAndOneRefresh)
{
    // The targets lie on both sides of StartWidth, include the narrowest width 1 and one that
    // takes many clicks, and include StartWidth itself, which must cause no refresh.
    for (std::int32_t target : {33, 100, 1024, 31, 1, 32}) {
        AnalysisState byarrows, byvalue;
        RecordingRequests arrowsui, valueui;
        load(byarrows, arrowsui, 10000, 5000);
        load(byvalue, valueui, 10000, 5000);
        // Clicks up until the width reaches the target, then down if it went past it.
        Spin arrows{byarrows, arrowsui};
        while (byarrows.WinWidth < target) arrows.up();
        while (byarrows.WinWidth > target) arrows.down();

        ASSERT_TRUE(setwidth(byvalue, valueui, target)) << target;
        EXPECT_EQ(byvalue.WinWidth, target);
        EXPECT_EQ(byvalue.OldWidth, byarrows.OldWidth);
        EXPECT_EQ(byvalue.WinPos, 5000);
        EXPECT_EQ(count(valueui.log, "labels"), target == StartWidth ? 0 : 1) << target;
        EXPECT_EQ(valueui.log.front(), "spin " + std::to_string(SpinBase - target));
        if (target != StartWidth) {
            // The refresh draws in xor mode: the first two boxes redraw the old 32-sample window
            // at 5000 to erase it, and the next two draw the new one; for target 100 they span
            // 4900 to 4999 and 5000 to 5099.
            EXPECT_EQ(valueui.log,
                      (std::vector<std::string>{
                          valueui.log.front(),
                          "labels [ " + std::to_string(target) + " points] [" +
                              fmtmask(target / 8.0, " ###0.00 ms") + "]",
                          "Picture1: mode xor", "Picture1: box 4968 -32768 4999 32768 255,0,0",
                          "Picture1: box 5000 -32768 5031 32768 0,0,255",
                          "Picture1: box " + std::to_string(5000 - target) + " -32768 4999 32768 255,0,0",
                          "Picture1: box 5000 -32768 " + std::to_string(5000 + target - 1) + " 32768 0,0,255",
                          "Picture1: mode copy", "Picture2: clear", "exports off", "notice "}));
        }

        // The next arrows act from the new width.
        Spin spin{byvalue, valueui};
        // This Spin starts from the "spin" request that setwidth logged, so one click up gives
        // target+1 and two clicks down give target-1.
        spin.up();
        EXPECT_EQ(byvalue.WinWidth, target + 1) << target;
        spin.down();
        spin.down();
        EXPECT_EQ(byvalue.WinWidth, target - 1) << target;
    }
}

// Refused exactly where the widening arrow stops, in the window check's
// words, and then nothing changes: no request at all.
TEST(SetWidth, RefusedWhereTheArrowsStop)
{
    struct Case {
        int npoints;
        std::int32_t pos;
        std::int64_t width;
        const char* reason;
    };
    // The window check admits a cursor from the width to Npoints minus the width: with 1000
    // samples and width 101 that is 101 to 899, so a cursor at 100 takes width 100 but not 101.
    const Case cases[] = {
        {1000, 100, 101,
         "The window reaches outside the recording: the recording has 1000 samples, and with a width of 101 the "
         "cursor must be from 101 to 899, not 100"},
        {1000, 950, 60,
         "The window reaches outside the recording: the recording has 1000 samples, and with a width of 60 the "
         "cursor must be from 60 to 940, not 950"},
        {100000, 50000, 2049, "The window must be 1 to 2048 samples wide"},
        {100000, 50000, 0, "The window must be 1 to 2048 samples wide"},
        {100000, 50000, -5, "The window must be 1 to 2048 samples wide"},
    };
    for (const Case& c : cases) {
        AnalysisState state;
        RecordingRequests ui;
        load(state, ui, c.npoints, c.pos);
        const Status s = setwidth(state, ui, c.width);
        EXPECT_FALSE(s) << c.width;
        EXPECT_EQ(s.reason(), c.reason);
        // A refusal sends no request and leaves WinWidth at StartWidth.
        EXPECT_TRUE(ui.log.empty()) << c.width;
        EXPECT_EQ(state.WinWidth, StartWidth);

    }

    // A default state has no recording, which is refused before any width check.
    AnalysisState empty;
    RecordingRequests ui;
    EXPECT_EQ(setwidth(empty, ui, 64).reason(), "Load a mono .WAV file first");
    EXPECT_TRUE(ui.log.empty());
}

// The widest width taken is the one at which the widening arrow stops.
TEST(SetWidth, WidestTakenIsWhereTheArrowStops)
{
    struct Case {
        int npoints;
        std::int32_t pos;
    };
    for (auto [npoints, pos] : {Case{1000, 100}, Case{1000, 950}, Case{1000, 500}, Case{100000, 50000}}) {
        AnalysisState byarrows;
        RecordingRequests arrowsui;
        load(byarrows, arrowsui, npoints, pos);
        Spin spin{byarrows, arrowsui};
        // More clicks than the 2048-sample limit allows, so the loop ends with the arrow at its
        // stop.
        for (int i = 0; i < 2100; ++i) spin.up();
        const std::int32_t widest = byarrows.WinWidth;

        AnalysisState state;
        RecordingRequests ui;
        load(state, ui, npoints, pos);
        EXPECT_FALSE(setwidth(state, ui, widest + 1)) << npoints << " at " << pos;
        EXPECT_TRUE(setwidth(state, ui, widest)) << npoints << " at " << pos;
        EXPECT_EQ(state.WinWidth, widest);
    }
}

// A narrower window is taken wherever the cursor is, also where the present
// one reaches outside the recording, as the lower arrow narrows it.
TEST(SetWidth, NarrowingIsAlwaysTaken)
{
    AnalysisState state;
    RecordingRequests ui;
    // At 990 in 1000 samples the starting window reaches past the end, yet width 5 is still taken.
    load(state, ui, 1000, 990);
    ASSERT_TRUE(setwidth(state, ui, 5));
    EXPECT_EQ(state.WinWidth, 5);
}

TEST(SetPosition, MovesAsTheSliderAndShowsIt)
{
    AnalysisState state;
    RecordingRequests ui;
    load(state, ui, 44100, 7350);
    // Set beforehand so the test can see that moving the cursor clears it.
    state.FftDone = True16;
    ASSERT_TRUE(setposition(state, ui, 9000));
    EXPECT_EQ(state.WinPos, 9000);
    EXPECT_EQ(state.FftDone, False16);
    // The slider takes the value without a notification of its own, then one refresh.
    ASSERT_GE(ui.log.size(), 2u);
    EXPECT_EQ(ui.log[0], "slider 44100 2205 9000");
    EXPECT_EQ(ui.log[1], "labels [ 32 points] [ 4.00 ms]");
    EXPECT_EQ(count(ui.log, "labels"), 1);

    ui.log.clear();
    // Setting the cursor where it already is sends no request.
    ASSERT_TRUE(setposition(state, ui, 9000));
    EXPECT_TRUE(ui.log.empty());

    // 1 << 40 is past the 32-bit range of WinPos; the reason must still quote the value in full.
    for (std::int64_t outside : {-1LL, 44101LL, 1LL << 40}) {
        const Status s = setposition(state, ui, outside);
        EXPECT_EQ(s.reason(), "The cursor must be from 0 to 44100, not " + std::to_string(outside));
        EXPECT_TRUE(ui.log.empty());
        EXPECT_EQ(state.WinPos, 9000);
    }
    // The ends are where the slider goes.
    EXPECT_TRUE(setposition(state, ui, 0));
    EXPECT_TRUE(setposition(state, ui, 44100));
    EXPECT_EQ(state.WinPos, 44100);
}

TEST(GoToWindow, WidthFirstThenPosition)
{
    AnalysisState state;
    RecordingRequests ui;
    load(state, ui, 100000, 5000);
    ASSERT_TRUE(gotowindow(state, ui, 20000, 1024));
    EXPECT_EQ(state.WinWidth, 1024);
    EXPECT_EQ(state.WinPos, 20000);
    // Keeps only the spin, slider and label requests so their order can be compared.
    std::vector<std::string> order;
    for (const std::string& line : ui.log)
        if (line.rfind("labels", 0) == 0 || line.rfind("slider", 0) == 0 || line.rfind("spin", 0) == 0)
            order.push_back(line);
    // 1024 fits at the old cursor 5000, so the width goes first with its own refresh, then the
    // slider and a second refresh.
    EXPECT_EQ(order, (std::vector<std::string>{"spin 31743", "labels [ 1024 points] [ 128.00 ms]",
                                               "slider 100000 5000 20000", "labels [ 1024 points] [ 128.00 ms]"}));
}

// A width that fits only at the new position: the cursor goes there first.
TEST(GoToWindow, CursorFirstWhenTheWidthFitsOnlyThere)
{
    AnalysisState state;
    RecordingRequests ui;
    load(state, ui, 100000, 100);
    // At cursor 100 a 2048-sample window needs a cursor of at least 2048, so the slider moves
    // first and the spin follows.
    ASSERT_TRUE(gotowindow(state, ui, 50000, 2048));
    EXPECT_EQ(state.WinPos, 50000);
    EXPECT_EQ(state.WinWidth, 2048);
    EXPECT_EQ(ui.log.front(), "slider 100000 5000 50000");
    EXPECT_EQ(count(ui.log, "labels"), 2);
    EXPECT_EQ(count(ui.log, "spin 30719"), 1);
}

// A window that does not lie in the recording is refused whole, in the
// window check's words.
TEST(GoToWindow, RefusedWindowChangesNothing)
{
    struct Case {
        std::int64_t pos, width;
        const char* reason;
    };
    // Each case breaks the window check in a different way: past the end, too wide, and a negative
    // cursor.
    const Case cases[] = {
        {99990, 64,
         "The window reaches outside the recording: the recording has 100000 samples, and with a width of 64 the "
         "cursor must be from 64 to 99936, not 99990"},
        {50000, 4096, "The window must be 1 to 2048 samples wide"},
        {-10, 32,
         "The window reaches outside the recording: the recording has 100000 samples, and with a width of 32 the "
         "cursor must be from 32 to 99968, not -10"},
    };
    for (const Case& c : cases) {
        AnalysisState state;
        RecordingRequests ui;
        load(state, ui, 100000, 5000);
        const Status s = gotowindow(state, ui, c.pos, c.width);
        EXPECT_EQ(s.reason(), c.reason);
        // A refused window leaves both the cursor and the width as load set them and sends
        // nothing.
        EXPECT_TRUE(ui.log.empty());
        EXPECT_EQ(state.WinPos, 5000);
        EXPECT_EQ(state.WinWidth, StartWidth);
    }
}

}  // namespace
}  // namespace belvik
