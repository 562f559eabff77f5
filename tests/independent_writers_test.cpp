// WAV files written by other programs load with exactly the samples they were
// given, and those in other encodings are refused with a message naming them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "recording.h"
#include "state_fixtures.h"
#include "wav_bytes.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

// The samples of a recording as floats on the 16-bit scale, however they are held.
std::vector<float> values(const Recording& recording)
{
    // std::visit copies either sample type into floats, so cases held as integers and as floats
    // compare the same way; every 16-bit value is exact in a float.
    return std::visit([](const auto& held) { return std::vector<float>(held.begin(), held.end()); }, recording.samples);
}

// Each test gets a fresh folder holding in.raw, the random-walk samples as raw 16-bit bytes, for
// the mono writers to encode; TearDown deletes the folder.
class IndependentWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing first means no file left in this path by an earlier run can pass for output of
        // this one.
        fs::remove_all(folder);
        fs::create_directories(folder);
        writefile(in, samplebytes(samples));
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    // Runs a shell command; the programs it needs are installed by the test command.
    static void run(const std::string& command)
    {
        // std::system gives nonzero when the command fails or no shell runs it; an ASSERT in this
        // helper ends only run, so the caller goes on and its own checks of the file then fail.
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
    // sox reads the raw samples as little-endian signed 16-bit mono at 22050 Hz; each case appends
    // its options and output path.
    const std::string sox = "sox -q -t raw -r 22050 -e signed-integer -b 16 -c 1 -L '" + in + "' ";
    const std::string ffmpeg = "ffmpeg -loglevel error -y -f s16le -ar 22050 -ac 1 -i '" + in + "' ";
    // Python's wave module writes the raw bytes unchanged as the frames of a 16-bit mono file.
    const std::string python = "/usr/bin/python3 -c \"import sys, wave; w = wave.open(sys.argv[1], 'wb'); "
                               "w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050); "
                               "w.writeframes(open(sys.argv[2], 'rb').read()); w.close()\" ";
    // numpy reads the raw file as little-endian int16, so scipy writes 16-bit PCM.
    const std::string scipy = "/usr/bin/python3 -c \"import sys, numpy, scipy.io.wavfile as w; "
                              "w.write(sys.argv[1], 22050, numpy.fromfile(sys.argv[2], dtype='<i2'))\" ";
    struct Case {
        const char* name;
        std::string command;  // writes the file named after the case
    };
    // The cases differ in their extra chunks (a comment, bext, a title) and in writing through cat
    // to a pipe, where the writer cannot seek back in its output. readrecording must load each of
    // them with the same 20000 samples.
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
        // The file name is the case name, matching the path its command wrote.
        const auto recording = readrecording(path(std::string(c.name) + ".wav"));
        ASSERT_TRUE(recording.ok()) << c.name << ": " << recording.reason();
        EXPECT_EQ(recording->rate(), 22050) << c.name;
        EXPECT_EQ(recording->npoints(), 20000) << c.name;
        EXPECT_EQ(values(*recording), std::vector<float>(samples.begin(), samples.end())) << c.name;
    }
}

// espeak-ng cannot go back to fill in the sizes when it writes to a pipe.
TEST_F(IndependentWriters, SpeechWrittenToAPipeLoadsWithTheSamplesSoxDecodes)
{
    // sox decodes espeak-ng's file to raw 16-bit as the reference samples, and soxi -r writes its
    // sample rate to a file.
    const std::string wav = path("speech.wav"), raw = path("speech.raw"), rate = path("speech.rate");
    run("espeak-ng --stdout 'A ratio of two spectra' | cat > '" + wav + "'");
    run("sox -q '" + wav + "' -t raw -e signed-integer -b 16 -L '" + raw + "' 2>/dev/null");
    run("soxi -r '" + wav + "' > '" + rate + "'");
    const std::string decoded = readfile(raw);
    // More than 1000 decoded samples, so the comparison below is not trivially empty.
    ASSERT_GT(decoded.size(), 2000u);

    const auto recording = readrecording(wav);
    ASSERT_TRUE(recording.ok()) << recording.reason();
    EXPECT_EQ(recording->rate(), std::stoi(readfile(rate)));
    // std::get throws unless the samples are held as 16-bit integers, so this also requires that
    // form.
    const auto& held = std::get<SampleArray>(recording->samples);
    // The held samples' bytes are compared directly with sox's little-endian output.
    ASSERT_EQ(2 * held.size(), decoded.size());
    EXPECT_EQ(std::memcmp(held.data(), decoded.data(), decoded.size()), 0);
}

