// Whether this build runs under AddressSanitizer, whose own handlers and
// shadow memory change how some faults and limits show.
#pragma once

namespace belvik::testing {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitized = true;
#elif defined(__has_feature)
constexpr bool AddressSanitized = __has_feature(address_sanitizer);
#else
constexpr bool AddressSanitized = false;
#endif

}  // namespace belvik::testing
