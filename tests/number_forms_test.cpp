/*
 * Fixes the text forms of numbers. roundhalfeven sends exact ties to the even neighbour. printnum
 * writes a sign position, the shortest digits that read back, and one space; signnum writes the
 * same without the space. fmtmask fills a picture mask, where '#' places drop digits that do not
 * count and '0' places always print, with ties judged on the exact binary double.
 */
#include "number_forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace belvik {
namespace {

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour)
{
    struct Case {
        double value;
        std::int32_t rounded;
    };
    // 166.66 and 617.25 are not ties and round to the nearer integer; 0.5 and 3.0 / 6, exactly
    // 0.5, go to the even 0.
    for (auto [value, rounded] : {Case{1.5, 2}, Case{2.5, 2}, Case{3.5, 4}, Case{-2.5, -2}, Case{7350.0, 7350},
                                  Case{166.66, 167}, Case{617.25, 617}, Case{0.5, 0}, Case{3.0 / 6, 0}})
        EXPECT_EQ(roundhalfeven(value), rounded) << value;
}

TEST(PrintNum, IntegersHaveSignPositionDigitsAndOneSpace)
{
    struct Case {
        std::int32_t value;
        const char* text;
    };
    for (auto [value, text] : {Case{16, " 16 "}, Case{0, " 0 "}, Case{-2, "-2 "}, Case{44100, " 44100 "},
                               Case{std::numeric_limits<std::int32_t>::min(), "-2147483648 "}})
        EXPECT_EQ(printnum(value), text);
    // An int16 is printed as its signed value.
    EXPECT_EQ(printnum(std::int16_t{-2}), "-2 ");  // a 16-bit format tag of 65534
}

TEST(PrintNum, NonIntegersTakeTheShortestDigitsThatReadBack)
{
    EXPECT_EQ(printnum(0.0), " 0 ");
    // A negative zero prints like zero, with no minus sign.
    EXPECT_EQ(printnum(-0.0), " 0 ");
    EXPECT_EQ(printnum(0.0f), " 0 ");
    EXPECT_EQ(printnum(21.533203125), " 21.533203125 ");  // bin 1 at 44100 Hz, exact in binary
    EXPECT_EQ(printnum(22028.466796875), " 22028.466796875 ");
    EXPECT_EQ(printnum(11025.0), " 11025 ");
    EXPECT_EQ(printnum(0.1f), " 0.1 ");  // the float nearest 0.1, not its double expansion
    EXPECT_EQ(printnum(1.0f / 3), " 0.33333334 ");
    EXPECT_EQ(printnum(-1.5f), "-1.5 ");
    // A subnormal float is printed in exponent form.
    EXPECT_EQ(printnum(1e-40f), " 1e-40 ");  // subnormal ratios stay readable
}

TEST(SignNum, SignPositionThenDigitsNothingAfter)
{
    EXPECT_EQ(signnum(1), " 1");
    EXPECT_EQ(signnum(44100), " 44100");
    EXPECT_EQ(signnum(0), " 0");
    EXPECT_EQ(signnum(-3), "-3");
}

TEST(FmtMask, TheExamplesOfTheFourMasks)
{
    struct Case {
        double value;
        const char* mask;
        const char* text;
    };
    const Case cases[] = {
        {21.533203125, "#####.##", "21.53"},
        {22028.466796875, "#####.##", "22028.47"},
        {4, "#####.##", "4."},
        {0.5, "#####.##", ".5"},
        {0, "#####.##", "."},
        {123456.5, "#####.##", "123456.5"},  // more digits than places: none is cut
        {1.23456789, "#####.####", "1.2346"},
        {1, "#####.####", "1."},
        {0.25, "#####.####", ".25"},
        {0.00004, "#####.####", "."},
        {0, "#####.####", "."},
        {32, " ###0 points", " 32 points"},
        {0, " ###0 points", " 0 points"},
        {12345, " ###0 points", " 12345 points"},
        {0.7256235827664399, " ###0.00 ms", " 0.73 ms"},
        {5.80498866, " ###0.00 ms", " 5.80 ms"},
        {0, " ###0.00 ms", " 0.00 ms"},
        {1234.5, " ###0.00 ms", " 1234.50 ms"},
        {46.43990929705215, " ###0.00 ms", " 46.44 ms"},
        {4.0, " ###0.00 ms", " 4.00 ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmtmask(c.value, c.mask), c.text) << c.value << " under " << c.mask;
}

TEST(FmtMask, ExactTiesGoAwayFromZeroJudgedOnTheBinaryValue)
{
    struct Case {
        double value;
        const char* mask;
        const char* text;
    };
    const Case cases[] = {
        {15.625, "#####.##", "15.63"},    // bin 4 at 8000 Hz: an exact tie
        {0.125, "#####.##", ".13"},
        {2.675, "#####.##", "2.67"},      // 2.67499999... in binary: not a tie
        {1.005, "#####.##", "1."},        // 1.00499999...: rounds down, trailing zeros on # dropped
        {0.00005, "#####.####", ".0001"}, // 5.0000000000000002e-05: just above the half
        {0.99995, "#####.####", "1."},    // carries into the integer part
        {99999.995, "#####.##", "99999.99"},  // 99999.994999...: below the half
        {9.995, " ###0.00 ms", " 9.99 ms"},   // 9.9949999...
        {0.5, " ###0 points", " 1 points"},   // a tie without decimals
        {-0.125, "#####.##", "-.13"},
        {-0.001, "#####.##", "."},        // rounds to zero: no sign
    };
    for (const auto& c : cases) EXPECT_EQ(fmtmask(c.value, c.mask), c.text) << c.value << " under " << c.mask;
}

TEST(FmtMask, LargeValuesKeepEveryDigitOfTheirExactValue)
{
    // 16777216 is 2 to the 24th; every integer digit is printed and none is cut to the mask.
    EXPECT_EQ(fmtmask(16777216.0f, "#####.####"), "16777216.");
    // The largest float, as a double, prints its exact 39-digit integer value.
    EXPECT_EQ(fmtmask(3.4028234663852886e38, "#####.####"), "340282346638528859811704183484516925440.");
}

}  // namespace
}  // namespace belvik
