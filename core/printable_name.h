// A file name as a message shows it: control characters, which a terminal
// or a label would act on or hide, written as escapes.
#pragma once

#include <string>
#include <string_view>

namespace belvik {

// name with tab, line feed and carriage return as \t, \n, \r, every other
// control character (C0, DEL, and C1 in UTF-8) as \xHH or \uHHHH; the rest
// as it is.
std::string printablename(std::string_view name);

}  // namespace belvik
