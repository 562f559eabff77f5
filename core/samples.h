// The samples of a recording as the program holds them, on the scale of
// 16-bit samples (full scale ±32768): 16-bit integers for 16-bit, 8-bit and
// G.711 files, floats for 24-bit, 32-bit and floating-point files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <variant>

#include "file_access.h"
#include "sample_memory.h"

namespace belvik {

// 16-bit samples read in place from a file that stores them as they are held.
class MappedSamples {
public:
    explicit MappedSamples(MappedBytes bytes) : bytes_(std::move(bytes)) {}
    const std::int16_t* data() const { return reinterpret_cast<const std::int16_t*>(bytes_.data()); }
    std::size_t size() const { return bytes_.size() / sizeof(std::int16_t); }
    const std::int16_t* begin() const { return data(); }
    const std::int16_t* end() const { return data() + size(); }
    // False once some of them were found cut from the file, and read as zeros.
    bool intact() const { return bytes_.intact(); }

private:
    MappedBytes bytes_;
};

// The samples as a copy of their own, in whichever form they are held.
using CopiedSamples = std::variant<SampleArray, FloatSampleArray>;

// The samples, owned, in whichever form they are held.
using HeldSamples = std::variant<SampleArray, FloatSampleArray, MappedSamples>;

// The samples, read-only, as they are held.
using SampleView = std::variant<std::span<const std::int16_t>, std::span<const float>>;

inline SampleView viewof(const HeldSamples& samples)
{
    return std::visit([](const auto& held) -> SampleView { return std::span(held.data(), held.size()); }, samples);
}

// Sample i of a view, on the scale of 16-bit samples.
inline float samplevalue(const SampleView& samples, std::size_t i)
{
    return std::visit([i](auto s) { return static_cast<float>(s[i]); }, samples);
}

inline std::size_t samplecount(const SampleView& samples)
{
    return std::visit([](auto s) { return s.size(); }, samples);
}

}  // namespace belvik
