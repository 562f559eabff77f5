#include "scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

#include "band_transform.h"
#include "change_measure.h"
#include "fft.h"
#include "ratio.h"
#include "state_fixtures.h"

namespace belvik {
namespace {

using namespace belvik::testing;

struct StoredRow {
    std::int64_t position;
    std::optional<double> change;
    std::vector<float> ratios;
};

class StoringOutput : public ScanOutput {
public:
    explicit StoringOutput(bool ratios = true, std::int64_t stopafter = -1) : ratios_(ratios), stopafter_(stopafter) {}
    bool wantsRatios() const override { return ratios_; }
    void row(const ScanRow& row) override { rows.push_back({row.position, std::nullopt, {row.ratios.begin(), row.ratios.end()}}); }
    // A position's change comes after its row, in the same order.
    void change(const ScanChange& change) override
    {
        ASSERT_LT(changed, rows.size());
        ASSERT_EQ(rows[changed].position, change.position);
        rowsbefore.push_back(rows.size());
        rows[changed++].change = change.change;
    }
    std::size_t changed = 0;
    // For each change, the rows given before it.
    std::vector<std::size_t> rowsbefore;
    bool stopRequested() override { return stopafter_ >= 0 && static_cast<std::int64_t>(rows.size()) >= stopafter_; }
    void progress(std::int64_t done, std::int64_t total) override { reports.emplace_back(done, total); }

