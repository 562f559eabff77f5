/*
 * Tests loadwav, which reads a WAV file from a path or a ByteSource into AnalysisState and tells
 * the window each step as requests: the header dump on Picture1, the waveform, the slider and
 * window boxes, and the notices and yields of a long load. RecordingRequests keeps those requests
 * as text lines, so most tests compare the log and the state fields with exact expectations. A
 * refused file is dumped first, then shown a critical message, and the window is reset to hold no
 * recording, while header fields the file reached stay in the state. Slow, failing and stopping
 * sources and windows probe progress, read errors and stops on one or two reading threads.
 */
#include "wav_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <filesystem>
#include <functional>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "recording_ui.h"
#include "table_exports.h"
#include "spectral_ratio.h"
#include "state_fixtures.h"
#include "wav_bytes.h"

namespace belvik {
namespace {

using namespace belvik::testing;
using namespace std::literals;

// loadwav takes ownership of its source, so the bytes are copied into one and outlive the caller's
// vector.
bool load(AnalysisState& state, RecordingRequests& ui, const Bytes& bytes, std::uint16_t channel = 0)
{
    // The source owns a copy, as a file would.
    struct OwningSource final : ByteSource {
        // view is declared after bytes, so it is built over the moved-in copy; the reverse order
        // would view a moved-from vector.
        explicit OwningSource(Bytes b) : bytes(std::move(b)), view(bytes) {}
        std::uint64_t size() const override { return view.size(); }
        Status read(std::uint64_t o, void* d, std::size_t n) override { return view.read(o, d, n); }
        Bytes bytes;
        MemorySource view;
    };
    return loadwav(state, ui, std::make_unique<OwningSource>(bytes), channel);
}

std::vector<std::int16_t> ramp(int n)
{
    std::vector<std::int16_t> s(n);
    for (int i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(i * 7 - 30000);
    return s;
}

// The 16-character "Picture1: print " prefix is cut off, so tests index fields directly: [2] is
// Fmt$, [3] BOH and [10] Data$.
std::vector<std::string> printed(const RecordingRequests& ui)
{
    std::vector<std::string> lines;
    for (const auto& l : ui.log)
        if (l.starts_with("Picture1: print ")) lines.push_back(l.substr(16));
    return lines;
}

TEST(LoadWav, CanonicalFileGivesTheWholeSequenceOfRequests)
{
    AnalysisState state;
    RecordingRequests ui;
    const std::vector<std::int16_t> samples{0, 1000, -1000, 32767, -32768, 5, 6, 7, 8};
    ASSERT_TRUE(load(state, ui, canonicalwav(samples)));
    // FileLen 54 is the 62-byte file less 8, and Nbytes 18 is 9 samples of 2 bytes. With width 32
    // at cursor 2, the box before the cursor spans x from -30 to 1 and the one after from 2 to 33.
    // 32 samples at 44100 Hz last 0.7256 ms, shown as 0.73.
    const std::vector<std::string> expected{
        "cursor wait",
        "Picture1: background 128,128,128",
        "Picture1: clear",
        "Picture1: print RIFF$=RIFF",
        "Picture1: print FileLen= 54 ",
        "Picture1: print Fmt$=WAVEfmt ",
        "Picture1: print BOH= 16 ",
        "Picture1: print Uno= 1 ",
        "Picture1: print Nchann= 1 ",
        "Picture1: print Fsamp= 44100 ",
        "Picture1: print ByteRate= 88200 ",
        "Picture1: print BytesxPoint= 2 ",
        "Picture1: print BitsxWord= 16 ",
        "Picture1: print Data$=data",
        "Picture1: print Nbytes= 18 ",
        "Picture1: background 0,0,0",
        "Picture1: clear",
        "status Nchan= 1 - Sample Rate = 44100 Hz - Npoints = 9",
        "yield",
        "Picture1: scale 0 32768 9 -65536",
        "Picture1: waveform 9 0,255,0",
        "controls on",
        "slider 9 0 2",  // 9 / 20 rounds to 0; 9 / 6 = 1.5 goes to 2
        "labels [ 32 points] [ 0.73 ms]",
        "Picture1: mode xor",
        "Picture1: box -30 -32768 1 32768 255,0,0",
        "Picture1: box 2 -32768 33 32768 0,0,255",
        "Picture1: mode copy",
        "Picture2: clear",
        "exports off",
        "notice ",
        "cursor default",
    };
    EXPECT_EQ(ui.log, expected);
    EXPECT_EQ(ui.picture1.drawn, samples);
    EXPECT_EQ(std::vector<std::int16_t>(state.Samples.begin(), state.Samples.end()), samples);
    EXPECT_EQ(state.Npoints, 9);
    EXPECT_EQ(state.SampleIn, 8);
    EXPECT_EQ(state.FileLen, 54);
    EXPECT_EQ(state.FmtLen, 16);
    EXPECT_EQ(state.FormatTag, 1);
    EXPECT_EQ(state.Nchann, 1);
    EXPECT_EQ(state.Fsamp, 44100);
    EXPECT_EQ(state.BytesxPoint, 2);
    EXPECT_EQ(state.BitsxWord, 16);
    EXPECT_EQ(state.Nbytes, 18);
    EXPECT_EQ(state.WinWidth, 32);
    EXPECT_EQ(state.WinPos, 2);
    EXPECT_EQ(state.OldWidth, 32);
    EXPECT_EQ(state.OldPos, 2);
    EXPECT_EQ(state.FftDone, False16);
}

TEST(LoadWav, StartPositionAndTickSpacingRoundHalfToEven)
{
    struct Case {
        int npoints;
        std::int32_t pos, ticks;
    };
    // Traces: 15 points give 15 / 6 = 2.5, which goes to the even 2, and 15 / 20 = 0.75, which
    // rounds to 1. 50 points give 8.33 to 8 and 2.5 to 2. 10 points give 0.5 to 0 ticks.
    for (auto [npoints, pos, ticks] : {Case{44100, 7350, 2205}, Case{1000, 167, 50}, Case{9, 2, 0}, Case{15, 2, 1},
                                       Case{21, 4, 1}, Case{12345, 2058, 617}, Case{30, 5, 2}, Case{50, 8, 2},
                                       Case{70, 12, 4}, Case{10, 2, 0}, Case{1, 0, 0}}) {
        AnalysisState state;
        RecordingRequests ui;
        ASSERT_TRUE(load(state, ui, canonicalwav(ramp(npoints))));
        EXPECT_EQ(state.WinPos, pos) << npoints;
        // The slider request carries the point count, the tick spacing and the start position, in
        // that order.
        const std::string slider = "slider " + std::to_string(npoints) + " " + std::to_string(ticks) + " " +
                                   std::to_string(pos);
        EXPECT_NE(std::find(ui.log.begin(), ui.log.end(), slider), ui.log.end()) << npoints;
    }
}

TEST(LoadWav, StereoFileIsRefusedAfterItsDumpAndTheProgramHoldsNoRecording)
{
    AnalysisState state;
    RecordingRequests ui;
    // A mono load and a computed ratio come first, so the refusal has a recording, a window and an
    // FftDone to clear.
    ASSERT_TRUE(load(state, ui, canonicalwav(ramp(3000))));
    ASSERT_TRUE(computefft(state, ui));
    const auto r2 = state.R2;
    ui.log.clear();

    // The 100 samples take 200 bytes, so FileLen is 44 + 200 - 8 = 236, and ByteRate is 48000 × 4
    // = 192000.
    const Bytes stereo = canonicalwav(ramp(100), {.channels = 2, .rate = 48000, .blockalign = 4});
    EXPECT_FALSE(load(state, ui, stereo));
    const std::vector<std::string> expected{
        "cursor wait",
        "Picture1: background 128,128,128",
        "Picture1: clear",
        "Picture1: print RIFF$=RIFF",
        "Picture1: print FileLen= 236 ",
        "Picture1: print Fmt$=WAVEfmt ",
        "Picture1: print BOH= 16 ",
        "Picture1: print Uno= 1 ",
        "Picture1: print Nchann= 2 ",
        "Picture1: print Fsamp= 48000 ",
        "Picture1: print ByteRate= 192000 ",
        "Picture1: print BytesxPoint= 4 ",
        "Picture1: print BitsxWord= 16 ",
        "Picture1: print Data$=data",
        "Picture1: print Nbytes= 200 ",
        "cursor default",
        "message Warning! critical: Sorry, this is not a MONO .WAV file!",
        "Picture1: clear",
        "title BELVIK",
        "Picture2: clear",
        "labels [0] [0]",
        "exports off",
        "controls off",
        "status ",
        "notice ",
    };
    EXPECT_EQ(ui.log, expected);
    // The refused file's header fields stay; its recording and window do not.
    EXPECT_EQ(state.Nchann, 2);
    EXPECT_EQ(state.Fsamp, 48000);
    EXPECT_EQ(state.BytesxPoint, 4);
    EXPECT_EQ(state.Npoints, 0);
    EXPECT_TRUE(state.Samples.empty());
    EXPECT_EQ(state.OldWidth, 0);
    EXPECT_EQ(state.WinWidth, 0);
    EXPECT_EQ(state.FftDone, False16);
    // R2 keeps the earlier file's ratios, although the recording and FftDone are cleared.
    EXPECT_EQ(state.R2, r2);
}

Bytes extensible(std::uint16_t code, std::uint16_t bits = 16)
{
    return extensiblefmt({.blockalign = static_cast<std::uint16_t>(bits / 8), .bits = bits}, bits, subformat(code));
}

Bytes withdatasize(Bytes wav, std::uint32_t size)
{
    // Bytes 40 to 43 of a canonical 44-byte header hold the data chunk's size, little-endian.
    wav[40] = static_cast<std::uint8_t>(size);
    wav[41] = static_cast<std::uint8_t>(size >> 8);
    wav[42] = static_cast<std::uint8_t>(size >> 16);
    wav[43] = static_cast<std::uint8_t>(size >> 24);
    return wav;
}

TEST(LoadWav, DamagedOrUnsupportedFilesAreRefusedWithTheirOwnMessage)
{
    const Bytes data = chunk("data", samplebytes(ramp(10)));
    const Bytes fmt = chunk("fmt ", fmtbody({}));
    // The three bytes "dat" after the format chunk are the start of an eight-byte chunk header.
    Bytes cutinchunkheader = riff({fmt});
    puttext(cutinchunkheader, "dat");
    Bytes cutinfmt = riff({fmt});
    // 30 bytes end inside the 16-byte format body, after 4 dump fields.
    cutinfmt.resize(30);
    const std::string only = "only PCM, floating-point, A-law and mu-law samples can be opened!";
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
        std::size_t dumplines;
    };
    // The dump counts are as follows. An empty file gives 0 and one ending inside WAVE gives 2. A
    // wrong tag or form type, or a missing format chunk, gives 3. A damaged or cut format chunk
    // gives 4. A header cut or lacking data after the format gives 10, and a whole header gives
    // 12. The negative rate is 0x80000000 read as a signed 32-bit value.
    const Case cases[] = {
        {"empty", {}, "Sorry, this file is empty!", 0},
        {"not RIFF", text("RIFX\x24\0\0\0WAVEfmt \x10\0\0\0"sv), "Sorry, this is not a .WAV file!", 3},
        {"not WAVE", text("RIFF\x04\0\0\0AVI LIST"sv), "Sorry, this is not a .WAV file!", 3},
        {"shorter than 12 bytes", text("RIFF\x04\0\0\0WA"sv), "Sorry, this .WAV file ends inside its header!", 2},
        {"no format chunk", riff({data}), "Sorry, this .WAV file has no format chunk!", 3},
        {"no data chunk", riff({fmt, chunk("LIST", text("INFO"sv))}), "Sorry, this .WAV file has no data chunk!", 10},
        {"cut inside a chunk header", cutinchunkheader, "Sorry, this .WAV file ends inside its header!", 10},
        {"cut inside the format chunk", cutinfmt, "Sorry, this .WAV file ends inside its header!", 4},
        {"format chunk of 14 bytes", riff({fmtofsize(14, {}), data}), "Sorry, the format chunk of this .WAV file is damaged!", 4},
        {"format chunk of 0 bytes", riff({chunk("fmt ", {}), data}), "Sorry, the format chunk of this .WAV file is damaged!", 4},
        {"no channels", riff({chunk("fmt ", fmtbody({.channels = 0})), data}), "Sorry, this .WAV file declares no channels!", 12},
        {"65535 channels", riff({chunk("fmt ", fmtbody({.channels = 65535})), data}), "Sorry, this is not a MONO .WAV file!", 12},
        {"ADPCM", riff({chunk("fmt ", fmtbody({.tag = 2, .blockalign = 256, .bits = 4})), data}),
         "Sorry, this .WAV file holds Microsoft ADPCM audio: " + only, 12},
        {"MP3", riff({chunk("fmt ", fmtbody({.tag = 0x55, .blockalign = 1, .bits = 0})), data}),
         "Sorry, this .WAV file holds MP3 audio: " + only, 12},
        {"unknown code", riff({chunk("fmt ", fmtbody({.tag = 0x1234})), data}),
         "Sorry, this .WAV file holds audio of format code 0x1234: " + only, 12},
        {"extensible ADPCM", riff({extensiblefmt({}, 16, subformat(2)), data}),
         "Sorry, this .WAV file holds Microsoft ADPCM audio: " + only, 12},
        {"extensible, 18 bytes", riff({fmtofsize(18, {.tag = 0xFFFE}), data}),
         "Sorry, the format chunk of this .WAV file is damaged!", 12},
        {"valid bits above the container", riff({extensiblefmt({.blockalign = 3, .bits = 24}, 32, subformat(1)), data}),
         "Sorry, this .WAV file declares 32 valid bits in samples of 24 bits!", 12},
        {"bits above the container", riff({chunk("fmt ", fmtbody({.blockalign = 1})), data}),
         "Sorry, this .WAV file gives 1 bytes per sample frame, which does not match one channel of 16-bit samples!", 12},
        {"float of 16 bits", riff({chunk("fmt ", fmtbody({.tag = 3})), data}),
         "Sorry, this .WAV file gives 2 bytes per sample frame, which does not match one channel of 16-bit samples!", 12},
        {"mu-law of 16 bits", riff({chunk("fmt ", fmtbody({.tag = 7})), data}),
         "Sorry, this .WAV file gives 2 bytes per sample frame, which does not match one channel of 16-bit samples!", 12},
        {"5-byte samples", riff({chunk("fmt ", fmtbody({.blockalign = 5, .bits = 40})), data}),
         "Sorry, this .WAV file gives 5 bytes per sample frame, which does not match one channel of 40-bit samples!", 12},
        {"sampling rate 0", riff({chunk("fmt ", fmtbody({.rate = 0})), data}),
         "Sorry, the sampling rate of this .WAV file (0 Hz) is not valid!", 12},
        {"negative sampling rate", riff({chunk("fmt ", fmtbody({.rate = 0x80000000u})), data}),
         "Sorry, the sampling rate of this .WAV file (-2147483648 Hz) is not valid!", 12},
        {"no samples", riff({fmt, chunk("data", {})}), "Sorry, this .WAV file holds no samples!", 12},
        {"half a sample", riff({fmt, chunk("data", {0x12})}), "Sorry, this .WAV file holds no samples!", 12},
    };
    for (const auto& c : cases) {
        AnalysisState state;
        RecordingRequests ui;
        // A good file is loaded first, so each refusal is seen to clear a recording rather than
        // leave an empty state.
        ASSERT_TRUE(load(state, ui, canonicalwav(ramp(500)))) << c.name;
        ui.log.clear();
        EXPECT_FALSE(load(state, ui, c.bytes)) << c.name;
        EXPECT_EQ(printed(ui).size(), c.dumplines) << c.name;
        const std::string message = "message Warning! critical: " + c.message;
        // On failure this prints the line where a refused load puts its message: ninth from the
        // end, before the eight lines that reset the window.
        EXPECT_NE(std::find(ui.log.begin(), ui.log.end(), message), ui.log.end()) << c.name << ": " << ui.log[ui.log.size() - 9];
        EXPECT_EQ(ui.log.back(), "notice ") << c.name;
        EXPECT_EQ(state.Npoints, 0) << c.name;
        EXPECT_TRUE(state.Samples.empty()) << c.name;
    }
}

TEST(LoadWav, ChunksAreWalkedSoCommonWritersLoad)
{
    const auto samples = ramp(6);
    const Bytes sampledata = samplebytes(samples);
    const Bytes fmt = chunk("fmt ", fmtbody({}));
    const Bytes data = chunk("data", sampledata);
    // An 18-byte format body: the 16 bytes of fmtbody and a 16-bit zero after them.
    Bytes fmt18 = fmtbody({});
    put16(fmt18, 0);
    Bytes odd = text("odd"sv);
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t npoints;
        std::string fmtline;  // "BOH=" line of the dump
    };
    // In every chunk order the dump keeps its twelve fields in the same places. A data size of 11
    // holds 5 whole frames and half of a sixth, which is dropped. Sizes of 0, 0xFFFFFFFF and 1000
    // all load the 6 samples present.
    const Case cases[] = {
        {"canonical", canonicalwav(samples), 6, "BOH= 16 "},
        {"chunks before the format",
         riff({chunk("JUNK", Bytes(28, 0)), chunk("bext", Bytes(12, 'b')), fmt, data}), 6, "BOH= 16 "},
        {"chunks between format and data",
         riff({fmt, chunk("fact", {4, 0, 0, 0}), chunk("LIST", Bytes(40, 0)), chunk("id3 ", Bytes(10, 1)), data}), 6,
         "BOH= 16 "},
        {"data before format", riff({data, fmt}), 6, "BOH= 16 "},
        {"format chunk of 18 bytes", riff({chunk("fmt ", fmt18), data}), 6, "BOH= 18 "},
        {"extensible PCM", riff({extensible(1), data}), 6, "BOH= 40 "},
        {"odd chunk with its pad byte", riff({chunk("JUNK", odd, true), fmt, data}), 6, "BOH= 16 "},
        {"odd chunk without its pad byte", riff({chunk("JUNK", odd, false), fmt, data}), 6, "BOH= 16 "},
        {"a chunk after the data", riff({fmt, data, chunk("LIST", Bytes(20, 0x55))}), 6, "BOH= 16 "},
        {"data size 0xFFFFFFFF", withdatasize(canonicalwav(samples), 0xFFFFFFFF), 6, "BOH= 16 "},
        {"data size 0", withdatasize(canonicalwav(samples), 0), 6, "BOH= 16 "},
        {"data size past the end", withdatasize(canonicalwav(samples), 1000), 6, "BOH= 16 "},
        {"odd data size: the partial frame is dropped", withdatasize(canonicalwav(samples), 11), 5, "BOH= 16 "},
    };
    for (const auto& c : cases) {
        AnalysisState state;
        RecordingRequests ui;
        ASSERT_TRUE(load(state, ui, c.bytes)) << c.name;
        EXPECT_EQ(state.Npoints, static_cast<std::int32_t>(c.npoints)) << c.name;
        EXPECT_TRUE(std::equal(state.Samples.begin(), state.Samples.end(), samples.begin())) << c.name;
        const auto lines = printed(ui);
        ASSERT_EQ(lines.size(), 12u) << c.name;
        EXPECT_EQ(lines[2], "Fmt$=WAVEfmt ") << c.name;
        EXPECT_EQ(lines[3], c.fmtline) << c.name;
        EXPECT_EQ(lines[10], "Data$=data") << c.name;
    }
}

TEST(LoadWav, DumpShowsFieldsAsSignedNumbersAndOddBytesAsDots)
{
    AnalysisState state;
    RecordingRequests ui;
    ASSERT_TRUE(load(state, ui, riff({extensible(1), chunk("data", samplebytes(ramp(4)))})));
    // 65534 is the extensible format tag, dumped as a 16-bit signed number.
    EXPECT_EQ(printed(ui)[4], "Uno=-2 ");  // format tag 65534 as a 16-bit signed number
    // Twelve bytes: "RI" and two unprintable bytes, a size, then "WAV" and one unprintable byte.
    // Each unprintable byte shows as a dot. The last dump line is Fmt$, and three lines before it
    // is the tag.
    EXPECT_FALSE(load(state, ui, text("RI\x01\xffxxxxWAV\x7f"sv)));
    EXPECT_EQ(printed(ui).back(), "Fmt$=WAV.");
    EXPECT_EQ(printed(ui)[printed(ui).size() - 3], "RIFF$=RI..");
    EXPECT_TRUE(load(state, ui, withdatasize(canonicalwav(ramp(4)), 0xFFFFFFFF)));
    EXPECT_EQ(printed(ui).back(), "Nbytes=-1 ");
}

// A source whose reads of the samples fail, as a disk error would.
class FailingSource final : public ByteSource {
public:
    explicit FailingSource(Bytes bytes) : bytes_(std::move(bytes)), view_(bytes_) {}
    std::uint64_t size() const override { return view_.size(); }
    Status read(std::uint64_t offset, void* dst, std::size_t n) override
    {
        // The 44-byte canonical header reads, so the file passes every header check and fails only
        // once its samples are read.
        if (offset >= 44) return Failure{"Input/output error"};
        return view_.read(offset, dst, n);
    }

private:
    Bytes bytes_;
    MemorySource view_;
};

TEST(LoadWav, ReadErrorHalfWayLeavesACoherentProgramWithoutARecording)
{
    AnalysisState state;
    RecordingRequests ui;
    ASSERT_TRUE(load(state, ui, canonicalwav(ramp(500))));
    ui.log.clear();
    EXPECT_FALSE(loadwav(state, ui, std::make_unique<FailingSource>(canonicalwav(ramp(300)))));
    const auto msg = std::find(ui.log.begin(), ui.log.end(),
                               "message Warning! critical: Sorry, this file cannot be read: Input/output error.");
    ASSERT_NE(msg, ui.log.end());
    // The view had turned black for the waveform: it ends blank grey.
    EXPECT_EQ(*(msg + 1), "Picture1: background 128,128,128");
    EXPECT_EQ(*(msg + 2), "Picture1: clear");
    EXPECT_EQ(*(msg + 3), "title BELVIK");
    // The failed file's waveform was never drawn.
    EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "Picture1: waveform 300 0,255,0"), 0);
    EXPECT_EQ(state.Npoints, 0);
    EXPECT_TRUE(state.Samples.empty());
}

