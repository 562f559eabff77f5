// Float samples are bounded at load so that no transform can overflow: the
// first bad sample is named, as not finite or as too large to analyse, by
// each way of decoding, by a load and by the batch tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include <unistd.h>

#include "recording_ui.h"
#include "sample_decoding.h"
#include "spectral_ratio.h"
#include "state_fixtures.h"
#include "tools/tool_run.h"
#include "wav_bytes.h"
#include "wav_reader.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Tails of the sentence that badsampletext builds after "Sorry, sample N".
const std::string TooLarge = " of this .WAV file is too large to analyse (more than a billion times full scale)!";
const std::string NotFinite = " of this .WAV file is not a finite number (NaN or infinity)!";

// Renders an optional BadSample as "none", or as the reason and the index. The case table can then
// state outcomes as strings, and a failure prints both sides readably.
std::string described(const std::optional<BadSample>& bad)
{
    if (!bad) return "none";
    return (bad->why == BadSample::Why::TooLarge ? "too large at " : "not finite at ") + std::to_string(bad->index);
}

// 300 samples: four whole runs of 64 and a part of one.
constexpr std::size_t Count = 300;

// Scales a seeded walk of Count 16-bit samples to full scale 1, then overwrites the chosen indices
// with the given values.
std::vector<double> walkwith(const std::vector<std::pair<std::size_t, double>>& put)
{
    std::vector<double> values;
    for (auto s : randomwalk(Count, 4)) values.push_back(s / 32768.0);
    for (const auto& [index, value] : put) values[index] = value;
    return values;
}

// Writes each value as a little-endian float or double. With more than one channel, NaN floats
// fill the leading channels of each frame and the value goes last, so a decoder reading the wrong
// channel meets a NaN.
Bytes stored(const std::vector<double>& values, bool asdouble, std::size_t channels = 1)
{
    Bytes b;
    for (double v : values) {
        for (std::size_t c = 1; c < channels; ++c) put32(b, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()));
        if (asdouble)
            put64(b, std::bit_cast<std::uint64_t>(v));
        else
            put32(b, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
    }
    return b;
}

TEST(SampleBounds, EveryDecodingNamesTheFirstBadSampleAndWhy)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, double>> put;
        std::string floats, doubles;  // described() of the outcome when stored as each
    };
    // The smallest float above 1e9. Since 1e9 itself passes in the case below, the limit is
    // inclusive, and this value is the first one refused.
    const float abovelimit = std::nextafter(1e9f, 2e9f);
    // Bad values sit at run edges of 64 (63, 64, 127, 128) and in the final part-run (256 to 299).
    // Where two bad values occur, the lower index decides the reason, whatever its kind.
    const Case cases[] = {
        {"far beyond full scale", {{0, 1000.0}, {1, -1000.0}}, "none", "none"},
        {"a billion times full scale", {{5, 1e9}, {64, -1e9}, {299, 1e9}}, "none", "none"},
        {"just above a billion times full scale", {{63, abovelimit}}, "too large at 63", "too large at 63"},
        {"1e35, infinite once scaled", {{64, 1e35}}, "too large at 64", "too large at 64"},
        {"-1e34 in the last part-run", {{299, -1e34}, {270, -1e34}}, "too large at 270", "too large at 270"},
        {"the largest float", {{100, std::numeric_limits<float>::max()}}, "too large at 100", "too large at 100"},
        {"1e300: infinity as a float, too large as a double", {{130, 1e300}}, "not finite at 130", "too large at 130"},
        {"NaN", {{5, NaN}}, "not finite at 5", "not finite at 5"},
        {"infinity", {{128, Inf}}, "not finite at 128", "not finite at 128"},
        {"minus infinity in the last part-run", {{271, -Inf}}, "not finite at 271", "not finite at 271"},
        {"NaN after a large one", {{65, 1e35}, {70, NaN}}, "too large at 65", "too large at 65"},
        {"a large one after an infinity", {{65, Inf}, {70, 1e35}}, "not finite at 65", "not finite at 65"},
        {"a large one right after an infinity", {{127, -Inf}, {128, -1e35}}, "not finite at 127", "not finite at 127"},
    };
    for (const auto& c : cases) {
        const std::vector<double> values = walkwith(c.put);
        std::vector<float> inplace(values.begin(), values.end());
        EXPECT_EQ(described(scalefloats(inplace.data(), Count)), c.floats) << c.name << ", in place";
        // Only when no sample is bad is each one checked as its float value times 32768, exactly
        // as a plain float multiply gives it.
        if (c.floats == "none") {
            for (std::size_t i = 0; i < Count; ++i)
                EXPECT_EQ(inplace[i], static_cast<float>(values[i]) * 32768.0f) << c.name << " " << i;
        }
        struct Way {
            const char* name;
            bool asdouble;
            std::uint16_t channels;
        };
        // Three decodings: mono float, float taken from the second of two channels, and mono
        // double.
        for (const auto& [way, asdouble, channels] : {Way{"float", false, 1}, Way{"float, channel 2 of 2", false, 2},
                                                       Way{"double", true, 1}}) {
            const Bytes raw = stored(values, asdouble, channels);
            const std::uint16_t size = asdouble ? 8 : 4;
            // channel is zero-based, so channels - 1 picks the last slot of each frame, where
            // stored put the value. framebytes is the stride from one frame to the next.
            const SampleLayout layout{.encoding = Encoding::Float, .samplebytes = size,
                                      .framebytes = static_cast<std::uint16_t>(size * channels),
                                      .channel = static_cast<std::uint16_t>(channels - 1)};
            std::vector<float> out(Count);
            // Doubles differ from floats only for 1e300, which a float cast turns into infinity
            // but a double keeps as a finite, too-large value.
            EXPECT_EQ(described(decodeframes(layout, raw.data(), Count, out.data())), asdouble ? c.doubles : c.floats)
                << c.name << ", " << way;
        }
    }
}

