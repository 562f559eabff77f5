// The change measure's own spectra: each window tapered (periodic Hann)
// and transformed by a single-precision real transform of 2048 points,
// zero-padded, sixteen windows in lockstep, and its power summed into the
// measure's bands and turned into band levels. The ratio rows keep the
// exact transform (fft_lanes); the measure takes its values only from here,
// so that they are the same whether rows are asked for or not.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "change_measure.h"

namespace belvik {

constexpr std::int32_t BandLanes = 16;

// What the transform of one width needs: made once per scan and shared,
// read only, by every thread.
class BandTransform {
public:
    // A width from 1 to 2048.
    explicit BandTransform(std::int32_t width, double step = QuantisationStep);

    // The working memory of one thread.
    struct Work {
        alignas(64) std::array<float, 1024 * BandLanes> re;
        alignas(64) std::array<float, 1024 * BandLanes> im;
        alignas(64) std::array<float, 64 * BandLanes> sums;
    };
    static std::unique_ptr<Work> work() { return std::make_unique<Work>(); }

    std::int32_t width() const { return width_; }
    std::int32_t bandcount() const { return static_cast<std::int32_t>(edges_.size()) - 1; }

    // The band levels of up to BandLanes windows, samples[starts[l] ..
    // starts[l] + width), into out[l * bandcount() .. (l + 1) * bandcount()).
    // Each window's levels depend on its own samples only, whatever the
    // others beside it.
    void levels(const std::int16_t* samples, const std::int64_t* starts, std::int32_t count, BandLevel* out,
                Work& work) const;
    void levels(const float* samples, const std::int64_t* starts, std::int32_t count, BandLevel* out,
                Work& work) const;

    // One window's levels (the same as among others).
    std::vector<BandLevel> levels(std::span<const std::int16_t> window) const;
    std::vector<BandLevel> levels(std::span<const float> window) const;

    // Its twiddles, order and taper, as the transform reads them.
    struct Tables;

private:
    std::int32_t width_;
    std::vector<std::int32_t> edges_;
    std::shared_ptr<const Tables> tables_;
};

}  // namespace belvik