TEST(LoadWav, FileThatCannotBeOpenedIsRefusedWithTheSystemsReason)
{
    struct Case {
        std::string path;
        std::string message;
    };
    const auto folder = std::filesystem::temp_directory_path();
    for (const auto& [path, message] :
         {Case{"/nonexistent/belvik/x.wav", "Sorry, this file cannot be read: No such file or directory."},
          Case{folder.string(), "Sorry, this file cannot be read: it is a folder."}}) {
        AnalysisState state;
        RecordingRequests ui;
        EXPECT_FALSE(loadwav(state, ui, path));
        EXPECT_NE(std::find(ui.log.begin(), ui.log.end(), "message Warning! critical: " + message), ui.log.end())
            << path;
        // Each refused open resets the title exactly once.
        EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "title BELVIK"), 1);
    }
}

TEST(LoadWav, FileOnDiskLoadsLikeTheSameBytesInMemory)
{
    const auto path = (std::filesystem::temp_directory_path() / "belvik_reader_test.wav").string();
    const auto samples = ramp(5000);
    writefile(path, canonicalwav(samples));
    AnalysisState state;
    RecordingRequests ui;
    ASSERT_TRUE(loadwav(state, ui, path));
    EXPECT_TRUE(std::equal(state.Samples.begin(), state.Samples.end(), samples.begin(), samples.end()));
    std::filesystem::remove(path);
}

