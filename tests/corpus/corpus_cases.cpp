#include "corpus_cases.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>

#include "state_fixtures.h"

namespace belvik::testing {

namespace {

const std::string NotWav = "Sorry, this is not a .WAV file!";
const std::string Empty = "Sorry, this file is empty!";
const std::string Cut = "Sorry, this .WAV file ends inside its header!";
const std::string Rf64 = "Sorry, this is an RF64 file (a .WAV file over 4 GB), which cannot be opened!";
const std::string NoFmt = "Sorry, this .WAV file has no format chunk!";
const std::string NoData = "Sorry, this .WAV file has no data chunk!";
const std::string Damaged = "Sorry, the format chunk of this .WAV file is damaged!";
const std::string NotMono = "Sorry, this is not a MONO .WAV file!";
const std::string NoChannels = "Sorry, this .WAV file declares no channels!";
const std::string NoSamples = "Sorry, this .WAV file holds no samples!";

std::string holds(const std::string& what) { return "Sorry, this .WAV file holds " + what + ": only 16-bit PCM can be opened!"; }
std::string frame(int bytes)
{
    return "Sorry, this .WAV file gives " + std::to_string(bytes) +
           " bytes per sample frame, which does not match one channel of 16-bit samples!";
}
std::string rate(long long hz) { return "Sorry, the sampling rate of this .WAV file (" + std::to_string(hz) + " Hz) is not valid!"; }

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes le32bytes(std::uint32_t v)
{
    Bytes b;
    put32(b, v);
    return b;
}

// A chunk header whose size field says what it likes, then the body.
Bytes rawchunk(std::string_view id, std::uint32_t size, const Bytes& body)
{
    return text(id) + le32bytes(size) + body;
}

Bytes fmt(const Format& f = {}) { return chunk("fmt ", fmtbody(f)); }

// A format chunk of the given size: the 16 bytes of fields, cut or padded with zeros.
Bytes fmtofsize(std::size_t size, const Format& f = {})
{
    Bytes body = fmtbody(f);
    body.resize(size, 0);
    return chunk("fmt ", body);
}

// The 40-byte extensible format chunk with the given sub-format GUID.
Bytes extensible(const Bytes& guid, std::uint16_t bits = 16)
{
    Bytes body = fmtbody({.tag = 0xFFFE, .bits = bits});
    put16(body, 22);    // size of the extension
    put16(body, bits);  // valid bits
    put32(body, 4);     // speaker mask: front centre
    return chunk("fmt ", body + guid);
}

Bytes subformat(std::uint16_t code)
{
    Bytes guid;
    put16(guid, code);
    return guid + Bytes{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
}

Bytes samples() { return samplebytes(corpussamples()); }
Bytes data() { return chunk("data", samples()); }
Bytes datadeclaring(std::uint32_t size, const Bytes& body) { return rawchunk("data", size, body); }

// "RIFF", a size field as given, "WAVE" and the parts.
Bytes riffsized(std::uint32_t size, const Bytes& parts) { return text("RIFF") + le32bytes(size) + text("WAVE") + parts; }

Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// Chunks that writers put beside the format and the data.
struct Extra {
    const char* name;
    Bytes bytes;
};

std::vector<Extra> extras()
{
    Bytes info = text("INFO") + chunk("ISFT", text("Lavf59.27.100")) + chunk("INAM", text("take 1"));
    Bytes id3 = text("ID3") + Bytes{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A} + Bytes(10, 0);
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

std::vector<std::int16_t> corpussamples() { return randomwalk(200, 5, 3000); }

std::vector<CorpusCase> corpuscases()
{
    std::vector<CorpusCase> cases;
    auto loads = [&](std::string name, Bytes bytes, std::int32_t npoints, std::uint64_t offset, std::int32_t hz = 44100) {
        cases.push_back({std::move(name), std::move(bytes), "", npoints, offset, hz});
    };
    auto refused = [&](std::string name, Bytes bytes, std::string message) {
        cases.push_back({std::move(name), std::move(bytes), std::move(message)});
    };
    const Bytes canonical = riff({fmt(), data()});
    const std::uint64_t afterfmt = 12 + 24 + 8;  // first sample after a 16-byte format chunk
    const auto kinds = extras();

    // The container.
    loads("canonical", canonical, 200, 44);
    refused("empty", {}, Empty);
    refused("three-bytes", prefix(canonical, 3), NotWav);
    refused("riff-id-only", prefix(canonical, 4), Cut);
    refused("riff-without-form-type", prefix(canonical, 8), Cut);
    refused("eleven-bytes", prefix(canonical, 11), Cut);
    refused("riff-wave-and-nothing-else", prefix(canonical, 12), NoFmt);
    Bytes rifx = canonical, avi = canonical;
    std::copy_n("RIFX", 4, rifx.begin());
    std::copy_n("AVI ", 4, avi.begin() + 8);
    refused("not-riff", rifx, NotWav);
    refused("not-wave", avi, NotWav);
    refused("rf64", text("RF64") + le32bytes(0xFFFFFFFF) + text("WAVE") +
                        rawchunk("ds64", 28, Bytes(28, 0)) + fmt() + datadeclaring(0xFFFFFFFF, samples()),
            Rf64);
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
    refused("cut-inside-extensible-format-chunk", prefix(riff({extensible(subformat(1)), data()}), 12 + 8 + 20), Cut);

    // Which chunks there are, and in what order.
    refused("no-format-chunk", riff({data()}), NoFmt);
    refused("no-data-chunk", riff({fmt()}), NoData);
    refused("no-data-chunk-but-a-list", riff({fmt(), kinds[0].bytes}), NoData);
    loads("data-before-format", riff({data(), fmt()}), 200, 20);
    for (const auto& extra : kinds) {
        loads(std::string(extra.name) + "-before-format", riff({extra.bytes, fmt(), data()}), 200,
              afterfmt + extra.bytes.size());
        loads(std::string(extra.name) + "-between-format-and-data", riff({fmt(), extra.bytes, data()}), 200,
              afterfmt + extra.bytes.size());
    }
    Bytes clutter, moreclutter;
    for (const auto& extra : kinds) clutter = clutter + extra.bytes;
    for (auto it = kinds.rbegin(); it != kinds.rend(); ++it) moreclutter = moreclutter + it->bytes;
    loads("every-kind-of-chunk-around-format-and-data",
          riff({clutter, fmt(), moreclutter, data(), clutter}), 200, afterfmt + clutter.size() + moreclutter.size());
    loads("list-chunk-of-zeros", riff({fmt(), chunk("LIST", Bytes(64, 0)), data()}), 200, afterfmt + 72);
    loads("chunk-of-zero-bytes-with-zero-size", riff({fmt(), Bytes(8, 0), data()}), 200, afterfmt + 8);
    loads("odd-chunk-with-pad-byte", riff({chunk("JUNK", text("odd"), true), fmt(), data()}), 200, afterfmt + 12);
    loads("odd-chunk-without-pad-byte", riff({chunk("JUNK", text("odd"), false), fmt(), data()}), 200, afterfmt + 11);
    loads("odd-chunk-with-pad-byte-before-data", riff({fmt(), chunk("JUNK", text("odd"), true), data()}), 200,
          afterfmt + 12);
    auto fifty = corpussamples();
    fifty.resize(50);
    refused("chunk-past-the-end-before-format", riff({rawchunk("JUNK", 1000, Bytes(8, 0)), fmt(), data()}), Cut);
    refused("chunk-past-the-end-between-format-and-data", riff({fmt(), rawchunk("LIST", 1000, Bytes(8, 0)), data()}), Cut);
    loads("chunk-past-the-end-after-data", riff({fmt(), data(), rawchunk("LIST", 1000, Bytes(8, 0))}), 200, 44);
    loads("two-format-chunks-mono-first", riff({fmt(), fmt({.channels = 2, .blockalign = 4}), data()}), 200, afterfmt + 24);
    refused("two-format-chunks-stereo-first", riff({fmt({.channels = 2, .blockalign = 4}), fmt(), data()}), NotMono);
    loads("two-data-chunks", riff({fmt(), chunk("data", samplebytes(fifty)), data()}), 50, 44);

    // The format chunk's size.
    refused("format-chunk-of-0-bytes", riff({chunk("fmt ", {}), data()}), Damaged);
    refused("format-chunk-of-14-bytes", riff({fmtofsize(14), data()}), Damaged);
    loads("format-chunk-of-16-bytes", riff({fmtofsize(16), data()}), 200, 44);
    loads("format-chunk-of-18-bytes", riff({fmtofsize(18), data()}), 200, 46);
    loads("format-chunk-of-40-bytes", riff({fmtofsize(40), data()}), 200, 68);
    loads("format-chunk-of-50-bytes", riff({fmtofsize(50), data()}), 200, 78);
    loads("format-chunk-of-4-gb-after-data", riff({data(), rawchunk("fmt ", 0xFFFFFFFF, fmtbody({}))}), 200, 20);
    refused("format-chunk-of-4-gb-before-data", riff({rawchunk("fmt ", 0xFFFFFFFF, fmtbody({})), data()}), Cut);
    loads("extensible-pcm", riff({extensible(subformat(1)), data()}), 200, 68);
    refused("extensible-float", riff({extensible(subformat(3), 32), data()}), holds("32-bit floating-point samples"));
    Bytes unknownguid = subformat(1);
    unknownguid[15] = 0x72;
    refused("extensible-unknown-sub-format", riff({extensible(unknownguid), data()}),
            holds("audio of an unknown extensible format"));
    refused("extensible-without-sub-format", riff({fmtofsize(18, {.tag = 0xFFFE}), data()}),
            holds("audio of an unknown extensible format"));

    // The fields of the format chunk.
    refused("channels-0", riff({fmt({.channels = 0}), data()}), NoChannels);
    loads("channels-1", riff({fmt({.channels = 1}), data()}), 200, 44);
    refused("channels-2", riff({fmt({.channels = 2, .blockalign = 4}), data()}), NotMono);
    refused("channels-2-block-alignment-2", riff({fmt({.channels = 2}), data()}), NotMono);
    refused("channels-32768", riff({fmt({.channels = 32768}), data()}), NotMono);
    refused("channels-65535-or-minus-1", riff({fmt({.channels = 65535}), data()}), NotMono);
    refused("rate-0", riff({fmt({.rate = 0}), data()}), rate(0));
    refused("rate-minus-1", riff({fmt({.rate = 0xFFFFFFFF}), data()}), rate(-1));
    refused("rate-most-negative", riff({fmt({.rate = 0x80000000}), data()}), rate(-2147483648LL));
    loads("rate-1", riff({fmt({.rate = 1}), data()}), 200, 44, 1);
    loads("rate-largest", riff({fmt({.rate = 0x7FFFFFFF}), data()}), 200, 44, 0x7FFFFFFF);
    refused("bits-0", riff({fmt({.bits = 0}), data()}), holds("0-bit PCM samples"));
    refused("bits-8", riff({fmt({.blockalign = 1, .bits = 8}), data()}), holds("8-bit PCM samples"));
    loads("bits-16", riff({fmt({.bits = 16}), data()}), 200, 44);
    refused("bits-24", riff({fmt({.blockalign = 3, .bits = 24}), data()}), holds("24-bit PCM samples"));
    refused("bits-32", riff({fmt({.blockalign = 4, .bits = 32}), data()}), holds("32-bit PCM samples"));
    refused("bits-12", riff({fmt({.bits = 12}), data()}), holds("12-bit PCM samples"));
    refused("bits-65535", riff({fmt({.bits = 65535}), data()}), holds("65535-bit PCM samples"));
    refused("block-alignment-0", riff({fmt({.blockalign = 0}), data()}), frame(0));
    refused("block-alignment-1", riff({fmt({.blockalign = 1}), data()}), frame(1));
    refused("block-alignment-4", riff({fmt({.blockalign = 4}), data()}), frame(4));
    refused("block-alignment-65535", riff({fmt({.blockalign = 65535}), data()}), frame(65535));
    refused("block-alignment-0-and-rate-0", riff({fmt({.rate = 0, .blockalign = 0}), data()}), frame(0));

    // Encodings other than 16-bit PCM.
    refused("float", riff({fmt({.tag = 3, .blockalign = 4, .bits = 32}), data()}), holds("32-bit floating-point samples"));
    refused("adpcm", riff({fmtofsize(20, {.tag = 2, .blockalign = 256, .bits = 4}), data()}), holds("Microsoft ADPCM audio"));
    refused("ima-adpcm", riff({fmtofsize(20, {.tag = 0x11, .blockalign = 256, .bits = 4}), data()}), holds("IMA ADPCM audio"));
    refused("mu-law", riff({fmtofsize(18, {.tag = 7, .blockalign = 1, .bits = 8}), data()}), holds("mu-law audio"));
    refused("a-law", riff({fmtofsize(18, {.tag = 6, .blockalign = 1, .bits = 8}), data()}), holds("A-law audio"));
    refused("mp3", riff({fmtofsize(30, {.tag = 0x55, .blockalign = 1, .bits = 0}), data()}), holds("MP3 audio"));
    refused("gsm", riff({fmtofsize(20, {.tag = 0x31, .blockalign = 65, .bits = 0}), data()}), holds("GSM 6.10 audio"));
    refused("format-code-0", riff({fmt({.tag = 0}), data()}), holds("audio of format code 0x0000"));

    // The data size.
    const Bytes body = samples();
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

    // Sizes chosen so that 32-bit arithmetic overflows or wraps.
    loads("data-size-whose-double-overflows", riff({fmt(), datadeclaring(0xFFFFFFFE, body)}), 200, 44);
    refused("chunk-size-wrapping-to-its-own-start", riff({rawchunk("JUNK", 0xFFFFFFF8, {}), fmt(), data()}), Cut);
    refused("chunk-size-4-gb-odd", riff({rawchunk("JUNK", 0xFFFFFFFF, {}), fmt(), data()}), Cut);
    refused("chunk-size-negative-as-signed", riff({rawchunk("JUNK", 0x80000000, {}), fmt(), data()}), Cut);
    refused("channels-and-bits-whose-product-overflows", riff({fmt({.channels = 65535, .blockalign = 65535, .bits = 65535}), data()}), NotMono);
    Bytes sixty = riffsized(0xFFFFFFF8, fmt() + datadeclaring(0xFFFFFFF0, prefix(body, 16)));
    loads("sixty-bytes-declaring-4-gb", sixty, 8, 44);

    std::set<std::string> names;
    for (const auto& c : cases)
        if (!names.insert(c.name).second) throw std::logic_error("two corpus cases named " + c.name);
    return cases;
}

std::size_t writecorpus(const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    const auto cases = corpuscases();
    std::ofstream expected(fs::path(folder) / "expected.txt", std::ios::binary | std::ios::trunc);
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
