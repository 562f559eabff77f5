// Loading a 100 MB recording from the page cache (header to filled samples,
// no drawing), beside libsndfile reading the same file into a freshly
// allocated buffer.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <type_traits>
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

// An hour at 48 kHz, loaded eight times in a row beside libsndfile reading
// the same file into a fresh buffer of what we hold it in (shorts for
// 16-bit, floats otherwise): each load timed alone, so that the worst of
// them shows beside the median. The file is read once first so that both
// read it from the page cache.
constexpr std::uint32_t Hour = 48000u * 3600;
constexpr int Loads = 8;

std::string cachedhour(bench::Kind kind)
{
    const std::string path = bench::benchrecording(Hour, 48000, kind);
    static std::set<std::string> read;
    if (read.insert(path).second) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> buffer(std::size_t{1} << 20);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
        }
    }
    return path;
}

double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void hourly(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(Loads)->ComputeStatistics("max", worst);
}

void BM_loadwav_hour(benchmark::State& state, bench::Kind kind)
{
    const std::string path = cachedhour(kind);
    IgnoringWindow ui;
    for (auto _ : state) {
        auto analysis = std::make_unique<AnalysisState>();
        if (!loadwav(*analysis, ui, path)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(analysis->FloatSamples.data());
        benchmark::DoNotOptimize(analysis->Samples.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{Hour});
}

template <class T>
sf_count_t sndfileread(SNDFILE* file, const SF_INFO& info, std::vector<T>& samples)
{
    samples = std::vector<T>(static_cast<std::size_t>(info.frames));
    if constexpr (std::is_same_v<T, short>)
        return sf_readf_short(file, samples.data(), info.frames);
    else
        return sf_readf_float(file, samples.data(), info.frames);
}

void BM_libsndfile_hour(benchmark::State& state, bench::Kind kind)
{
    const std::string path = cachedhour(kind);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        std::vector<short> shorts;
        std::vector<float> floats;
        const sf_count_t got = kind == bench::Kind::S16 ? sndfileread(file, info, shorts) : sndfileread(file, info, floats);
        if (got != info.frames) state.SkipWithError("short read");
        sf_close(file);
        benchmark::DoNotOptimize(shorts.data());
        benchmark::DoNotOptimize(floats.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{Hour});
}

// Each format's load beside its anchor, one after the other.
BENCHMARK_CAPTURE(BM_loadwav_hour, s16, bench::Kind::S16)->Apply(hourly);
BENCHMARK_CAPTURE(BM_libsndfile_hour, s16, bench::Kind::S16)->Apply(hourly);
BENCHMARK_CAPTURE(BM_loadwav_hour, s24, bench::Kind::S24)->Apply(hourly);
BENCHMARK_CAPTURE(BM_libsndfile_hour, s24, bench::Kind::S24)->Apply(hourly);
BENCHMARK_CAPTURE(BM_loadwav_hour, f32, bench::Kind::F32)->Apply(hourly);
BENCHMARK_CAPTURE(BM_libsndfile_hour, f32, bench::Kind::F32)->Apply(hourly);
// These leave their files for the memory figures of scripts/bench.sh.
BENCHMARK_CAPTURE(BM_loadwav_hour, u8, bench::Kind::U8)->Apply(hourly);
BENCHMARK_CAPTURE(BM_loadwav_hour, mulaw, bench::Kind::Mulaw)->Apply(hourly);

}  // namespace
