// Positions and widths as the user types them, and times as the program
// shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace belvik {

// A number of samples from what the user typed:
//   a sample number     "600000", "600000 samples"
//   seconds             "12.5 s", "12.5 sec"
//   milliseconds        "750 ms", "0.5 ms"
//   a clock time        "1:02:03.25" (h:mm:ss), "2:03.5" (m:ss)
// Spaces around the number and before the unit are ignored, units in any
// case; "." is the only decimal mark, and a bare number with one is refused
// as ambiguous. A time becomes the nearest sample at `rate` samples per
// second, computed exactly from the decimal digits, an exact half going to
// the even sample. A refusal says what was expected, naming `what` ("the
// cursor", "the width").
Result<std::int64_t> parsesamples(std::string_view text, std::int32_t rate, std::string_view what);

// The time of a sample as h:mm:ss.mmm, to the nearest millisecond (a half
// going to the even one): 0:00:12.500.
std::string clocktext(std::int64_t sample, std::int32_t rate);

}  // namespace belvik
