// Whether a test can limit a process's memory (ulimit -v, RLIMIT_AS):
// AddressSanitizer's shadow memory does not fit under such a limit, so tests
// of the limits skip in that build.
#pragma once

namespace belvik::testing {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MemoryLimitsWork = false;
#elif defined(__has_feature)
constexpr bool MemoryLimitsWork = !__has_feature(address_sanitizer);
#else
constexpr bool MemoryLimitsWork = true;
#endif

}  // namespace belvik::testing
