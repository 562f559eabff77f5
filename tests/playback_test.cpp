/*
 * Tests the playing side of the program. playplan turns a command, the cursor position and the
 * window width into pieces: ranges of samples or silent pauses, each with a number of copies and a
 * fade. renderplan fills an output buffer from any frame of a plan. convertsamples turns floats on
 * the 16-bit scale into device formats and counts clipped samples. Volume, the choice of output
 * rate and the Resampler, which is fed in pieces, are tested too. At Rate 8000, seconds are easy
 * to count in samples.
 */
#include "playback.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "state_fixtures.h"

namespace belvik {
namespace {

constexpr std::int32_t Rate = 8000;

// With shortestSeconds 0 no clip is too short, so each piece is played once without fades, as
// PlanRanges expects.
PlaySettings unrepeated()
{
    PlaySettings s;
    s.shortestSeconds = 0;
    return s;
}

// The -99999 fill marks unwritten samples; the vector is cut to the count renderplan returns,
// which is less than n when an unlooped plan ends first.
std::vector<float> rendered(const PlayPlan& plan, const SampleView& samples, std::int64_t from, std::size_t n)
{
    std::vector<float> out(n, -99999.0f);
    out.resize(renderplan(plan, samples, from, out));
    return out;
}

struct PlanCase {
    const char* name;
    PlayCommand command;
    std::int64_t npoints, position, width;
    bool loop;
    // first, count, silent of each piece
    std::vector<std::tuple<std::int64_t, std::int64_t, bool>> pieces;
};

class PlanRanges : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanRanges, EachCommandPlaysItsSamplesCutAtTheEnds)
{
    const PlanCase& c = GetParam();
    PlaySettings settings = unrepeated();
    settings.loop = c.loop;
    // Around spans 24000 samples, 12000 on each side of the cursor, cut at the ends rather than
    // shifted. At 30000 it starts at 18000; at 1000 it runs from 0 to 13000; at 95000 it runs from
    // 83000 to the end at 100000, 17000 samples.
    const auto plan = playplan(c.command, c.npoints, Rate, c.position, c.width, settings);
    ASSERT_TRUE(plan) << plan.reason();
    ASSERT_EQ(plan->pieces.size(), c.pieces.size());
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const auto [first, count, silent] = c.pieces[i];
        EXPECT_EQ(plan->pieces[i].silent, silent) << i;
        // A silent piece has no source, so only its length is checked.
        if (!silent) {
            EXPECT_EQ(plan->pieces[i].first, first) << i;
        }
        EXPECT_EQ(plan->pieces[i].count, count) << i;
        EXPECT_EQ(plan->pieces[i].copies, 1) << i;
        EXPECT_EQ(plan->pieces[i].fade, 0) << i;
    }
    EXPECT_EQ(plan->loop, c.loop);
}

