/*
 * Checks tracetable, which sets traces side by side as tab-separated text ending each line in CR
 * LF: a header row, then one row per bin. The first test demands that each row equal Save Txt's
 * row for the first trace with the second trace's ratio appended, and that a tab inside a trace
 * name becomes a space in the header. The second demands a frequency column of its own for each
 * trace when the sampling rates differ.
 */
#include "trace_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "number_forms.h"
#include "result_text.h"

namespace belvik {
namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // The search restarts two characters past each CR LF, so the separator never lands in a line.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    // Text after the last CR LF would leave start short of the end and fail here.
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return out;
}

std::array<float, Nbins> ramp(float scale)
{
    std::array<float, Nbins> r{};
    // Values such as scale 7.5, k 1: 7.5 × 2 / 3 = 5.
    for (int k = 0; k < Nbins; ++k) r[k] = scale * float(k + 1) / 3.0f;
    return r;
}

// Each column holds the numbers Save Txt writes for its trace.
TEST(TraceTable, ColumnsAsSaveTxtWritesThem)
{
    const auto a = ramp(1), b = ramp(7.5f);
    const std::vector<TraceColumn> traces{{"walk.wav at 0:00:01.000, 32", 8000, a}, {"second\tcut", 8000, b}};
    const std::vector<std::string> table = lines(tracetable(traces));
    ASSERT_EQ(table.size(), std::size_t(Nbins + 1));
    EXPECT_EQ(table[0], "freq(Hz)\twalk.wav at 0:00:01.000, 32\tsecond cut");
    const std::vector<std::string> one = lines(savetext(8000, a)), other = lines(savetext(8000, b));
    for (int k = 0; k < Nbins; ++k) {
        // Save Txt's row is "frequency<TAB>ratio"; here the second ratio follows.
        const std::string ratio2 = other[std::size_t(k + 1)].substr(other[std::size_t(k + 1)].find('\t'));
        // Index k+1 skips the header row in both outputs.
        EXPECT_EQ(table[std::size_t(k + 1)], one[std::size_t(k + 1)] + ratio2) << k;
    }
}

// Traces of two sampling rates: a frequency column for each.
TEST(TraceTable, SeveralRatesEachTheirOwnFrequencies)
{
    const auto a = ramp(1), b = ramp(2);
    const std::vector<TraceColumn> traces{{"a", 8000, a}, {"b", 44100, b}};
    const std::vector<std::string> table = lines(tracetable(traces));
    ASSERT_EQ(table.size(), std::size_t(Nbins + 1));
    EXPECT_EQ(table[0], "freq(Hz) a\ta\tfreq(Hz) b\tb");
    // Row 513 holds bin 512, since row 0 is the header.
    EXPECT_EQ(table[513], printnum(binfrequency(8000, 512)) + "\t" + printnum(a[512]) + "\t" +
                              printnum(binfrequency(44100, 512)) + "\t" + printnum(b[512]));
}

}  // namespace
}  // namespace belvik
