// A recording read as a value: from a file, and from a stream as its bytes
// come, whatever its writer said of its length.
#include "recording.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "sanitizers.h"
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

// Large enough to be read on two threads, in blocks that end anywhere.
constexpr int LargeShorts = 17'000'001;  // held as 16-bit integers
constexpr int LargeFloats = 8'500'001;   // held as floats

Bytes largewav(const std::vector<std::int16_t>& samples, Stored how)
{
    return riff({chunk("fmt ", fmtbody(formatof(how))), chunk("data", framebytes({samples}, how))});
}

std::vector<float> held(const Recording& recording)
{
    return std::visit([](const auto& s) { return std::vector<float>(s.begin(), s.end()); }, recording.samples);
}

TEST(ReadRecording, ALargeRecordingGivesEverySampleInPlace)
{
    struct Case {
        const char* name;
        Stored how;
        bool file;  // else the same bytes in memory
    };
    const Case cases[] = {{"16-bit", Stored::S16, false}, {"8-bit", Stored::U8, false}, {"24-bit", Stored::S24, false},
                          {"float", Stored::F32, false},  {"16-bit file", Stored::S16, true}, {"float file", Stored::F32, true}};
    const auto path = (fs::temp_directory_path() / ("belvik_large_" + std::to_string(::getpid()) + ".wav")).string();
    for (const auto& c : cases) {
        const bool shorts = c.how == Stored::S16 || c.how == Stored::U8;
        const auto samples = randomwalk(shorts ? LargeShorts : LargeFloats, 6);
        const Bytes bytes = largewav(samples, c.how);
        MemorySource memory(bytes);
        if (c.file) writefile(path, bytes);
        const auto recording = c.file ? readrecording(path) : readrecording(memory);
        ASSERT_TRUE(recording.ok()) << c.name << ": " << recording.reason();
        EXPECT_EQ(std::holds_alternative<SampleArray>(recording->samples), shorts) << c.name;
        EXPECT_TRUE(held(*recording) == readbacks(samples, c.how)) << c.name;
    }
    fs::remove(path);
}

// Read in place only where the file holds the samples as they are held;
// every way gives the samples of a copy.
TEST(ReadRecording, InPlaceWhereTheFileStoresTheSamplesAsTheyAreHeld)
{
    const fs::path folder = fs::temp_directory_path() / ("belvik_inplace_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto samples = randomwalk(70001, 8);  // pages and a part of one
    const auto other = randomwalk(70001, 9);
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint16_t channel;
        bool inplace;
    };
    const Case cases[] = {
        {"16-bit", canonicalwav(samples), 0, true},
        {"16-bit after a chunk that ends at an odd offset",
         riff({chunk("fmt ", fmtbody({})), chunk("LIST", text("INFOa"), false), chunk("data", samplebytes(samples))}), 0,
         false},
        {"16-bit, channel 2 of 2",
         riff({chunk("fmt ", fmtbody(formatof(Stored::S16, 2))), chunk("data", framebytes({other, samples}, Stored::S16))}),
         2, false},
        {"8-bit", largewav(samples, Stored::U8), 0, false},
        {"float", largewav(samples, Stored::F32), 0, false},
    };
    for (const auto& c : cases) {
        const std::string path = (folder / "a.wav").string();
        writefile(path, c.bytes);
        const auto copied = readrecording(path, c.channel);
        const auto inplace = readrecording(path, c.channel, nullptr, Holding::InPlaceWherePossible);
        ASSERT_TRUE(copied.ok() && inplace.ok()) << c.name << ": " << copied.reason() << inplace.reason();
        EXPECT_EQ(std::holds_alternative<MappedSamples>(inplace->samples), c.inplace) << c.name;
        EXPECT_TRUE(held(*inplace) == held(*copied)) << c.name;
        EXPECT_EQ(inplace->npoints(), copied->npoints()) << c.name;
        EXPECT_TRUE(inplace->intact()) << c.name;
    }
    // Bytes in memory are always copied.
    const Bytes bytes = canonicalwav(samples);
    MemorySource memory(bytes);
    const auto frommemory = readrecording(memory, 0, nullptr, Holding::InPlaceWherePossible);
    ASSERT_TRUE(frommemory.ok());
    EXPECT_TRUE(std::holds_alternative<SampleArray>(frommemory->samples));
    fs::remove_all(folder);
}