// A long recording on a slow disk: silence, 60 ms per read of samples; read
// on one thread, or on two at once.
class SlowSource final : public ByteSource {
public:
    // The header's data chunk is built empty, and its size field, the header's last four bytes, is
    // then set to the claimed sample bytes. The header thus describes a file far larger than
    // anything held in memory.
    explicit SlowSource(std::uint32_t samples, Stored how = Stored::S16, bool concurrent = false)
        : header_(riff({chunk("fmt ", fmtbody(formatof(how))), chunk("data", Bytes{})})),
          size_(header_.size() + std::uint64_t{samples} * formatof(how).blockalign), concurrent_(concurrent)
    {
        const std::uint64_t data = size_ - header_.size();
        for (std::size_t i = 0; i < 4; ++i) header_[header_.size() - 4 + i] = static_cast<std::uint8_t>(data >> (8 * i));
    }
    std::uint64_t size() const override { return size_; }
    bool concurrent() const override { return concurrent_; }
    Status read(std::uint64_t offset, void* dst, std::size_t n) override
    {
        // Every read returns zeros unless header bytes overlay them, so all samples read as
        // silence.
        std::memset(dst, 0, n);
        // A read that starts inside the header returns at once; only reads from the sample area
        // wait 60 ms and are counted.
        if (offset < header_.size()) {
            std::memcpy(dst, header_.data() + offset, std::min<std::size_t>(n, header_.size() - offset));
            return {};
        }
        if (counts) counts->begin();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // reading drops after the delay, so it counts reads under way and is 0 once every read has
        // returned.
        if (counts) --counts->reading;
        return {};
    }