    std::vector<StoredRow> rows;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;

private:
    bool ratios_;
    std::int64_t stopafter_;
};

std::vector<StoredRow> scanned(const std::vector<std::int16_t>& samples, ScanSettings settings)
{
    StoringOutput output;
    const auto end = scan(std::span<const std::int16_t>(samples), settings, output);
    EXPECT_TRUE(end.ok()) << end.reason();
    EXPECT_EQ(output.changed, output.rows.size());
    return output.rows;
}

constexpr std::int32_t Rate = 8000;

// The earlier measure at a rate, as the tests of its values want it.
ScanSettings meanabs(std::int32_t width, std::int32_t hop, unsigned threads)
{
    return {width, hop, threads, LaneCode::Fastest, Measure::MeanAbs, Rate};
}

ScanSettings bands(std::int32_t width, std::int32_t hop, unsigned threads)
{
    return {width, hop, threads, LaneCode::Fastest, Measure::Bands, Rate};
}

// The bands measure as the scan computes it, position by position: each
// position's two windows' band levels taken one window at a time, fed to
// the measure in order.
std::vector<double> bandsmeasure(const std::vector<std::int16_t>& samples, std::int32_t width, std::int32_t hop)
{
    const BandTransform transform(width);
    ChangeMeasure measure({width, hop, Rate, QuantisationStep});
    auto levels = [&](std::int64_t start) {
        return transform.levels(std::span<const std::int16_t>(samples).subspan(start, width));
    };
    std::vector<double> values;
    const ScanGrid grid = ScanGrid::of(std::ssize(samples), width, hop);
    for (std::int64_t i = 0; i < grid.count; ++i)
        measure.addlevels(levels(grid.position(i) - width), levels(grid.position(i)));
    measure.finish();
    while (const auto c = measure.next()) values.push_back(c->change);
    return values;
}

struct Computed {
    std::array<float, Nbins> ratios;
    std::optional<double> change;
};

// The ratio at the position, and the change measure from its definition with the library's log10.
Computed computed(const std::vector<std::int16_t>& samples, std::int64_t pos, std::int32_t width)
{
    const auto result = ratio(std::span<const std::int16_t>(samples), pos, width, 8000);
    EXPECT_TRUE(result.ok()) << "position " << pos << ": " << result.reason();
    double sum = 0;
    int count = 0;
    for (int k = 1; k < Nbins; ++k) {
        auto power = [k](const SpectralBuffer& b) { return double(b.re()[k]) * b.re()[k] + double(b.im()[k]) * b.im()[k]; };
        if (power(result->before) == 0 || power(result->after) == 0) continue;
        sum += std::abs(10 * std::log10(double(result->R2[k])));
        ++count;
    }
    return {result->R2, count ? std::optional(sum / count) : std::nullopt};
}

// A sine with a whole number of periods in every window: all windows of one
// level are identical. From sample `stepat` on, every sample is `gain` times
// its value, exactly.
std::vector<std::int16_t> sine(int n, int period, double amplitude, int stepat = -1, int gain = 1)
{
    std::vector<std::int16_t> s(n);
    for (int i = 0; i < n; ++i) {
        const long v = std::lround(amplitude * std::sin(2 * std::numbers::pi * i / period));
        s[i] = static_cast<std::int16_t>(stepat >= 0 && i >= stepat ? v * gain : v);
    }
    return s;
}

// White noise of the given amplitude, times `gain` from sample `stepat` on.
std::vector<std::int16_t> noise(int n, int amplitude, int stepat, int gain, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    std::vector<std::int16_t> s(n);
    for (int i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(d(random) * (i >= stepat ? gain : 1));
    return s;
}

TEST(Scan, RowsEqualTheSinglePositionResultBitForBit)
{
    struct Case {
        const char* name;
        int npoints;
        std::int32_t width, hop;
        unsigned threads;
    };
    const Case cases[] = {
        {"hop equal to the width, over several blocks", 40000, 64, 0, 2},
        {"hop below the width", 6000, 100, 37, 2},
        {"hop above the width, not a divisor of the length", 30011, 48, 53, 3},
        {"widest window, one thread", 9000, 2048, 700, 1},
        {"width 1", 700, 1, 1, 2},
        {"widest short window, over several blocks", 300000, 1024, 0, 2},
        {"just beyond a short window, width not a multiple of eight", 20000, 1029, 0, 2},
    };
    // Both codes of the transform on every machine: the widest vectors it
    // has, and the portable one; both measures, each with its own values.
    for (const LaneCode code : {LaneCode::Fastest, LaneCode::Portable})
        for (const Measure measure : {Measure::Bands, Measure::MeanAbs})
            for (const auto& c : cases) {
                ScanSettings settings{c.width, c.hop, c.threads, code, measure, Rate};
                const std::string name = std::string(c.name) + (code == LaneCode::Fastest ? ", fastest" : ", portable") +
                                         ", " + measurename(measure);
                const auto samples = randomwalk(c.npoints, 7, 3000);
                const auto rows = scanned(samples, settings);
                const std::int32_t w = c.width, h = c.hop ? c.hop : w;
                ASSERT_EQ(static_cast<std::int64_t>(rows.size()), (c.npoints - 2 * w) / h + 1) << name;
                ASSERT_EQ(rows.back().position + w <= c.npoints, true) << name;
                ASSERT_GT(rows.back().position + h + w, c.npoints) << name;  // no position left out at the end
                const std::vector<double> defined =
                    measure == Measure::Bands ? bandsmeasure(samples, w, h) : std::vector<double>{};
                if (measure == Measure::Bands) {
                    ASSERT_EQ(defined.size(), rows.size()) << name;
                }
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    ASSERT_EQ(rows[i].position, w + static_cast<std::int64_t>(i) * h) << name;
                    ASSERT_TRUE(rows[i].change.has_value()) << name << ", position " << rows[i].position;
                    // The bands measure: exactly the values of the windows taken one by one.
                    if (measure == Measure::Bands) {
                        ASSERT_EQ(*rows[i].change, defined[i]) << name << ", position " << rows[i].position;
                    }
                    // Every row of the short cases, a spread of the long ones, always the first and last.
                    if (i % 37 != 0 && i + 1 != rows.size() && rows.size() > 1000) continue;
                    const auto expected = computed(samples, rows[i].position, w);
                    ASSERT_EQ(rows[i].ratios.size(), std::size_t{Nbins});
                    ASSERT_EQ(std::memcmp(rows[i].ratios.data(), expected.ratios.data(), sizeof expected.ratios), 0)
                        << name << ", position " << rows[i].position;
                    // The scan's own log2 is good to about one part in a million.
                    if (measure == Measure::MeanAbs) {
                        EXPECT_NEAR(*rows[i].change, *expected.change, 1e-6 * *expected.change + 1e-6)
                            << name << ", position " << rows[i].position;
                    }
                }
            }
}

TEST(Scan, FloatSamplesGiveTheRowsOfTheSameValuesAs16Bit)
{
    const auto samples = randomwalk(5000, 9, 3000);
    const std::vector<float> floats(samples.begin(), samples.end());
    for (const ScanSettings settings : {bands(128, 100, 2), bands(100, 0, 2), meanabs(128, 100, 2)}) {
    StoringOutput output;
    ASSERT_TRUE(scan(std::span<const float>(floats), settings, output).ok());
    const auto rows = scanned(samples, settings);
    ASSERT_EQ(output.rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(output.rows[i].ratios, rows[i].ratios) << i;
        EXPECT_EQ(output.rows[i].change, rows[i].change) << i;
    }
    }
}

// The changes come from the measure's own transform whether the rows are
// asked for or not: the same values, to the bit, either way.
TEST(Scan, ChangesAreTheSameWithOrWithoutTheRows)
{
    const auto samples = randomwalk(60000, 12, 3000);
    for (const ScanSettings settings : {bands(1024, 0, 2), bands(1000, 300, 2), bands(2048, 0, 1), bands(64, 100, 3)}) {
        StoringOutput with(true), without(false);
        ASSERT_TRUE(scan(std::span<const std::int16_t>(samples), settings, with).ok());
        ASSERT_TRUE(scan(std::span<const std::int16_t>(samples), settings, without).ok());
        ASSERT_EQ(with.rows.size(), without.rows.size());
        ASSERT_FALSE(with.rows.front().ratios.empty());
        ASSERT_TRUE(without.rows.front().ratios.empty());
        for (std::size_t i = 0; i < with.rows.size(); ++i) {
            ASSERT_TRUE(with.rows[i].change.has_value());
            ASSERT_EQ(with.rows[i].change, without.rows[i].change) << settings.width << "/" << settings.hop << " " << i;
        }
    }
}

TEST(Scan, MeanAbsOfKnownRecordings)
{
    // Steady sine: identical windows, R2 = 1 in every bin, so 0 dB everywhere.
    for (const auto& row : scanned(sine(20000, 32, 8000), meanabs(256, 0, 2))) {
        ASSERT_TRUE(row.change.has_value());
        EXPECT_NEAR(*row.change, 0.0, 1e-6) << row.position;
    }
    // Level doubled at a grid position: the window after is exactly twice the
    // one before, R2 = 4 in every bin, 10 log10 4 = 6.0206 dB; 0 dB elsewhere.
    for (const auto& row : scanned(sine(20000, 32, 8000, 5120, 2), meanabs(256, 0, 2))) {
        ASSERT_TRUE(row.change.has_value());
        EXPECT_NEAR(*row.change, row.position == 5120 ? 6.0205999 : 0.0, 1e-6) << row.position;
    }
    // Silence: no bin where both spectra are non-zero, so no value.
    for (const auto& row : scanned(std::vector<std::int16_t>(3000, 0), meanabs(100, 0, 2)))
        EXPECT_FALSE(row.change.has_value()) << row.position;
}

TEST(Scan, MeanAbsLargestChangeLiesWithinOneHopOfALevelStep)
{
    struct Case {
        int step, hop;
    };
    const Case cases[] = {{5120, 256}, {5200, 256}, {7777, 256}, {7777, 100}, {12000, 400}};
    for (const auto& c : cases) {
        const auto samples = noise(20000, 1000, c.step, 8, 11);
        const auto rows = scanned(samples, meanabs(256, c.hop, 2));
        std::vector<Change> changes;
        for (const auto& r : rows)
            if (r.change) changes.push_back({r.position, *r.change});
        const auto top = largestchanges(changes, 1, 256);
        ASSERT_EQ(top.size(), 1u);
        EXPECT_LE(std::abs(top[0].position - c.step), c.hop) << "step at " << c.step << ", hop " << c.hop;
    }
}

TEST(Scan, LargestChangesKeepTheirSpacing)
{
    const std::vector<Change> changes{{100, 1}, {200, 5}, {300, 4}, {400, 1}, {500, 4.5}, {600, 3}, {700, 5}, {800, 0}};
    struct Case {
        std::size_t count;
        std::int64_t spacing;
        std::vector<Change> expected;
    };
    const Case cases[] = {
        // Equal highest values: the earlier first.
        {3, 100, {{200, 5}, {700, 5}, {500, 4.5}}},
        // 300 lies within 200 of the higher 200; 600 within 200 of 700.
        {4, 200, {{200, 5}, {700, 5}, {500, 4.5}}},
        {2, 250, {{200, 5}, {700, 5}}},
        {10, 1, {{200, 5}, {700, 5}, {500, 4.5}, {300, 4}, {600, 3}, {100, 1}, {400, 1}, {800, 0}}},
        {0, 1, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(largestchanges(changes, c.count, c.spacing), c.expected) << c.count << " " << c.spacing;

    // A burst of 300 high changes within one spacing, and one low change far
    // away: the second largest lies below everything else in the burst.
    std::vector<Change> burst;
    for (int i = 0; i < 300; ++i) burst.push_back({i, 1000.0 - i});
    burst.push_back({5000, 1});
    EXPECT_EQ(largestchanges(burst, 2, 1000), (std::vector<Change>{{0, 1000}, {5000, 1}}));
    EXPECT_EQ(largestchanges(burst, 3, 1000), (std::vector<Change>{{0, 1000}, {5000, 1}}));
}

TEST(Scan, StopsBetweenBlocksWithTheRowsSoFarInOrder)
{
    const auto samples = randomwalk(100000, 3);
    for (const ScanSettings settings : {bands(32, 0, 2), meanabs(32, 0, 2)}) {
        StoringOutput output(false, 1);
        const auto end = scan(std::span<const std::int16_t>(samples), settings, output);
        ASSERT_TRUE(end.ok());
        EXPECT_EQ(*end, ScanEnd::Stopped);
        const std::int64_t total = ScanGrid::of(100000, 32, 32).count;
        ASSERT_FALSE(output.rows.empty());
        EXPECT_LT(static_cast<std::int64_t>(output.rows.size()), total);
        for (std::size_t i = 0; i < output.rows.size(); ++i) EXPECT_EQ(output.rows[i].position, 32 + 32 * std::int64_t(i));
        EXPECT_TRUE(output.rows[0].ratios.empty());  // not asked for
        EXPECT_EQ(output.reports.front(), std::make_pair(std::int64_t{0}, total));
        EXPECT_EQ(output.reports.back().first, static_cast<std::int64_t>(output.rows.size()));
        // Every row given has its change, as the scan of a recording that
        // ended after the last row's window would give it.
        ASSERT_EQ(output.changed, output.rows.size()) << measurename(settings.measure);
        const std::vector<std::int16_t> ended(samples.begin(), samples.begin() + output.rows.back().position + 32);
        const auto whole = scanned(ended, settings);
        ASSERT_EQ(whole.size(), output.rows.size());
        for (std::size_t i = 0; i < whole.size(); ++i)
            EXPECT_EQ(output.rows[i].change, whole[i].change) << measurename(settings.measure) << " " << i;
    }
}

// The bands measure looks ahead: each position's change comes once the
// positions of the measure's reach after it have their rows, or at the end.
TEST(Scan, BandsChangesFollowTheRowsByTheMeasuresReach)
{
    const auto samples = randomwalk(120000, 4);
    for (const ScanSettings settings : {bands(256, 0, 2), bands(256, 100, 1), bands(1000, 0, 2)}) {
        StoringOutput output;
        ASSERT_TRUE(scan(std::span<const std::int16_t>(samples), settings, output).ok());
        const std::size_t reach = static_cast<std::size_t>(changereach(settings));
        ASSERT_EQ(output.changed, output.rows.size());
        ASSERT_GT(output.rows.size(), 3 * reach);
        for (std::size_t i = 0; i < output.rowsbefore.size(); ++i)
            ASSERT_GE(output.rowsbefore[i], std::min(output.rows.size(), i + 1 + reach)) << settings.width << " " << i;
        // Not held back longer than a block of positions beyond that.
        EXPECT_LE(output.rowsbefore[0], 1 + reach + 128);
    }
}

// A rescan of part of a recording that reaches changereach() positions
// beyond the part, as the scan window's zoomed view makes it, gives the
// whole scan's changes inside the part, to the bit.
TEST(Scan, ARescanReachingTheMeasuresReachGivesTheWholeScansChanges)
{
    const auto samples = randomwalk(200000, 5, 2000);
    struct Case {
        ScanSettings settings;
        std::int64_t first, count;  // the part, in positions
    };
    const Case cases[] = {
        {bands(256, 0, 2), 300, 40},
        {bands(256, 0, 2), 0, 10},      // the start of the recording
        {bands(256, 64, 2), 1500, 200},
        {bands(512, 0, 1), 370, 5},     // at the end
        {bands(300, 0, 2), 200, 50},    // the tapered windows' own transform
        {meanabs(256, 0, 2), 300, 40},
    };
    for (const auto& c : cases) {
        const ScanSettings& s = c.settings;
        const std::int32_t hop = s.hop ? s.hop : s.width;
        const auto whole = scanned(samples, s);
        const std::int64_t total = std::ssize(whole);
        const std::int64_t first = std::min(c.first, total - c.count);
        const std::int64_t reach = changereach(s);
        const std::int64_t from = std::max<std::int64_t>(0, first - reach);
        const std::int64_t until = std::min(total - 1, first + c.count - 1 + reach);
        const std::vector<std::int16_t> part(samples.begin() + from * hop, samples.begin() + until * hop + 2 * s.width);
        const auto rescanned = scanned(part, s);
        ASSERT_EQ(std::ssize(rescanned), until - from + 1);
        for (std::int64_t i = first; i < first + c.count; ++i)
            ASSERT_EQ(rescanned[i - from].change, whole[i].change) << s.width << "/" << hop << " position " << i;
    }
}

// The reach and spacing of each measure, from the measure itself.
TEST(Scan, ReachAndSpacingOfEachMeasure)
{
    struct Case {
        ScanSettings settings;
        std::int64_t reach, spacing;
    };
    const Case cases[] = {
        // 1 s of windows is 47 windows, the baseline 2 s either side 94.
        {{1024, 0, 0, LaneCode::Fastest, Measure::Bands, 48000}, 46 + 2 * 94, 48000},
        // At a quarter of the width, 47 windows take 185 positions.
        {{1024, 256, 0, LaneCode::Fastest, Measure::Bands, 48000}, 184 + 2 * 375, 48000},
        // 1 s is 8 windows at 16 kHz, and twice the width more than 1 s at 1 kHz.
        {{2048, 0, 0, LaneCode::Fastest, Measure::Bands, 16000}, 7 + 2 * 16, 16000},
        {{2048, 0, 0, LaneCode::Fastest, Measure::Bands, 1000}, 0 + 2 * 1, 4096},
        {{1024, 0, 0, LaneCode::Fastest, Measure::MeanAbs, 48000}, 0, 1024},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(changereach(c.settings), c.reach) << c.settings.width << "/" << c.settings.hop;
        EXPECT_EQ(changespacing(c.settings.measure, c.settings.width, c.settings.rate), c.spacing) << c.settings.width;
    }
}

TEST(Scan, RefusesABadWidthOrHopBeforeAnyRow)
{
    const auto samples = randomwalk(10000, 3);
    struct Case {
        ScanSettings settings;
        const char* reason;
    };
    const Case cases[] = {
        {{0, 0, 1}, "The window must be 1 to 2048 samples wide"},
        {{2049, 0, 1}, "The window must be 1 to 2048 samples wide"},
        {{32, -1, 1}, "The hop must be at least 1 sample"},
        {{32, 0, 1, LaneCode::Fastest, Measure::Bands, 0}, "The bands measure needs the recording's sample rate"},
    };
    for (const auto& c : cases) {
        StoringOutput output;
        const auto end = scan(std::span<const std::int16_t>(samples), c.settings, output);
        ASSERT_FALSE(end.ok());
        EXPECT_EQ(end.reason(), c.reason);
        EXPECT_TRUE(output.rows.empty());
    }
    // Too short for one position: finished with no row.
    StoringOutput output;
    const auto end = scan(std::span<const std::int16_t>(samples).first(63), bands(32, 0, 1), output);
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(*end, ScanEnd::Finished);
    EXPECT_TRUE(output.rows.empty());
}

}  // namespace
}  // namespace belvik