// A file cut short by another program while its samples are read in place:
// what is gone reads as zeros, the program goes on, and the recording says
// it is no longer intact.
TEST(ReadRecording, SamplesCutFromTheFileWhileInUseReadAsZerosAndSaySo)
{
    const fs::path folder = fs::temp_directory_path() / ("belvik_cut_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "a.wav").string();
    const auto samples = randomwalk(1'000'000, 10);
    writefile(path, canonicalwav(samples));
    const auto recording = readrecording(path, 0, nullptr, Holding::InPlaceWherePossible);
    ASSERT_TRUE(recording.ok()) << recording.reason();
    ASSERT_TRUE(std::holds_alternative<MappedSamples>(recording->samples));
    const auto before = held(*recording);
    EXPECT_TRUE(recording->intact());

    constexpr std::size_t Kept = 300'001;  // in the middle of a page
    ASSERT_EQ(::truncate(path.c_str(), 44 + 2 * Kept), 0);
    const auto after = held(*recording);
    EXPECT_FALSE(recording->intact());
    ASSERT_EQ(after.size(), samples.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + Kept, before.begin()));
    EXPECT_TRUE(std::all_of(after.begin() + Kept, after.end(), [](float v) { return v == 0; }));
    // Another recording of the file is not touched by this one's cut.
    writefile(path, canonicalwav(samples));
    const auto again = readrecording(path, 0, nullptr, Holding::InPlaceWherePossible);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(held(*again) == before);
    EXPECT_TRUE(again->intact());
    fs::remove_all(folder);
}

// A bus error anywhere else still ends the program, as it did before any
// recording was read in place.
TEST(ReadRecordingDeathTest, ABusErrorElsewhereStillEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = fs::temp_directory_path() / ("belvik_bus_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "a.wav").string();
    writefile(path, canonicalwav(randomwalk(100000, 11)));
    auto theirs = [&] {
        const auto recording = readrecording(path, 0, nullptr, Holding::InPlaceWherePossible);
        if (!recording.ok() || !std::holds_alternative<MappedSamples>(recording->samples)) std::exit(0);
        const int fd = ::open(path.c_str(), O_RDONLY);
        auto* mapped = static_cast<volatile const char*>(::mmap(nullptr, 200000, PROT_READ, MAP_SHARED, fd, 0));
        if (::truncate(path.c_str(), 0) != 0) std::exit(0);
        std::exit(mapped[100000] == 7 ? 2 : 3);
    };
    if constexpr (AddressSanitized)
        // The sanitizer's own handler, there before ours, reports it.
        EXPECT_EXIT(theirs(), ::testing::ExitedWithCode(1), "AddressSanitizer: BUS");
    else
        EXPECT_EXIT(theirs(), ::testing::KilledBySignal(SIGBUS), "");
    fs::remove_all(folder);
}

// A large recording whose reads fail where asked, and take long where asked,
// from any thread.
class FaultySource final : public ByteSource {
public:
    FaultySource(Bytes bytes, std::uint64_t slowat, std::uint64_t failat)
        : bytes_(std::move(bytes)), view_(bytes_), slowat_(slowat), failat_(failat)
    {
    }
    std::uint64_t size() const override { return view_.size(); }
    bool concurrent() const override { return true; }
    Status read(std::uint64_t offset, void* dst, std::size_t n) override
    {
        const auto covers = [&](std::uint64_t at) { return at >= offset && at < offset + n; };
        if (covers(slowat_)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (covers(failat_)) return Failure{"Input/output error"};
        return view_.read(offset, dst, n);
    }

private:
    Bytes bytes_;
    MemorySource view_;
    std::uint64_t slowat_, failat_;
};

// Of two faults, the one nearer the start is reported, as a read from start
// to end would find it, even when the other is found first: the block of the
// earlier one is slow to come.
TEST(ReadRecording, OfTwoFaultsTheEarlierIsReportedWhicheverIsFoundFirst)
{
    constexpr std::size_t Early = 300'000, Late = 8'000'000;  // in the second block, and near the end
    const std::string nan = "Sorry, sample 300000 of this .WAV file is not a finite number (NaN or infinity)!";
    const std::string ioerror = "Sorry, this file cannot be read: Input/output error.";
    const std::uint64_t none = ~std::uint64_t{0};
    struct Case {
        const char* name;
        bool earlynan, latenan;        // a NaN stored there
        bool earlyfails, latefails;    // a read there fails
        std::string reason;
    };
    const Case cases[] = {
        {"NaN, then NaN", true, true, false, false, nan},
        {"NaN, then a read error", true, false, false, true, nan},
        {"a read error, then NaN", false, true, true, false, ioerror},
        {"a NaN late only", false, true, false, false,
         "Sorry, sample 8000000 of this .WAV file is not a finite number (NaN or infinity)!"},
    };
    const auto samples = randomwalk(LargeFloats, 7);
    for (const auto& c : cases) {
        Bytes bytes = largewav(samples, Stored::F32);
        const std::uint64_t data = bytes.size() - 4 * samples.size();
        for (auto [at, nanthere] : {std::pair{Early, c.earlynan}, std::pair{Late, c.latenan}})
            if (nanthere) {
                bytes[data + 4 * at + 2] = 0xC0;  // 0x7FC00000, little-endian
                bytes[data + 4 * at + 3] = 0x7F;
            }
        FaultySource source(std::move(bytes), data + 4 * Early,
                            c.earlyfails ? data + 4 * Early : c.latefails ? data + 4 * Late : none);
        const auto recording = readrecording(source);
        ASSERT_FALSE(recording.ok()) << c.name;
        EXPECT_EQ(recording.reason(), c.reason) << c.name;
    }
}

}  // namespace
}  // namespace belvik
