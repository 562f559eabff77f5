// fft on 2048 points, beside KissFFT's float transform of the same size.
#include <benchmark/benchmark.h>
#include <kissfft/kiss_fft.h>

#include <random>
#include <vector>

#include "fft.h"

namespace {

using namespace belvik;

// The fixed seed gives both benchmarks the same window on every run: whole 16-bit values as real
// parts, and imaginary parts left at the zeros of the buffer's initialiser.
SpectralBuffer randomwindow()
{
    std::mt19937 random(1);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    SpectralBuffer b;
    for (int i = 0; i < FftSize; ++i) b.re()[i] = float(sample(random));
    return b;
}

void BM_fft2048(benchmark::State& state)
{
    const SpectralBuffer input = randomwindow();
    SpectralBuffer b;
    for (auto _ : state) {
        // The input is restored before each transform, so every iteration starts from the same
        // window.
        b = input;
        fft(b, FftSize);
        benchmark::DoNotOptimize(b.data.data());
    }
}
BENCHMARK(BM_fft2048);

void BM_kissfft2048(benchmark::State& state)
{
    const SpectralBuffer input = randomwindow();
    // The plan is made once, outside the timed loop; the planar-to-interleaved copy inside the
    // loop is counted in KissFFT's time.
    kiss_fft_cfg plan = kiss_fft_alloc(FftSize, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> in(FftSize), out(FftSize);
    for (auto _ : state) {
        for (int i = 0; i < FftSize; ++i) in[i] = {input.re()[i], input.im()[i]};
        kiss_fft(plan, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    kiss_fft_free(plan);
}
BENCHMARK(BM_kissfft2048);

}  // namespace
