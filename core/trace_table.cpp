/*
 * Writes kept ratio traces as one tab-separated table: a header of labels, then one row per bin
 * with frequencies and each trace's ratio, every line ended by CR LF. Whether all traces share one
 * rate decides between a single frequency column and one per trace.
 */
#include "trace_table.h"

#include <algorithm>

#include "number_forms.h"

namespace belvik {

namespace {

constexpr std::string_view Crlf = "\r\n";

std::string cleanlabel(std::string label)
{
    for (char& c : label)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return label;
}

}  // namespace

std::string tracetable(std::span<const TraceColumn> traces)
{
    // all_of over no traces is true, so an empty span takes the shared form, and the bin loop
    // checks for emptiness before reading front().
    const bool onerate = std::all_of(traces.begin(), traces.end(),
                                     [&](const TraceColumn& t) { return t.rate == traces.front().rate; });
    std::string text;
    text.reserve(Nbins * 24 * (traces.size() + 1));
    if (onerate) text += "freq(Hz)";
    for (std::size_t i = 0; i < traces.size(); ++i) {
        const std::string label = cleanlabel(traces[i].label);
        if (!onerate) text += std::string(i == 0 ? "" : "\t") + "freq(Hz) " + label;
        text += "\t" + label;
    }
    text += Crlf;
    for (std::int32_t k = 0; k < Nbins; ++k) {
        if (onerate && !traces.empty()) text += printnum(binfrequency(traces.front().rate, k));
        for (std::size_t i = 0; i < traces.size(); ++i) {
            if (!onerate) text += std::string(i == 0 ? "" : "\t") + printnum(binfrequency(traces[i].rate, k));
            text += '\t';
            text += printnum(traces[i].ratios[k]);
        }
        text += Crlf;
    }
    return text;
}

}  // namespace belvik
