// Turning the stored bytes of one channel into samples on the scale of
// 16-bit PCM (full scale ±32768), whatever their encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "wav_header.h"

namespace belvik {

// G.711 code words to their 16-bit linear values.
std::int16_t alawsample(std::uint8_t code);
std::int16_t mulawsample(std::uint8_t code);

// A sample that a recording cannot hold, the first of those decoded: NaN or
// infinity as stored, or a finite value too large to analyse.
struct BadSample {
    std::size_t index;
    enum class Why { NotFinite, TooLarge } why;
};

// The largest magnitude a sample may have on the ±32768 scale: a billion
// times full scale. A 2048-point transform of such samples stays below
// 2048 · 3.3e13 ≈ 6.7e16 and its squared magnitudes below 4.5e33, both far
// inside the float range.
constexpr float LargestSample = 32768e9f;

// "Sorry, sample N of this .WAV file is ..." and why.
std::string badsampletext(const BadSample& bad);

// Decodes the channel of `frames` frames at raw into out: 8-bit PCM as
// (v - 128) * 256 and G.711 into 16-bit integers; 24-bit as v / 256, 32-bit
// as v / 65536 and floating point as v * 32768 into floats, each rounded
// once. Returns the first sample beyond LargestSample or not finite.
void decodeframes(const SampleLayout& layout, const std::uint8_t* raw, std::size_t frames, std::int16_t* out);
std::optional<BadSample> decodeframes(const SampleLayout& layout, const std::uint8_t* raw, std::size_t frames,
                                      float* out);

// Little-endian 32-bit floats already in place, brought to the scale; the
// first sample beyond LargestSample or not finite, whose value is then left
// unspecified, as are those after it.
std::optional<BadSample> scalefloats(float* values, std::size_t n);

}  // namespace belvik
