#include "change_measure.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

#include "band_transform.h"
#include "fft.h"
#include "tools/tool_run.h"
#include "wav_bytes.h"

namespace belvik {
namespace {

using namespace belvik::testing;

// Bins 0 .. 1024 of the 2048-point transform of samples[start .. start + width).
struct Spectrum {
    SpectralBuffer buffer;
    const float* re() const { return buffer.re(); }
    const float* im() const { return buffer.im(); }
};

template <class T>
Spectrum spectrum(const std::vector<T>& samples, std::int64_t start, std::int32_t width, bool hann = false)
{
    Spectrum s;
    for (std::int32_t n = 0; n < width; ++n) {
        const double taper = hann ? 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / width) : 1.0;
        s.buffer.re()[n] = static_cast<float>(samples[start + n] * taper);
    }
    fft(s.buffer, FftSize);
    return s;
}

std::vector<std::int16_t> tone(std::int64_t n, double frequency, double rate, double amplitude, double phase = 0)
{
    std::vector<std::int16_t> x(n);
    for (std::int64_t i = 0; i < n; ++i)
        x[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate + phase)));
    return x;
}

// Deterministic broadband noise, uniform in +-amplitude.
std::vector<std::int16_t> noise(std::int64_t n, double amplitude, std::uint32_t seed)
{
    std::vector<std::int16_t> x(n);
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::int16_t>(std::lround(amplitude * ((seed >> 8) / double(1 << 24) * 2 - 1)));
    }
    return x;
}

std::vector<std::int16_t> joined(std::initializer_list<std::vector<std::int16_t>> parts)
{
    std::vector<std::int16_t> x;
    for (const auto& p : parts) x.insert(x.end(), p.begin(), p.end());
    return x;
}

// The band levels of samples[start .. start + width).
template <class T>
std::vector<BandLevel> levelsof(const BandTransform& transform, const std::vector<T>& samples, std::int64_t start)
{
    return transform.levels(std::span<const T>(samples).subspan(start, transform.width()));
}

// Every ranked value of a scan at a hop (default: the width), each
// position's windows taken one at a time.
std::vector<Change> ranked(const std::vector<std::int16_t>& samples, std::int32_t width, double rate, std::int32_t hop = 0)
{
    hop = hop ? hop : width;
    const BandTransform transform(width);
    ChangeMeasure measure({.width = width, .hop = hop, .rate = rate});
    std::vector<Change> out;
    for (std::int64_t p = width; p + width <= std::ssize(samples); p += hop) {
        measure.addlevels(levelsof(transform, samples, p - width), levelsof(transform, samples, p));
        while (auto c = measure.next()) out.push_back(*c);
    }
    measure.finish();
    while (auto c = measure.next()) out.push_back(*c);
    return out;
}

Change highest(const std::vector<Change>& changes)
{
    return *std::max_element(changes.begin(), changes.end(),
                             [](const Change& a, const Change& b) { return a.change < b.change; });
}

// Band powers by their definition from a tapered window's own transform.
std::vector<double> definedbands(const Spectrum& tapered, std::int32_t width)
{
    const auto e = changebands(width);
    std::vector<double> out;
    for (std::size_t b = 0; b + 1 < e.size(); ++b) {
        double sum = 0;
        for (std::int32_t k = e[b]; k < e[b + 1]; ++k)
            sum += double(tapered.re()[k]) * tapered.re()[k] + double(tapered.im()[k]) * tapered.im()[k];
        out.push_back(sum + (e[b + 1] - e[b]) * width * 0.375 / 12.0);
    }
    return out;
}

// The levels against the band powers by their definition, from the
// tapered window's transform in double precision: single precision and the
// level's own logarithm keep them within 1e-4 of a neper (4e-4 dB).
TEST(BandTransform, LevelsAreTheLogarithmsOfTheDefinedBandPowers)
{
    std::vector<std::int16_t> x = noise(4096, 20000, 7);
    const auto loud = tone(4096, 1234.5, 48000, 30000);
    for (std::size_t i = 2048; i < x.size(); ++i) x[i] = static_cast<std::int16_t>(x[i] / 8 + loud[i] / 2);
    for (std::int32_t width : {2048, 1024, 1029, 1000, 256, 33, 16, 1})
        for (std::int64_t start : {0, 2048}) {
            const BandTransform transform(width);
            const std::vector<double> expected = definedbands(spectrum(x, start, width, true), width);
            const std::vector<BandLevel> got = levelsof(transform, x, start);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t b = 0; b < got.size(); ++b)
                EXPECT_NEAR(got[b] / BandLevelsPerNeper, std::log(expected[b]), 1e-4) << width << " band " << b;
        }
}

