#include "printable_name.h"

#include <gtest/gtest.h>

namespace belvik {
namespace {

TEST(PrintableName, EscapesControlCharactersOnly)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"/home/ann/rec 1.wav", "/home/ann/rec 1.wav"},
        {"caf\xC3\xA9 \xE2\x99\xAA.wav", "caf\xC3\xA9 \xE2\x99\xAA.wav"},  // letters and signs beyond ASCII
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {std::string("nul\0.wav", 8), "nul\\x00.wav"},
        {"\x1B[2J\x07\x7F", "\\x1B[2J\\x07\\x7F"},
        {"csi\xC2\x9B" "31m", "csi\\u009B31m"},
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},  // C2 A0 is a printable space
        {"end\xC2", "end\xC2"},            // a cut sequence stays as it is
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(printablename(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace belvik
