/*
 * Builds the ratio table as text: a header line, then for each bin its frequency, a tab and its
 * ratio, with every line ended by CRLF. savetext gives the character after R as one byte and
 * prints numbers with printnum; cliptext gives it as a two-byte UTF-8 sequence and uses fixed
 * masks.
 */
#include "result_text.h"

#include "number_forms.h"

namespace belvik {

namespace {

constexpr std::string_view Crlf = "\r\n";

std::string headerline(std::string_view superscripttwo)
{
    return std::string("freq(Hz)\tmod(R") + std::string(superscripttwo) + ")" + std::string(Crlf);
}

}  // namespace

std::string savetext(std::int32_t rate, std::span<const float, Nbins> ratios)
{
    std::string text = headerline("\xB2");
    text.reserve(Nbins * 40);
    for (std::int32_t i = 0; i < Nbins; ++i) {
        text += printnum(binfrequency(rate, i));
        text += '\t';
        text += printnum(ratios[i]);
        text += Crlf;
    }
    return text;
}

std::string cliptext(std::int32_t rate, std::span<const float, Nbins> ratios)
{
    std::string text = headerline("\xC2\xB2");
    text.reserve(Nbins * 20);
    for (std::int32_t i = 0; i < Nbins; ++i) {
        text += fmtmask(binfrequency(rate, i), "#####.##");
        text += '\t';
        text += fmtmask(ratios[i], "#####.####");
        text += Crlf;
    }
    return text;
}

}  // namespace belvik
