/*
 * Checks the rules that move the analysis window: the cursor handler Slider1_Change, the width
 * handler VScroll1_Change, the refresh both share, the width and duration labels, and
 * forgetrecording. Spin replays clicks on the width scroll bar, and load rebuilds the state a load
 * leaves. Each test drives a fresh AnalysisState through the handlers, then compares its fields
 * and the RecordingRequests log, which lists every label, drawing and control request in the order
 * they were issued.
 */
#include "window_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "recording_ui.h"
#include "state_fixtures.h"

namespace belvik {
namespace {

using namespace belvik::testing;

// The width spin as the user clicks it: the upper arrow lowers the scroll
// value, and a click at the end of the range changes nothing.
struct Spin {
    AnalysisState& state;
    WindowRequests& ui;
    // The spin value the rules compare with the width is 32767 minus scroll, so up raises it by
    // one and down lowers it; SpinBase is where the width test reaches 0.
    std::int32_t scroll = SpinStart;
    void up()
    {
        if (scroll > 0) VScroll1_Change(state, ui, --scroll);
    }
    void down()
    {
        if (scroll < SpinBase) VScroll1_Change(state, ui, ++scroll);
    }
};

// A load of n samples, and the position rule that follows it.
void load(AnalysisState& state, RecordingRequests& ui, int n, std::int32_t rate = 44100)
{
    // Every sample is 1, because only the count, the rate and the position matter to these rules.
    const std::vector<std::int16_t> samples(n, 1);
    state.Samples.assign(samples.begin(), samples.end());
    state.Npoints = n;
    state.Fsamp = rate;
    // A load puts the width back to StartWidth (32 in these tests) but does not touch a Spin's
    // scroll value, which is how the spin and the width fall out of step.
    state.WinWidth = StartWidth;
    // Rounds n / 6 to the nearest sample: 44100 gives 7350, 48000 gives 8000, and 1000 gives
    // 166.67 + 0.5, which truncates to 167.
    state.WinPos = static_cast<std::int32_t>(n / 6.0 + 0.5);
    // With no old width, the refresh below erases no boxes; it then stores the new position and
    // width as the old ones.
    state.OldPos = state.OldWidth = 0;
    Slider1_Change(state, ui, state.WinPos);
}

TEST(WindowRules, ArrowsWidenAndNarrowOneSampleAtATime)
{
    AnalysisState state;
    RecordingRequests ui;
    Spin spin{state, ui};
    load(state, ui, 44100);
    EXPECT_EQ(state.WinPos, 7350);
    EXPECT_EQ(state.WinWidth, 32);
    // The spin value now lies above the width drawn, so the width grows by one.
    spin.up();
    EXPECT_EQ(state.WinWidth, 33);
    spin.down();
    EXPECT_EQ(state.WinWidth, 32);
    VScroll1_Change(state, ui, spin.scroll);  // a spin value equal to the width drawn narrows
    EXPECT_EQ(state.WinWidth, 31);
}

TEST(WindowRules, OutOfStepSpinActsByComparisonAfterALoad)
{
    struct Case {
        const char* name;
        int firstclicks;  // positive: upper arrow, negative: lower arrow, on the first recording
        int secondclicks;
        std::vector<std::int32_t> widths;
    };
    // Twelve downs leave width 20 and the spin value 12 lower, and the reload sets the width to
    // 32. The ups then narrow while the value is at or below the width, until it passes the width
    // at 26 and they widen. Eighteen ups leave width 50, and after the reload the downs widen
    // while the value stays above the width, up to 41, then narrow.
    const Case cases[] = {
        {"spin below the width", -12, 9, {31, 30, 29, 28, 27, 26, 27, 28, 29}},
        {"spin above the width", 18, -12, {33, 34, 35, 36, 37, 38, 39, 40, 41, 40, 39, 38}},
    };
    for (const auto& c : cases) {
        AnalysisState state;
        RecordingRequests ui;
        Spin spin{state, ui};
        load(state, ui, 44100);
        for (int i = 0; i < std::abs(c.firstclicks); ++i) c.firstclicks > 0 ? spin.up() : spin.down();
        // While spin and width are in step, each click moves the width by exactly one.
        EXPECT_EQ(state.WinWidth, 32 + c.firstclicks) << c.name;
        load(state, ui, 48000);
        EXPECT_EQ(state.WinPos, 8000);
        std::vector<std::int32_t> widths;
        for (int i = 0; i < std::abs(c.secondclicks); ++i) {
            c.secondclicks > 0 ? spin.up() : spin.down();
            widths.push_back(state.WinWidth);
        }
        EXPECT_EQ(widths, c.widths) << c.name;
    }
}

TEST(WindowRules, WideningStopsAtTheRecordingsEdgesAndAt2048Samples)
{
    struct Case {
        int npoints;
        std::int32_t pos, widest;
    };
    // Each case meets one limit: 100 samples before a cursor at 100, 500 on either side of 500 in
    // 1000 samples, and 2048 in the middle of 10000; 2100 clicks are more than any of them needs.
    for (auto [npoints, pos, widest] : {Case{1000, 100, 100}, Case{1000, 500, 500}, Case{10000, 5000, 2048}}) {
        AnalysisState state;
        RecordingRequests ui;
        Spin spin{state, ui};
        load(state, ui, npoints);
        // The cursor is moved after the load so that the limit comes from this position and not
        // from the one-sixth default.
        Slider1_Change(state, ui, pos);
        for (int i = 0; i < 2100; ++i) spin.up();
        EXPECT_EQ(state.WinWidth, widest) << npoints << " at " << pos;
    }
}

TEST(WindowRules, RefusedWideningIsSilentAndCountsAgainstTheLowerArrow)
{
    AnalysisState state;
    RecordingRequests ui;
    Spin spin{state, ui};
    load(state, ui, 1000);
    Slider1_Change(state, ui, 100);
    while (state.WinWidth < 100) spin.up();
    // At the limit the spin value equals the width reached.
    ASSERT_EQ(32767 - spin.scroll, 100);
    ui.log.clear();
    // Each up raises the value past 100 and so asks to widen beyond the 100 samples that lie
    // before the cursor.
    spin.up();
    spin.up();
    EXPECT_TRUE(ui.log.empty());  // no refresh, no message, labels unchanged
    EXPECT_EQ(state.WinWidth, 100);
    spin.down();  // v = 101 > 100: still a widening attempt, refused
    EXPECT_EQ(state.WinWidth, 100);
    spin.down();
    EXPECT_EQ(state.WinWidth, 99);
}

TEST(WindowRules, RefreshRewritesLabelsMovesBoxesAndClearsTheResult)
{
    AnalysisState state;
    RecordingRequests ui;
    load(state, ui, 44100);
    // Marks a result as present so that the refresh can be seen clearing it.
    state.FftDone = True16;
    ui.log.clear();
    Slider1_Change(state, ui, 9000);
    // 0.73 ms is 32 / 44100 s = 0.726 ms, rounded. Red marks the samples before the cursor (8968
    // to 8999 at 9000) and blue the samples after it (9000 to 9031).
    const std::vector<std::string> expected{
        "labels [ 32 points] [ 0.73 ms]",
        "Picture1: mode xor",
        "Picture1: box 7318 -32768 7349 32768 255,0,0",  // the old boxes, erased by drawing them again
        "Picture1: box 7350 -32768 7381 32768 0,0,255",
        "Picture1: box 8968 -32768 8999 32768 255,0,0",
        "Picture1: box 9000 -32768 9031 32768 0,0,255",
        "Picture1: mode copy",
        "Picture2: clear",
        "exports off",
        "notice ",
    };
    EXPECT_EQ(ui.log, expected);
    // The refresh stores what it drew, so the next refresh knows which boxes to erase.
    EXPECT_EQ(state.OldPos, 9000);
    EXPECT_EQ(state.OldWidth, 32);
    EXPECT_EQ(state.FftDone, False16);

    // Neither position nor width changed: the result is still cleared.
    state.FftDone = True16;
    Slider1_Change(state, ui, 9000);
    EXPECT_EQ(state.FftDone, False16);
}

TEST(WindowRules, WidthZeroDrawsNoBoxesAndStillRefreshes)
{
    AnalysisState state;
    RecordingRequests ui;
    Spin spin{state, ui};
    load(state, ui, 44100);
    while (state.WinWidth > 0) spin.down();
    ASSERT_EQ(spin.scroll, SpinBase);
    state.FftDone = True16;
    ui.log.clear();
    VScroll1_Change(state, ui, SpinBase);  // the thumb dropped at the bottom again
    EXPECT_EQ(state.WinWidth, 0);
    // Of the drawing only the mode switches remain: at width 0 no box is drawn or erased.
    const std::vector<std::string> expected{"labels [ 0 points] [ 0.00 ms]", "Picture1: mode xor", "Picture1: mode copy",
                                            "Picture2: clear", "exports off", "notice "};
    EXPECT_EQ(ui.log, expected);
    EXPECT_EQ(state.FftDone, False16);
    // With nothing drawn, every spin value above 0 is a widening attempt.
    spin.up();
    EXPECT_EQ(state.WinWidth, 1);
}

TEST(WindowRules, MillisecondLabel)
{
    struct Case {
        std::int32_t width, rate;
        const char* points;
        const char* msec;
    };
    // The label is width / rate in milliseconds with two decimals: 2048 / 44100 s gives 46.44 ms
    // and 5 samples at 1 Hz give 5000.00 ms. A rate of 0 or below shows "--" instead.
    for (auto [width, rate, points, msec] :
         {Case{32, 44100, " 32 points", " 0.73 ms"}, Case{32, 8000, " 32 points", " 4.00 ms"},
          Case{2048, 44100, " 2048 points", " 46.44 ms"}, Case{0, 44100, " 0 points", " 0.00 ms"},
          Case{5, 1, " 5 points", " 5000.00 ms"}, Case{32, 0, " 32 points", " -- ms"},
          Case{32, -44100, " 32 points", " -- ms"}}) {
        AnalysisState state = loadedstate(randomwalk(100, 1), 50, width, rate);
        RecordingRequests ui;
        // updatewindow is the refresh on its own, and its first request is the labels line.
        updatewindow(state, ui);
        EXPECT_EQ(ui.log.front(), std::string("labels [") + points + "] [" + msec + "]") << width << " at " << rate;
    }
}

TEST(WindowRules, WithoutARecordingTheRulesDoNothing)
{
    // A default state holds no samples, so neither handler changes the position, the width or the
    // log.
    AnalysisState state;
    RecordingRequests ui;
    Slider1_Change(state, ui, 10);
    VScroll1_Change(state, ui, 100);
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(state.WinPos, 0);
    EXPECT_EQ(state.WinWidth, 0);
}

// After a load that ends without a recording: nothing left of the last one,
// whichever array held it, and the controls that need one off.
TEST(ForgetRecording, LeavesTheProgramAsAtStart)
{
    // Runs once with the samples in Samples and once with them moved to FloatSamples, so that
    // forgetting has to clear whichever array holds them.
    for (bool floats : {false, true}) {
        AnalysisState state = loadedstate(randomwalk(3000, 4), 500, 100);
        if (floats) {
            state.FloatSamples.assign(state.Samples.begin(), state.Samples.end());
            // Swapping with an empty array also frees the storage of Samples.
            SampleArray().swap(state.Samples);
        }
        state.OldPos = 500, state.OldWidth = 100, state.FftDone = True16;
        const auto r2 = state.R2;
        RecordingRequests ui;
        forgetrecording(state, ui);
        // A capacity of 0 shows that the memory was released and not only that the length was
        // zeroed.
        EXPECT_TRUE(state.Samples.empty() && state.Samples.capacity() == 0);
        EXPECT_TRUE(state.FloatSamples.empty() && state.FloatSamples.capacity() == 0);
        EXPECT_EQ(state.Npoints, 0);
        EXPECT_EQ(state.WinPos, 0);
        EXPECT_EQ(state.WinWidth, 0);
        EXPECT_EQ(state.OldPos, 0);
        EXPECT_EQ(state.OldWidth, 0);
        EXPECT_EQ(state.FftDone, False16);
        EXPECT_EQ(state.R2, r2);
        EXPECT_EQ(state.Fsamp, 44100);  // the header fields are the load's to set
        const std::vector<std::string> expected{"Picture2: clear", "labels [0] [0]", "exports off", "controls off",
                                                "status ", "notice "};
        // Unlike a refresh, this log holds no drawing and writes the labels as bare zeros, then
        // turns the controls off and empties the status text.
        EXPECT_EQ(ui.log, expected);
    }
}

}  // namespace
}  // namespace belvik
