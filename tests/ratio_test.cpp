// The ratio as a value: the one check of a window against a recording, and
// the refusals by kind.
#include "ratio.h"

#include <gtest/gtest.h>

#include <vector>

#include "state_fixtures.h"

namespace belvik {
namespace {

using namespace belvik::testing;

TEST(WindowFits, SaysWhyWithTheNumbers)
{
    struct Case {
        std::int64_t npoints, pos, width;
        Refusal kind;  // Other: it fits
        const char* reason;
    };
    const Case cases[] = {
        {3000, 32, 32, Refusal::Other, ""},           // the window before starts at sample 0
        {3000, 2968, 32, Refusal::Other, ""},         // the window after ends at the last sample
        {4096, 2048, 2048, Refusal::Other, ""},       // the widest
        {3000, 31, 32, Refusal::OutsideRecording,
         "The window reaches outside the recording: the recording has 3000 samples, and with a width of 32 the cursor "
         "must be from 32 to 2968, not 31"},
        {3000, 2969, 32, Refusal::OutsideRecording,
         "The window reaches outside the recording: the recording has 3000 samples, and with a width of 32 the cursor "
         "must be from 32 to 2968, not 2969"},
        {63, 32, 32, Refusal::OutsideRecording,
         "The window reaches outside the recording: the recording has 63 samples, fewer than the 64 that a width of 32 "
         "needs"},
        {1, 0, 1, Refusal::OutsideRecording,
         "The window reaches outside the recording: the recording has 1 sample, fewer than the 2 that a width of 1 needs"},
        {3000, 1000, 0, Refusal::BadWidth, "The window must be 1 to 2048 samples wide"},
        {9000, 4500, 2049, Refusal::BadWidth, "The window must be 1 to 2048 samples wide"},
    };
    for (const auto& c : cases) {
        const Status fits = windowfits(c.npoints, c.pos, c.width);
        EXPECT_EQ(fits.ok(), c.kind == Refusal::Other) << c.reason;
        if (fits) continue;
        EXPECT_EQ(fits.kind(), c.kind);
        EXPECT_EQ(fits.reason(), c.reason);
    }
}

TEST(Ratio, RefusalsCarryTheirKind)
{
    auto quiet = randomwalk(3000, 6);
    std::fill(quiet.begin() + 100, quiet.begin() + 200, 0);
    const std::vector<std::int16_t> none;
    struct Case {
        const std::vector<std::int16_t>& samples;
        std::int64_t pos;
        std::int32_t width;
        Refusal kind;
    };
    const Case cases[] = {
        {none, 0, 32, Refusal::NoRecording},
        {quiet, 1000, 0, Refusal::BadWidth},
        {quiet, 10, 32, Refusal::OutsideRecording},
        {quiet, 200, 100, Refusal::NoEnergy},
    };
    for (const auto& c : cases) {
        const auto result = ratio(std::span<const std::int16_t>(c.samples), c.pos, c.width, 44100);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.kind(), c.kind) << result.reason();
    }
}

// Float samples of -1e34, just under the float limit once on the 16-bit
// scale: a transform of a window of them overflows the float range, which a
// computation never passes off as a result.
TEST(Ratio, SpectraBeyondTheFloatRangeAreRefused)
{
    std::vector<float> samples(200, 1.0f);
    for (int i : {50, 60, 70, 110, 120, 130}) samples[i] = -1e34f * 32768;
    const auto result = ratio(std::span<const float>(samples), 100, 64, 8000);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.kind(), Refusal::NotFinite);
    EXPECT_EQ(result.reason(), "The spectra of these windows are too large to compute");
}

TEST(Ratio, HoldsThePositionWidthRateAndBothSpectra)
{
    const auto samples = randomwalk(1000, 3);
    const auto result = ratio(std::span<const std::int16_t>(samples), 500, 32, 8000);
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_EQ(result->position, 500);
    EXPECT_EQ(result->width, 32);
    EXPECT_EQ(result->rate, 8000);
    // Bin 0 of each spectrum is the plain sum of its window.
    long before = 0, after = 0;
    for (int i = 0; i < 32; ++i) before += samples[468 + i], after += samples[500 + i];
    EXPECT_EQ(result->before.re()[0], float(before));
    EXPECT_EQ(result->after.re()[0], float(after));
    EXPECT_EQ(result->R2[0], float(double(after) * after / (double(before) * before)));
}

}  // namespace
}  // namespace belvik
