// The three ways numbers become text, and the rounding of doubles to counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace belvik {

// Nearest integer, a half going to the even neighbour (9 / 6 = 1.5 gives 2,
// 15 / 6 = 2.5 gives 2). The value must lie within the 32-bit range.
std::int32_t roundhalfeven(double value);

// Print form: sign position (space or "-"), digits, one space. Non-integers
// take the shortest digits that read back to the same float or double, with
// "." as the decimal separator whatever the locale.
std::string printnum(std::int32_t value);
std::string printnum(float value);
std::string printnum(double value);

// Sign-space form: space or "-", then the digits, nothing after.
std::string signnum(std::int32_t value);

// Mask form for masks such as "#####.##" or " ###0.00 ms": "#" and "0" are
// digit places, "0" writes a zero where the number has no digit, "#" writes
// nothing; other characters are copied. Rounds to the mask's decimals, an
// exact tie (judged on the exact binary value) going away from zero.
std::string fmtmask(double value, std::string_view mask);

}  // namespace belvik
