// The ratio of the power spectrum after the cursor to the one before it, as
// a value: the check of a window against a recording, and the computation.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "fft.h"
#include "result.h"
#include "samples.h"

namespace belvik {

// A fresh analysis window: 32 samples wide, a sixth of the way into the
// recording (rounded, a half to the even neighbour).
constexpr std::int32_t StartWidth = 32;
constexpr std::int32_t PosDivisor = 6;
std::int32_t startposition(std::int32_t npoints);

// Whether a window may be `width` samples wide: 1 to 2048.
Status widthfits(std::int64_t width);

// Whether both windows of `width` samples around the cursor at `pos` lie in
// a recording of `npoints` samples, with the width in 1 .. 2048: the one
// check the window, the tool and the scan make. A refusal says why, with the
// numbers.
Status windowfits(std::int64_t npoints, std::int64_t pos, std::int64_t width);

struct RatioResult {
    std::int64_t position = 0;
    std::int32_t width = 0;
    std::int32_t rate = 0;
    // The spectra of the window before the cursor and of the one after it,
    // each zero-padded to 2048 points.
    SpectralBuffer before, after;
    // Bin k: |after(k)|^2 / |before(k)|^2, formed in double, stored as float.
    std::array<float, Nbins> R2{};
};

// The ratio at the cursor `pos` for windows of `width` samples. Refused when
// the window does not fit, a bin of the spectrum before the cursor has no
// energy, or a quotient does not fit a float.
Result<RatioResult> ratio(SampleView samples, std::int64_t pos, std::int32_t width, std::int32_t rate);

// The frequency of a bin: bin / 2048 * rate Hz, the quotient first, as it is exact.
double binfrequency(std::int32_t rate, std::int32_t bin);

}  // namespace belvik
