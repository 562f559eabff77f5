// The batch tool: same refusals, same bytes as the window's exports, exit
// codes, and an output file that is never created or changed on error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "recording_ui.h"
#include "result_text.h"
#include "spectral_ratio.h"
#include "state_fixtures.h"
#include "wav_bytes.h"
#include "wav_reader.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

struct ToolRun {
    int status;
    std::string out;
};

// A shell command's standard output and exit status.
ToolRun shell(const std::string& command)
{
    std::FILE* pipe = popen(command.c_str(), "r");
    ToolRun result{-1, {}};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The tool with these arguments; standard error goes with standard output.
ToolRun run(const std::string& args) { return shell(std::string(BELVIK_RATIO) + " " + args + " 2>&1"); }

// Only the tool's standard error.
ToolRun runerrors(const std::string& args) { return shell(std::string(BELVIK_RATIO) + " " + args + " 2>&1 >/dev/null"); }

class BelvikRatio : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        writefile(wav, canonicalwav(randomwalk(3000, 21)));
        writefile((folder / "stereo.wav").string(), canonicalwav(randomwalk(100, 1), {.channels = 2, .blockalign = 4}));
    }
    void TearDown() override { fs::remove_all(folder); }

    // What the window's load, click and exports give for the same file.
    std::string expected(bool clip, std::int32_t pos, std::int32_t width)
    {
        AnalysisState state;
        RecordingRequests ui;
        EXPECT_TRUE(loadwav(state, ui, wav));
        state.WinPos = pos;
        state.WinWidth = width;
        EXPECT_TRUE(computefft(state, ui));
        return clip ? cliptext(state) : savetext(state);
    }

    // CTest runs each test in its own process, in parallel: a folder of its own.
    const fs::path folder = fs::temp_directory_path() /
                            (std::string("belvik_ratio_test_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    const std::string wav = (folder / "walk.wav").string();
};

TEST_F(BelvikRatio, WritesTheSameBytesAsTheWindowsExports)
{
    EXPECT_EQ(run("'" + wav + "'").out, expected(false, 500, 32));  // the start position of a load: 3000 / 6
    EXPECT_EQ(run("--clip --pos 1000 --width 700 '" + wav + "'").out, expected(true, 1000, 700));
    const std::string out = (folder / "table.txt").string();
    const ToolRun saved = run("--pos 2000 --width 1000 -o '" + out + "' '" + wav + "'");
    EXPECT_EQ(saved.status, 0);
    EXPECT_EQ(saved.out, "");
    EXPECT_EQ(readfile(out), expected(false, 2000, 1000));
}

TEST_F(BelvikRatio, HeaderWritesTheDumpAndTheStatusText)
{
    const ToolRun header = run("--header '" + wav + "'");
    EXPECT_EQ(header.status, 0);
    EXPECT_EQ(header.out,
              "RIFF$=RIFF\nFileLen= 6036 \nFmt$=WAVEfmt \nBOH= 16 \nUno= 1 \nNchann= 1 \nFsamp= 44100 \n"
              "ByteRate= 88200 \nBytesxPoint= 2 \nBitsxWord= 16 \nData$=data\nNbytes= 6000 \n"
              "Nchan= 1 - Sample Rate = 44100 Hz - Npoints = 3000\n");
}

TEST_F(BelvikRatio, ErrorsGiveTheirExitStatusAndLeaveTheOutputAlone)
{
    const std::string out = (folder / "existing.txt").string();
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    const std::string stereo = (folder / "stereo.wav").string();
    const Case cases[] = {
        {"'" + stereo + "'", 1, stereo + ": Sorry, this is not a MONO .WAV file!\n"},
        {"'" + (folder / "none.wav").string() + "'", 1, "Sorry, this file cannot be read: No such file or directory."},
        {"--width 2049 '" + wav + "'", 3, wav + ": The window must be 1 to 2048 samples wide\n"},
        {"--pos 10 '" + wav + "'", 3, wav + ": The window reaches outside the recording\n"},
        {"--pos ten '" + wav + "'", 2, "--pos needs a whole number, not 'ten'"},
        {"--width", 2, "--width needs a number"},
        {"--bogus '" + wav + "'", 2, "unknown option --bogus"},
        {"", 2, "no FILE.wav given"},
        {"'" + wav + "' '" + wav + "'", 2, "more than one FILE.wav given"},
        {"--clip --header '" + wav + "'", 2, "--clip and --header exclude each other"},
        {"--channel 0 '" + wav + "'", 2, "--channel needs a channel number from 1 to 65535"},
        {"--channel 3 '" + stereo + "'", 1, stereo + ": Sorry, this .WAV file has 2 channels: there is no channel 3!\n"},
        {"--header '" + stereo + "'", 1, stereo + ": Sorry, this is not a MONO .WAV file!\n"},
    };
    for (const auto& c : cases) {
        for (bool existing : {false, true}) {
            fs::remove(out);
            if (existing) writefile(out, {'k', 'e', 'e', 'p'});
            const ToolRun r = run("-o '" + out + "' " + c.args);
            EXPECT_EQ(r.status, c.status) << c.args;
            EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
            EXPECT_EQ(fs::exists(out), existing) << c.args;
            if (existing) {
                EXPECT_EQ(readfile(out), "keep") << c.args;
            }
        }
    }
    const ToolRun unwritable = run("-o '" + (folder / "no folder" / "x.txt").string() + "' '" + wav + "'");
    EXPECT_EQ(unwritable.status, 4);
    EXPECT_NE(unwritable.out.find("No such file or directory"), std::string::npos) << unwritable.out;
}

TEST_F(BelvikRatio, HelpExplainsEveryOption)
{
    const ToolRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--pos", "--width", "--channel", "--clip", "--header", "-o", "Exit status"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// Each channel of a file with several gives the table of that channel
// written alone, whatever the encoding.
TEST_F(BelvikRatio, EachChannelGivesTheTableOfThatChannelWrittenAsMono)
{
    const std::vector<std::vector<std::int16_t>> channels{randomwalk(3000, 31, 3000), randomwalk(3000, 32, 3000),
                                                          randomwalk(3000, 33, 3000)};
    for (Stored how : {Stored::U8, Stored::S16, Stored::S24, Stored::S32, Stored::F32, Stored::F64}) {
        const std::string several = (folder / "several.wav").string();
        writefile(several, riff({chunk("fmt ", fmtbody(formatof(how, 3))), chunk("data", framebytes(channels, how))}));
        for (std::size_t c = 0; c < channels.size(); ++c) {
            const std::string mono = (folder / "mono.wav").string();
            writefile(mono, riff({chunk("fmt ", fmtbody(formatof(how))), chunk("data", framebytes({channels[c]}, how))}));
            const ToolRun alone = run("--pos 1200 --width 300 '" + mono + "'");
            const ToolRun picked = run("--pos 1200 --width 300 --channel " + std::to_string(c + 1) + " '" + several + "'");
            ASSERT_EQ(alone.status, 0) << alone.out;
            EXPECT_EQ(picked.status, 0) << picked.out;
            EXPECT_EQ(picked.out, alone.out) << int(how) << " channel " << c + 1;
        }
    }
}

// Stereo files from sox, from two mono files merged.
TEST_F(BelvikRatio, ChannelsOfAStereoFileFromSoxGiveTheTablesOfTheirMonoFiles)
{
    const std::string left = (folder / "left.wav").string(), right = (folder / "right.wav").string();
    writefile(left, canonicalwav(randomwalk(4000, 41, 2000)));
    writefile(right, canonicalwav(randomwalk(4000, 42, 2000)));
    for (const std::string encoding : {"-b 24", "-e floating-point -b 32", "-b 16", "-e mu-law"}) {
        const std::string stereo = (folder / "stereo.wav").string();
        const std::string monos[] = {(folder / "1.wav").string(), (folder / "2.wav").string()};
        ASSERT_EQ(std::system(("sox -q -D -M '" + left + "' '" + right + "' " + encoding + " '" + stereo + "'").c_str()), 0);
        ASSERT_EQ(std::system(("sox -q -D '" + left + "' " + encoding + " '" + monos[0] + "'").c_str()), 0);
        ASSERT_EQ(std::system(("sox -q -D '" + right + "' " + encoding + " '" + monos[1] + "'").c_str()), 0);
        for (int c = 1; c <= 2; ++c) {
            const ToolRun picked = run("--channel " + std::to_string(c) + " '" + stereo + "'");
            const ToolRun alone = run("'" + monos[c - 1] + "'");
            EXPECT_EQ(picked.status, 0) << picked.out;
            EXPECT_EQ(picked.out, alone.out) << encoding << " channel " << c;
        }
    }
}

TEST_F(BelvikRatio, AFileShorterThanItsHeaderSaysIsAnalysedAndReported)
{
    Bytes cut = canonicalwav(randomwalk(3000, 21));
    cut.resize(44 + 2 * 2000);
    const std::string path = (folder / "cut.wav").string();
    writefile(path, cut);
    for (const std::string& option : {std::string("--header"), std::string("--width 32")}) {
        const ToolRun r = runerrors(option + " '" + path + "'");
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out, path + ": The file ends early: 2000 of 3000 samples loaded\n") << option;
    }
}

// A header that says "3 GB" on a sparse file: only the header is read, so
// it works where the samples would not fit.
TEST_F(BelvikRatio, HeaderReadsOnlyTheHeader)
{
    const std::string big = (folder / "big.wav").string();
    Bytes bytes = canonicalwav({});
    const std::uint32_t databytes = 3000000000u;
    for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<std::uint8_t>(databytes >> (8 * i));
    writefile(big, bytes);
    fs::resize_file(big, 44 + std::uintmax_t{databytes});
    // Under a limit on memory: the header alone, then the whole load, which
    // runs out of memory and says so. AddressSanitizer's shadow memory does
    // not fit under such a limit: there, the header alone, without it.
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool Limited = false;
#elif defined(__has_feature)
    constexpr bool Limited = !__has_feature(address_sanitizer);
#else
    constexpr bool Limited = true;
#endif
    const std::string limited = std::string("bash -c '") + (Limited ? "ulimit -v 400000; " : "") +
                                std::string(BELVIK_RATIO) + " \"$@\" 2>&1' tool ";
    const ToolRun header = shell(limited + "--header '" + big + "'");
    EXPECT_EQ(header.status, 0) << header.out;
    EXPECT_NE(header.out.find("Nbytes=-1294967296 \nNchan= 1 - Sample Rate = 44100 Hz - Npoints = 1500000000\n"),
              std::string::npos)
        << header.out;
    if (!Limited) return;
    const ToolRun load = shell(limited + "--width 32 '" + big + "'");
    EXPECT_EQ(load.status, 1);
    EXPECT_NE(load.out.find("Sorry, this recording is too large to fit in memory!"), std::string::npos) << load.out;
}

// A pipe has no size until it has been read.
TEST_F(BelvikRatio, AFileFromAPipeIsReadWhole)
{
    const std::string fifo = (folder / "fifo.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string option : {"", "--header "}) {
        const ToolRun direct = run(option + "'" + wav + "'");
        // The writer blocks until the tool opens the pipe; timeout ends it if the tool never does.
        const ToolRun piped = run(option + "'" + fifo + "' & timeout 20 cat '" + wav + "' > '" + fifo + "'; wait $!");
        EXPECT_EQ(piped.status, 0) << piped.out;
        EXPECT_EQ(piped.out, direct.out) << option;
    }
}

}  // namespace
}  // namespace belvik
