// WAV files written by other programs load with exactly the samples they were
// given, and those in other encodings are refused with a message naming them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "recording_ui.h"
#include "state_fixtures.h"
#include "wav_bytes.h"
#include "wav_reader.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

class IndependentWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        writefile(in, samplebytes(samples));
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    // Runs a shell command; the programs it needs are installed by the test command.
    static void run(const std::string& command)
    {
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // One folder per test and process: CTest runs the tests side by side.
    const fs::path folder = fs::temp_directory_path() /
                            ("belvik_writers_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                             "_" + std::to_string(::getpid()));
    const std::string in = (folder / "in.raw").string();
    const std::vector<std::int16_t> samples = randomwalk(20000, 11, 4000);
};

TEST_F(IndependentWriters, MonoSixteenBitFilesLoadWithTheirSamples)
{
    const std::string sox = "sox -q -t raw -r 22050 -e signed-integer -b 16 -c 1 -L '" + in + "' ";
    const std::string ffmpeg = "ffmpeg -loglevel error -y -f s16le -ar 22050 -ac 1 -i '" + in + "' ";
    const std::string python = "/usr/bin/python3 -c \"import sys, wave; w = wave.open(sys.argv[1], 'wb'); "
                               "w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050); "
                               "w.writeframes(open(sys.argv[2], 'rb').read()); w.close()\" ";
    const std::string scipy = "/usr/bin/python3 -c \"import sys, numpy, scipy.io.wavfile as w; "
                              "w.write(sys.argv[1], 22050, numpy.fromfile(sys.argv[2], dtype='<i2'))\" ";
    struct Case {
        const char* name;
        std::string command;  // writes the file named after the case
    };
    const Case cases[] = {
        {"sox", sox + "'" + path("sox.wav") + "'"},
        {"sox with a comment", sox + "--comment 'odd' '" + path("sox with a comment.wav") + "'"},
        {"sox to a pipe", sox + "-t wav - | cat > '" + path("sox to a pipe.wav") + "'"},
        {"ffmpeg", ffmpeg + "-metadata title=Belvik '" + path("ffmpeg.wav") + "'"},
        {"ffmpeg with bext", ffmpeg + "-write_bext 1 -metadata title=Belvik '" + path("ffmpeg with bext.wav") + "'"},
        {"ffmpeg to a pipe", ffmpeg + "-f wav - | cat > '" + path("ffmpeg to a pipe.wav") + "'"},
        {"python wave", python + "'" + path("python wave.wav") + "' '" + in + "'"},
        {"scipy", scipy + "'" + path("scipy.wav") + "' '" + in + "'"},
    };
    for (const auto& c : cases) {
        run(c.command);
        AnalysisState state;
        RecordingRequests ui;
        ASSERT_TRUE(loadwav(state, ui, path(std::string(c.name) + ".wav"))) << c.name;
        EXPECT_EQ(state.Fsamp, 22050) << c.name;
        EXPECT_EQ(state.Npoints, 20000) << c.name;
        EXPECT_TRUE(std::equal(state.Samples.begin(), state.Samples.end(), samples.begin(), samples.end())) << c.name;
    }
}

// espeak-ng cannot go back to fill in the sizes when it writes to a pipe.
TEST_F(IndependentWriters, SpeechWrittenToAPipeLoadsWithTheSamplesSoxDecodes)
{
    const std::string wav = path("speech.wav"), raw = path("speech.raw"), rate = path("speech.rate");
    run("espeak-ng --stdout 'A ratio of two spectra' | cat > '" + wav + "'");
    run("sox -q '" + wav + "' -t raw -e signed-integer -b 16 -L '" + raw + "' 2>/dev/null");
    run("soxi -r '" + wav + "' > '" + rate + "'");
    const std::string decoded = readfile(raw);
    ASSERT_GT(decoded.size(), 2000u);

    AnalysisState state;
    RecordingRequests ui;
    ASSERT_TRUE(loadwav(state, ui, wav));
    EXPECT_EQ(state.Fsamp, std::stoi(readfile(rate)));
    ASSERT_EQ(2 * state.Samples.size(), decoded.size());
    EXPECT_EQ(std::memcmp(state.Samples.data(), decoded.data(), decoded.size()), 0);
}

TEST_F(IndependentWriters, OtherEncodingsAreRefusedWithTheirName)
{
    const std::string sox = "sox -V1 -t raw -r 8000 -e signed-integer -b 16 -c 1 -L '" + in + "' ";
    const std::string ffmpeg = "ffmpeg -loglevel error -y -f s16le -ar 8000 -ac 1 -i '" + in + "' ";
    const std::string holds = "Sorry, this .WAV file holds ";
    const std::string only = ": only 16-bit PCM can be opened!";
    struct Case {
        const char* name;
        std::string options;  // for the writer, before the output file
        std::string message;
    };
    const Case cases[] = {
        {"sox 8-bit", sox + "-b 8", holds + "8-bit PCM samples" + only},
        {"sox 24-bit", sox + "-b 24", holds + "24-bit PCM samples" + only},
        {"sox 32-bit", sox + "-b 32", holds + "32-bit PCM samples" + only},
        {"sox float", sox + "-e floating-point -b 32", holds + "32-bit floating-point samples" + only},
        {"sox mu-law", sox + "-e u-law", holds + "mu-law audio" + only},
        {"sox a-law", sox + "-e a-law", holds + "A-law audio" + only},
        {"sox ms-adpcm", sox + "-e ms-adpcm", holds + "Microsoft ADPCM audio" + only},
        {"sox ima-adpcm", sox + "-e ima-adpcm", holds + "IMA ADPCM audio" + only},
        {"sox gsm", sox + "-e gsm-full-rate", holds + "GSM 6.10 audio" + only},
        {"sox stereo", sox + "-c 2", "Sorry, this is not a MONO .WAV file!"},
        {"ffmpeg rf64", ffmpeg + "-rf64 always", "Sorry, this is an RF64 file (a .WAV file over 4 GB), which cannot be opened!"},
        {"ffmpeg mp3", ffmpeg + "-c:a libmp3lame", holds + "MP3 audio" + only},
    };
    for (const auto& c : cases) {
        const std::string file = path(std::string(c.name) + ".wav");
        run(c.options + " '" + file + "'");
        AnalysisState state;
        RecordingRequests ui;
        EXPECT_FALSE(loadwav(state, ui, file)) << c.name;
        EXPECT_NE(std::find(ui.log.begin(), ui.log.end(), "message Warning! critical: " + c.message), ui.log.end())
            << c.name;
    }
}

}  // namespace
}  // namespace belvik
