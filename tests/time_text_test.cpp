/*
 * Tests the conversion between typed text and sample counts at a given rate. parsesamples reads
 * whole sample numbers, seconds, milliseconds and h:mm:ss clocks, and refuses malformed or
 * out-of-range text with a reason that names the field passed to it. clocktext formats a sample as
 * a clock to the nearest millisecond. The last test checks that the two agree: a clock text parsed
 * back lands within half a millisecond of its sample.
 */
#include "time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace belvik {
namespace {

TEST(ParseSamples, NumbersTimesAndClocks)
{
    struct Case {
        const char* text;
        std::int32_t rate;
        std::int64_t samples;
    };
    // Worked values: 12.5 s at 48000 Hz is 12.5 × 48000 = 600000; 1:02:03.25 is 3723.25 s, times
    // 48000 = 178716000; 2:03.5 at 8000 Hz is 123.5 × 8000 = 988000.
    const Case cases[] = {
        {"600000", 48000, 600000},
        {" 600000 samples ", 48000, 600000},
        {"1 sample", 48000, 1},
        {"0", 48000, 0},
        {"12.5 s", 48000, 600000},
        {"12.5s", 48000, 600000},
        {"12.5 SEC", 48000, 600000},
        {".5 s", 8000, 4000},
        {"5. s", 8000, 40000},
        {"750 ms", 48000, 36000},
        {"10 ms", 44100, 441},
        {"10 MS", 44100, 441},
        {"1:02:03.25", 48000, 178716000},
        {"0:00:00", 48000, 0},
        {"2:03.5", 8000, 988000},
        {"90:00", 8000, 43200000},  // minutes alone may pass 59
        // To the nearest sample, exactly from the digits; a half to the even one.
        {"0.0000625 s", 8000, 0},   // 0.5
        {"0.0001875 s", 8000, 2},   // 1.5
        {"0.3125 ms", 8000, 2},     // 2.5
        {"0.4375 ms", 8000, 4},     // 3.5
        {"0.0000626 s", 8000, 1},   // just over a half
        {"0.0000624 s", 8000, 0},   // just under
        {"1.00001 ms", 44100, 44},  // 44.100441
    };
    for (const Case& c : cases) {
        // The third argument only names the field in a refusal, so a wrong name cannot make any of
        // these cases fail.
        const Result<std::int64_t> r = parsesamples(c.text, c.rate, "the cursor");
        ASSERT_TRUE(r) << c.text << ": " << r.reason();
        EXPECT_EQ(*r, c.samples) << c.text;
    }
}

TEST(ParseSamples, RefusalsSayWhatWasExpected)
{
    // Each refusal starts with the field name given to parsesamples, then quotes the text as typed
    // after trimming, which is why "   " gives a quoted empty string.
    const std::string expected = "Expected the width as a sample number or a time, such as 48000, 12.5 s, 750 ms or "
                                 "1:02:03.25, not ";
    struct Case {
        const char* text;
        std::int32_t rate;
        std::string reason;
    };
    // A bare decimal such as "12.5" is refused, since a number without a unit must be a whole
    // sample count. 2147483648 is one past the largest int32, and 100000 s at 48000 Hz is 4.8
    // billion samples, both beyond any recording.
    const Case cases[] = {
        {"", 8000, expected + "\"\""},
        {"   ", 8000, expected + "\"\""},
        {"abc", 8000, expected + "\"abc\""},
        {"12.5", 8000, expected + "\"12.5\""},  // seconds or samples?
        {"-5", 8000, expected + "\"-5\""},
        {"12,5 s", 8000, expected + "\"12,5 s\""},
        {"5 min", 8000, expected + "\"5 min\""},
        {"12.5 samples", 8000, expected + "\"12.5 samples\""},
        {"1e3", 8000, expected + "\"1e3\""},
        {"1:2:3:4", 8000, expected + "\"1:2:3:4\""},
        {"1::3", 8000, expected + "\"1::3\""},
        {"1:02:03 s", 8000, expected + "\"1:02:03 s\""},
        {"0.0000000000000001 s", 8000, expected + "\"0.0000000000000001 s\""},  // 16 decimals
        {"1:60:00", 8000, "Expected minutes and seconds below 60 in \"1:60:00\""},
        {"1:00:60", 8000, "Expected minutes and seconds below 60 in \"1:00:60\""},
        {"0:59.9999", 8000, ""},  // accepted: below 60
        {"0:60", 8000, "Expected minutes and seconds below 60 in \"0:60\""},
        {"2147483648", 8000, "\"2147483648\" as the width lies beyond the end of any recording (at most 2147483647 samples)"},
        {"100000 s", 48000, "\"100000 s\" as the width lies beyond the end of any recording (at most 2147483647 samples)"},
        {"10 ms", 0, "A time needs the sampling rate of a loaded recording"},
    };
    for (const Case& c : cases) {
        const Result<std::int64_t> r = parsesamples(c.text, c.rate, "the width");
        // An empty reason marks a case that must be accepted, such as "0:59.9999" just below 60
        // seconds, so only success is checked.
        if (c.reason.empty()) {
            EXPECT_TRUE(r) << c.text;
            continue;
        }
        EXPECT_FALSE(r) << c.text;
        EXPECT_EQ(r.reason(), c.reason) << c.text;
    }
    // The largest recording's last sample is still a number.
    EXPECT_EQ(*parsesamples("2147483647", 8000, "the cursor"), 2147483647);
}

TEST(ClockText, NearestMillisecond)
{
    struct Case {
        std::int64_t sample;
        std::int32_t rate;
        const char* text;
    };
    // 1 sample at 2000 Hz is 0.5 ms and rounds to the even 0 ms; 3 samples is 1.5 ms and rounds to
    // 2. A rate of 0 gives the dashed placeholder, and a negative sample gives a leading minus.
    const Case cases[] = {
        {0, 8000, "0:00:00.000"},
        {600000, 48000, "0:00:12.500"},
        {178716000, 48000, "1:02:03.250"},
        {44100LL * 36000, 44100, "10:00:00.000"},
        {1, 2000, "0:00:00.000"},  // 0.5 ms: to the even
        {3, 2000, "0:00:00.002"},  // 1.5 ms
        {22, 44100, "0:00:00.000"},  // 0.4989 ms
        {23, 44100, "0:00:00.001"},  // 0.5215 ms
        {-600000, 48000, "-0:00:12.500"},
        {100, 0, "-:--:--.---"},
    };
    for (const Case& c : cases) EXPECT_EQ(clocktext(c.sample, c.rate), c.text) << c.sample << " at " << c.rate;
}

// What the readout shows, typed back, lands within half a millisecond.
TEST(ClockText, ReadsBackWithinHalfAMillisecond)
{
    for (std::int32_t rate : {8000, 44100, 48000, 96000})
        for (std::int64_t sample : {0LL, 1LL, 12345LL, 7777777LL, 172799999LL}) {
            const Result<std::int64_t> back = parsesamples(clocktext(sample, rate), rate, "the cursor");
            ASSERT_TRUE(back) << clocktext(sample, rate);
            // |back − sample| × 2000 ≤ rate is |back − sample| / rate ≤ 1/2000 s, half a
            // millisecond, kept in integers. At 8000 Hz this allows at most 4 samples off.
            EXPECT_LE(std::llabs(*back - sample) * 2000, rate) << sample << " at " << rate;
        }
}

}  // namespace
}  // namespace belvik