    // What a test watches of the reads of samples, from any thread.
    struct Counts {
        const std::atomic<bool>* stop = nullptr;
        std::atomic<int> afterstop{0};  // reads begun once stop was set
        std::atomic<int> reading{0};
        std::atomic<int> mostatonce{0};  // reads under way together
        void begin()
        {
            // begin reads through stop, so a Counts given to a source needs stop set. A read begun
            // with stop already set counts as after the stop.
            if (stop->load()) ++afterstop;
            const int now = ++reading;
            // Raises mostatonce to now unless it already holds more. A failed exchange reloads
            // most, so the loop ends once now is no longer greater or the store succeeds.
            for (int most = mostatonce; now > most && !mostatonce.compare_exchange_weak(most, now);) {
            }
        }
    };
    Counts* counts = nullptr;

private:
    Bytes header_;
    std::uint64_t size_;
    bool concurrent_;
};

// The notices and yields of a load, with the time each came after the load began.
class TimedRequests final : public IgnoringWindow {
public:
    struct Entry {
        std::chrono::steady_clock::duration at;
        std::string what;  // "yield", or the notice
    };
    std::vector<Entry> log;
    // Each entry is stamped with the time since this window was made, which is before loadwav is
    // called.
    void setNotice(std::string_view text) override { log.push_back({since(), std::string(text)}); }
    void yieldForPaint() override { log.push_back({since(), "yield"}); }

private:
    std::chrono::steady_clock::duration since() const { return std::chrono::steady_clock::now() - start_; }
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Times are checked only from below, which a busy machine cannot break: it
// can only make every step later.
TEST(LoadWav, LongLoadShowsItsProgressAndLetsTheWindowRepaint)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<SlowSource>()> source;
    };
    // 10 << 22 is 41943040 samples, 83886080 bytes of 16-bit data.
    const Case cases[] = {
        {"16-bit on one thread", [] { return std::make_unique<SlowSource>(std::uint32_t{10} << 22); }},  // 600 ms or more
        {"float on two threads", [] { return std::make_unique<SlowSource>(10'000'000, Stored::F32, true); }},  // 39 reads
    };
    for (const auto& c : cases) {
        AnalysisState state;
        TimedRequests ui;
        ASSERT_TRUE(loadwav(state, ui, c.source())) << c.name;
        std::vector<int> percents;
        std::chrono::steady_clock::duration previous{};
        // i + 1 < size so that the entry after each notice exists to be checked for the yield.
        for (std::size_t i = 0; i + 1 < ui.log.size(); ++i)
            if (ui.log[i].what.starts_with("Reading ")) {
                // The percentage follows the eight characters of "Reading ".
                percents.push_back(std::stoi(ui.log[i].what.substr(8)));
                EXPECT_EQ(ui.log[i + 1].what, "yield") << c.name;
                // Progress from a quarter of a second on, then at most every 100 ms
                // (less the moment between the reader's look at the clock and its notice).
                EXPECT_GE(ui.log[i].at, percents.size() == 1 ? 250ms : previous + 99ms) << c.name;
                previous = ui.log[i].at;
            }
        ASSERT_GE(percents.size(), 2u) << c.name;
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << c.name;
        // Progress is shown only while the samples are read, so it stays below 100 percent.
        EXPECT_LT(percents.back(), 100) << c.name;
        // The refresh that ends the load clears it.
        EXPECT_EQ(ui.log.back().what, "") << c.name;
    }
}

