/*
 * Turns typed positions into sample counts and sample counts into clock text, with integer
 * arithmetic only. Typed text is trimmed, then either split at colons into clock fields or read as
 * one decimal and a unit. Every time is kept as digits over a power of ten, scaled by the rate in
 * 128 bits and rounded half to even, so no binary fraction enters. Refusals come back as Failure
 * values whose text names what was being read.
 */
#include "time_text.h"

#include <cstdio>
#include <limits>
#include <vector>

namespace belvik {

namespace {

// Wide enough for every digit the parser accepts times any sampling rate.
using Wide = unsigned __int128;

// At most 12 + 15 = 27 digits keep a value below 10^27; times a rate below 2^31 that stays below
// about 2.2 * 10^36, inside the 128-bit range of about 3.4 * 10^38.
constexpr int MaxWholeDigits = 12;
constexpr int MaxFractionDigits = 15;
constexpr std::int64_t MaxSamples = std::numeric_limits<std::int32_t>::max();

// digits / 10^decimals
struct Decimal {
    // Whole and fraction digits run together: "12.5" is digits 125 with decimals 1.
    Wide digits = 0;
    int decimals = 0;
    // Set even when no fraction digits follow, as in "12.", so that a bare "12." is still refused
    // as ambiguous.
    bool point = false;
};

Wide power10(int n)
{
    Wide p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Digits, a point and digits, from the front of s; false when there are no
// digits or too many.
bool readdecimal(std::string_view& s, Decimal& d)
{
    int whole = 0, fraction = 0;
    while (!s.empty() && isdigit(s.front())) {
        if (++whole > MaxWholeDigits) return false;
        d.digits = d.digits * 10 + Wide(s.front() - '0');
        s.remove_prefix(1);
    }
    if (!s.empty() && s.front() == '.') {
        d.point = true;
        s.remove_prefix(1);
        while (!s.empty() && isdigit(s.front())) {
            if (++fraction > MaxFractionDigits) return false;
            d.digits = d.digits * 10 + Wide(s.front() - '0');
            s.remove_prefix(1);
        }
    }
    d.decimals = fraction;
    return whole + fraction > 0;
}

// Only digits, at most `most` of them.
bool readwhole(std::string_view s, int most, Wide& value)
{
    if (s.empty() || int(s.size()) > most) return false;
    value = 0;
    for (char c : s) {
        if (!isdigit(c)) return false;
        value = value * 10 + Wide(c - '0');
    }
    return true;
}

Failure expected(std::string_view text, std::string_view what)
{
    return Failure{"Expected " + std::string(what) +
                       " as a sample number or a time, such as 48000, 12.5 s, 750 ms or 1:02:03.25, not \"" +
                       std::string(text) + "\"",
                   Refusal::Other};
}

// seconds / 10^decimals at `rate`, to the nearest sample, a half to the even one.
Result<std::int64_t> tosamples(Decimal seconds, std::int32_t rate, std::string_view text, std::string_view what)
{
    if (rate <= 0) return Failure{"A time needs the sampling rate of a loaded recording", Refusal::NoRecording};
    const Wide numerator = seconds.digits * Wide(rate);
    const Wide denominator = power10(seconds.decimals);
    Wide q = numerator / denominator;
    const Wide twice = 2 * (numerator % denominator);
    // Half to even: 0.00003 s at 50000 gives numerator 150000 over 100000, so q is 1 with a
    // remainder of exactly half, and the odd 1 becomes 2; 0.00001 s gives q 0 with a half, which
    // stays 0.
    if (twice > denominator || (twice == denominator && q % 2 == 1)) ++q;
    if (q > Wide(MaxSamples))
        return Failure{"\"" + std::string(text) + "\" as " + std::string(what) +
                           " lies beyond the end of any recording (at most 2147483647 samples)",
                       Refusal::Other};
    return static_cast<std::int64_t>(q);
}

Result<std::int64_t> clock(std::string_view text, std::int32_t rate, std::string_view what)
{
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    for (std::size_t colon; (colon = rest.find(':')) != std::string_view::npos;) {
        fields.push_back(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    fields.push_back(rest);
    // More than two colons is refused; an empty field between colons fails readwhole.
    if (fields.size() > 3) return expected(text, what);

    std::string_view secondsfield = fields.back();
    Decimal seconds;
    if (!readdecimal(secondsfield, seconds) || !secondsfield.empty()) return expected(text, what);
    Wide hours = 0, minutes = 0;
    if (fields.size() == 3 && !readwhole(fields[0], 6, hours)) return expected(text, what);
    // In h:mm:ss the minutes take at most two digits and must be below 60; in m:ss they may take
    // eight and are not bounded.
    if (!readwhole(fields[fields.size() - 2], fields.size() == 3 ? 2 : 8, minutes)) return expected(text, what);
    const Wide unit = power10(seconds.decimals);
    // Compared in the scaled unit: "1:60.0" has digits 600 against 60 * 10 and is refused.
    if (seconds.digits >= 60 * unit || (fields.size() == 3 && minutes >= 60))
        return Failure{"Expected minutes and seconds below 60 in \"" + std::string(text) + "\"", Refusal::Other};
    // "1:02:03.25" has digits 325 over 100; 62 minutes add 3720 * 100, giving 372325, that is
    // 3723.25 s.
    seconds.digits += ((hours * 60 + minutes) * 60) * unit;
    return tosamples(seconds, rate, text, what);
}

}  // namespace

Result<std::int64_t> parsesamples(std::string_view typed, std::int32_t rate, std::string_view what)
{
    const std::string_view text = trim(typed);
    if (text.find(':') != std::string_view::npos) return clock(text, rate, what);

    std::string_view rest = text;
    Decimal number;
    if (!readdecimal(rest, number)) return expected(text, what);
    const std::string unit = lower(trim(rest));
    if (unit.empty() || unit == "samples" || unit == "sample") {
        // A bare number with a point might be seconds or samples.
        if (number.point) return expected(text, what);
        if (number.digits > Wide(MaxSamples))
            return Failure{"\"" + std::string(text) + "\" as " + std::string(what) +
                               " lies beyond the end of any recording (at most 2147483647 samples)",
                           Refusal::Other};
        return static_cast<std::int64_t>(number.digits);
    }
    if (unit == "s" || unit == "sec" || unit == "secs" || unit == "second" || unit == "seconds")
        return tosamples(number, rate, text, what);
    if (unit == "ms" || unit == "msec") {
        // Three more decimals divide by 1000: "750 ms" becomes 750 over 10^3, that is 0.75 s.
        number.decimals += 3;
        return tosamples(number, rate, text, what);
    }
    return expected(text, what);
}

std::string clocktext(std::int64_t sample, std::int32_t rate)
{
    if (rate <= 0) return "-:--:--.---";
    const bool negative = sample < 0;
    // The magnitude is rounded and the sign printed apart, so -1 and 1 show the same digits.
    const std::int64_t numerator = (negative ? -sample : sample) * 1000;
    std::int64_t ms = numerator / rate;
    const std::int64_t twice = 2 * (numerator % rate);
    // Half to even: sample 3 at 2000 gives 3000 / 2000, that is 1 with a half, and the odd 1
    // becomes 2 ms; sample 1 gives 0 with a half and stays 0.
    if (twice > rate || (twice == rate && ms % 2 == 1)) ++ms;
    char text[48];
    // Hours are not wrapped, so a long recording shows 25:00:00.000 rather than a day count.
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld.%03lld", negative ? "-" : "", (long long)(ms / 3600000),
                  (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), (long long)(ms % 1000));
    return text;
}

}  // namespace belvik
