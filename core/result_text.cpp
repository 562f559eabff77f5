#include "result_text.h"

#include "number_forms.h"
#include "spectral_ratio.h"

namespace belvik {

namespace {

constexpr std::string_view Crlf = "\r\n";

std::string headerline(std::string_view superscripttwo)
{
    return std::string("freq(Hz)\tmod(R") + std::string(superscripttwo) + ")" + std::string(Crlf);
}

}  // namespace

std::string savetext(const AnalysisState& state)
{
    std::string text = headerline("\xB2");
    text.reserve(Nbins * 40);
    for (std::int32_t i = 0; i < Nbins; ++i) {
        text += printnum(binfrequency(state, i));
        text += '\t';
        text += printnum(state.R2[i]);
        text += Crlf;
    }
    return text;
}

Status savet(const AnalysisState& state, const std::string& fil, std::optional<FileIdentity> recording,
             const BlockWriter& writer)
{
    return savefile(fil, savetext(state), recording, writer);
}

std::string cliptext(const AnalysisState& state)
{
    std::string text = headerline("\xC2\xB2");
    text.reserve(Nbins * 20);
    for (std::int32_t i = 0; i < Nbins; ++i) {
        text += fmtmask(binfrequency(state, i), "#####.##");
        text += '\t';
        text += fmtmask(state.R2[i], "#####.####");
        text += Crlf;
    }
    return text;
}

}  // namespace belvik