// A window whose user asks to stop at the given yield.
class StoppingRequests final : public IgnoringWindow {
public:
    explicit StoppingRequests(int stopat) : stopat_(stopat) {}
    void setNotice(std::string_view text) override { notice = text; }
    void yieldForPaint() override
    {
        // The stop is set at the yield numbered stopat, counting from 1, and stays set after.
        if (++yields_ >= stopat_) stop = true;
    }
    bool stopRequested() override { return stop; }
    // Atomic so that SlowSource::Counts can watch it through a pointer from any reading thread.
    std::atomic<bool> stop{false};
    std::string notice;

private:
    int stopat_;
    int yields_ = 0;
};

// A stop ends a load read on two threads: neither starts a read afterwards,
// but for one that had just taken its block.
TEST(LoadWav, AStopEndsBothThreadsOfALoad)
{
    AnalysisState state;
    StoppingRequests ui(4);  // the first yield comes before the samples are read
    // Reads begun once ui.stop is set are counted in afterstop.
    SlowSource::Counts counts{.stop = &ui.stop};
    auto source = std::make_unique<SlowSource>(10'000'000, Stored::F32, true);  // 39 reads
    source->counts = &counts;
    EXPECT_FALSE(loadwav(state, ui, std::move(source)));
    EXPECT_EQ(ui.notice, "Loading stopped");
    EXPECT_EQ(state.Npoints, 0);
    EXPECT_TRUE(state.FloatSamples.empty());
    // At most one read, by a thread that had already taken its block, may start after the stop.
    EXPECT_LE(counts.afterstop, 1);
    // No read is still under way when loadwav returns.
    EXPECT_EQ(counts.reading, 0);
    if (std::thread::hardware_concurrency() > 1) {
        // Only with more than one hardware thread can both readers be seen reading together.
        EXPECT_EQ(counts.mostatonce, 2);
    }
}

