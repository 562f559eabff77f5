// computefft (two transforms and the 1024 ratios), beside two KissFFT float
// transforms of 2048 points.
#include <benchmark/benchmark.h>
#include <kissfft/kiss_fft.h>

#include <vector>

#include "requests.h"
#include "spectral_ratio.h"
#include "state_fixtures.h"

namespace {

using namespace belvik;

// The argument is the window width: 32 and 2048 are both timed.
void BM_computefft(benchmark::State& state)
{
    // Being static, the state outlives each run; every field the computation reads is set again at
    // the start of each run.
    static AnalysisState analysis;
    const auto samples = testing::randomwalk(10000, 2);
    analysis.Samples.assign(samples.begin(), samples.end());
    analysis.Npoints = 10000;
    analysis.Fsamp = 44100;
    // The window sits in the middle of the 10000 samples.
    analysis.WinPos = 5000;
    analysis.WinWidth = static_cast<std::int32_t>(state.range(0));
    IgnoringWindow ui;
    for (auto _ : state) {
        if (!computefft(analysis, ui)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(analysis.R2.data());
    }
}
BENCHMARK(BM_computefft)->Arg(32)->Arg(2048);

// Two 2048-point transforms of the consecutive halves of a 4096-sample walk, with zero imaginary
// parts and no taper, for comparison with the two transforms inside computefft.
void BM_kissfft2048_twice(benchmark::State& state)
{
    const auto samples = testing::randomwalk(4096, 2);
    kiss_fft_cfg plan = kiss_fft_alloc(2048, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> in(2048), out(2048);
    for (auto _ : state) {
        for (int w = 0; w < 2; ++w) {
            // w * 2048 selects the first or the second half of the walk.
            for (int i = 0; i < 2048; ++i) in[i] = {float(samples[w * 2048 + i]), 0.0f};
            kiss_fft(plan, in.data(), out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    kiss_fft_free(plan);
}
BENCHMARK(BM_kissfft2048_twice);

}  // namespace
