// The twiddle factors of the transform, shared by the transform of one buffer
// and the transform of several in lockstep, so that both give the same bits.
#pragma once

namespace belvik {

// Twiddles of every stage, u(j) = w^j with w = exp(-i pi / h), reached from one
// cosine and one sine per stage by repeated complex multiplication in double
// precision. Stage with half-span h keeps its h values from index h, for h
// from 1 to 1024.
struct FftTwiddles {
    const double* re;
    const double* im;
};

FftTwiddles ffttwiddles();

}  // namespace belvik
