/*
 * Decodes one channel of interleaved stored bytes into samples on the ±32768 scale, walking from
 * the channel's offset in steps of one frame. G.711 codes go through two lookup tables built once.
 * 8-bit and 16-bit PCM become int16, while 24-bit, 32-bit and floating-point samples become
 * floats. Float input is checked against LargestSample and the first offending index is reported
 * as a BadSample, which badsampletext turns into the message. scalefloats applies the same check
 * and scaling to floats already in memory, in runs of 64.
 */
#include "sample_decoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace belvik {

namespace {

// Both tables are built on the first call, under the language's guarantee for static locals. Index
// 0 is A-law; any other encoding gets the μ-law table.
const std::array<std::int16_t, 256>& table(Encoding encoding)
{
    static const auto tables = [] {
        std::array<std::array<std::int16_t, 256>, 2> t{};
        for (int code = 0; code < 256; ++code) {
            t[0][code] = alawsample(static_cast<std::uint8_t>(code));
            t[1][code] = mulawsample(static_cast<std::uint8_t>(code));
        }
        return t;
    }();
    return tables[encoding == Encoding::Alaw ? 0 : 1];
}

std::int32_t le24(const std::uint8_t* p)
{
    // Into the top of a 32-bit word and back, so that the sign comes along.
    const auto word = static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                      static_cast<std::uint32_t>(p[2]) << 24;
    // The right shift of a negative int32 is arithmetic, so the sign is extended: bytes FF FF FF
    // give word 0xFFFFFF00, which becomes -1.
    return static_cast<std::int32_t>(word) >> 8;
}

std::int32_t le32signed(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads F from little-endian bytes on any host; memcpy avoids unaligned access.
template <class F>
F lefloat(const std::uint8_t* p)
{
    F value;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, p, sizeof value);
    } else {
        using Word = std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>;
        Word word = 0;
        for (std::size_t i = 0; i < sizeof(F); ++i) word |= static_cast<Word>(p[i]) << (8 * i);
        value = std::bit_cast<F>(word);
    }
    return value;
}

// The largest magnitude of a stored float: scaling by 2^15 is exact, so
// this is LargestSample exactly.
constexpr float LargestStored = LargestSample / 32768.0f;

BadSample::Why why(double stored)
{
    // Judged on the stored value, so 1e35 counts as too large rather than not finite.
    return std::isfinite(stored) ? BadSample::Why::TooLarge : BadSample::Why::NotFinite;
}

// Floats of type F, checked once scaled and rounded; the first bad one is
// then looked for and judged by its stored value, since 1e35 becomes
// infinite too once scaled.
template <class F>
std::optional<BadSample> decodefloats(const std::uint8_t* p, std::size_t step, std::size_t frames, float* out)
{
    std::uint32_t bad = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(lefloat<F>(p + i * step) * F(32768));
        out[i] = v;
        // `!(x <= L)` is also true for NaN, since every comparison with NaN is false. OR-ing into
        // bad keeps the loop free of branches.
        bad |= !(std::fabs(v) <= LargestSample);
    }
    // This second pass runs only when the first found something.
    for (std::size_t i = 0; bad && i < frames; ++i) {
        const F stored = lefloat<F>(p + i * step);
        if (!(std::fabs(static_cast<float>(stored * F(32768))) <= LargestSample)) return BadSample{i, why(stored)};
    }
    return std::nullopt;
}

// Scales n floats in place unless one is bad: checked as stored, before
// scaling, so that it can be judged.
bool scalerun(float* values, std::size_t n)
{
    std::uint32_t bad = 0;
    for (std::size_t i = 0; i < n; ++i) bad |= !(std::fabs(values[i]) <= LargestStored);
    // On failure nothing has been scaled, so the caller can still read the stored values.
    if (bad) return false;
    for (std::size_t i = 0; i < n; ++i) values[i] *= 32768.0f;
    return true;
}

}  // namespace

