// Several 2048-point transforms in lockstep, one per lane of a vector
// register. Each lane goes through exactly the operations `fft` performs on
// one buffer, in double precision with every store rounded to single, so
// each lane's result has the same bits as `fft` of that lane's input.
#pragma once

#include <array>
#include <cstdint>

#include "fft_plan.h"

namespace belvik {

constexpr std::int32_t FftLanes = 8;

// Point i of lane l is at [i * FftLanes + l], in both planes.
struct LaneBuffer {
    alignas(64) std::array<float, FftSize * FftLanes> re;
    alignas(64) std::array<float, FftSize * FftLanes> im;
};

// Fastest: the code written for the processor's widest vectors where it has
// them. Portable: generic vectors the compiler maps onto any processor.
enum class LaneCode { Fastest, Portable };

// Any: any complex input. ShortReal: real input points 0 .. 1023 and zeros
// beyond, as for a window of at most 1024 samples: only the real parts of
// those points are read, and the first two stages reduce to a few operations
// on them, which change the sign of some zeros at most, and so no power.
enum class LaneInput { Any, ShortReal };

// Transforms every lane of a buffer whose input already sits in bit-reversed
// rows (fftplan().reversedrows). Afterwards rows 0 .. Nbins hold bins 0 .. 1024
// of each lane's transform in natural order, each value that of `fft` on the
// lane's input (a short real input may differ in the sign of a zero); the
// other rows are unspecified. With `powers`, also writes the power of bins
// 0 .. Nbins-1 of each, re * re + im * im in double precision as the ratio
// forms it: powers[l][k] for lane l, bin k.
void fftlanes(LaneBuffer& buffer, double* const* powers, LaneInput input = LaneInput::Any,
              LaneCode code = LaneCode::Fastest);

}  // namespace belvik