TEST(SampleBounds, TheSentenceSaysTheIndexAndWhy)
{
    EXPECT_EQ(badsampletext({12, BadSample::Why::NotFinite}), "Sorry, sample 12" + NotFinite);
    // An index of 3e9 is beyond a 32-bit int, yet it is printed in full.
    EXPECT_EQ(badsampletext({3000000000, BadSample::Why::TooLarge}), "Sorry, sample 3000000000" + TooLarge);
}

Bytes floatwav(const std::vector<double>& values)
{
    // A mono 32-bit float file holding the values unscaled, with full scale at 1.
    return riff({chunk("fmt ", fmtbody(formatof(Stored::F32))), chunk("data", stored(values, false))});
}

// The limit is far below what overflows: a whole window of samples at it
// transforms to finite bins and ratios.
TEST(SampleBounds, AWindowOfSamplesAtTheLimitGivesAFiniteSpectrum)
{
    std::vector<double> values;
    // The low bit of s sets the sign, and (s & 6) / 12 adds 0, 1/6, 1/3 or 1/2 to 0.5. Each
    // magnitude is therefore 0.5e9, about 0.67e9, about 0.83e9 or exactly 1e9, so the limit itself
    // is reached.
    for (auto s : randomwalk(5000, 8)) values.push_back((s & 1 ? -1e9 : 1e9) * (0.5 + (s & 6) / 12.0));
    const Bytes wav = floatwav(values);
    AnalysisState state;
    RecordingRequests ui;
    ASSERT_TRUE(loadwav(state, ui, std::make_unique<MemorySource>(wav)));
    state.WinPos = 2500;
    state.WinWidth = FftSize;
    ASSERT_TRUE(computefft(state, ui)) << (ui.log.empty() ? "" : ui.log.back());
    for (const auto* spectrum : {&state.Xwin, &state.Ywin})
        EXPECT_TRUE(std::all_of(spectrum->data.begin(), spectrum->data.end(), [](float v) { return std::isfinite(v); }));
    EXPECT_TRUE(std::all_of(state.R2.begin(), state.R2.end(), [](float v) { return std::isfinite(v) && v > 0; }));
    const auto loaded = recordingvalues(state);
    // Samples of exactly ±1e9 full scale load as ±LargestSample.
    EXPECT_EQ(*std::max_element(loaded.begin(), loaded.end()), LargestSample);
    EXPECT_EQ(*std::min_element(loaded.begin(), loaded.end()), -LargestSample);
}

TEST(SampleBounds, TheBatchToolRefusesHugeSamplesInBothWindows)
{
    const fs::path folder = fs::temp_directory_path() / ("belvik_sample_bounds_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string wav = (folder / "f.wav").string();
    // 200 samples; the windows at 100 of width 32 are 68 .. 99 and 100 .. 131.
    std::vector<double> values;
    for (auto s : randomwalk(200, 5)) values.push_back(s / 32768.0);
    // Odd indices get 1e34 and even ones -1e34, in both windows. The earliest bad index, 70, is
    // the one named, as too large.
    for (std::size_t i : {70, 85, 99, 100, 120, 131}) values[i] = i % 2 ? 1e34 : -1e34;
    writefile(wav, floatwav(values));

    const std::string command = std::string(BELVIK_RATIO) + " --pos 100 --width 32 '" + wav + "'";
    const ToolRun both = runcommand(command);
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.out, wav + ": Sorry, sample 70" + TooLarge + "\n");
    // The redirection routes standard error to the captured output and discards standard output.
    // Matching the first run therefore shows the whole line goes to standard error.
    const ToolRun errors = runcommand(command + " 2>&1 >/dev/null");
    EXPECT_EQ(errors.out, both.out);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace belvik