struct Encoded {
    const char* name;
    Stored how;
};
constexpr Encoded Encodings[] = {{"8-bit", Stored::U8},  {"16-bit", Stored::S16}, {"24-bit", Stored::S24},
                                 {"32-bit", Stored::S32}, {"float", Stored::F32},  {"double", Stored::F64}};

TEST(LoadWav, EveryEncodingLoadsOnTheScaleOf16BitSamples)
{
    const auto samples = randomwalk(3000, 21, 3000);
    for (const auto& [name, how] : Encodings) {
        const Format f = formatof(how);
        // 24-bit, 32-bit, float and double samples are held as floats on the 16-bit scale, 8- and
        // 16-bit ones as 16-bit integers.
        const bool floats = how != Stored::U8 && how != Stored::S16;
        const Bytes data = chunk("data", framebytes({samples}, how));
        // Each encoding is loaded from a plain format chunk and from an extensible one naming the
        // same format code.
        for (const auto& wav : {riff({chunk("fmt ", fmtbody(f)), data}), riff({extensiblefmt(f, f.bits, subformat(f.tag)), data})}) {
            AnalysisState state;
            RecordingRequests ui;
            ASSERT_TRUE(load(state, ui, wav)) << name;
            EXPECT_EQ(recordingvalues(state), readbacks(samples, how)) << name;
            // 8- and 16-bit samples stay 16-bit integers, the others are floats.
            EXPECT_EQ(state.FloatSamples.empty(), !floats) << name;
            EXPECT_EQ(state.Samples.empty(), floats) << name;
            const std::string drawn = "Picture1: waveform 3000 " + std::string(floats ? "floats " : "") + "0,255,0";
            EXPECT_NE(std::find(ui.log.begin(), ui.log.end(), drawn), ui.log.end()) << name;
            if (floats) EXPECT_EQ(ui.picture1.drawnfloats, readbacks(samples, how)) << name;
            EXPECT_EQ(state.Npoints, 3000) << name;
            // SampleIn holds the last sample as a 16-bit integer.
            EXPECT_EQ(state.SampleIn, static_cast<std::int16_t>(readback(samples.back(), how))) << name;
            EXPECT_EQ(state.BitsxWord, f.bits) << name;
        }
    }
}

// The G.711 code words at the ends and the middle of their range, as the
// standard decodes them.
TEST(LoadWav, G711CodeWordsLoadAsTheirLinearValues)
{
    struct Case {
        std::uint16_t tag;
        std::uint8_t code;
        std::int16_t value;
    };
    const Case cases[] = {
        {7, 0xFF, 0}, {7, 0x7F, 0}, {7, 0x80, 32124}, {7, 0x00, -32124}, {7, 0xFE, 8}, {7, 0x7E, -8},
        {6, 0xD5, 8}, {6, 0x55, -8},  {6, 0xAA, 32256}, {6, 0x2A, -32256}, {6, 0xD4, 24},
    };
    for (const auto& [tag, code, value] : cases) {
        AnalysisState state;
        RecordingRequests ui;
        // Two one-byte frames of the same code word; only the first is checked.
        ASSERT_TRUE(load(state, ui, riff({chunk("fmt ", fmtbody({.tag = tag, .blockalign = 1, .bits = 8})), chunk("data", {code, code})})));
        ASSERT_EQ(state.Samples.size(), 2u);
        EXPECT_EQ(state.Samples[0], value) << tag << " " << int(code);
    }
}

// 16-bit values stored in a wider encoding give the same tables, bit for bit.
TEST(LoadWav, TwinsOfA16BitFileGiveTheSameTables)
{
    const auto samples = randomwalk(20000, 5, 4000);
    struct Window {
        std::int32_t pos, width;
    };
    for (const auto& [name, how] : Encodings) {
        // The 16-bit file is the reference each twin is compared with, and 8-bit storage is left
        // out.
        if (how == Stored::U8 || how == Stored::S16) continue;
        // The windows include a full 2048-sample one and a 1-sample one.
        for (const auto [pos, width] : {Window{3333, 32}, Window{10000, 2048}, Window{2048, 1}, Window{17000, 777}}) {
            AnalysisState sixteen, twin;
            RecordingRequests a, b;
            ASSERT_TRUE(load(sixteen, a, riff({chunk("fmt ", fmtbody(formatof(Stored::S16))), chunk("data", framebytes({samples}, Stored::S16))})));
            ASSERT_TRUE(load(twin, b, riff({chunk("fmt ", fmtbody(formatof(how))), chunk("data", framebytes({samples}, how))})));
            for (AnalysisState* state : {&sixteen, &twin}) {
                // The window is set straight into both states after the load, the same for each.
                state->WinPos = pos;
                state->WinWidth = width;
            }
            ASSERT_TRUE(computefft(sixteen, a)) << name;
            ASSERT_TRUE(computefft(twin, b)) << name;
            // memcmp compares bit patterns, so even a last-bit difference between the twins fails.
            EXPECT_EQ(std::memcmp(sixteen.R2.data(), twin.R2.data(), sizeof sixteen.R2), 0) << name << " " << pos;
            EXPECT_EQ(savetext(sixteen), savetext(twin)) << name << " " << pos;
            EXPECT_EQ(cliptext(sixteen), cliptext(twin)) << name << " " << pos;
        }
    }
}

