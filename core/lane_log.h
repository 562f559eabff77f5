// The natural logarithm of a vector of positive normal floats, given as
// their bits: the exponent, and a series for the mantissa folded into
// [0.75, 1.5], good to about 1e-7. One place for the scan's rows, its
// summary and the measure's band levels.
#pragma once

namespace belvik {

// Floats and Ints are GCC vectors of float and int32 with as many lanes.
template <class Floats, class Ints>
[[gnu::always_inline]] inline void lanelog(const Ints& bits, Ints& exponent, Floats& ln)
{
    exponent = (bits >> 23) - 127;
    Floats mantissa = (Floats)((bits & 0x7fffff) | 0x3f800000);
    const Ints fold = mantissa > 1.5f;
    mantissa = (Floats)(((Ints)(mantissa * 0.5f) & fold) | ((Ints)mantissa & ~fold));
    exponent -= fold;
    const Floats t = (mantissa - 1.0f) / (mantissa + 1.0f), t2 = t * t;
    ln = t * (2.0f + t2 * (2.0f / 3 + t2 * (2.0f / 5 + t2 * (2.0f / 7 + t2 * (2.0f / 9)))));
}

}  // namespace belvik
