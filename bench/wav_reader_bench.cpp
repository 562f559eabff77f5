// Loading a 100 MB recording from the page cache (header to filled samples,
// no drawing), beside libsndfile reading the same file into a freshly
// allocated buffer.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <memory>
#include <vector>

#include "bench_recordings.h"
#include "requests.h"
#include "wav_reader.h"

namespace {

using namespace belvik;

constexpr std::int32_t Samples = 50'000'000;  // 100 MB

const std::string& recording()
{
    static const std::string path = bench::benchrecording(Samples);
    return path;
}

void BM_loadwav_100MB(benchmark::State& state)
{
    const std::string& path = recording();
    IgnoringWindow ui;
    for (auto _ : state) {
        auto analysis = std::make_unique<AnalysisState>();
        if (!loadwav(*analysis, ui, path)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(analysis->Samples.data());
    }
    state.SetBytesProcessed(state.iterations() * 2 * std::int64_t{Samples});
}
BENCHMARK(BM_loadwav_100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_libsndfile_100MB(benchmark::State& state)
{
    const std::string& path = recording();
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        std::vector<short> samples(static_cast<std::size_t>(info.frames));
        if (sf_readf_short(file, samples.data(), info.frames) != info.frames) state.SkipWithError("short read");
        sf_close(file);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetBytesProcessed(state.iterations() * 2 * std::int64_t{Samples});
}
BENCHMARK(BM_libsndfile_100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// An hour at 48 kHz in the encodings that are decoded on reading, beside
// libsndfile reading floats of the same file into a fresh buffer.
constexpr std::uint32_t Hour = 48000u * 3600;

void BM_loadwav_hour(benchmark::State& state, bench::Kind kind)
{
    const std::string path = bench::benchrecording(Hour, 48000, kind);
    IgnoringWindow ui;
    for (auto _ : state) {
        auto analysis = std::make_unique<AnalysisState>();
        if (!loadwav(*analysis, ui, path)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(analysis->FloatSamples.data());
        benchmark::DoNotOptimize(analysis->Samples.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{Hour});
}
BENCHMARK_CAPTURE(BM_loadwav_hour, s24, bench::Kind::S24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_loadwav_hour, f32, bench::Kind::F32)->Unit(benchmark::kMillisecond)->UseRealTime();
// These also leave their files for the memory figures of scripts/bench.sh.
BENCHMARK_CAPTURE(BM_loadwav_hour, s16, bench::Kind::S16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_loadwav_hour, u8, bench::Kind::U8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_loadwav_hour, mulaw, bench::Kind::Mulaw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_libsndfile_hour(benchmark::State& state, bench::Kind kind)
{
    const std::string path = bench::benchrecording(Hour, 48000, kind);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        std::vector<float> samples(static_cast<std::size_t>(info.frames));
        if (sf_readf_float(file, samples.data(), info.frames) != info.frames) state.SkipWithError("short read");
        sf_close(file);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{Hour});
}
BENCHMARK_CAPTURE(BM_libsndfile_hour, s24, bench::Kind::S24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_libsndfile_hour, f32, bench::Kind::F32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
