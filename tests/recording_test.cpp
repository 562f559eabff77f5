// A recording read as a value: from a file, and from a stream as its bytes
// come, whatever its writer said of its length.
#include "recording.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "state_fixtures.h"
#include "wav_bytes.h"

namespace belvik {
namespace {

namespace fs = std::filesystem;
using namespace belvik::testing;

// The bytes through a pipe, as /dev/stdin of a program reading a pipe sees them.
Result<Recording> throughpipe(const Bytes& bytes)
{
    // A reader that stops early makes the writer's next write fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (::pipe(ends) != 0) return Failure{"no pipe"};
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(ends[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;  // the reader has gone
            done += static_cast<std::size_t>(n);
        }
        ::close(ends[1]);
    });
    auto recording = readrecording("/proc/self/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    writer.join();
    return recording;
}

std::vector<std::int16_t> shorts(const Recording& recording)
{
    const auto& held = std::get<SampleArray>(recording.samples);
    return {held.begin(), held.end()};
}

TEST(ReadRecording, AStreamGivesTheSamplesOfItsFile)
{
    const auto samples = randomwalk(300000, 4);  // several blocks of reading
    Bytes open = canonicalwav(samples);
    // A writer that cannot seek back leaves both sizes open.
    for (int i : {4, 40}) open[i] = open[i + 1] = open[i + 2] = open[i + 3] = 0xFF;
    Bytes withlist = riff({chunk("fmt ", fmtbody({})), chunk("LIST", text("INFOabcd")),
                           chunk("data", samplebytes(samples))});
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {{"sized", canonicalwav(samples)}, {"sizes left open", open}, {"a chunk before the data", withlist}};
    for (const auto& c : cases) {
        const auto recording = throughpipe(c.bytes);
        ASSERT_TRUE(recording.ok()) << c.name << ": " << recording.reason();
        EXPECT_EQ(recording->npoints(), 300000) << c.name;
        EXPECT_EQ(shorts(*recording), samples) << c.name;
        EXPECT_EQ(earlyend(recording->layout), "") << c.name;
    }
}

TEST(ReadRecording, AStreamThatEndsEarlyKeepsWhatCameAndSaysSo)
{
    const auto samples = randomwalk(3000, 5);
    Bytes cut = canonicalwav(samples);
    cut.resize(44 + 2 * 1000 + 1);  // and half a sample
    const auto recording = throughpipe(cut);
    ASSERT_TRUE(recording.ok()) << recording.reason();
    EXPECT_EQ(shorts(*recording), std::vector<std::int16_t>(samples.begin(), samples.begin() + 1000));
    EXPECT_EQ(earlyend(recording->layout), "The file ends early: 1000 of 3000 samples loaded");
}

TEST(ReadRecording, RefusalsCarryTheirKind)
{
    const fs::path folder = fs::temp_directory_path() / ("belvik_recording_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    writefile((folder / "stereo.wav").string(), canonicalwav(randomwalk(100, 1), {.channels = 2, .blockalign = 4}));
    struct Case {
        std::string path;
        Refusal kind;
    };
    const Case cases[] = {
        {(folder / "absent.wav").string(), Refusal::CannotRead},
        {(folder / "stereo.wav").string(), Refusal::NotMono},
        {folder.string(), Refusal::CannotRead},
    };
    for (const auto& c : cases) {
        const auto recording = readrecording(c.path);
        ASSERT_FALSE(recording.ok()) << c.path;
        EXPECT_EQ(recording.kind(), c.kind) << c.path << ": " << recording.reason();
    }
    const auto text = throughpipe(Bytes(100000, 'y'));
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.kind(), Refusal::NotAccepted);
    EXPECT_EQ(text.reason(), "Sorry, this is not a .WAV file!");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace belvik
