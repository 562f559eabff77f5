// Whether a test can limit a process's memory (ulimit -v, RLIMIT_AS):
// AddressSanitizer's shadow memory does not fit under such a limit, so tests
// of the limits skip in that build.
#pragma once

#include "sanitizers.h"

namespace belvik::testing {

constexpr bool MemoryLimitsWork = !AddressSanitized;

}  // namespace belvik::testing
