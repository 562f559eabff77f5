/*
 * Checks that two equal windows around a cursor fit a recording, copies them, transforms each with
 * a 2048-point FFT and forms the per-bin power quotient after/before. windowfits is the
 * precondition of ratio and of copywindows, which indexes the samples without bounds checks.
 * Refusals carry a Refusal kind and a sentence with the numbers, and the spectra are checked for
 * inf or NaN before any quotient is formed.
 */
#include "ratio.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <variant>

#include "number_forms.h"

namespace belvik {

namespace {

std::string bintext(std::int32_t rate, std::int32_t bin) { return fmtmask(binfrequency(rate, bin), "###0.00 Hz"); }

std::string samplestext(std::int64_t n) { return std::to_string(n) + " sample" + (n == 1 ? "" : "s"); }

// The window before the cursor into `before`, the one after it into `after`.
template <class T>
void copywindows(RatioResult& result, std::span<const T> samples, std::int64_t pos, std::int64_t width)
{
    // Needs pos - width >= 0 and pos + width <= samples.size(), which windowfits has checked.
    const T* before = samples.data() + (pos - width);
    const T* after = samples.data() + pos;
    for (std::int64_t i = 0; i < width; ++i) {
        result.before.re()[i] = static_cast<float>(before[i]);
        result.after.re()[i] = static_cast<float>(after[i]);
    }
}

// Without an early exit, so that it vectorises: a click checks 8192 values.
bool finite(const SpectralBuffer& spectrum)
{
    std::uint32_t nonfinite = 0;
    // An exponent of all ones marks an infinity or a NaN; OR-ing the flags keeps a single pass
    // without branches.
    for (float v : spectrum.data) nonfinite |= (std::bit_cast<std::uint32_t>(v) & 0x7f800000u) == 0x7f800000u;
    return nonfinite == 0;
}

}  // namespace

// For 100 samples, 100 / 6 = 16.67 gives a start of 17; for 15 samples, 2.5 gives 2, the even
// neighbour.
std::int32_t startposition(std::int32_t npoints) { return roundhalfeven(static_cast<double>(npoints) / PosDivisor); }

// At 44100 Hz, bin 1 is 1 / 2048 * 44100 = 21.53 Hz.
double binfrequency(std::int32_t rate, std::int32_t bin) { return double(bin) / FftSize * rate; }

Status widthfits(std::int64_t width)
{
    if (width < 1 || width > FftSize) return Failure{"The window must be 1 to 2048 samples wide", Refusal::BadWidth};
    return {};
}

Status windowfits(std::int64_t npoints, std::int64_t pos, std::int64_t width)
{
    if (Status fits = widthfits(width); !fits) return fits;
    // The window before covers pos - width .. pos - 1, the one after pos .. pos + width - 1; with
    // 100 samples and width 32, the cursor may be 32 to 68.
    if (pos - width >= 0 && pos + width <= npoints) return {};
    const std::string head = "The window reaches outside the recording: the recording has " + samplestext(npoints);
    // Here no cursor position fits at all, so the message gives the samples needed instead of a
    // range.
    if (npoints < 2 * width)
        return Failure{head + ", fewer than the " + std::to_string(2 * width) + " that a width of " +
                           std::to_string(width) + " needs",
                       Refusal::OutsideRecording};
    return Failure{head + ", and with a width of " + std::to_string(width) + " the cursor must be from " +
                       std::to_string(width) + " to " + std::to_string(npoints - width) + ", not " +
                       std::to_string(pos),
                   Refusal::OutsideRecording};
}

Result<RatioResult> ratio(SampleView samples, std::int64_t pos, std::int32_t width, std::int32_t rate)
{
    const auto npoints = static_cast<std::int64_t>(samplecount(samples));
    if (npoints == 0) return Failure{"Load a mono .WAV file first", Refusal::NoRecording};
    if (Status fits = windowfits(npoints, pos, width); !fits) return fits.failure();

    // Made where it is returned: every return below gives `out`.
    Result<RatioResult> out(std::in_place);
    RatioResult& result = *out;
    result.position = pos;
    result.width = width;
    result.rate = rate;
    std::visit([&](auto held) { copywindows(result, held, pos, width); }, samples);
    fft(result.before, FftSize);
    fft(result.after, FftSize);
    // Samples beyond a transform's range are refused when they are read;
    // this holds for those that come from elsewhere.
    if (!finite(result.before) || !finite(result.after)) {
        out = Failure{"The spectra of these windows are too large to compute", Refusal::NotFinite};
        return out;
    }

    // All quotients are formed first (a loop that vectorises), then checked
    // in order: a zero bin gives an infinite or undefined quotient.
    std::array<double, Nbins> denominator;
    for (std::int32_t k = 0; k < Nbins; ++k) {
        const double xr = result.before.re()[k], xi = result.before.im()[k];
        const double yr = result.after.re()[k], yi = result.after.im()[k];
        denominator[k] = xr * xr + xi * xi;
        // A zero denominator gives inf or NaN here, and a finite double too large for a float
        // becomes inf when narrowed; both are caught below.
        result.R2[k] = static_cast<float>((yr * yr + yi * yi) / denominator[k]);
    }
    bool refused = false;
    for (std::int32_t k = 0; k < Nbins; ++k)
        refused |= (denominator[k] == 0) | (std::bit_cast<std::uint32_t>(std::fabs(result.R2[k])) == 0x7f800000u);
    // Runs only after a refusal and reports the lowest refused bin, a missing energy taking
    // precedence over an overflow.
    for (std::int32_t k = 0; refused && k < Nbins; ++k) {
        if (denominator[k] == 0)
            out = Failure{"The window before the cursor has no energy at " + bintext(rate, k), Refusal::NoEnergy};
        else if (std::isinf(result.R2[k]))
            out = Failure{"The ratio at " + bintext(rate, k) + " is too large to show", Refusal::NotFinite};
        else
            continue;
        return out;
    }
    return out;
}

}  // namespace belvik
