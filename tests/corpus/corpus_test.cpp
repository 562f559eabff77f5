// Every corpus file loads with the samples it holds, or is refused with its
// message and leaves the program holding no recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <unistd.h>

#include "corpus_cases.h"
#include "recording_ui.h"
#include "spectral_ratio.h"
#include "state_fixtures.h"
#include "wav_reader.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

// Wraps the bytes in a MemorySource so each case loads through the same reader as a file would,
// without touching disk. The disk test below checks that both routes give equal logs and samples.
bool loadbytes(AnalysisState& state, WindowRequests& ui, const Bytes& bytes)
{
    return loadwav(state, ui, std::make_unique<MemorySource>(bytes));
}

// A program with a recording loaded and a result computed, as a user has it
// before opening the next file.
AnalysisState analysing(RecordingRequests& ui)
{
    AnalysisState state;
    // Loads 3000 samples from a seeded walk at 8000 Hz and transforms them, so R2 holds a real
    // result that a refused load must leave untouched.
    EXPECT_TRUE(loadbytes(state, ui, canonicalwav(randomwalk(3000, 7), {.rate = 8000})));
    EXPECT_TRUE(computefft(state, ui));
    // Clearing the log leaves only what the next load writes. The message search and the check of
    // the last entry then see that load alone.
    ui.log.clear();
    return state;
}

// Builds each word from the low byte plus the high byte shifted left by 8, cast to signed: 0x34
// 0x12 gives 0x1234, and 0xFF 0xFF gives -1. bytes.at throws instead of reading past the end if a
// case's offset or count overruns its bytes.
std::vector<std::int16_t> wordsat(const Bytes& bytes, std::uint64_t offset, std::int32_t n)
{
    std::vector<std::int16_t> words;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::size_t at = offset + 2 * static_cast<std::size_t>(i);
        words.push_back(static_cast<std::int16_t>(bytes.at(at) | bytes.at(at + 1) << 8));
    }
    return words;
}

TEST(Corpus, EveryFileLoadsOrIsRefusedAsExpected)
{
    for (const auto& c : corpuscases()) {
        SCOPED_TRACE(c.name);
        RecordingRequests ui;
        // Every case starts from a program that already holds a recording and a result. A refusal
        // is then shown to clear that recording, not merely to leave an empty state empty.
        AnalysisState state = analysing(ui);
        const auto r2 = state.R2;
        const bool loaded = loadbytes(state, ui, c.bytes);
        // Only the first "message " entry is found here. For a refusal, the count below also
        // requires it to be the only one.
        const auto message = std::find_if(ui.log.begin(), ui.log.end(), [](const std::string& l) { return l.starts_with("message "); });
        if (c.refusal.empty()) {
            EXPECT_TRUE(loaded) << (message != ui.log.end() ? *message : "");
            // A failed load has already been reported with its message. Skipping the rest avoids
            // checks that would only repeat that failure.
            if (!loaded) continue;
            EXPECT_EQ(message, ui.log.end());
            EXPECT_EQ(state.Npoints, c.npoints);
            // Cases without listed values hold 16-bit words, which are compared straight against
            // the file bytes at dataoffset. The other cases compare decoded values on the ±32768
            // scale.
            if (c.values.empty())
                EXPECT_EQ(std::vector<std::int16_t>(state.Samples.begin(), state.Samples.end()),
                          wordsat(c.bytes, c.dataoffset, c.npoints));
            else
                EXPECT_EQ(recordingvalues(state), c.values);
            EXPECT_EQ(state.Fsamp, c.rate);
            EXPECT_EQ(state.WinWidth, StartWidth);
            EXPECT_EQ(ui.log.back(), "cursor default");
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_NE(message, ui.log.end());
            if (message == ui.log.end()) continue;
            // Every refusal text reaches the window with the "Warning! critical: " prefix.
            EXPECT_EQ(*message, "message Warning! critical: " + c.refusal);
            EXPECT_EQ(std::count_if(ui.log.begin(), ui.log.end(), [](const std::string& l) { return l.starts_with("message "); }), 1);
            // The cursor is put back to default just before the message box, and the title is
            // reset after it.
            EXPECT_EQ(*(message - 1), "cursor default");
            EXPECT_NE(std::find(message, ui.log.end(), "title BELVIK"), ui.log.end());
            EXPECT_EQ(state.Npoints, 0);
            EXPECT_TRUE(state.Samples.empty());
            EXPECT_TRUE(state.FloatSamples.empty());
            EXPECT_EQ(state.OldWidth, 0);
            EXPECT_EQ(state.FftDone, False16);
            // With the recording gone, computefft must fail and still leave the earlier ratio in
            // R2.
            EXPECT_EQ(state.R2, r2);
            EXPECT_FALSE(computefft(state, ui));
            EXPECT_EQ(state.R2, r2);
        }
    }
}

