// Loading a 100 MB recording from the page cache (header to filled samples,
// no drawing), beside libsndfile reading the same file into a freshly
// allocated buffer.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "null_ui.h"
#include "wav_reader.h"

namespace {

using namespace belvik;

constexpr std::int32_t Samples = 50'000'000;  // 100 MB

const std::string& recording()
{
    static const std::string path = [] {
        const auto p = (std::filesystem::temp_directory_path() / "belvik_bench_100MB.wav").string();
        if (!std::filesystem::exists(p) || std::filesystem::file_size(p) != 44 + 2 * std::uintmax_t{Samples}) {
            std::ofstream out(p, std::ios::binary);
            auto put = [&](std::uint32_t v, int bytes) {
                for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(v >> (8 * i)));
            };
            out.write("RIFF", 4);
            put(36 + 2 * Samples, 4);
            out.write("WAVEfmt ", 8);
            put(16, 4), put(1, 2), put(1, 2), put(48000, 4), put(96000, 4), put(2, 2), put(16, 2);
            out.write("data", 4);
            put(2 * Samples, 4);
            std::vector<std::int16_t> block(1 << 20);
            for (std::int32_t done = 0; done < Samples; done += static_cast<std::int32_t>(block.size())) {
                for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>((done + i) * 31);
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(2 * std::min<std::size_t>(block.size(), Samples - done)));
            }
        }
        return p;
    }();
    return path;
}

void BM_loadwav_100MB(benchmark::State& state)
{
    const std::string& path = recording();
    bench::NullRequests ui;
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

}  // namespace
