/*
 * Builds the WAV test corpus. Each case pairs a file's bytes with one of two outcomes: what a
 * loader should read from the file, or the exact message with which it should refuse it. What it
 * should read is the sample count, the byte offset of the first sample, the sampling rate and, for
 * some cases, the exact sample values. corpuscases assembles the cases from the chunk builders
 * here and the shared fixtures, and throws if two cases share a name. writecorpus writes every
 * case as "<name>.wav" into a folder, plus one manifest line per case in expected.txt. Most cases
 * reuse the 200 samples of corpussamples, which make 400 bytes of 16-bit data.
 */
#include "corpus_cases.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string_view>

#include "state_fixtures.h"

namespace belvik::testing {

namespace {

// Refusal messages that cases expect; writecorpus copies them unchanged into expected.txt.
const std::string NotWav = "Sorry, this is not a .WAV file!";
const std::string Empty = "Sorry, this file is empty!";
const std::string Cut = "Sorry, this .WAV file ends inside its header!";
const std::string NoFmt = "Sorry, this .WAV file has no format chunk!";
const std::string NoData = "Sorry, this .WAV file has no data chunk!";
const std::string Damaged = "Sorry, the format chunk of this .WAV file is damaged!";
const std::string NotMono = "Sorry, this is not a MONO .WAV file!";
const std::string NoChannels = "Sorry, this .WAV file declares no channels!";
const std::string NoSamples = "Sorry, this .WAV file holds no samples!";
const std::string DamagedDs64 = "Sorry, the ds64 chunk of this .WAV file is damaged!";

std::string holds(const std::string& what)
{
    // Message for a format that is recognised but not decoded, such as "MP3 audio", or for an
    // unknown one.
    return "Sorry, this .WAV file holds " + what + ": only PCM, floating-point, A-law and mu-law samples can be opened!";
}
std::string frame(int bytes, int bits = 16)
{
    // Message for a block alignment that does not fit one channel of the given depth; bits
    // defaults to the canonical 16, so frame(1) speaks of "1 bytes per sample frame" and "16-bit
    // samples".
    return "Sorry, this .WAV file gives " + std::to_string(bytes) +
           " bytes per sample frame, which does not match one channel of " + std::to_string(bits) + "-bit samples!";
}
std::string validbits(int valid, int bits)
{
    return "Sorry, this .WAV file declares " + std::to_string(valid) + " valid bits in samples of " +
           std::to_string(bits) + " bits!";
}
std::string toolarge(int index)
{
    // The index counts samples from zero; the limit matches the cases near the end, where exactly
    // 1e9 loads and the next float above it is refused.
    return "Sorry, sample " + std::to_string(index) +
           " of this .WAV file is too large to analyse (more than a billion times full scale)!";
}
std::string notfinite(int index)
{
    return "Sorry, sample " + std::to_string(index) + " of this .WAV file is not a finite number (NaN or infinity)!";
}
// Takes long long so a rate field read as signed 32 bits can print negative: 0xFFFFFFFF as -1 and
// 0x80000000 as -2147483648.
std::string rate(long long hz) { return "Sorry, the sampling rate of this .WAV file (" + std::to_string(hz) + " Hz) is not valid!"; }

// A chunk header whose size field says what it likes, then the body.
Bytes rawchunk(std::string_view id, std::uint32_t size, const Bytes& body)
{
    // The size field is independent of the body's length and no pad byte is added, so cases can
    // declare sizes that are odd, run past the end of the file or wrap in 32-bit arithmetic.
    return text(id) + le32bytes(size) + body;
}

// With the default Format this is the canonical chunk, so riff({fmt(), data()}) puts the first
// sample at byte 12 + 24 + 8 = 44.
Bytes fmt(const Format& f = {}) { return chunk("fmt ", fmtbody(f)); }

// The 40-byte extensible format chunk with the given sub-format GUID.
Bytes extensible(const Bytes& guid, std::uint16_t bits = 16, std::uint16_t validbits = 16)
{
    // The block alignment is bits / 8, one channel's worth, so 24-bit samples get 3 bytes per
    // frame; validbits may differ from bits to reach the valid-bits checks.
    return extensiblefmt({.blockalign = static_cast<std::uint16_t>(bits / 8), .bits = bits}, validbits, guid);
}

// G.711 code words decoded by the segment formulas: mu-law gives a 14-bit
// value, A-law a 13-bit one, both scaled up to 16 bits.
float mulawvalue(std::uint8_t code)
{
    // Mu-law codes are stored with every bit inverted, which u undoes: bit 7 is the sign, bits 4
    // to 6 the segment, bits 0 to 3 the step. Example: code 0x00 gives u = 255, ((2*15 + 33) << 7)
    // - 33 = 8031, times 4 is 32124, negative; code 0xFF gives u = 0 and 0.
    const int u = 255 - code;
    const int magnitude = (((2 * (u & 15) + 33) << ((u >> 4) & 7)) - 33) * 4;
    return float(u & 128 ? -magnitude : magnitude);
}

float alawvalue(std::uint8_t code)
{
    // A-law codes have their even bits inverted, undone by the XOR with 0x55; segment 0 is linear
    // and a set bit 7 means positive. Example: code 0xD5 gives a = 0x80, exponent 0, mantissa 0,
    // so 1 * 8 = +8; code 0x55 gives -8.
    const int a = code ^ 0x55;
    const int exponent = (a >> 4) & 7, mantissa = a & 15;
    const int magnitude = (exponent == 0 ? 2 * mantissa + 1 : (2 * mantissa + 33) << (exponent - 1)) * 8;
    return float(a & 128 ? magnitude : -magnitude);
}

std::vector<float> decoded(const Bytes& bytes, float (*decode)(std::uint8_t))
{
    // One value per byte, so the 400-byte corpus body decodes to 400 samples.
    std::vector<float> values;
    for (auto b : bytes) values.push_back(decode(b));
    return values;
}

// The corpus samples as 400 bytes, and a data chunk holding just them.
Bytes samples() { return samplebytes(corpussamples()); }
Bytes data() { return chunk("data", samples()); }
// Lets the data chunk's size field disagree with its body, as the data-size cases need.
Bytes datadeclaring(std::uint32_t size, const Bytes& body) { return rawchunk("data", size, body); }

// "RIFF", a size field as given, "WAVE" and the parts.
Bytes riffsized(std::uint32_t size, const Bytes& parts) { return text("RIFF") + le32bytes(size) + text("WAVE") + parts; }

// n must not exceed b.size(); a prefix models a file cut off after n bytes.
Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// Chunks that writers put beside the format and the data.
struct Extra {
    // Short name that goes into case names, as in "junk-before-format".
    const char* name;
    Bytes bytes;
};

// The order is LIST, JUNK, fact, bext, id3; kinds[0] is the LIST chunk, used where a case needs a
// chunk that writers put into WAV files.
std::vector<Extra> extras()
{
    Bytes info = text("INFO") + chunk("ISFT", text("Lavf59.27.100")) + chunk("INAM", text("take 1"));
    Bytes id3 = text("ID3") + Bytes{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A} + Bytes(10, 0);
    // The description literal has exactly 32 characters, so the loop fills the first 32 of the 602
    // zero bytes and stays within the string.
    Bytes bext(602, 0);
    for (std::size_t i = 0; i < 32; ++i) bext[i] = static_cast<std::uint8_t>("a take of a sound in a room     "[i]);
    return {
        {"list", chunk("LIST", info)},
        {"junk", chunk("JUNK", Bytes(28, 0))},
        {"fact", chunk("fact", le32bytes(200))},
        {"bext", chunk("bext", bext)},
        {"id3", chunk("id3 ", id3)},
    };
}

}  // namespace

// Two hundred 16-bit samples; the counts and offsets in corpuscases assume this length, e.g. 400
// bytes of data and 200 samples when a file loads whole.
std::vector<std::int16_t> corpussamples() { return randomwalk(200, 5, 3000); }

std::vector<CorpusCase> corpuscases()
{
    std::vector<CorpusCase> cases;
    // A loading case has an empty refusal, which writecorpus takes to mean success; the rate
    // defaults to 44100.
    auto loads = [&](std::string name, Bytes bytes, std::int32_t npoints, std::uint64_t offset, std::int32_t hz = 44100) {
        cases.push_back({std::move(name), std::move(bytes), "", npoints, offset, hz});
    };
    // Loads with the given values, from the data chunk's body on.
    auto holding = [&](std::string name, Bytes bytes, std::vector<float> values, std::uint64_t offset) {
        // The count comes from the expected values, so the two cannot disagree.
        const auto n = static_cast<std::int32_t>(values.size());
        cases.push_back({std::move(name), std::move(bytes), "", n, offset, 44100, std::move(values)});
    };
    // Only name, bytes and message are set; the other fields keep their defaults.
    auto refused = [&](std::string name, Bytes bytes, std::string message) {
        cases.push_back({std::move(name), std::move(bytes), std::move(message)});
    };
    const Bytes canonical = riff({fmt(), data()});
    // 12 bytes of RIFF header, 24 of format chunk and 8 of data header make 44; every chunk placed
    // before the data adds its full size to this.
    const std::uint64_t afterfmt = 12 + 24 + 8;  // first sample after a 16-byte format chunk
    const auto kinds = extras();

    // The container.
    loads("canonical", canonical, 200, 44);
    // Three bytes are too few to tell RIFF at all, so NotWav; 4 to 11 bytes hold part of the
    // header, so Cut; exactly 12 hold the whole header and no chunk, so NoFmt.
    refused("empty", {}, Empty);
    refused("three-bytes", prefix(canonical, 3), NotWav);
    refused("riff-id-only", prefix(canonical, 4), Cut);
    refused("riff-without-form-type", prefix(canonical, 8), Cut);
    refused("eleven-bytes", prefix(canonical, 11), Cut);
    refused("riff-wave-and-nothing-else", prefix(canonical, 12), NoFmt);
    Bytes rifx = canonical, avi = canonical;
    // Overwrites the RIFF id; the next line overwrites the form type at byte 8.
    std::copy_n("RIFX", 4, rifx.begin());
    std::copy_n("AVI ", 4, avi.begin() + 8);
    refused("not-riff", rifx, NotWav);
    refused("not-wave", avi, NotWav);
    // The ds64 sizes are all 0 and the data size is all ones, yet the 200 samples load to the end;
    // the first is at 12 + 36 + 24 + 8 = 80.
    loads("rf64-with-sizes-left-at-0", text("RF64") + le32bytes(0xFFFFFFFF) + text("WAVE") +
                        rawchunk("ds64", 28, Bytes(28, 0)) + fmt() + datadeclaring(0xFFFFFFFF, samples()),
          200, 80);
    // The RIFF size field is not relied on: both 0 and 0xFFFFFFFF give the canonical result.
    loads("riff-size-zero", riffsized(0, fmt() + data()), 200, 44);
    loads("riff-size-4-gb", riffsized(0xFFFFFFFF, fmt() + data()), 200, 44);

    // Cut off part-way.
    refused("cut-inside-format-chunk-header", prefix(canonical, 16), Cut);
    refused("cut-inside-format-chunk", prefix(canonical, 30), Cut);
    refused("cut-after-format-chunk", prefix(canonical, 36), NoData);
    refused("cut-inside-data-chunk-header", prefix(canonical, 40), Cut);
    refused("cut-after-data-chunk-header", prefix(canonical, 44), NoSamples);
    refused("cut-after-half-a-sample", prefix(canonical, 45), NoSamples);
    loads("cut-after-one-sample", prefix(canonical, 46), 1, 44);
    loads("cut-inside-the-samples", prefix(canonical, 44 + 101), 50, 44);
    // 12 + 8 + 20 stops 20 bytes into the 40-byte extensible body.
    refused("cut-inside-extensible-format-chunk", prefix(riff({extensible(subformat(1)), data()}), 12 + 8 + 20), Cut);

    // Which chunks there are, and in what order.
    refused("no-format-chunk", riff({data()}), NoFmt);
    refused("no-data-chunk", riff({fmt()}), NoData);
    refused("no-data-chunk-but-a-list", riff({fmt(), kinds[0].bytes}), NoData);
    // The data comes first, so its samples start at 12 + 8 = 20 and the later format chunk still
    // applies.
    loads("data-before-format", riff({data(), fmt()}), 200, 20);
    for (const auto& extra : kinds) {
        // Before the format or between it and the data, the extra chunk lies ahead of the samples
        // either way, so both offsets add its size.
        loads(std::string(extra.name) + "-before-format", riff({extra.bytes, fmt(), data()}), 200,
              afterfmt + extra.bytes.size());
        loads(std::string(extra.name) + "-between-format-and-data", riff({fmt(), extra.bytes, data()}), 200,
              afterfmt + extra.bytes.size());
    }
    Bytes clutter, moreclutter;
    // clutter holds all five extras in order and moreclutter the same in reverse; only those ahead
    // of the data move the offset, so the trailing clutter adds nothing.
    for (const auto& extra : kinds) clutter = clutter + extra.bytes;
    for (auto it = kinds.rbegin(); it != kinds.rend(); ++it) moreclutter = moreclutter + it->bytes;
    loads("every-kind-of-chunk-around-format-and-data",
          riff({clutter, fmt(), moreclutter, data(), clutter}), 200, afterfmt + clutter.size() + moreclutter.size());
    // The LIST of 64 zeros is 72 bytes; 8 zero bytes read as a chunk with a zero id and size 0;
    // the odd JUNK chunk is 8 + 3 bytes, plus 1 when the pad byte is written, and both forms are
    // followed.
    loads("list-chunk-of-zeros", riff({fmt(), chunk("LIST", Bytes(64, 0)), data()}), 200, afterfmt + 72);
    loads("chunk-of-zero-bytes-with-zero-size", riff({fmt(), Bytes(8, 0), data()}), 200, afterfmt + 8);
    loads("odd-chunk-with-pad-byte", riff({chunk("JUNK", text("odd"), true), fmt(), data()}), 200, afterfmt + 12);
    loads("odd-chunk-without-pad-byte", riff({chunk("JUNK", text("odd"), false), fmt(), data()}), 200, afterfmt + 11);
    loads("odd-chunk-with-pad-byte-before-data", riff({fmt(), chunk("JUNK", text("odd"), true), data()}), 200,
          afterfmt + 12);
    // The first 50 corpus samples, the body of the earlier of two data chunks below.
    auto fifty = corpussamples();
    fifty.resize(50);
    // A chunk running past the end is Cut when it lies before the data, but after the data it is
    // never needed, so the file loads.
    refused("chunk-past-the-end-before-format", riff({rawchunk("JUNK", 1000, Bytes(8, 0)), fmt(), data()}), Cut);
    refused("chunk-past-the-end-between-format-and-data", riff({fmt(), rawchunk("LIST", 1000, Bytes(8, 0)), data()}), Cut);
    loads("chunk-past-the-end-after-data", riff({fmt(), data(), rawchunk("LIST", 1000, Bytes(8, 0))}), 200, 44);
    // Only the first format chunk counts: mono first loads, with the stereo chunk's 24 bytes ahead
    // of the data; stereo first is refused.
    loads("two-format-chunks-mono-first", riff({fmt(), fmt({.channels = 2, .blockalign = 4}), data()}), 200, afterfmt + 24);
    refused("two-format-chunks-stereo-first", riff({fmt({.channels = 2, .blockalign = 4}), fmt(), data()}), NotMono);
    // The first data chunk is the one read: 50 samples from byte 44.
    loads("two-data-chunks", riff({fmt(), chunk("data", samplebytes(fifty)), data()}), 50, 44);

    // The format chunk's size.
    refused("format-chunk-of-0-bytes", riff({chunk("fmt ", {}), data()}), Damaged);
    refused("format-chunk-of-14-bytes", riff({fmtofsize(14), data()}), Damaged);
    loads("format-chunk-of-16-bytes", riff({fmtofsize(16), data()}), 200, 44);
    loads("format-chunk-of-18-bytes", riff({fmtofsize(18), data()}), 200, 46);
    loads("format-chunk-of-40-bytes", riff({fmtofsize(40), data()}), 200, 68);
    loads("format-chunk-of-50-bytes", riff({fmtofsize(50), data()}), 200, 78);
    // A format chunk whose size runs past the end still loads when the data came before it, but is
    // Cut when it comes first.
    loads("format-chunk-of-4-gb-after-data", riff({data(), rawchunk("fmt ", 0xFFFFFFFF, fmtbody({}))}), 200, 20);
    refused("format-chunk-of-4-gb-before-data", riff({rawchunk("fmt ", 0xFFFFFFFF, fmtbody({})), data()}), Cut);
    loads("extensible-pcm", riff({extensible(subformat(1)), data()}), 200, 68);
    refused("extensible-float-of-16-bits", riff({extensible(subformat(3), 16), data()}), frame(2));
    Bytes unknownguid = subformat(1);
    // Changing the GUID's last byte leaves it matching no sub-format the loader knows.
    unknownguid[15] = 0x72;
    refused("extensible-unknown-sub-format", riff({extensible(unknownguid), data()}),
            holds("audio of an unknown extensible format"));
    // An extensible format chunk too short for its sub-format is damaged; one
    // that the end of the file cuts is cut.
    refused("extensible-without-sub-format", riff({fmtofsize(18, {.tag = 0xFFFE}), data()}), Damaged);
    refused("extensible-format-chunk-of-24-bytes", riff({fmtofsize(24, {.tag = 0xFFFE}), data()}), Damaged);
    refused("extensible-format-chunk-of-39-bytes", riff({fmtofsize(39, {.tag = 0xFFFE}), data()}), Damaged);
    // 12 + 408 + 8 + 24 is the RIFF header, the 408-byte data chunk, the extensible chunk's header
    // and 24 of its 40 body bytes.
    refused("extensible-format-chunk-cut-after-the-data", prefix(riff({data(), extensible(subformat(1))}), 12 + 408 + 8 + 24),
            Cut);

    // The fields of the format chunk.
    refused("channels-0", riff({fmt({.channels = 0}), data()}), NoChannels);
    loads("channels-1", riff({fmt({.channels = 1}), data()}), 200, 44);
    refused("channels-2", riff({fmt({.channels = 2, .blockalign = 4}), data()}), NotMono);
    refused("channels-2-block-alignment-2", riff({fmt({.channels = 2}), data()}), NotMono);
    refused("channels-32768", riff({fmt({.channels = 32768}), data()}), NotMono);
    refused("channels-65535-or-minus-1", riff({fmt({.channels = 65535}), data()}), NotMono);
    refused("rate-0", riff({fmt({.rate = 0}), data()}), rate(0));
    // Rate fields are read as signed 32-bit, so 0xFFFFFFFF is -1 and 0x80000000 the most negative;
    // 1 and 0x7FFFFFFF load.
    refused("rate-minus-1", riff({fmt({.rate = 0xFFFFFFFF}), data()}), rate(-1));
    refused("rate-most-negative", riff({fmt({.rate = 0x80000000}), data()}), rate(-2147483648LL));
    loads("rate-1", riff({fmt({.rate = 1}), data()}), 200, 44, 1);
    loads("rate-largest", riff({fmt({.rate = 0x7FFFFFFF}), data()}), 200, 44, 0x7FFFFFFF);
    // 12 bits still fit a 2-byte frame, while 0 or 65535 bits, or frames of 0, 1 or 65535 bytes,
    // get the frame message naming both numbers.
    refused("bits-0", riff({fmt({.bits = 0}), data()}), frame(2, 0));
    loads("bits-16", riff({fmt({.bits = 16}), data()}), 200, 44);
    loads("bits-12", riff({fmt({.bits = 12}), data()}), 200, 44);
    refused("bits-65535", riff({fmt({.bits = 65535}), data()}), frame(2, 65535));
    refused("block-alignment-0", riff({fmt({.blockalign = 0}), data()}), frame(0));
    refused("block-alignment-1", riff({fmt({.blockalign = 1}), data()}), frame(1));
    refused("block-alignment-65535", riff({fmt({.blockalign = 65535}), data()}), frame(65535));
    // With both the rate and the block alignment bad, the block alignment is reported.
    refused("block-alignment-0-and-rate-0", riff({fmt({.rate = 0, .blockalign = 0}), data()}), frame(0));

    // Encodings other than 16-bit PCM: the corpus samples stored that way.
    const auto walk = corpussamples();
    // stored writes the walk in the given encoding as a data chunk; values gives what the loader
    // should read back from it.
    auto stored = [&](Stored how) { return chunk("data", framebytes({walk}, how)); };
    auto values = [&](Stored how) { return readbacks(walk, how); };
    struct Encoded {
        const char* name;
        Stored how;
    };
    for (const auto& [name, how] : {Encoded{"bits-8", Stored::U8}, Encoded{"bits-24", Stored::S24},
                                    Encoded{"bits-32", Stored::S32}, Encoded{"float", Stored::F32},
                                    Encoded{"double", Stored::F64}}) {
        // Each encoding appears with a plain format chunk, first sample at 44, and an extensible
        // one, at 68, expecting the same values.
        holding(name, riff({fmt(formatof(how)), stored(how)}), values(how), 44);
        const Format f = formatof(how);
        holding(std::string("extensible-") + name, riff({extensible(subformat(f.tag), f.bits, f.bits), stored(how)}),
                values(how), 68);
    }
    // 20 valid bits in a 24-bit container read the same values as full 24-bit samples.
    holding("extensible-20-valid-bits-of-24", riff({extensible(subformat(1), 24, 20), stored(Stored::S24)}),
            values(Stored::S24), 68);
    // The 400 bytes of 16-bit samples reused as 400 8-bit codes; the 18-byte format chunks put the
    // data at 12 + 26 + 8 = 46.
    const Bytes codes = samples();
    holding("mu-law", riff({fmtofsize(18, {.tag = 7, .blockalign = 1, .bits = 8}), chunk("data", codes)}),
            decoded(codes, mulawvalue), 46);
    holding("a-law", riff({fmtofsize(18, {.tag = 6, .blockalign = 1, .bits = 8}), chunk("data", codes)}),
            decoded(codes, alawvalue), 46);
    holding("extensible-mu-law", riff({extensiblefmt({.blockalign = 1, .bits = 8}, 8, subformat(7)), chunk("data", codes)}),
            decoded(codes, mulawvalue), 68);
    // 16 valid bits in a 32-bit container: the container is the value.
    std::vector<float> containers;
    // Four bytes at a time as a little-endian signed 32-bit container divided by 65536, so 400
    // bytes give 100 values; bytes 00 00 01 00 make 65536, read as 1.
    for (std::size_t i = 0; i + 4 <= codes.size(); i += 4)
        containers.push_back(float(std::int32_t(codes[i] | codes[i + 1] << 8 | codes[i + 2] << 16 |
                                                std::uint32_t(codes[i + 3]) << 24)) / 65536.0f);
    holding("block-alignment-4", riff({fmt({.blockalign = 4}), data()}), containers, 44);
    // Valid bits above the container size are refused for each encoding tried, naming both
    // numbers.
    refused("extensible-valid-bits-above-the-container", riff({extensible(subformat(1), 24, 25), stored(Stored::S24)}),
            validbits(25, 24));
    refused("extensible-float-40-valid-bits", riff({extensible(subformat(3), 32, 40), stored(Stored::F32)}),
            validbits(40, 32));
    refused("extensible-double-65-valid-bits", riff({extensible(subformat(3), 64, 65), stored(Stored::F64)}),
            validbits(65, 64));
    refused("extensible-a-law-9-valid-bits", riff({extensiblefmt({.blockalign = 1, .bits = 8}, 9, subformat(6)), chunk("data", codes)}),
            validbits(9, 8));
    refused("extensible-mu-law-16-valid-bits", riff({extensiblefmt({.blockalign = 1, .bits = 8}, 16, subformat(7)), chunk("data", codes)}),
            validbits(16, 8));
    refused("float-block-alignment-6", riff({fmt({.tag = 3, .blockalign = 6, .bits = 32}), data()}), frame(6, 32));
    refused("float-of-24-bits", riff({fmt({.tag = 3, .blockalign = 3, .bits = 24}), data()}), frame(3, 24));
    refused("mu-law-block-alignment-2", riff({fmt({.tag = 7, .blockalign = 2, .bits = 8}), data()}), frame(2, 8));
    // Stereo is reported before the frame size is checked.
    refused("8-bit-stereo-block-alignment-3", riff({fmt({.channels = 2, .blockalign = 3, .bits = 8}), data()}), NotMono);
    // Each special value goes little-endian into sample 123, bytes 492 to 495 of the float data.
    for (const auto& [name, bits] : {std::pair{"float-nan", 0x7FC00000u}, std::pair{"float-infinity", 0x7F800000u},
                                      std::pair{"float-minus-infinity", 0xFF800000u}}) {
        Bytes floats = framebytes({walk}, Stored::F32);
        for (int i = 0; i < 4; ++i) floats[4 * 123 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        refused(name, riff({fmt(formatof(Stored::F32)), chunk("data", floats)}), notfinite(123));
    }
    // Finite samples too large for a spectrum: the first is named, whatever follows.
    auto withat = [&](Stored how, std::vector<std::pair<int, double>> put) {
        // Sample i lands at byte i * 4 for floats or i * 8 for doubles. The order of put does not
        // matter: the message names the bad sample that comes first in the file, e.g. 60 before
        // 150.
        Bytes bytes = framebytes({walk}, how);
        for (const auto& [index, value] : put) {
            Bytes one;
            if (how == Stored::F32)
                put32(one, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
            else
                put64(one, std::bit_cast<std::uint64_t>(value));
            std::copy(one.begin(), one.end(), bytes.begin() + index * static_cast<std::ptrdiff_t>(one.size()));
        }
        return riff({fmt(formatof(how)), chunk("data", bytes)});
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Whichever bad sample comes first decides the message: too large before a NaN gives toolarge,
    // an infinity or NaN before a large one gives notfinite.
    refused("double-beyond-float", withat(Stored::F64, {{0, 1e300}}), toolarge(0));
    refused("double-just-beyond-float", withat(Stored::F64, {{7, -3.5e38}}), toolarge(7));
    refused("double-nan-after-a-large-one", withat(Stored::F64, {{150, nan}, {60, 1e20}}), toolarge(60));
    refused("double-large-after-an-infinity", withat(Stored::F64, {{150, 1e20}, {60, -inf}}), notfinite(60));
    refused("float-1e35", withat(Stored::F32, {{123, 1e35}}), toolarge(123));
    refused("float-minus-1e34", withat(Stored::F32, {{40, -1e34}, {41, -1e34}, {120, 1e34}}), toolarge(40));
    // The float overload of nextafter gives 1e9 + 64, since floats near 1e9 lie 64 apart; 1e9
    // itself loads below.
    refused("float-just-above-a-billion", withat(Stored::F32, {{199, std::nextafter(1e9f, 2e9f)}}), toolarge(199));
    refused("float-infinity-after-a-large-one", withat(Stored::F32, {{10, 1e10}, {11, inf}}), toolarge(10));
    refused("float-large-after-a-nan", withat(Stored::F32, {{10, nan}, {11, 1e35}}), notfinite(10));
    std::vector<float> atlimit = values(Stored::F32);
    // Expected values are on a 16-bit scale, so a sample of 1e9 reads as 1e9 * 32768 = 32768e9;
    // the same numbers serve float and double.
    atlimit[3] = -32768e9f, atlimit[198] = 32768e9f;
    holding("float-a-billion-times-full-scale", withat(Stored::F32, {{3, -1e9}, {198, 1e9}}), atlimit, 44);
    atlimit = values(Stored::F64);
    atlimit[3] = -32768e9f, atlimit[198] = 32768e9f;
    holding("double-a-billion-times-full-scale", withat(Stored::F64, {{3, -1e9}, {198, 1e9}}), atlimit, 44);

    // RF64 and BW64: the ds64 chunk holds the 64-bit sizes.
    auto ds64 = [](std::uint64_t datasize) {
        Bytes body;
        // A 64-bit RIFF size, the 64-bit data size, a sample count of half the data size (two
        // bytes a sample) and a 32-bit table count of 0: 28 bytes, a 36-byte chunk.
        put64(body, 0xFFFFFFFFFFull), put64(body, datasize), put64(body, datasize / 2), put32(body, 0);
        return chunk("ds64", body);
    };
    auto rf64 = [&](std::string_view id, const Bytes& parts) { return text(id) + le32bytes(0xFFFFFFFF) + text("WAVE") + parts; };
    // 12 header + 36 ds64 + 24 format + 8 data header = 80.
    const std::uint64_t after64 = 12 + 36 + 24 + 8;
    loads("rf64", rf64("RF64", ds64(400) + fmt() + datadeclaring(0xFFFFFFFF, samples())), 200, after64);
    loads("bw64", rf64("BW64", ds64(400) + fmt() + datadeclaring(0xFFFFFFFF, samples())), 200, after64);
    // The ds64 size applies when the data chunk's own size is all ones: 100 bytes give 50 samples,
    // and a size past the end is cut to the file's 200.
    loads("rf64-ds64-data-size-smaller", rf64("RF64", ds64(100) + fmt() + datadeclaring(0xFFFFFFFF, samples())), 50, after64);
    loads("rf64-ds64-data-size-past-the-end", rf64("RF64", ds64(1ull << 40) + fmt() + datadeclaring(0xFFFFFFFF, samples())),
          200, after64);
    loads("rf64-ds64-data-size-all-ones", rf64("RF64", ds64(~0ull) + fmt() + datadeclaring(0xFFFFFFFF, samples())), 200, after64);
    // A data chunk with its own real size of 400 keeps it, whatever ds64 says.
    loads("rf64-data-size-in-its-own-chunk", rf64("RF64", ds64(1ull << 40) + fmt() + data()), 200, after64);
    // Without ds64, the all-ones data size runs to the end of the file.
    loads("rf64-without-ds64", rf64("RF64", fmt() + datadeclaring(0xFFFFFFFF, samples())), 200, 44);
    // With ds64(400) the data ends where the format chunk begins, so it is found at 12 + 36 + 8 =
    // 56 bytes in; when ds64 makes the data run past the end, the format chunk after it is never
    // reached.
    loads("rf64-data-before-format", rf64("RF64", ds64(400) + datadeclaring(0xFFFFFFFF, samples()) + fmt()), 200, 56);
    refused("rf64-data-past-the-end-before-format",
            rf64("RF64", ds64(1ull << 40) + datadeclaring(0xFFFFFFFF, samples()) + fmt()), NoFmt);
    // A ds64 chunk too short for its sizes.
    for (std::uint32_t size : {0u, 8u, 16u, 24u, 27u}) {
        Bytes body;
        put64(body, 0xFFFFFFFFFFull), put64(body, 400), put64(body, 200), put32(body, 0);
        body.resize(size);
        refused("rf64-ds64-of-" + std::to_string(size) + "-bytes",
                rf64("RF64", chunk("ds64", body) + fmt() + datadeclaring(0xFFFFFFFF, samples())), DamagedDs64);
    }
    // 30 bytes stop 10 bytes into the ds64 body.
    refused("rf64-cut-inside-ds64", prefix(rf64("RF64", ds64(400) + fmt() + data()), 30), Cut);
    refused("rf64-stereo", rf64("RF64", ds64(400) + fmt({.channels = 2, .blockalign = 4}) + datadeclaring(0xFFFFFFFF, samples())),
            NotMono);
    // Format codes that are not decoded; the message names the format, or for code 0 gives the
    // code in hex.
    refused("adpcm", riff({fmtofsize(20, {.tag = 2, .blockalign = 256, .bits = 4}), data()}), holds("Microsoft ADPCM audio"));
    refused("ima-adpcm", riff({fmtofsize(20, {.tag = 0x11, .blockalign = 256, .bits = 4}), data()}), holds("IMA ADPCM audio"));
    refused("mp3", riff({fmtofsize(30, {.tag = 0x55, .blockalign = 1, .bits = 0}), data()}), holds("MP3 audio"));
    refused("gsm", riff({fmtofsize(20, {.tag = 0x31, .blockalign = 65, .bits = 0}), data()}), holds("GSM 6.10 audio"));
    refused("format-code-0", riff({fmt({.tag = 0}), data()}), holds("audio of format code 0x0000"));

    // The data size.
    const Bytes body = samples();
    // A data size of 0 or past the end means the samples run to the end of the file; an odd size
    // keeps whole samples only (399 gives 199), and a size under one sample leaves none.
    loads("data-size-0", riff({fmt(), datadeclaring(0, body)}), 200, 44);
    loads("data-size-4-gb", riff({fmt(), datadeclaring(0xFFFFFFFF, body)}), 200, 44);
    loads("data-size-of-a-pipe-writer", riff({fmt(), datadeclaring(0x7FFFF000, body)}), 200, 44);
    loads("data-size-negative-as-signed", riff({fmt(), datadeclaring(0x80000000, body)}), 200, 44);
    loads("data-size-larger-than-the-file", riff({fmt(), datadeclaring(1000, body)}), 200, 44);
    loads("data-size-odd", riff({fmt(), datadeclaring(399, body)}), 199, 44);
    loads("data-size-smaller-than-the-data", riff({fmt(), datadeclaring(100, body)}), 50, 44);
    refused("data-size-1", riff({fmt(), datadeclaring(1, body)}), NoSamples);
    refused("data-size-0-and-no-data", riff({fmt(), datadeclaring(0, {})}), NoSamples);
    // "To the end of the file" takes in what follows the samples.
    loads("data-size-0-then-a-chunk", riff({fmt(), datadeclaring(0, body), chunk("JUNK", Bytes(4, 0))}), 206, 44);
    // But a data chunk of size 0 right before a chunk that writers put into
    // WAV files, one that ends within the file, is empty.
    refused("data-size-0-then-a-list-chunk", riff({fmt(), datadeclaring(0, {}), kinds[0].bytes}), NoSamples);
    // Even samples after the LIST chunk are not read.
    refused("data-size-0-then-a-list-chunk-and-samples", riff({fmt(), datadeclaring(0, {}), kinds[0].bytes, body}), NoSamples);
    // The odd JUNK chunk follows the empty data chunk directly and ends at the end of the file.
    refused("data-size-0-then-an-odd-chunk-without-pad-byte", riff({fmt(), datadeclaring(0, {}), chunk("JUNK", text("odd"), false)}),
            NoSamples);
    // A format chunk right after a size-0 data chunk also makes it empty.
    refused("data-size-0-before-format", riff({datadeclaring(0, {}), fmt()}), NoSamples);
    // A LIST header whose size runs past the end is not taken as a chunk, so its 8 bytes read as
    // samples: 408 bytes give 204; an unknown id is read the same way, 16 bytes giving 8 samples.
    loads("data-size-0-then-samples-like-a-chunk-past-the-end", riff({fmt(), datadeclaring(0, text("LIST") + le32bytes(401) + body)}),
          204, 44);
    loads("data-size-0-then-an-unknown-chunk", riff({fmt(), datadeclaring(0, {}), chunk("abcd", Bytes(8, 0))}), 8, 44);

    // Sizes chosen so that 32-bit arithmetic overflows or wraps.
    loads("data-size-whose-double-overflows", riff({fmt(), datadeclaring(0xFFFFFFFE, body)}), 200, 44);
    // 0xFFFFFFF8 plus the 8-byte header is 2^32, which wraps to 0 in 32 bits and would point back
    // at the chunk itself; it, the odd 0xFFFFFFFF and 0x80000000 are all refused as cut.
    refused("chunk-size-wrapping-to-its-own-start", riff({rawchunk("JUNK", 0xFFFFFFF8, {}), fmt(), data()}), Cut);
    refused("chunk-size-4-gb-odd", riff({rawchunk("JUNK", 0xFFFFFFFF, {}), fmt(), data()}), Cut);
    refused("chunk-size-negative-as-signed", riff({rawchunk("JUNK", 0x80000000, {}), fmt(), data()}), Cut);
    // NotMono is reported even though 65535 channels times 65535 bits would overflow 32 bits.
    refused("channels-and-bits-whose-product-overflows", riff({fmt({.channels = 65535, .blockalign = 65535, .bits = 65535}), data()}), NotMono);
    // 12 + 24 + 8 + 16 = 60 bytes whose RIFF and data sizes claim nearly 4 GB; the 16 bytes
    // present give 8 samples.
    Bytes sixty = riffsized(0xFFFFFFF8, fmt() + datadeclaring(0xFFFFFFF0, prefix(body, 16)));
    loads("sixty-bytes-declaring-4-gb", sixty, 8, 44);

    // Names become file names in writecorpus, so a duplicate would overwrite another case's file;
    // the throw stops that.
    std::set<std::string> names;
    for (const auto& c : cases)
        if (!names.insert(c.name).second) throw std::logic_error("two corpus cases named " + c.name);
    return cases;
}

std::size_t writecorpus(const std::string& folder)
{
    namespace fs = std::filesystem;
    // Creates the folder and any missing parents; the function returns the number of cases
    // written.
    fs::create_directories(folder);
    const auto cases = corpuscases();
    // Binary mode keeps each line ending a bare newline on every platform; trunc replaces any
    // earlier manifest.
    std::ofstream expected(fs::path(folder) / "expected.txt", std::ios::binary | std::ios::trunc);
    // One file and one tab-separated manifest line per case; holding cases list only their count,
    // offset and rate, not their values.
    for (const auto& c : cases) {
        writefile((fs::path(folder) / (c.name + ".wav")).string(), c.bytes);
        expected << c.name << '\t';
        if (c.refusal.empty())
            expected << "loads " << c.npoints << " samples from byte " << c.dataoffset << " at " << c.rate << " Hz\n";
        else
            expected << "refused: " << c.refusal << '\n';
    }
    return cases.size();
}

}  // namespace belvik::testing
