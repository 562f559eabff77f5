/*
 * Checks readheader against hand-built RIFF and RF64 byte images. It checks the sample layout it
 * reports (encoding, sizes, channel index, data offset, frame count), its refusal of recordings
 * over 2147483647 samples, and how many header fields it fills from a cut file. MemorySource
 * serves whole images. HeaderOnlySource claims a file of any size but serves only the header
 * bytes, so any success proves readheader decided from the header alone.
 */
#include "wav_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "wav_bytes.h"

namespace belvik {
namespace {

using namespace belvik::testing;

// A file of any size whose first bytes are given; reading past them fails,
// so that only the header may be read.
class HeaderOnlySource final : public ByteSource {
public:
    // size is reported as given, independent of how many header bytes are held, so a test can
    // claim a file of many gigabytes.
    HeaderOnlySource(Bytes header, std::uint64_t size) : header_(std::move(header)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    Status read(std::uint64_t offset, void* dst, std::size_t n) override
    {
        // Comparing n with the room left after offset, rather than offset + n with the size, keeps
        // the sum of two large 64-bit values from wrapping.
        if (offset > header_.size() || n > header_.size() - offset) return Failure{"read past the header"};
        std::memcpy(dst, header_.data() + offset, n);
        return {};
    }

private:
    Bytes header_;
    std::uint64_t size_;
};

// The ds64 body holds, in order, a RIFF size of datasize plus 100, the data size, a sample count
// of 0 and a table count of 0.
Bytes ds64(std::uint64_t datasize)
{
    Bytes body;
    put64(body, datasize + 100), put64(body, datasize), put64(body, 0), put32(body, 0);
    return chunk("ds64", body);
}

Bytes rf64header(std::uint64_t datasize, const Format& f = {})
{
    // The eight bytes copied over the start replace the RIFF tag and size with the RF64 tag and an
    // all-ones size.
    Bytes b = riff({ds64(datasize), chunk("fmt ", fmtbody(f))});
    std::copy_n("RF64\xff\xff\xff\xff", 8, b.begin());
    // The data chunk header appended here has an all-ones size and no sample bytes after it, so
    // the data length can come only from ds64.
    puttext(b, "data");
    put32(b, 0xFFFFFFFF);
    return b;
}

// An RF64 file whose data chunk states its own size: ds64 says datasize.
Bytes rf64ownsize(std::uint64_t datasize, std::uint32_t ownsize, std::size_t present)
{
    Bytes b = riff({ds64(datasize), chunk("fmt ", fmtbody({}))});
    std::copy_n("RF64\xff\xff\xff\xff", 8, b.begin());
    puttext(b, "data");
    put32(b, ownsize);
    // The data chunk holds present zero bytes, which may be more or fewer than ownsize says.
    b.resize(b.size() + present, 0);
    return b;
}

TEST(ReadHeader, DescribesWhereAndHowTheSamplesLie)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint16_t channel;
        Encoding encoding;
        std::uint16_t samplebytes, framebytes, index;
        std::uint64_t dataoffset, frames;
        bool floats;
    };
    // 48 data bytes give 24 frames of 16 bits, 48 / 6 = 8 frames of 24-bit stereo, 48 / 8 = 6
    // doubles and 48 / 3 = 16 frames of 20 bits in 24.
    const Bytes eight(48, 0);
    // The offsets are 12 bytes of RIFF header, plus 24 for a 16-byte format chunk or 48 for an
    // extensible one, plus the 8-byte data header: 44 or 68. RF64 adds a 36-byte ds64, giving 80.
    // The channel argument counts from 1: channel 2 gives index 1, and both 0 and 1 give index 0.
    const Case cases[] = {
        {"16-bit", riff({chunk("fmt ", fmtbody({})), chunk("data", eight)}), 0, Encoding::Pcm, 2, 2, 0, 44, 24, false},
        {"8-bit", riff({chunk("fmt ", fmtbody(formatof(Stored::U8))), chunk("data", eight)}), 0, Encoding::Pcm, 1, 1, 0, 44, 48, false},
        {"24-bit stereo, channel 2", riff({chunk("fmt ", fmtbody(formatof(Stored::S24, 2))), chunk("data", eight)}), 2,
         Encoding::Pcm, 3, 6, 1, 44, 8, true},
        {"double", riff({chunk("fmt ", fmtbody(formatof(Stored::F64))), chunk("data", eight)}), 0, Encoding::Float, 8, 8, 0, 44, 6, true},
        {"extensible A-law", riff({extensiblefmt({.blockalign = 1, .bits = 8}, 8, subformat(6)), chunk("data", eight)}), 0,
         Encoding::Alaw, 1, 1, 0, 68, 48, false},
        {"mu-law", riff({chunk("fmt ", fmtbody({.tag = 7, .blockalign = 1, .bits = 8})), chunk("data", eight)}), 1,
         Encoding::Mulaw, 1, 1, 0, 44, 48, false},
        {"20 bits in 24", riff({extensiblefmt({.blockalign = 3, .bits = 24}, 20, subformat(1)), chunk("data", eight)}), 0,
         Encoding::Pcm, 3, 3, 0, 68, 16, true},
        // A data size that is not all ones is the data chunk's own, whatever ds64 says.
        {"RF64, ds64 saying more than the data chunk", rf64ownsize(1000, 400, 400), 0, Encoding::Pcm, 2, 2, 0, 80, 200, false},
        {"RF64, ds64 saying more than the data chunk, which holds less than the file", rf64ownsize(1000, 100, 400), 0,
         Encoding::Pcm, 2, 2, 0, 80, 50, false},
        {"RF64, ds64 saying less than the data chunk", rf64ownsize(100, 400, 400), 0, Encoding::Pcm, 2, 2, 0, 80, 200, false},
    };
    for (const auto& c : cases) {
        MemorySource source(c.bytes);
        const WavFile file = readheader(source, c.channel);
        ASSERT_TRUE(file.samples) << c.name << ": " << file.samples.reason();
        const SampleLayout& l = *file.samples;
        EXPECT_EQ(l.encoding, c.encoding) << c.name;
        EXPECT_EQ(l.samplebytes, c.samplebytes) << c.name;
        EXPECT_EQ(l.framebytes, c.framebytes) << c.name;
        EXPECT_EQ(l.channel, c.index) << c.name;
        EXPECT_EQ(l.dataoffset, c.dataoffset) << c.name;
        EXPECT_EQ(l.frames, c.frames) << c.name;
        // In these images the frames present equal the frames declared, so both fields are checked
        // against one count.
        EXPECT_EQ(l.declaredframes, c.frames) << c.name;
        EXPECT_EQ(holdsfloats(l), c.floats) << c.name;
        EXPECT_EQ(file.fields.count, 12) << c.name;
    }
}

// Files past 4 GB, read through their header only.
TEST(ReadHeader, RecordingsOfMoreThan2147483647SamplesAreRefusedWithTheirLength)
{
    struct Case {
        const char* name;
        std::uint64_t datasize, filesize;
        Format format;
        std::string refusal;  // empty: accepted
        std::uint64_t frames;
    };
    // The header with no samples; each case adds its data size to this to claim a file whose data
    // runs to its declared end.
    const std::uint64_t header = rf64header(0).size();
    // Second case traced: 2^32 bytes of 16-bit samples are 2147483648 samples, which last 44739
    // seconds at 48000 Hz, shown as 12:25:39. The last case declares 2^33 bytes but holds 2000
    // past the header, so 1000 frames are accepted.
    const Case cases[] = {
        {"16-bit, 2^31 - 1 samples", 2 * 0x7FFFFFFFull, header + 2 * 0x7FFFFFFFull, {}, "", 0x7FFFFFFF},
        {"16-bit, 2^31 samples", 2ull << 31, header + (2ull << 31), {.rate = 48000},
         "Sorry, this recording is too long to be opened: it holds 2147483648 samples (12:25:39), and at most "
         "2147483647 can be opened!", 0},
        {"24-bit, 3 hours at 384 kHz", 3ull * 4147200000, header + 3ull * 4147200000,
         {.rate = 384000, .blockalign = 3, .bits = 24},
         "Sorry, this recording is too long to be opened: it holds 4147200000 samples (3:00:00), and at most "
         "2147483647 can be opened!", 0},
        {"declaring 2^32 samples, holding 1000", 2ull << 32, header + 2000, {}, "", 1000},
    };
    for (const auto& c : cases) {
        HeaderOnlySource source(rf64header(c.datasize, c.format), c.filesize);
        const WavFile file = readheader(source);
        if (c.refusal.empty()) {
            ASSERT_TRUE(file.samples) << c.name << ": " << file.samples.reason();
            EXPECT_EQ(file.samples->frames, c.frames) << c.name;
        } else {
            EXPECT_EQ(file.samples.reason(), c.refusal) << c.name;
        }
        // Every RF64 image stores the 32-bit data size as all ones, which the field keeps as the
        // signed value -1.
        EXPECT_EQ(file.fields.Nbytes, -1) << c.name;
    }
}

TEST(ReadHeader, FieldsTheFileDoesNotReachAreZero)
{
    // Three samples make a 50-byte file, a 44-byte header and 6 sample bytes, so FileLen is 50 - 8
    // = 42.
    const Bytes wav = canonicalwav({1, 2, 3});
    struct Case {
        std::size_t length;
        int count;
    };
    // Each length ends at or inside a field: 5 bytes hold only the tag, 36 end after the tenth
    // field, and 30, cut inside the format chunk, give only 4 fields.
    for (const auto [length, count] : {Case{0, 0}, Case{5, 1}, Case{8, 2}, Case{12, 3}, Case{30, 4}, Case{36, 10}, Case{44, 12}}) {
        MemorySource source(std::span(wav.data(), length));
        const WavFile file = readheader(source);
        // No length here yields a layout, not even the full 44-byte header without its sample
        // bytes.
        EXPECT_FALSE(file.samples) << length;
        EXPECT_EQ(file.fields.count, count) << length;
        EXPECT_EQ(dumplines(file.fields).size(), static_cast<std::size_t>(count)) << length;
        EXPECT_EQ(file.fields.Fsamp, count >= 10 ? 44100 : 0) << length;
        EXPECT_EQ(file.fields.FileLen, count >= 2 ? 42 : 0) << length;
        EXPECT_EQ(file.fields.Nbytes, count >= 12 ? 6 : 0) << length;
    }
}

}  // namespace
}  // namespace belvik