TEST(LoadWav, SamplesThatAreNotFiniteNumbersAreRefusedByTheirIndex)
{
    const auto samples = randomwalk(600, 9);
    struct Case {
        const char* name;
        Stored how;
        std::size_t index;
        std::uint64_t bits;
    };
    const Case cases[] = {
        {"float NaN", Stored::F32, 0, 0x7FC00000},
        {"float infinity", Stored::F32, 599, 0x7F800000},
        {"float minus infinity", Stored::F32, 321, 0xFF800000},
        {"double NaN", Stored::F64, 17, 0x7FF8000000000000},
        {"double infinity", Stored::F64, 598, 0x7FF0000000000000},
    };
    for (const auto& c : cases) {
        // The bytes per sample of the encoding.
        const std::size_t size = c.how == Stored::F32 ? 4 : 8;
        Bytes data = framebytes({samples}, c.how);
        // The bad value's bytes are written little-endian over the sample at index.
        for (std::size_t i = 0; i < size; ++i) data[c.index * size + i] = static_cast<std::uint8_t>(c.bits >> (8 * i));
        // A second bad sample after the first: the first is named.
        for (std::size_t i = 0; i < size && c.index + 1 < samples.size(); ++i)
            data[(c.index + 1) * size + i] = static_cast<std::uint8_t>(c.bits >> (8 * i));
        AnalysisState state;
        RecordingRequests ui;
        ASSERT_TRUE(load(state, ui, canonicalwav(ramp(500))));
        EXPECT_FALSE(load(state, ui, riff({chunk("fmt ", fmtbody(formatof(c.how))), chunk("data", data)}))) << c.name;
        const std::string message = "message Warning! critical: Sorry, sample " + std::to_string(c.index) +
                                    " of this .WAV file is not a finite number (NaN or infinity)!";
        EXPECT_NE(std::find(ui.log.begin(), ui.log.end(), message), ui.log.end()) << c.name;
        EXPECT_EQ(state.Npoints, 0) << c.name;
        EXPECT_TRUE(state.FloatSamples.empty()) << c.name;
        EXPECT_TRUE(state.Samples.empty()) << c.name;
    }
}

// Floats beyond full scale are kept for the computation, up to a billion times.
TEST(LoadWav, FloatsBeyondFullScaleAreKept)
{
    Bytes data;
    // Each value is stored as four little-endian bytes of its float bit pattern.
    for (float v : {0.5f, 1.0f, 1.5f, -4.0f, 1e9f}) put32(data, std::bit_cast<std::uint32_t>(v));
    AnalysisState state;
    RecordingRequests ui;
    ASSERT_TRUE(load(state, ui, riff({chunk("fmt ", fmtbody(formatof(Stored::F32))), chunk("data", data)})));
    // Full scale 1.0 maps to 32768, so 0.5 is 16384, -4.0 is -131072 and 1e9 is 32768e9.
    EXPECT_EQ(recordingvalues(state), (std::vector<float>{16384, 32768, 49152, -131072, 32768e9f}));
    // The last sample lies beyond the 16-bit range, so SampleIn holds it at 32767.
    EXPECT_EQ(state.SampleIn, 32767);
}

TEST(LoadWav, AChannelOfAFileWithSeveralLoadsAsThatChannelAlone)
{
    const std::vector<std::vector<std::int16_t>> channels{randomwalk(400, 1), randomwalk(400, 2), randomwalk(400, 3)};
    for (const auto& [name, how] : Encodings) {
        for (std::uint16_t count : {2, 3}) {
            const std::vector<std::vector<std::int16_t>> used(channels.begin(), channels.begin() + count);
            const Bytes wav = riff({chunk("fmt ", fmtbody(formatof(how, count))), chunk("data", framebytes(used, how))});
            for (std::uint16_t channel = 1; channel <= count; ++channel) {
                AnalysisState state;
                RecordingRequests ui;
                // Channels are numbered from 1.
                ASSERT_TRUE(load(state, ui, wav, channel)) << name << " " << count << " " << channel;
                EXPECT_EQ(recordingvalues(state), readbacks(used[channel - 1], how)) << name << " " << count << " " << channel;
                EXPECT_EQ(state.Nchann, count);
            }
            AnalysisState state;
            RecordingRequests ui;
            // One past the last channel is refused by its number. The default channel 0 on a file
            // with several channels is refused as not mono, with that message ninth from the end.
            EXPECT_FALSE(load(state, ui, wav, static_cast<std::uint16_t>(count + 1))) << name;
            const std::string message = "message Warning! critical: Sorry, this .WAV file has " + std::to_string(count) +
                                        " channels: there is no channel " + std::to_string(count + 1) + "!";
            EXPECT_NE(std::find(ui.log.begin(), ui.log.end(), message), ui.log.end()) << name;
            EXPECT_FALSE(load(state, ui, wav)) << name;
            EXPECT_EQ(ui.log[ui.log.size() - 9], "message Warning! critical: Sorry, this is not a MONO .WAV file!");
        }
    }
}

TEST(LoadWav, AFileShorterThanItsHeaderSaysLoadsWhatItHoldsAndSaysSo)
{
    const auto samples = ramp(200);
    Bytes cut = canonicalwav(samples);
    // The 44-byte header, 150 whole samples and one byte of the 151st, which is dropped.
    cut.resize(44 + 2 * 150 + 1);
    Bytes ds64body;
    put64(ds64body, 0), put64(ds64body, 1000000), put64(ds64body, 500000), put32(ds64body, 0);
    Bytes rf64 = riff({chunk("ds64", ds64body), chunk("fmt ", fmtbody({})), chunk("data", samplebytes(samples))});
    std::copy_n("RF64ÿÿÿÿ", 8, rf64.begin());
    // The last 404 bytes are the data chunk's 4-byte size and its 400 sample bytes. An all-ones
    // size sends the reader to ds64, which declares 1000000 bytes and 500000 samples.
    std::fill_n(rf64.end() - 404, 4, 0xFF);  // the data chunk's size
    struct Case {
        const char* name;
        Bytes bytes;
        std::string notice;  // empty: none
    };
    // A data size of 2u << 30 is 2^31 bytes of 16-bit samples, which declares 1073741824 samples.
    const Case cases[] = {
        {"cut inside the samples", cut, "The file ends early: 150 of 200 samples loaded"},
        {"data size past the end", withdatasize(canonicalwav(samples), 2u << 30), "The file ends early: 200 of 1073741824 samples loaded"},
        {"ds64 data size past the end", rf64, "The file ends early: 200 of 500000 samples loaded"},
        {"whole", canonicalwav(samples), ""},
        {"data size 0", withdatasize(canonicalwav(samples), 0), ""},
        {"data size 0xFFFFFFFF", withdatasize(canonicalwav(samples), 0xFFFFFFFF), ""},
        {"data size smaller than the data", withdatasize(canonicalwav(samples), 100), ""},
    };
    for (const auto& c : cases) {
        AnalysisState state;
        RecordingRequests ui;
        ASSERT_TRUE(load(state, ui, c.bytes)) << c.name;
        ASSERT_GE(ui.log.size(), 3u);
        // After the refresh that clears the notice, before the cursor returns.
        EXPECT_EQ(ui.log.back(), "cursor default") << c.name;
        // The notice is set just before the cursor returns; an empty text means no notice.
        EXPECT_EQ(ui.log[ui.log.size() - 2], "notice " + c.notice) << c.name;
        EXPECT_EQ(ui.notice, c.notice) << c.name;
    }
}