// Noise of fine resolution as 32-bit floats, written by each program in its
// encodings; each file loads with the values another decoder reads from it.
TEST_F(IndependentWriters, EveryEncodingLoadsWithTheValuesAnotherDecoderReads)
{
    // numpy writes 8000 float32 values drawn uniformly from plus or minus 0.9 with seed 8.
    const std::string noise = path("noise.f32");
    run("/usr/bin/python3 -c \"import sys, numpy; r = numpy.random.default_rng(8); "
        "(r.uniform(-0.9, 0.9, 8000).astype('<f4')).tofile(sys.argv[1])\" '" + noise + "'");
    // -D turns off sox's dither, so converting to fewer bits gives the same values on every run.
    const std::string sox = "sox -q -D -t raw -r 22050 -e floating-point -b 32 -c 1 -L '" + noise + "' ";
    const std::string ffmpeg = "ffmpeg -loglevel error -y -f f32le -ar 22050 -ac 1 -i '" + noise + "' ";
    // The third argument is evaluated as a Python expression over v, so each case picks the array,
    // and hence the encoding, that scipy writes.
    const std::string scipy = "/usr/bin/python3 -c \"import sys, numpy, scipy.io.wavfile as w; "
                              "v = numpy.fromfile(sys.argv[2], dtype='<f4').astype(numpy.float64); "
                              "w.write(sys.argv[1], 22050, eval(sys.argv[3]))\" ";
    // Decoders to raw 32-bit floats on the ±32768 scale (or 16-bit integers).
    const std::string byffmpeg = "ffmpeg -loglevel error -y -i IN -f f32le -c:a pcm_f32le OUT";
    const std::string bysox = "sox -q -D IN -t raw -e floating-point -b 32 -L OUT";
    const std::string bysox16 = "sox -q -D IN -t raw -e signed-integer -b 16 -L OUT";
    // This decoder scales each dtype to the 16-bit scale itself: uint8 has 128 subtracted and is
    // multiplied by 256, int32 is divided by 65536, and floats are multiplied by 32768.
    const std::string byscipy = "/usr/bin/python3 -c \"import sys, numpy, scipy.io.wavfile as w; r, d = w.read(sys.argv[1]); "
                                "f = numpy.float32; v = {'uint8': lambda: (d.astype(f) - 128) * 256, "
                                "'int16': lambda: d.astype(f), 'int32': lambda: d.astype(f) / 65536, "
                                "'float32': lambda: d * f(32768), 'float64': lambda: (d * 32768.0).astype(f)}[d.dtype.name](); "
                                "v.astype('<f4').tofile(sys.argv[2])\" IN OUT";
    struct Case {
        const char* name;
        std::string writer;   // before the output file, or with WAV in it
        std::string decoder;  // IN and OUT stand for the files
        bool floats;          // held as floats rather than 16-bit integers
    };
    const Case cases[] = {
        {"sox 8-bit", sox + "-b 8 -e unsigned-integer WAV", byffmpeg, false},
        {"sox 16-bit", sox + "-b 16 -e signed-integer WAV", byffmpeg, false},
        {"sox 24-bit", sox + "-b 24 -e signed-integer WAV", byffmpeg, true},
        {"sox 32-bit", sox + "-b 32 -e signed-integer WAV", byffmpeg, true},
        {"sox float", sox + "-e floating-point -b 32 WAV", byffmpeg, true},
        {"sox double", sox + "-e floating-point -b 64 WAV", byffmpeg, true},
        {"sox mu-law", sox + "-e mu-law WAV", byffmpeg, false},
        {"sox a-law", sox + "-e a-law WAV", byffmpeg, false},
        {"ffmpeg u8", ffmpeg + "-c:a pcm_u8 WAV", byscipy, false},
        {"ffmpeg s24le", ffmpeg + "-c:a pcm_s24le WAV", byscipy, true},
        {"ffmpeg s32le", ffmpeg + "-c:a pcm_s32le WAV", byscipy, true},
        {"ffmpeg f32le", ffmpeg + "-c:a pcm_f32le WAV", byscipy, true},
        {"ffmpeg f64le", ffmpeg + "-c:a pcm_f64le WAV", byscipy, true},
        {"ffmpeg mu-law", ffmpeg + "-c:a pcm_mulaw WAV", bysox16, false},
        {"ffmpeg a-law", ffmpeg + "-c:a pcm_alaw WAV", bysox16, false},
        {"ffmpeg rf64 s16le", ffmpeg + "-c:a pcm_s16le -rf64 always WAV", bysox16, false},
        {"ffmpeg rf64 s24le", ffmpeg + "-c:a pcm_s24le -rf64 always WAV", bysox, true},
        {"ffmpeg rf64 f32le", ffmpeg + "-c:a pcm_f32le -rf64 always WAV", byffmpeg, true},
        {"scipy float32", scipy + "WAV '" + noise + "' 'v.astype(numpy.float32)'", byffmpeg, true},
        {"scipy float64", scipy + "WAV '" + noise + "' 'v'", byffmpeg, true},
        {"scipy int32", scipy + "WAV '" + noise + "' '(v * 2**31).astype(numpy.int32)'", byffmpeg, true},
        {"scipy uint8", scipy + "WAV '" + noise + "' '(v * 128 + 128).astype(numpy.uint8)'", byffmpeg, false},
    };
    // Replaces every occurrence, resuming after the inserted text so a value that contains the key
    // is not searched again.
    auto substitute = [](std::string text, const std::string& key, const std::string& value) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = path(std::string(c.name) + ".wav"), raw = path(std::string(c.name) + ".raw");
        run(substitute(c.writer, "WAV", "'" + wav + "'"));
        run(substitute(substitute(c.decoder, "IN", "'" + wav + "'"), "OUT", "'" + raw + "'"));
        const std::string decoded = readfile(raw);
        std::vector<float> expected;
        // Only byscipy writes values already on the 16-bit scale; the other float decoders give
        // plus or minus 1 and are multiplied by 32768 below.
        const bool scaled = c.decoder == byscipy;
        // sox's 16-bit output is built from byte pairs, low byte first: bytes 0x00, 0x80 give
        // -32768.
        if (c.decoder == bysox16) {
            for (std::size_t i = 0; i + 2 <= decoded.size(); i += 2)
                expected.push_back(float(std::int16_t(std::uint8_t(decoded[i]) | std::uint8_t(decoded[i + 1]) << 8)));
        } else {
            expected.resize(decoded.size() / 4);
            std::memcpy(expected.data(), decoded.data(), 4 * expected.size());
            if (!scaled)
                for (auto& v : expected) v *= 32768.0f;
        }
        // Each decoder must give all 8000 samples before any value is compared.
        ASSERT_EQ(expected.size(), 8000u);

        const auto recording = readrecording(wav);
        ASSERT_TRUE(recording.ok()) << recording.reason();
        EXPECT_EQ(recording->rate(), 22050);
        // 8-bit, 16-bit, mu-law and A-law files are held as 16-bit integers; 24-bit, 32-bit and
        // floating-point ones as floats.
        EXPECT_EQ(std::holds_alternative<FloatSampleArray>(recording->samples), c.floats);
        EXPECT_EQ(values(*recording), expected);
    }
}