// Pauses are 0.25 s, 2000 samples; Play Around lasts 3 s, 24000 samples.
INSTANTIATE_TEST_SUITE_P(
    Commands, PlanRanges,
    ::testing::Values(PlanCase{"Before", PlayCommand::Before, 10000, 1000, 100, false, {{900, 100, false}}},
                      PlanCase{"BeforeCutAtStart", PlayCommand::Before, 10000, 50, 100, false, {{0, 50, false}}},
                      PlanCase{"After", PlayCommand::After, 10000, 1000, 100, false, {{1000, 100, false}}},
                      PlanCase{"AfterCutAtEnd", PlayCommand::After, 10000, 9950, 100, false, {{9950, 50, false}}},
                      PlanCase{"Both", PlayCommand::Both, 10000, 1000, 100, false,
                               {{900, 100, false}, {0, 2000, true}, {1000, 100, false}}},
                      PlanCase{"BothLooped", PlayCommand::Both, 10000, 1000, 100, true,
                               {{900, 100, false}, {0, 2000, true}, {1000, 100, false}, {0, 2000, true}}},
                      PlanCase{"Around", PlayCommand::Around, 100000, 30000, 100, false, {{18000, 24000, false}}},
                      PlanCase{"AroundCutAtStart", PlayCommand::Around, 100000, 1000, 100, false, {{0, 13000, false}}},
                      PlanCase{"AroundCutAtEnd", PlayCommand::Around, 100000, 95000, 100, false, {{83000, 17000, false}}},
                      PlanCase{"AroundShortRecording", PlayCommand::Around, 5000, 2500, 100, false, {{0, 5000, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayPlan, NothingToPlayIsRefusedWithTheReason)
{
    const PlaySettings s = unrepeated();
    struct Case {
        PlayCommand command;
        std::int64_t npoints, position, width;
        const char* reason;
    };
    for (const Case& c : {Case{PlayCommand::Before, 0, 0, 32, "Load a mono .WAV file first"},
                          Case{PlayCommand::Around, 0, 0, 32, "Load a mono .WAV file first"},
                          Case{PlayCommand::Before, 1000, 0, 32, "There is nothing before the cursor to play"},
                          Case{PlayCommand::Both, 1000, 0, 32, "There is nothing before the cursor to play"},
                          Case{PlayCommand::After, 1000, 1000, 32, "There is nothing after the cursor to play"},
                          Case{PlayCommand::After, 1000, 500, 0, "The window has no width: widen it with the spin control first"}}) {
        const auto plan = playplan(c.command, c.npoints, Rate, c.position, c.width, s);
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.reason(), c.reason);
    }
    // A range lying past the 1000 points is refused; one reaching before the start is cut to begin
    // at 0, leaving 5 points here.
    EXPECT_FALSE(rangeplan(2000, 10, 1000, Rate, s));
    const auto range = rangeplan(-5, 10, 1000, Rate, s);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->pieces.front().first, 0);
    EXPECT_EQ(range->pieces.front().count, 5);
}

// A 5 ms window (40 samples at 8 kHz) is played 60 times, 0.30 s, each join
// a fade out of one copy and a fade in of the next over 10 samples (2 ms
// would be 16, more than a quarter of the clip); the first copy starts and the
// last ends exactly as recorded.
TEST(PlayPlan, ShortClipRepeatedWithFadesAtTheJoins)
{
    const auto samples = testing::randomwalk(2000, 3);
    const SampleView view = std::span<const std::int16_t>(samples);
    const PlaySettings s;  // 0.3 s, 2 ms fades
    const auto plan = playplan(PlayCommand::After, 2000, Rate, 1000, 40, s);
    ASSERT_TRUE(plan);
    const PlayPiece& p = plan->pieces.front();
    EXPECT_EQ(p.copies, 60);
    EXPECT_EQ(p.fade, 10);
    EXPECT_TRUE(plan->repeated());
    const auto out = rendered(*plan, view, 0, 10000);
    // 60 copies of 40 samples are 2400, fewer than the 10000 asked for, so rendering stops at the
    // end of the plan.
    ASSERT_EQ(out.size(), 2400u);

    // A raised-cosine gain taken at the middle of each sample: gain(0) is about 0.006, and gain(j)
    // + gain(9 - j) is 1.
    const auto gain = [](int i) { return 0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / 10); };
    for (int copy = 0; copy < 60; ++copy)
        for (int j = 0; j < 40; ++j) {
            double expected = samples[std::size_t(1000 + j)];
            // Every copy but the first fades in over its first 10 samples, and every copy but the
            // last fades out over its last 10, mirrored so that j 39 gets gain(0).
            if (copy > 0 && j < 10) expected *= gain(j);
            if (copy < 59 && j >= 30) expected *= gain(39 - j);
            ASSERT_NEAR(out[std::size_t(copy * 40 + j)], expected, std::abs(expected) * 1e-6) << copy << " " << j;
            // Outside the fades the samples must be exact, not merely near.
            if ((copy == 0 && j < 30) || (copy == 59 && j >= 10) || (j >= 10 && j < 30)) {
                ASSERT_EQ(out[std::size_t(copy * 40 + j)], float(samples[std::size_t(1000 + j)]));
            }
        }
    // The fades reach almost silence at the join and meet symmetrically.
    EXPECT_LT(gain(0), 0.03);
    EXPECT_NEAR(gain(0) + gain(9), 1.0, 1e-12);

    // In a loop the wrap is a join too: the first copy fades in, the last out.
    PlaySettings looped = s;
    looped.loop = true;
    const auto loop = playplan(PlayCommand::After, 2000, Rate, 1000, 40, looped);
    ASSERT_TRUE(loop);
    // Frames 2390 to 2409 of the loop: the last 10 samples of copy 59, fading out, then the first
    // 10 of copy 0 again, fading in.
    const auto wrap = rendered(*loop, view, 2390, 20);
    ASSERT_EQ(wrap.size(), 20u);
    EXPECT_NEAR(wrap[9], samples[1039] * gain(0), 1e-3);
    EXPECT_NEAR(wrap[10], samples[1000] * gain(0), 1e-3);

    // Long enough: played once, untouched; and with repetition off, a short one too.
    const auto once = playplan(PlayCommand::After, 20000, Rate, 1000, 2400, s);
    ASSERT_TRUE(once);
    EXPECT_EQ(once->pieces.front().copies, 1);
    EXPECT_EQ(once->pieces.front().fade, 0);
    const auto off = playplan(PlayCommand::After, 2000, Rate, 1000, 40, unrepeated());
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->repeated());
    EXPECT_EQ(off->length(), 40);
}

