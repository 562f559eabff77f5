/*
 * Drives computefft on states built by loadedstate and checks R2, the per-bin power ratio of the
 * window after the cursor to the one before it. It also checks the requests sent to the window
 * (curve scale and segments, enabling the exports) and the refusals. A successful call fills R2,
 * draws Nbins - 1 segments and sets FftDone. A refused one leaves R2, the curve, the exports and
 * FftDone as they were and puts its reason in the notice.
 */
#include "spectral_ratio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "recording_ui.h"
#include "state_fixtures.h"

namespace belvik {
namespace {

using namespace belvik::testing;

TEST(ComputeFft, WindowsInAKnownRelationGiveTheirExactRatio)
{
    auto samples = randomwalk(400, 1, 3000);
    // After the cursor at 200: the 64 samples before it, doubled.
    for (int i = 0; i < 64; ++i) samples[200 + i] = static_cast<std::int16_t>(samples[136 + i] / 2 * 2);
    // This runs after the copy above, which stored v / 2 * 2. Halving the originals now makes each
    // later sample exactly twice its partner, so every bin's power ratio is 2^2 = 4.
    for (int i = 0; i < 64; ++i) samples[136 + i] = static_cast<std::int16_t>(samples[136 + i] / 2);
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
        std::int32_t pos, width;
        float ratio;
    };
    auto same = randomwalk(300, 2);
    // Samples 100 to 149 are copied onto 150 to 199, so with the cursor at 150 and width 50 both
    // windows hold the same samples.
    std::copy(same.begin() + 100, same.begin() + 150, same.begin() + 150);
    const Case cases[] = {
        {"identical windows", same, 150, 50, 1.0f},
        {"window after twice the one before", samples, 200, 64, 4.0f},
        {"width 1", {0, 0, -3, 12, 0}, 3, 1, 16.0f},  // 12^2 / (-3)^2 at every bin
    };
    for (const auto& c : cases) {
        AnalysisState state = loadedstate(c.samples, c.pos, c.width);
        RecordingRequests ui;
        ASSERT_TRUE(computefft(state, ui)) << c.name << ": " << ui.notice;
        // The ratios are compared for exact equality, with no tolerance.
        for (int k = 0; k < Nbins; ++k) ASSERT_EQ(state.R2[k], c.ratio) << c.name << " bin " << k;
    }
}

TEST(ComputeFft, CompleteComputationDrawsTheCurveThenEnablesTheExports)
{
    AnalysisState state = loadedstate(randomwalk(1000, 3), 500, 32);
    RecordingRequests ui;
    ASSERT_TRUE(computefft(state, ui));
    const std::vector<std::string> expected{"Picture2: scale 0 1 1024 -1", "exports on"};
    EXPECT_EQ(ui.log, expected);
    // 1024 bins, the width in the scale line, are joined by 1023 segments.
    EXPECT_EQ(ui.picture2.segments, Nbins - 1);
    EXPECT_EQ(state.FftDone, True16);

    // A second click recomputes the same values, bit for bit.
    const auto first = state.R2;
    ASSERT_TRUE(computefft(state, ui));
    // The raw bytes are compared, so a difference in even the last bit of one bin fails.
    EXPECT_EQ(std::memcmp(first.data(), state.R2.data(), sizeof first), 0);
}

TEST(ComputeFft, CurveSegmentsJoinNeighbouringBins)
{
    AnalysisState state = loadedstate(randomwalk(100, 4), 50, 3);
    RecordingRequests ui;
    ui.picture2.logsegments = true;
    ASSERT_TRUE(computefft(state, ui));
    // log[0] is the scale line, so log[1] is the first segment and log[Nbins - 1] the last.
    EXPECT_EQ(ui.log[1], "Picture2: segment 0 " + num(state.R2[0]) + " 1 " + num(state.R2[1]));
    EXPECT_EQ(ui.log[Nbins - 1], "Picture2: segment 1022 " + num(state.R2[1022]) + " 1023 " + num(state.R2[1023]));
}

TEST(ComputeFft, WindowsAtTheEdgesOfTheRecordingAndAtFullWidthComplete)
{
    // Small values, so that the 2048-sample sum is exact in single precision.
    const auto samples = randomwalk(4096, 5, 40);
    struct Case {
        std::int32_t pos, width;
    };
    // The first case's window before the cursor starts at sample 0, the second's window after it
    // ends at sample 4095, and the third pair spans all 4096 samples.
    for (auto [pos, width] : {Case{32, 32}, Case{4096 - 32, 32}, Case{2048, 2048}}) {
        AnalysisState state = loadedstate(samples, pos, width);
        RecordingRequests ui;
        ASSERT_TRUE(computefft(state, ui)) << pos << " " << ui.notice;
        // Bin 0 of each spectrum is the plain sum of its window: every sample was taken.
        long before = 0, after = 0;
        for (int i = 0; i < width; ++i) {
            before += samples[pos - width + i];
            after += samples[pos + i];
        }
        // The integer sums are turned to float and compared exactly, which holds only while
        // computefft's single-precision sums stay exact.
        EXPECT_EQ(state.Xwin.re()[0], float(before));
        EXPECT_EQ(state.Ywin.re()[0], float(after));
    }
}

TEST(ComputeFft, BrokenLimitsChangeNothingVisibleAndSayWhy)
{
    auto quiet = randomwalk(3000, 6);
    std::fill(quiet.begin() + 100, quiet.begin() + 200, 0);
    auto flat = randomwalk(5000, 7);
    std::fill(flat.begin(), flat.begin() + 2048, 1);  // a constant window: no energy off bin 0
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
        std::int32_t pos, width;
        const char* reason;
    };
    // With 3000 samples and width 32, the cursor needs 32 samples before it and 32 from it on: 32
    // to 3000 - 32 = 2968. 21.53 Hz equals 44100 / 2048, the first bin past 0 for a 2048-sample
    // window, where a constant window has nothing.
    const Case cases[] = {
        {"no recording", {}, 0, 32, "Load a mono .WAV file first"},
        {"width 0", quiet, 1000, 0, "The window must be 1 to 2048 samples wide"},
        {"width 2049", randomwalk(9000, 8), 4500, 2049, "The window must be 1 to 2048 samples wide"},
        {"before the start", quiet, 31, 32,
         "The window reaches outside the recording: the recording has 3000 samples, and with a width of 32 the cursor "
         "must be from 32 to 2968, not 31"},
        {"past the end", quiet, 3000 - 31, 32,
         "The window reaches outside the recording: the recording has 3000 samples, and with a width of 32 the cursor "
         "must be from 32 to 2968, not 2969"},
        {"cursor beyond the recording", quiet, 5000, 32,
         "The window reaches outside the recording: the recording has 3000 samples, and with a width of 32 the cursor "
         "must be from 32 to 2968, not 5000"},
        {"silence before the cursor", quiet, 200, 100, "The window before the cursor has no energy at 0.00 Hz"},
        {"constant before the cursor", flat, 2048, 2048, "The window before the cursor has no energy at 21.53 Hz"},
    };
    for (const auto& c : cases) {
        AnalysisState state = loadedstate(c.samples, c.pos, c.width);
        // R2 is filled with a marker first, so the last check shows a refused call wrote no bin.
        state.R2.fill(0.25f);
        RecordingRequests ui;
        EXPECT_FALSE(computefft(state, ui)) << c.name;
        EXPECT_EQ(ui.notice, c.reason) << c.name;
        EXPECT_EQ(ui.picture2.segments, 0) << c.name;
        EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "exports on"), 0) << c.name;
        EXPECT_EQ(state.FftDone, False16) << c.name;
        EXPECT_TRUE(std::all_of(state.R2.begin(), state.R2.end(), [](float r) { return r == 0.25f; })) << c.name;
    }
}

}  // namespace
}  // namespace belvik