TEST_F(IndependentWriters, CompressedEncodingsAndStereoAreRefusedWithTheirName)
{
    const std::string sox = "sox -V1 -t raw -r 8000 -e signed-integer -b 16 -c 1 -L '" + in + "' ";
    const std::string ffmpeg = "ffmpeg -loglevel error -y -f s16le -ar 8000 -ac 1 -i '" + in + "' ";
    // Each message is the encoding's name between this fixed start and end, and readrecording's
    // reason must equal it character for character.
    const std::string holds = "Sorry, this .WAV file holds ";
    const std::string only = ": only PCM, floating-point, A-law and mu-law samples can be opened!";
    struct Case {
        const char* name;
        std::string options;  // for the writer, before the output file
        std::string message;
    };
    const Case cases[] = {
        {"sox ms-adpcm", sox + "-e ms-adpcm", holds + "Microsoft ADPCM audio" + only},
        {"sox ima-adpcm", sox + "-e ima-adpcm", holds + "IMA ADPCM audio" + only},
        {"sox gsm", sox + "-e gsm-full-rate", holds + "GSM 6.10 audio" + only},
        {"sox stereo", sox + "-c 2", "Sorry, this is not a MONO .WAV file!"},
        {"sox stereo 24-bit", sox + "-c 2 -b 24", "Sorry, this is not a MONO .WAV file!"},
        {"ffmpeg rf64 stereo", ffmpeg + "-ac 2 -rf64 always", "Sorry, this is not a MONO .WAV file!"},
        {"ffmpeg mp3", ffmpeg + "-c:a libmp3lame", holds + "MP3 audio" + only},
    };
    for (const auto& c : cases) {
        const std::string file = path(std::string(c.name) + ".wav");
        // Each command writes the case's file; the reason of the refused load is compared exactly.
        run(c.options + " '" + file + "'");
        const auto recording = readrecording(file);
        EXPECT_FALSE(recording.ok()) << c.name;
        EXPECT_EQ(recording.reason(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace belvik