// Rendering from any frame gives the same samples as rendering from the
// start: the audio output asks for pieces of any size.
TEST(PlayPlan, RenderedInPiecesAsInOne)
{
    const auto samples = testing::randomwalk(30000, 5);
    std::vector<float> floats(samples.begin(), samples.end());
    // The 0.25 offset gives the float view values that no 16-bit sample can hold.
    for (auto& f : floats) f += 0.25f;
    for (const SampleView view : {SampleView(std::span<const std::int16_t>(samples)), SampleView(std::span<const float>(floats))})
        for (const bool loop : {false, true}) {
            PlaySettings s;
            s.loop = loop;
            const auto plan = playplan(PlayCommand::Both, 30000, Rate, 15000, 100, s);
            ASSERT_TRUE(plan);
            const std::int64_t n = plan->length();
            // A looped plan is rendered for three lengths, crossing two wraps; an unlooped one is
            // asked for 50 more samples than it has, to show it stops at n.
            const auto whole = rendered(*plan, view, 0, std::size_t(loop ? 3 * n : n + 50));
            ASSERT_EQ(whole.size(), std::size_t(loop ? 3 * n : n));
            std::mt19937 random(7);
            std::vector<float> pieces;
            while (pieces.size() < whole.size()) {
                // Pieces of 1 to 700 samples from arbitrary frames; each must give at least one
                // sample until the whole length is covered.
                const auto more = rendered(*plan, view, std::int64_t(pieces.size()), std::size_t(random() % 700 + 1));
                ASSERT_FALSE(more.empty());
                pieces.insert(pieces.end(), more.begin(), more.end());
            }
            pieces.resize(whole.size());
            EXPECT_EQ(pieces, whole);
            // Before, the pause, after, in that order; untouched away from the joins.
            const PlayPiece& before = plan->pieces[0];
            // The before piece starts 100 samples before the cursor, at 14900, so frame 50 plays
            // source 14950, and sourceat maps back to it; pause frames have no source.
            EXPECT_EQ(whole[50], samplevalue(view, std::size_t(14900 + 50)));
            EXPECT_EQ(plan->sourceat(50), 14950);
            EXPECT_EQ(whole[std::size_t(before.length() + 10)], 0.0f);
            EXPECT_EQ(plan->sourceat(before.length() + 10), std::nullopt);
            // The after piece starts once the before piece and the 2000-sample pause have played.
            const std::int64_t after = before.length() + 2000;
            EXPECT_EQ(whole[std::size_t(after + 50)], samplevalue(view, std::size_t(15000 + 50)));
            EXPECT_EQ(plan->sourceat(after + 50), 15050);
            // In a loop, frame n + 50 plays the same source as frame 50.
            EXPECT_EQ(plan->sourceat(n + 50), loop ? std::optional<std::int64_t>(14950) : std::nullopt);
        }
}