TEST(Corpus, FilesWrittenToDiskLoadLikeTheirBytesInMemory)
{
    // The process id keeps concurrent runs apart. Removing first clears anything an interrupted
    // run left behind.
    const fs::path folder = fs::temp_directory_path() / ("belvik_corpus_test_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    const auto cases = corpuscases();
    ASSERT_EQ(writecorpus(folder.string()), cases.size());
    std::ifstream expected(folder / "expected.txt");
    std::size_t lines = 0;
    // expected.txt must hold exactly one line per case.
    for (std::string line; std::getline(expected, line);) ++lines;
    EXPECT_EQ(lines, cases.size());

    for (const auto& c : cases) {
        RecordingRequests frommemory, fromdisk;
        AnalysisState a, b;
        const bool memoryloaded = loadbytes(a, frommemory, c.bytes);
        EXPECT_EQ(loadwav(b, fromdisk, (folder / (c.name + ".wav")).string()), memoryloaded) << c.name;
        EXPECT_EQ(fromdisk.log, frommemory.log) << c.name;
        // The four-iterator form of std::equal also requires equal lengths, so a short read on
        // either route fails here.
        EXPECT_TRUE(std::equal(a.Samples.begin(), a.Samples.end(), b.Samples.begin(), b.Samples.end())) << c.name;
        EXPECT_EQ(recordingvalues(a), recordingvalues(b)) << c.name;
    }
    fs::remove_all(folder);
}

// An odd chunk without its pad byte, followed by a chunk whose size has a
// printable low byte: one byte on, "ata" + that byte (or "mt " + it) also
// reads like a chunk id, but only the place without the pad holds a known one.
TEST(Corpus, OddChunkWithoutPadByteBeforeASizeThatReadsAsText)
{
    auto fifty = corpussamples();
    fifty.resize(50);  // 100 data bytes: the size's low byte is 'd'
    // JUNK chunk with a 3-byte body and no pad byte: 8 header bytes plus 3, so 11 bytes, which
    // leaves everything after it at an odd offset.
    const Bytes oddjunk = chunk("JUNK", {'o', 'd', 'd'}, false);
    Bytes wideformat = fmtbody({});
    wideformat.resize(48, 0);  // size 48: '0'
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t dataoffset;
    };
    // First sample offsets: 12 RIFF header bytes, then the 24-byte format chunk (8-byte header
    // plus 16-byte body), then the 11-byte JUNK chunk, then the 8-byte data header, giving 55. The
    // second case puts JUNK first and uses a 56-byte format chunk, giving 87.
    const Case cases[] = {
        {"before the data", riff({chunk("fmt ", fmtbody({})), oddjunk, chunk("data", samplebytes(fifty))}), 12 + 24 + 11 + 8},
        {"before the format", riff({oddjunk, chunk("fmt ", wideformat), chunk("data", samplebytes(fifty))}), 12 + 11 + 56 + 8},
    };
    for (const auto& c : cases) {
        RecordingRequests ui;
        AnalysisState state;
        EXPECT_TRUE(loadbytes(state, ui, c.bytes)) << c.name;
        // The samples must come from the exact odd offset. A reader that skipped a pad byte would
        // land one byte later and read different words.
        EXPECT_EQ(std::vector<std::int16_t>(state.Samples.begin(), state.Samples.end()), wordsat(c.bytes, c.dataoffset, 50))
            << c.name;
    }
}

}  // namespace
}  // namespace belvik
