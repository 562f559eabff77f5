// The scan of an hour at 48 kHz with W = H = 1024 on two threads and one,
// every row and change produced, by each measure, in memory. The whole
// process (the tool) beside its numpy anchor is timed by bench/scan_process.py
// from scripts/bench.sh on the same recording.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>

#include "bench_recordings.h"
#include "requests.h"
#include "scan.h"
#include "scan_grid.h"
#include "spectral_ratio.h"

namespace {

using namespace belvik;

constexpr std::uint32_t HourSamples = 48000u * 3600u;

// The recording as the window holds it, read from the benchmarks' WAV file.
AnalysisState& hour()
{
    static AnalysisState state = [] {
        AnalysisState s;
        std::ifstream in(bench::benchrecording(HourSamples), std::ios::binary);
        in.seekg(44);
        s.Samples.resize(HourSamples);
        in.read(reinterpret_cast<char*>(s.Samples.data()), 2 * std::streamsize{HourSamples});
        s.Npoints = static_cast<std::int32_t>(HourSamples);
        s.Fsamp = 48000;
        s.WinWidth = 1024;
        return s;
    }();
    return state;
}

class SummingOutput : public ScanOutput {
public:
    explicit SummingOutput(bool ratios) : ratios_(ratios) {}
    bool wantsRatios() const override { return ratios_; }
    void row(const ScanRow& row) override
    {
        if (ratios_) sum += row.ratios[rows % Nbins];
        ++rows;
    }
    void change(const ScanChange& change) override { sum += change.change.value_or(0); }
    double sum = 0;
    std::int64_t rows = 0;

private:
    bool ratios_;
};

// Compares every row with the result of a click at its position.
class CheckingOutput : public ScanOutput {
public:
    explicit CheckingOutput(AnalysisState& state) : state_(state) {}
    void row(const ScanRow& row) override
    {
        state_.WinPos = static_cast<std::int32_t>(row.position);
        if (!computefft(state_, ui_) || std::memcmp(state_.R2.data(), row.ratios.data(), sizeof state_.R2) != 0)
            ++mismatches;
        ++rows;
    }
    std::int64_t mismatches = 0, rows = 0;

private:
    AnalysisState& state_;
    IgnoringWindow ui_;
};

std::span<const std::int16_t> samples(const AnalysisState& s) { return {s.Samples.data(), s.Samples.size()}; }

// Arguments: threads, measure (0 bands, 1 mean-abs), ratios wanted.
void BM_scan_hour(benchmark::State& state)
{
    AnalysisState& recording = hour();
    const ScanSettings settings{1024, 1024, static_cast<unsigned>(state.range(0)), LaneCode::Fastest,
                                state.range(1) ? Measure::MeanAbs : Measure::Bands, 48000};
    static bool checked = false;
    if (!checked) {
        CheckingOutput check(recording);
        (void)scan(samples(recording), settings, check);
        if (check.mismatches != 0 || check.rows != ScanGrid::of(HourSamples, 1024, 1024).count) {
            state.SkipWithError("a row differs from the single-position result");
            return;
        }
        checked = true;
    }
    for (auto _ : state) {
        SummingOutput output(state.range(2) != 0);
        (void)scan(samples(recording), settings, output);
        benchmark::DoNotOptimize(output.sum);
    }
}
BENCHMARK(BM_scan_hour)
    ->Args({2, 0, 1})
    ->Args({2, 0, 0})
    ->Args({1, 0, 1})
    ->Args({2, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