TEST(ChangeMeasure, BandsCoverTheBinsAtLeastTwoWindowBinsWide)
{
    for (std::int32_t width : {2048, 1024, 1000, 256, 64}) {
        const auto e = changebands(width);
        EXPECT_EQ(e.front(), 1);
        EXPECT_EQ(e.back(), Nbins);
        for (std::size_t b = 0; b + 1 < e.size(); ++b) EXPECT_GE(e[b + 1] - e[b], std::max(2, 2 * FftSize / width));
    }
    // 1/6 octave: six bands per octave well above the least width.
    const auto e = changebands(2048);
    const auto within = std::count_if(e.begin(), e.end(), [](std::int32_t k) { return k >= 256 && k < 512; });
    EXPECT_EQ(within, 6);
}

TEST(ChangeMeasure, OneWindowValues)
{
    const double rate = 48000;
    const std::int32_t width = 1024;
    struct Case {
        const char* what;
        std::vector<std::int16_t> before, after;
        double expected, tolerance;
    };
    const auto loud = noise(width, 8000, 3);
    std::vector<std::int16_t> doubled(loud);
    for (auto& v : doubled) v = static_cast<std::int16_t>(2 * v);
    const std::vector<std::int16_t> silence(width, 0);
    const Case cases[] = {
        // The same samples at twice the amplitude: 10 log10 4 in every band.
        {"doubled level", loud, doubled, 10 * std::log10(4.0), 0.01},
        // Silence against silence: both at the floor.
        {"digital silence", silence, silence, 0.0, 0.0},
    };
    const BandTransform transform(width);
    auto change = [&](const auto& before, std::int64_t at, const auto& after, std::int64_t afterat) {
        return windowchange(levelsof(transform, before, at), levelsof(transform, after, afterat), width);
    };
    for (const Case& c : cases) EXPECT_NEAR(change(c.before, 0, c.after, 0), c.expected, c.tolerance) << c.what;
    // A tone of no whole periods, unrounded: whatever its phase at the
    // window's edges, only the far sidelobes' beat with the tone's mirror
    // image moves the tapered bands, by well under a decibel (untapered
    // windows swing by 10 dB and more).
    std::vector<float> sine(4 * width);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(10000 * std::sin(2 * std::numbers::pi * 440 * i / rate));
    for (std::int32_t start : {0, 300, 777, 2048})
        EXPECT_LT(change(sine, start, sine, start + width), 0.8) << "tone from " << start;
    // Silence before a quiet tone: a large, finite value.
    const double onset = change(silence, 0, tone(width, 1000, rate, 100), 0);
    EXPECT_TRUE(std::isfinite(onset));
    EXPECT_GT(onset, 10.0);
}

TEST(ChangeMeasure, RankedValuePeaksAtTheChangeAndHoldsOverSteadySound)
{
    const double rate = 16000;
    struct Case {
        const char* what;
        std::vector<std::int16_t> samples;
        std::int64_t change;  // sample, or -1 for none
    };
    const Case cases[] = {
        {"tone to tone", joined({tone(80000, 440.7, rate, 8000), tone(80000, 523.3, rate, 8000)}), 80000},
        {"silence to tone", joined({std::vector<std::int16_t>(70000, 0), tone(90000, 300.3, rate, 300)}), 70000},
        {"+6 dB step in noise", joined({noise(80000, 3000, 1), noise(80000, 6000, 2)}), 80000},
        {"steady tone", tone(160000, 440.7, rate, 8000), -1},
    };
    for (std::int32_t width : {1024, 2048})
        for (const Case& c : cases) {
            const auto values = ranked(c.samples, width, rate);
            ASSERT_EQ(std::ssize(values), std::ssize(c.samples) / width - 1) << c.what;
            for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i].position, width * std::int64_t(i + 1));
            const Change top = highest(values);
            if (c.change < 0) {
                EXPECT_LT(top.change, 1.0) << c.what << " at " << width;
                continue;
            }
            EXPECT_LE(std::abs(top.position - c.change), width) << c.what << " at " << width;
            EXPECT_GT(top.change, DefaultChangeThreshold) << c.what << " at " << width;
            // At a hop of a third of the width, the spans tile with
            // overlapping windows and the peak stays at the change.
            const Change fine = highest(ranked(c.samples, width, rate, width / 3));
            EXPECT_LE(std::abs(fine.position - c.change), width) << c.what << " at " << width << " hop " << width / 3;
            EXPECT_GT(fine.change, DefaultChangeThreshold) << c.what << " at " << width << " hop " << width / 3;
        }
}

