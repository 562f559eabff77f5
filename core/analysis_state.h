// The one record of the analysis in progress, owned by the main window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace belvik {

constexpr std::int32_t FftSize = 2048;
constexpr std::int32_t Nbins = 1024;
constexpr std::int32_t StartWidth = 32;
constexpr std::int32_t PosDivisor = 6;
constexpr std::int32_t TickDivisor = 20;
constexpr std::int32_t SpinBase = 32767;
constexpr std::int32_t SpinStart = 32735;

// 16-bit boolean: true is stored as -1, any non-zero value counts as true.
using Flag16 = std::int16_t;
constexpr Flag16 True16 = -1;
constexpr Flag16 False16 = 0;

// Leaves new elements uninitialised, so that a freshly sized sample array is
// not zero-filled just before the reader overwrites every element.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using SampleArray = std::vector<std::int16_t, UninitialisedAllocator<std::int16_t>>;

// 2048 complex points as two planes: all real parts, then all imaginary parts.
struct SpectralBuffer {
    std::array<float, 2 * FftSize> data{};

    float* re() { return data.data(); }
    float* im() { return data.data() + FftSize; }
    const float* re() const { return data.data(); }
    const float* im() const { return data.data() + FftSize; }
};

struct AnalysisState {
    SampleArray Samples;
    std::int16_t SampleIn = 0;
    SpectralBuffer Xwin;
    SpectralBuffer Ywin;
    std::int32_t FileLen = 0;
    std::int32_t FmtLen = 0;
    std::int16_t FormatTag = 0;
    std::int16_t Nchann = 0;
    std::int32_t Fsamp = 0;
    std::int16_t BytesxPoint = 0;
    std::int16_t BitsxWord = 0;
    std::int32_t Nbytes = 0;
    std::int32_t WinWidth = 0;
    std::int32_t Npoints = 0;
    std::int32_t WinPos = 0;
    std::int32_t OldWidth = 0;
    std::int32_t OldPos = 0;
    std::array<float, Nbins> R2{};
    Flag16 FftDone = False16;
};

}  // namespace belvik
