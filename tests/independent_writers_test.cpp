// WAV files written by other programs load with exactly the samples they were given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "recording_ui.h"
#include "state_fixtures.h"
#include "wav_bytes.h"
#include "wav_reader.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

TEST(IndependentWriters, SoxAndFfmpegFilesLoadWithTheirSamples)
{
    const fs::path folder = fs::temp_directory_path() / "belvik_writers_test";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto samples = randomwalk(20000, 11, 4000);
    writefile((folder / "in.raw").string(), samplebytes(samples));

    struct Case {
        const char* writer;
        std::string command;
    };
    const std::string in = (folder / "in.raw").string();
    const Case cases[] = {
        {"sox", "sox -q -t raw -r 22050 -e signed-integer -b 16 -c 1 -L '" + in + "' '" + (folder / "sox.wav").string() + "'"},
        {"ffmpeg", "ffmpeg -loglevel error -y -f s16le -ar 22050 -ac 1 -i '" + in + "' -metadata title=Belvik '" +
                       (folder / "ffmpeg.wav").string() + "'"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(std::system(c.command.c_str()), 0) << c.writer << " is needed: the test command installs it";
        AnalysisState state;
        RecordingRequests ui;
        ASSERT_TRUE(loadwav(state, ui, (folder / (std::string(c.writer) + ".wav")).string())) << c.writer;
        EXPECT_EQ(state.Fsamp, 22050) << c.writer;
        EXPECT_EQ(state.Npoints, 20000) << c.writer;
        EXPECT_TRUE(std::equal(state.Samples.begin(), state.Samples.end(), samples.begin(), samples.end())) << c.writer;
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace belvik
