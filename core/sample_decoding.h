// Turning the stored bytes of one channel into samples on the scale of
// 16-bit PCM (full scale ±32768), whatever their encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "wav_header.h"

namespace belvik {

// G.711 code words to their 16-bit linear values.
std::int16_t alawsample(std::uint8_t code);
std::int16_t mulawsample(std::uint8_t code);

// Decodes the channel of `frames` frames at raw into out: 8-bit PCM as
// (v - 128) * 256 and G.711 into 16-bit integers; 24-bit as v / 256, 32-bit
// as v / 65536 and floating point as v * 32768 into floats, each rounded
// once. Returns the index of the first sample that is not a finite number.
void decodeframes(const SampleLayout& layout, const std::uint8_t* raw, std::size_t frames, std::int16_t* out);
std::optional<std::size_t> decodeframes(const SampleLayout& layout, const std::uint8_t* raw, std::size_t frames,
                                        float* out);

// Little-endian 32-bit floats already in place, brought to the scale; the
// index of the first that is not a finite number.
std::optional<std::size_t> scalefloats(float* values, std::size_t n);

}  // namespace belvik
