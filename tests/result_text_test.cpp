/*
 * Tests the two text forms of the spectrum table and the writing of it to a file. savetext must
 * start with fixed header bytes and then give one CR LF row per bin, with the frequency and the
 * stored float at full precision. cliptext writes UTF-8 and rounds, dropping leading and trailing
 * zeros. savet must leave exactly savetext's output in place of any existing file.
 */
#include "table_exports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "wav_bytes.h"

namespace belvik {
namespace {

using namespace belvik::testing;

// Splits on CR LF only, so a bare LF stays inside its row, and text after the last CR LF fails the
// test instead of being dropped.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return out;
}

TEST(SaveText, HeaderBytesThenOneFullPrecisionRowPerBin)
{
    AnalysisState state;
    state.Fsamp = 44100;
    state.R2[0] = 1;
    state.R2[1] = 0.5f;
    state.R2[2] = 1.0f / 3;
    state.R2[1023] = 123456.78f;
    const std::string text = savetext(state);
    const std::string header{0x66, 0x72, 0x65, 0x71, 0x28, 0x48, 0x7A, 0x29, 0x09,
                             0x6D, 0x6F, 0x64, 0x28, 0x52, char(0xB2), 0x29, 0x0D, 0x0A};
    EXPECT_EQ(text.substr(0, 18), header);
    const auto rows = lines(text);
    // 1025 rows: the header plus one row for each of the 1024 bins R2[0] to R2[1023].
    ASSERT_EQ(rows.size(), 1025u);
    EXPECT_EQ(rows[1], " 0 \t 1 ");
    // Bins are Fsamp/2048 apart: 44100/2048 = 21.533203125 Hz, so bin 1023 is 1023 × 21.533203125
    // = 22028.466796875 Hz.
    EXPECT_EQ(rows[2], " 21.533203125 \t 0.5 ");
    EXPECT_EQ(rows[3], " 43.06640625 \t 0.33333334 ");  // the float, not its double expansion
    // Bin 3 was never set, so a fresh AnalysisState holds 0 there.
    EXPECT_EQ(rows[4], " 64.599609375 \t 0 ");
    EXPECT_EQ(rows[1024], " 22028.466796875 \t 123456.78 ");
}

TEST(ClipText, ValuesRoundedByMasksInUtf8)
{
    AnalysisState state;
    state.Fsamp = 44100;
    state.R2[0] = 1;
    state.R2[1] = 0.5f;
    state.R2[2] = 1.23456789f;
    state.R2[3] = 0.00004f;
    const auto rows = lines(cliptext(state));
    ASSERT_EQ(rows.size(), 1025u);
    EXPECT_EQ(rows[0], "freq(Hz)\tmod(R\xC2\xB2)");
    // Frequencies round to two decimals and values to four, with a leading or trailing zero
    // dropped: 1 gives "1.", 0.5 gives ".5", 0 gives ".".
    EXPECT_EQ(rows[1], ".\t1.");
    EXPECT_EQ(rows[2], "21.53\t.5");
    EXPECT_EQ(rows[3], "43.07\t1.2346");
    // 64.599609375 rounds to 64.60, which prints as "64.6"; 0.00004 rounds to 0.0000, which prints
    // as ".".
    EXPECT_EQ(rows[4], "64.6\t.");
    EXPECT_EQ(rows[1024], "22028.47\t.");

    // At 8000 Hz the step is 3.90625 Hz, so bin 4, which is row 5, is exactly 15.625.
    state.Fsamp = 8000;
    EXPECT_EQ(lines(cliptext(state))[5], "15.63\t.");  // 15.625 Hz: a tie, away from zero
}

TEST(ClipText, BeforeAnyFileEveryRowIsTwoPoints)
{
    // In a default state every frequency and value prints as ".", which means each of them is 0.
    const auto rows = lines(cliptext(AnalysisState{}));
    ASSERT_EQ(rows.size(), 1025u);
    for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_EQ(rows[i], ".\t.") << i;
}

TEST(Savet, WritesTheTableAndReplacesAnExistingFile)
{
    const auto path = (std::filesystem::temp_directory_path() / "belvik_savet_test.txt").string();
    // A much larger file of other bytes comes first, so any tail left over from it would show in
    // the comparison.
    writefile(path, Bytes(100000, 'x'));
    AnalysisState state;
    state.Fsamp = 22050;
    state.R2[7] = 2;
    ASSERT_TRUE(savet(state, path).ok());
    state.R2[7] = 3;
    ASSERT_TRUE(savet(state, path).ok());
    EXPECT_EQ(readfile(path), savetext(state));  // only the second table
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace belvik