// Sizes the bytes by the format's sample size, returns the clipped count through clipped, and
// reinterprets the bytes as T.
template <class T>
std::vector<T> converted(const std::vector<float>& in, OutputFormat format, std::int64_t& clipped)
{
    std::vector<std::byte> bytes(in.size() * bytesof(format));
    clipped = convertsamples(in, format, bytes);
    std::vector<T> out(in.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// Every 16-bit value: Int32 is the value times 65536, and Float is the value divided by 32768,
// exact because 32768 is a power of two.
TEST(OutputConversion, SixteenBitSamplesExactInEveryWideFormat)
{
    std::vector<float> all;
    for (int v = -32768; v <= 32767; ++v) all.push_back(float(v));
    std::int64_t clipped = -1;
    const auto i16 = converted<std::int16_t>(all, OutputFormat::Int16, clipped);
    EXPECT_EQ(clipped, 0);
    const auto i32 = converted<std::int32_t>(all, OutputFormat::Int32, clipped);
    EXPECT_EQ(clipped, 0);
    const auto f32 = converted<float>(all, OutputFormat::Float, clipped);
    EXPECT_EQ(clipped, 0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const int v = int(i) - 32768;
        ASSERT_EQ(i16[i], v);
        ASSERT_EQ(i32[i], v * 65536);
        ASSERT_EQ(f32[i], float(v) / 32768.0f);
        ASSERT_EQ(double(f32[i]), v / 32768.0);
    }
    // UInt8 is the value divided by 256, rounded, plus 128. -129 gives -0.504, so 127; -128 and
    // 127 both round to 0, so 128; 32767 gives 127.996, which rounds to 128 and clips at 255.
    const auto u8 = converted<std::uint8_t>({-32768, -129, -128, 0, 127, 32767}, OutputFormat::UInt8, clipped);
    EXPECT_EQ(u8, (std::vector<std::uint8_t>{0, 127, 128, 128, 128, 255}));
    EXPECT_EQ(clipped, 1);  // 32767 / 256 rounds to 128, one beyond 127
}

TEST(OutputConversion, FloatsAtFullPrecisionBeyondFullScaleClippedAndCounted)
{
    // 24-bit samples are k / 256 on the 16-bit scale.
    const std::vector<float> values{-32768.0f, 1.0f / 256, -8388607.0f / 256, 8388607.0f / 256, 12345.67f,
                                    40000.0f, -40000.5f, 32767.4f, 32767.6f, -32768.4f, -32768.6f};
    std::int64_t clipped = -1;
    const auto f32 = converted<float>(values, OutputFormat::Float, clipped);
    // Float is divided by 32768 but never limited; it counts values beyond the 16-bit range, so
    // -32768.4 counts while 32767.6 does not.
    EXPECT_EQ(clipped, 4);  // 40000, -40000.5 and the two below -32768: counted
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(f32[i], values[i] / 32768.0f) << i;
    EXPECT_GT(f32[5], 1.0f);  // and passed on beyond full scale, not clipped

    const auto i32 = converted<std::int32_t>(values, OutputFormat::Int32, clipped);
    EXPECT_EQ(i32[1], 256);
    EXPECT_EQ(i32[2], -8388607 * 256);
    EXPECT_EQ(i32[3], 8388607 * 256);
    // Int32 is limited to its own range at both ends.
    EXPECT_EQ(i32[5], 2147483647);
    EXPECT_EQ(i32[6], -2147483647 - 1);
    EXPECT_EQ(clipped, 4);  // 40000, -40000.5 and the two below -32768

    // Int16 rounds: 12345.67 gives 12346. 32767.6 rounds to 32768 and clips; -32768.4 rounds to
    // -32768 and does not clip, while -32768.6 does; 40000 and -40000.5 clip.
    const auto i16 = converted<std::int16_t>(values, OutputFormat::Int16, clipped);
    EXPECT_EQ((std::vector<std::int16_t>(i16.begin() + 4, i16.end())),
              (std::vector<std::int16_t>{12346, 32767, -32768, 32767, 32767, -32768, -32768}));
    EXPECT_EQ(i16[3], 32767);
    // The largest 24-bit sample rounds to 32768 too.
    EXPECT_EQ(clipped, 5);
}

TEST(OutputConversion, FormatsInOrderOfPrecision)
{
    using enum OutputFormat;
    // The false and true orders differ: one starts with Int16, the other with Float; UInt8 comes
    // last in both.
    EXPECT_EQ(preferredformats(false), (std::vector<OutputFormat>{Int16, Int32, Float, UInt8}));
    EXPECT_EQ(preferredformats(true), (std::vector<OutputFormat>{Float, Int32, Int16, UInt8}));
}

TEST(Volume, FullVolumeLeavesSamplesUntouched)
{
    // 150 gives the same gain as 100, and 50 gives 0.125, far below half.
    EXPECT_EQ(volumegain(100), 1.0);
    EXPECT_EQ(volumegain(150), 1.0);
    EXPECT_EQ(volumegain(0), 0.0);
    EXPECT_EQ(volumegain(50), 0.125);
    for (int p = 1; p <= 100; ++p) EXPECT_GT(volumegain(p), volumegain(p - 1)) << p;
}

TEST(OutputRate, ResampledOnlyWhenRefusedAndWithinTheResamplersRange)
{
    // Rates from the device's minimum to its maximum are kept as they are. Above the maximum the
    // rate falls back to 48000, but no lower than the rate divided by 256: 20000000 / 256 is
    // 78125. 200000000 / 256 is 781250, above the maximum, so no rate is possible. Below the
    // minimum it goes up to at most 256 times: 100 gives 25600, while 10 gives only 2560, short of
    // 8000.
    EXPECT_EQ(outputrate(8000, 1, 384000, 48000), 8000);
    EXPECT_EQ(outputrate(384000, 1, 384000, 48000), 384000);
    EXPECT_EQ(outputrate(500000, 1, 384000, 48000), 48000);
    EXPECT_EQ(outputrate(20000000, 1, 384000, 48000), 78125);  // at most 256 times slower
    EXPECT_EQ(outputrate(200000000, 1, 384000, 48000), std::nullopt);
    EXPECT_EQ(outputrate(100, 8000, 192000, 48000), 25600);  // at most 256 times faster
    EXPECT_EQ(outputrate(10, 8000, 192000, 48000), std::nullopt);
}

std::vector<float> tone(std::size_t n, double hz, double rate, double amplitude)
{
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return s;
}

// Feeds the input in chunks of piece, flagging the last chunk, and stops only when a call on that
// chunk uses all of it and makes no output, so the filter's tail is flushed; each call writes at
// most 4096 samples.
std::vector<float> resampled(const std::vector<float>& in, std::int32_t from, std::int32_t to, std::size_t piece)
{
    Resampler r(from, to);
    std::vector<float> out;
    std::vector<float> buffer(4096);
    std::size_t at = 0;
    for (;;) {
        const std::size_t n = std::min(piece, in.size() - at);
        const bool last = at + n == in.size();
        const auto step = r.process(std::span(in).subspan(at, n), buffer, last);
        at += step.used;
        out.insert(out.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(step.made));
        if (last && step.made == 0 && step.used == n) break;
    }
    return out;
}

double rms(std::span<const float> s)
{
    double sum = 0;
    for (float v : s) sum += double(v) * v;
    return std::sqrt(sum / double(s.size()));
}

// 500 kHz to 48 kHz: a 1 kHz tone keeps its level and frequency, a 30 kHz
// one, beyond the new rate's band, is gone; fed in pieces as in one.
TEST(Resampler, BandLimitedAndTheSameInPieces)
{
    const auto in = tone(500000, 1000, 500000, 10000);
    const auto out = resampled(in, 500000, 48000, 500000);
    // One second at 500 kHz gives about 48000 samples at 48 kHz.
    EXPECT_NEAR(double(out.size()), 48000, 2);
    // The middle 0.8 s skips 4800 samples (0.1 s) at each end, away from the filter's edges.
    const std::span<const float> middle = std::span(out).subspan(4800, 38400);
    // A sine of amplitude 10000 has an RMS of 10000 over root 2, allowed to be off by 0.2 percent.
    EXPECT_NEAR(rms(middle), 10000 / std::sqrt(2.0), 10000 * 0.002);
    int crossings = 0;
    for (std::size_t i = 1; i < middle.size(); ++i) crossings += (middle[i - 1] < 0) != (middle[i] < 0);
    // A 1 kHz tone crosses zero 2000 times a second, 1600 times in 0.8 s.
    EXPECT_NEAR(crossings, 2 * 1000 * 38400 / 48000, 2);
    const auto pieces = resampled(in, 500000, 48000, 777);
    ASSERT_EQ(pieces.size(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(pieces[i], out[i], 1e-3) << i;

    // 30 kHz lies above 24 kHz, half the new rate, so its RMS must fall below 1e-4 of the
    // amplitude.
    const auto high = resampled(tone(500000, 30000, 500000, 10000), 500000, 48000, 4096);
    EXPECT_LT(rms(std::span(high).subspan(4800, 38400)), 10000 * 1e-4);
    // 100 MHz is beyond what the resampler takes, and constructing one for it throws.
    EXPECT_THROW(Resampler(100000000, 48000), std::runtime_error);
}

}  // namespace
}  // namespace belvik