TEST(ChangeMeasure, LevelOfTheWholeRecordingDoesNotMatter)
{
    const double rate = 16000;
    // Noise far above the floor, with a step: only ratios count.
    const auto quiet = joined({noise(64000, 500, 4), noise(64000, 1500, 8)});
    std::vector<std::int16_t> loud(quiet);
    for (auto& v : loud) v = static_cast<std::int16_t>(16 * v);
    const auto a = ranked(quiet, 1024, rate), b = ranked(loud, 1024, rate);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i].change, b[i].change, 0.05) << a[i].position;
}

TEST(ChangeMeasure, ValuesComeOutAfterTheDelayWithoutTheEnd)
{
    const double rate = 8000;
    ChangeMeasure measure({.width = 512, .hop = 256, .rate = rate});
    const auto levels = BandTransform(512).levels(noise(512, 1000, 9));
    std::int64_t out = 0;
    const std::int64_t fed = measure.delay() + 50;
    for (std::int64_t i = 0; i < fed; ++i) {
        measure.addlevels(levels, levels);
        while (auto c = measure.next()) {
            EXPECT_EQ(c->position, 512 + out * 256);
            ++out;
        }
    }
    EXPECT_EQ(out, fed - measure.delay());
    measure.finish();
    while (measure.next()) ++out;
    EXPECT_EQ(out, fed);
}

TEST(ChangeMeasure, DetectionsKeepTheSpacing)
{
    struct Case {
        std::int32_t width;
        double rate;
        std::int64_t spacing;
    };
    // max(2 W, 1 s)
    for (const Case& c : {Case{1024, 48000, 48000}, Case{2048, 16000, 16000}, Case{2048, 1000, 4096}})
        EXPECT_EQ(ChangeMeasure({.width = c.width, .rate = c.rate}).spacing(), c.spacing);

    const std::vector<Change> changes{{1000, 10}, {1500, 9}, {3000, 8}, {3100, 12}, {9000, 5}, {9500, 7}};
    // 3100 first; 3000 too close to it; 1000 next; 1500 too close to 1000;
    // 9500 over the threshold; 9000 under it.
    EXPECT_EQ(changesover(changes, 6.0, 1000), (std::vector<Change>{{1000, 10}, {3100, 12}, {9500, 7}}));
    EXPECT_EQ(changesover(changes, 11.0, 1000), (std::vector<Change>{{3100, 12}}));
    EXPECT_TRUE(changesover(changes, 13.0, 1000).empty());
}

// As the changes arrive, the detections settle in position order, the same
// as those chosen over all the changes at once, holding only what is unsettled.
TEST(ChangeMeasure, DetectionsAsTheChangesArriveEqualThoseOverAll)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-2, 12);
    std::vector<Change> changes;
    for (std::int64_t p = 1000; p < 400000; p += 250) changes.push_back({p, std::round(value(random) * 4) / 4});
    for (const double threshold : {-5.0, 4.0, 9.0, 11.5, 20.0})
        for (const std::int64_t spacing : {1, 250, 251, 4000}) {
            ChangesOver over(threshold, spacing);
            std::vector<Change> streamed;
            std::size_t held = 0;
            for (const Change& c : changes) {
                const auto settled = over.add(c);
                // Settled ones lie before this change and come in order.
                for (const Change& d : settled) {
                    EXPECT_LT(d.position, c.position);
                    if (!streamed.empty()) {
                        EXPECT_LT(streamed.back().position, d.position);
                    }
                    streamed.push_back(d);
                }
                held += settled.size();
            }
            const auto rest = over.finish();
            streamed.insert(streamed.end(), rest.begin(), rest.end());
            EXPECT_EQ(streamed, changesover(changes, threshold, spacing)) << threshold << " " << spacing;
            // Over a gap of the spacing, the ones before are settled.
            if (threshold == 11.5 && spacing <= 4000) {
                EXPECT_GT(held, 0u) << threshold << " " << spacing;
            }
        }
}

