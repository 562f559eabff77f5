// The scan of an hour at 48 kHz with W = H = 1024 on two threads, every row
// produced. Its anchor, the same computation with numpy, is timed by
// scripts/bench.sh (bench/scan_numpy.py) on the same recording.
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
    void row(const ScanRow& row) override
    {
        sum += row.change.value_or(0) + row.ratios[rows++ % Nbins];
    }
    double sum = 0;
    std::int64_t rows = 0;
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

void BM_scan_hour(benchmark::State& state)
{
    AnalysisState& recording = hour();
    const ScanSettings settings{1024, 1024, static_cast<unsigned>(state.range(0))};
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
        SummingOutput output;
        (void)scan(samples(recording), settings, output);
        benchmark::DoNotOptimize(output.sum);
    }
}
BENCHMARK(BM_scan_hour)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
