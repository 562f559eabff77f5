// The batch tool: same refusals, same bytes as the window's exports, exit
// codes, and an output file that is never created or changed on error.
#include <gtest/gtest.h>


#include <cstdio>
#include <filesystem>

#include "recording_ui.h"
#include "result_text.h"
#include "spectral_ratio.h"
#include "state_fixtures.h"
#include "tool_run.h"
#include "wav_bytes.h"
#include "wav_reader.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

ToolRun run(const std::string& args) { return runcommand(std::string(BELVIK_RATIO) + " " + args); }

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
    for (const char* option : {"--pos", "--width", "--clip", "--header", "-o", "Exit status"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace belvik
