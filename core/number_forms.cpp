#include "number_forms.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace belvik {

std::int32_t roundhalfeven(double value)
{
    // nearbyint follows the default rounding mode, which is ties-to-even.
    return static_cast<std::int32_t>(std::nearbyint(value));
}

namespace {

std::string signedtext(bool negative, std::string_view digits, std::string_view after)
{
    std::string text(negative ? "-" : " ");
    text += digits;
    text += after;
    return text;
}

std::string integerdigits(std::int32_t value)
{
    // Widened so that the magnitude of the most negative value fits.
    std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
    return std::to_string(magnitude);
}

template <class Float>
std::string shortestdigits(Float magnitude)
{
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, magnitude);
    return std::string(buf, result.ptr);
}

template <class Float>
std::string printfloat(Float value)
{
    if (value == 0) return " 0 ";
    return signedtext(std::signbit(value), shortestdigits(std::fabs(value)), " ");
}

}  // namespace

std::string printnum(std::int32_t value) { return signedtext(value < 0, integerdigits(value), " "); }
std::string printnum(float value) { return printfloat(value); }
std::string printnum(double value) { return printfloat(value); }

std::string signnum(std::int32_t value) { return signedtext(value < 0, integerdigits(value), ""); }

namespace {

struct Mask {
    std::string_view before;       // literal text before the first digit place
    std::string_view intplaces;    // "#" and "0" places before the point
    bool haspoint = false;
    std::string_view fracplaces;   // places after the point
    std::string_view after;        // literal text after the last place
};

Mask parsemask(std::string_view mask)
{
    Mask m;
    auto first = mask.find_first_of("#0.");
    if (first == std::string_view::npos) {
        m.before = mask;
        return m;
    }
    auto last = mask.find_last_of("#0.");
    m.before = mask.substr(0, first);
    m.after = mask.substr(last + 1);
    auto run = mask.substr(first, last - first + 1);
    auto point = run.find('.');
    m.haspoint = point != std::string_view::npos;
    m.intplaces = run.substr(0, point);
    if (m.haspoint) m.fracplaces = run.substr(point + 1);
    return m;
}

// Every finite double has a finite decimal expansion of at most 1074
// fraction digits, so this many gives the exact value.
constexpr int ExactFractionDigits = 1100;

// Adds one unit in the last place of a string of decimal digits.
void incrementdigits(std::string& digits)
{
    for (auto i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

}  // namespace

std::string fmtmask(double value, std::string_view maskText)
{
    const Mask mask = parsemask(maskText);
    std::string text(mask.before);
    if (!std::isfinite(value)) {
        text += std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
        text += mask.after;
        return text;
    }

    const auto decimals = mask.fracplaces.size();
    char exact[ExactFractionDigits + 400];
    auto written = std::to_chars(exact, exact + sizeof exact, std::fabs(value), std::chars_format::fixed,
                                 ExactFractionDigits);
    std::string_view expansion(exact, written.ptr);
    auto point = expansion.find('.');
    std::string digits(expansion.substr(0, point));
    digits += expansion.substr(point + 1, decimals);
    // The digits beyond are exact, so "5 or more" is "at least half": a tie goes up.
    if (expansion[point + 1 + decimals] >= '5') incrementdigits(digits);

    std::string intpart = digits.substr(0, digits.size() - decimals);
    std::string fraction = digits.substr(digits.size() - decimals);
    intpart.erase(0, intpart.find_first_not_of('0'));  // all zeros: no digit at all

    // Trailing zeros on "#" places are dropped; "0" places keep theirs.
    auto keep = fraction.size();
    while (keep > 0 && fraction[keep - 1] == '0' && mask.fracplaces[keep - 1] == '#') --keep;
    fraction.resize(keep);

    const bool roundedtozero = digits.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !roundedtozero) text += '-';
    // Places left of the number's own digits: "0" writes a zero, "#" nothing.
    if (intpart.size() < mask.intplaces.size()) {
        for (auto place : mask.intplaces.substr(0, mask.intplaces.size() - intpart.size()))
            if (place == '0') text += '0';
    }
    text += intpart;
    if (mask.haspoint) text += '.';
    text += fraction;
    text += mask.after;
    return text;
}

}  // namespace belvik