// Sixteen windows at once, each lane's levels bit for bit those of its
// window alone, however many share the transform; samples held as floats
// give the levels of the same 16-bit values.
TEST(BandTransform, EachWindowsLevelsAreItsOwnAmongOthers)
{
    for (const std::int32_t width : {2048, 1024, 1029, 1000, 256, 31, 1}) {
        const BandTransform transform(width);
        const std::int32_t n = transform.bandcount();
        std::vector<std::int16_t> samples;
        std::vector<std::int64_t> starts;
        for (std::uint32_t l = 0; l < BandLanes; ++l) {
            starts.push_back(std::ssize(samples));
            const auto x = l == 3 ? std::vector<std::int16_t>(width, 0)
                           : l == 5 ? std::vector<std::int16_t>(width, -32768)
                                    : noise(width, 2000.0 * (l + 1), l + 1);
            samples.insert(samples.end(), x.begin(), x.end());
        }
        const std::vector<float> floats(samples.begin(), samples.end());
        auto work = BandTransform::work();
        for (const std::int32_t count : {BandLanes, 5, 1}) {
            std::vector<BandLevel> shorts(BandLanes * n, 7), fromfloats(BandLanes * n, 7);
            transform.levels(samples.data(), starts.data(), count, shorts.data(), *work);
            transform.levels(floats.data(), starts.data(), count, fromfloats.data(), *work);
            EXPECT_EQ(shorts, fromfloats) << width << " " << count;
            for (std::int32_t l = 0; l < count; ++l) {
                const std::vector<BandLevel> alone = levelsof(transform, samples, starts[l]);
                EXPECT_EQ(std::vector<BandLevel>(shorts.begin() + l * n, shorts.begin() + (l + 1) * n), alone)
                    << width << " lane " << l << " of " << count;
            }
            // Nothing written beyond the windows asked for.
            if (count < BandLanes) {
                EXPECT_EQ(shorts[count * n], 7) << width << " " << count;
            }
        }
    }
}

// Levels: the natural logarithm of the power in steps of 2^-32, held within
// +-1000 nepers. Digital silence sits at each band's floor, rounding noise
// of one step through the taper; a power beyond the float range at the top.
TEST(BandTransform, LevelsAreLogarithmsInFixedPoint)
{
    for (const std::int32_t width : {1024, 300}) {
        const BandTransform transform(width);
        const std::vector<std::int32_t> edges = changebands(width);
        const std::vector<BandLevel> silence = transform.levels(std::vector<std::int16_t>(width, 0));
        ASSERT_EQ(silence.size(), edges.size() - 1);
        for (std::size_t b = 0; b < silence.size(); ++b)
            EXPECT_NEAR(silence[b] / BandLevelsPerNeper, std::log((edges[b + 1] - edges[b]) * width * 0.375 / 12), 1e-6)
                << width << " band " << b;
        for (const BandLevel level : transform.levels(std::vector<float>(width, 1e30f)))
            EXPECT_EQ(level, BandLevelLimit * BandLevelsPerNeper) << width;
    }
}

// The numpy prototype (bench/change_measure_proto.py) on the same samples.
std::vector<double> prototype(const std::vector<std::int16_t>& samples, std::uint32_t rate, std::int32_t width)
{
    char dir[] = "/tmp/change_measure_test_XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const std::filesystem::path wav = std::filesystem::path(dir) / "fixture.wav";
    {
        const Bytes bytes = canonicalwav(samples, Format{.rate = rate});
        std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
    }
    const ToolRun run = runcommand("/usr/bin/python3 " BELVIK_BENCH_DIR "/change_measure_proto.py --all --width " +
                                   std::to_string(width) + " " + wav.string());
    std::filesystem::remove_all(dir);
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<double> values;
    std::istringstream lines(run.out);
    std::int64_t position;
    double value;
    while (lines >> position >> value) values.push_back(value);
    return values;
}

TEST(ChangeMeasure, MatchesTheNumpyPrototype)
{
    const std::uint32_t rate = 16000;
    const std::vector<std::int16_t> fixtures[] = {
        joined({noise(40000, 2000, 5), tone(50000, 440.7, rate, 3000), std::vector<std::int16_t>(30000, 0),
                noise(40000, 300, 6)}),
        joined({tone(60000, 250.2, rate, 5000), tone(60000, 261.6, rate, 5000), tone(40000, 261.6, rate, 2500)}),
    };
    for (const auto& x : fixtures)
        for (std::int32_t width : {1024, 2048}) {
            const auto ours = ranked(x, width, rate);
            const auto theirs = prototype(x, rate, width);
            ASSERT_EQ(ours.size(), theirs.size()) << width;
            // Single-precision spectra against double: the same to 2e-3 dB
            // and 2e-4 of the value (a band some 100 dB under a loud tone
            // is where the single-precision transform's rounding shows),
            // except over steady sound (values under 1 dB), where a near tie
            // of a long span's peak may fall either way: there within 0.1 dB.
            for (std::size_t i = 0; i < ours.size(); ++i) {
                const bool steady = std::abs(theirs[i]) < 1.0 && std::abs(ours[i].change) < 1.0;
                EXPECT_NEAR(ours[i].change, theirs[i], steady ? 0.1 : 2e-3 + 2e-4 * std::abs(theirs[i]))
                    << width << " at " << i;
            }
        }
}

}  // namespace
}  // namespace belvik