TEST(LoadWav, Rf64DumpShowsTheFieldsAsStored)
{
    Bytes ds64body;
    put64(ds64body, 436), put64(ds64body, 400), put64(ds64body, 200), put32(ds64body, 0);
    for (const char* id : {"RF64", "BW64"}) {
        Bytes wav = riff({chunk("ds64", ds64body), chunk("fmt ", fmtbody({})), chunk("data", samplebytes(ramp(200)))});
        std::copy_n(id, 4, wav.begin());
        std::fill_n(wav.begin() + 4, 4, 0xFF);
        // Both the RIFF size and the data size are all ones, so the dump shows -1 for each as
        // stored, while the samples still load through ds64.
        std::fill_n(wav.end() - 404, 4, 0xFF);
        AnalysisState state;
        RecordingRequests ui;
        ASSERT_TRUE(load(state, ui, wav)) << id;
        const std::vector<std::string> expected{std::string("RIFF$=") + id, "FileLen=-1 ", "Fmt$=WAVEfmt ", "BOH= 16 ", "Uno= 1 ",
                                                "Nchann= 1 ", "Fsamp= 44100 ", "ByteRate= 88200 ", "BytesxPoint= 2 ",
                                                "BitsxWord= 16 ", "Data$=data", "Nbytes=-1 "};
        EXPECT_EQ(printed(ui), expected) << id;
        EXPECT_EQ(state.FileLen, -1);
        EXPECT_EQ(state.Nbytes, -1);
        EXPECT_EQ(recordingvalues(state), readbacks(ramp(200), Stored::S16)) << id;
    }
}

// A refused file that ends before a field leaves that field 0, not the
// previous file's value.
TEST(LoadWav, FieldsARefusedFileLacksAreZeroAfterwards)
{
    AnalysisState state;
    RecordingRequests ui;
    ASSERT_TRUE(load(state, ui, canonicalwav(ramp(500), {.rate = 8000})));
    EXPECT_FALSE(load(state, ui, text("RIFF\x04\0\0\0WA"sv)));
    // FileLen 4 comes from the refused file's own size field. Every field the file ends before is
    // 0, not the 8000 Hz file's value.
    EXPECT_EQ(state.FileLen, 4);
    for (std::int32_t field : {state.FmtLen, std::int32_t{state.FormatTag}, std::int32_t{state.Nchann}, state.Fsamp,
                               std::int32_t{state.BytesxPoint}, std::int32_t{state.BitsxWord}, state.Nbytes})
        EXPECT_EQ(field, 0);
}

// A long recording on a slow disk, and a user who asks to stop it.
TEST(LoadWav, AStopRequestedDuringALoadEndsItWithoutARecording)
{
    for (int stopat : {1, 2, 4}) {  // 1: at the yield before the samples are read
        AnalysisState state;
        RecordingRequests ui;
        ASSERT_TRUE(load(state, ui, canonicalwav(ramp(3000))));
        ASSERT_TRUE(computefft(state, ui));
        const auto r2 = state.R2;
        ui.log.clear();
        // Both counters are reset so that yields counts only the slow load's.
        ui.yields = 0;
        ui.stopafteryields = stopat;
        EXPECT_FALSE(loadwav(state, ui, std::make_unique<SlowSource>(std::uint32_t{10} << 22)));
        // The load ends at exactly the yield that set the stop.
        EXPECT_EQ(ui.yields, stopat);
        EXPECT_EQ(std::count_if(ui.log.begin(), ui.log.end(), [](const std::string& l) { return l.starts_with("message "); }), 0);
        const std::vector<std::string> end{"Picture1: background 128,128,128", "Picture1: clear", "title BELVIK",
                                           "Picture2: clear", "labels [0] [0]", "exports off", "controls off",
                                           "status ", "notice ", "notice Loading stopped", "cursor default"};
        ASSERT_GE(ui.log.size(), end.size());
        EXPECT_EQ(std::vector<std::string>(ui.log.end() - static_cast<std::ptrdiff_t>(end.size()), ui.log.end()), end);
        EXPECT_EQ(state.Npoints, 0);
        EXPECT_TRUE(state.Samples.empty());
        EXPECT_EQ(state.WinWidth, 0);
        EXPECT_EQ(state.FftDone, False16);
        EXPECT_EQ(state.R2, r2);
        // R2 keeps its ratios, but with no recording computefft refuses.
        EXPECT_FALSE(computefft(state, ui));
    }
}

// Reads of 60 ms each: the window gets to repaint at least every 100 ms,
// so at least after every second read.
TEST(LoadWav, ALongLoadYieldsAtLeastEveryTenthOfASecond)
{
    AnalysisState state;
    RecordingRequests ui;
    ASSERT_TRUE(loadwav(state, ui, std::make_unique<SlowSource>(std::uint32_t{10} << 22)));
    // The recording takes 600 ms or more of 60 ms reads, so at least 10 reads. A yield at least
    // every second read gives the bound 1 + 10 / 2 - 1 = 5.
    EXPECT_GE(ui.yields, 1 + 10 / 2 - 1);
}

}  // namespace
}  // namespace belvik