std::int16_t alawsample(std::uint8_t code)
{
    // Example: code 0xD5 gives a = 0x80, segment 0 and magnitude 0 + 8; the sign bit is set, so
    // the result is +8.
    const int a = code ^ 0x55;
    const int segment = (a & 0x70) >> 4;
    int magnitude = (a & 0x0F) << 4;
    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);
    return static_cast<std::int16_t>(a & 0x80 ? magnitude : -magnitude);
}

std::int16_t mulawsample(std::uint8_t code)
{
    const int u = ~code & 0xFF;
    // Example: code 0xFF gives u = 0 and magnitude 0x84; the sign bit is clear, so the result is
    // 0x84 - 0x84 = 0.
    const int magnitude = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<std::int16_t>(u & 0x80 ? 0x84 - magnitude : magnitude - 0x84);
}

void decodeframes(const SampleLayout& layout, const std::uint8_t* raw, std::size_t frames, std::int16_t* out)
{
    const std::size_t step = layout.framebytes;
    const std::uint8_t* p = raw + std::size_t{layout.channel} * layout.samplebytes;
    if (layout.encoding == Encoding::Alaw || layout.encoding == Encoding::Mulaw) {
        const auto& values = table(layout.encoding);
        for (std::size_t i = 0; i < frames; ++i) out[i] = values[p[i * step]];
    } else if (layout.samplebytes == 1) {
        // Unsigned bytes: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
        for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<std::int16_t>((p[i * step] - 128) * 256);
    } else {
        for (std::size_t i = 0; i < frames; ++i)
            out[i] = static_cast<std::int16_t>(p[i * step] | p[i * step + 1] << 8);
    }
}

std::optional<BadSample> decodeframes(const SampleLayout& layout, const std::uint8_t* raw, std::size_t frames,
                                      float* out)
{
    const std::size_t step = layout.framebytes;
    const std::uint8_t* p = raw + std::size_t{layout.channel} * layout.samplebytes;
    if (layout.encoding == Encoding::Pcm && layout.samplebytes == 3) {
        std::size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // From the second sample on, the byte before each one is read
            // too, and shifted out: one load a sample instead of three.
            if (frames > 0) out[0] = static_cast<float>(le24(p)) / 256.0f;
            // Starting at 1 keeps the read at p + i·step - 1 at or after raw.
            for (i = 1; i < frames; ++i) {
                std::int32_t word;
                std::memcpy(&word, p + i * step - 1, sizeof word);
                out[i] = static_cast<float>(word >> 8) / 256.0f;
            }
        }
        // On a big-endian host i is still 0 here, so every frame takes this path; on a
        // little-endian host nothing is left for it.
        for (; i < frames; ++i) out[i] = static_cast<float>(le24(p + i * step)) / 256.0f;
        return std::nullopt;
    }
    if (layout.encoding == Encoding::Pcm) {
        // Full-scale 32-bit values near ±2^31 land near ±32768.
        for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(le32signed(p + i * step)) / 65536.0f;
        return std::nullopt;
    }
    // Any other encoding is floating point: 4-byte samples as float, anything else as double.
    return layout.samplebytes == 4 ? decodefloats<float>(p, step, frames, out)
                                   : decodefloats<double>(p, step, frames, out);
}

std::optional<BadSample> scalefloats(float* values, std::size_t n)
{
    constexpr std::size_t Run = 64;
    for (std::size_t start = 0; start < n; start += Run) {
        float* run = values + start;
        const std::size_t length = std::min(Run, n - start);
        // Whole runs of a fixed length, so that both loops vectorise.
        if (length == Run ? scalerun(run, Run) : scalerun(run, length)) continue;
        // The loop has no bound because scalerun failed, so some element of this run fails the
        // same test; the values are still unscaled, so why sees them as stored.
        for (std::size_t i = 0;; ++i)
            if (!(std::fabs(run[i]) <= LargestStored)) return BadSample{start + i, why(run[i])};
    }
    return std::nullopt;
}

std::string badsampletext(const BadSample& bad)
{
    return "Sorry, sample " + std::to_string(bad.index) + " of this .WAV file " +
           (bad.why == BadSample::Why::NotFinite ? "is not a finite number (NaN or infinity)!"
                                                 : "is too large to analyse (more than a billion times full scale)!");
}

}  // namespace belvik
