#include "wav_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "number_forms.h"

namespace belvik {

namespace {

constexpr std::uint16_t PcmTag = 0x0001;
constexpr std::uint16_t FloatTag = 0x0003;
constexpr std::uint16_t AlawTag = 0x0006;
constexpr std::uint16_t MulawTag = 0x0007;
constexpr std::uint16_t ExtensibleTag = 0xFFFE;
// Bytes 2..15 of the extensible format's sub-format GUID for the classic
// format codes (KSDATAFORMAT_SUBTYPE_*: xxxx0000-0000-0010-8000-00AA00389B71).
constexpr std::uint8_t SubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint32_t AllOnes = 0xFFFFFFFFu;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | std::uint64_t{le32(p + 4)} << 32; }

// Identifier bytes as text; anything but printable ASCII shows as ".".
std::string idtext(const std::uint8_t* p, std::size_t n)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '.';
    return text;
}

bool plausibleid(const std::uint8_t* p)
{
    return std::all_of(p, p + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// Chunk ids that common writers put into WAVE files.
bool knownid(const std::uint8_t* p)
{
    static constexpr const char* Known[] = {"fmt ", "data", "LIST", "JUNK", "junk", "fact", "bext", "cue ", "id3 ",
                                            "ID3 ", "PEAK", "smpl", "inst", "acid", "cart", "iXML", "axml", "FLLR",
                                            "PAD ", "pad ", "minf", "elm1", "regn", "umid", "DISP", "afsp", "plst",
                                            "ds64", "chna", "dbmd"};
    return std::any_of(std::begin(Known), std::end(Known), [p](const char* id) { return std::memcmp(p, id, 4) == 0; });
}

// After a chunk of odd size: whether the next chunk starts after the pad
// byte, as it should, or right after the body, as some writers put it.
bool nextafterpad(const std::uint8_t* padded, const std::uint8_t* unpadded)
{
    if (knownid(padded)) return true;
    if (knownid(unpadded)) return false;
    return plausibleid(padded) || !plausibleid(unpadded);
}

// Where the chunks that matter lie, found by walking the chunk list.
struct ChunkMap {
    bool hasfmt = false;
    std::uint64_t fmtoffset = 0;  // first byte of the format chunk's body
    std::uint32_t fmtsize = 0;    // its declared size
    bool hasdata = false;
    std::uint64_t dataoffset = 0;
    std::uint32_t datasize = 0;       // as stored
    std::uint64_t datasize64 = 0;     // the data chunk's size, from ds64 where it stands there
    bool cutoff = false;  // the file ends inside a chunk header or a chunk other than data
};

// The sizes of an RF64 or BW64 file: its first chunk, "ds64", holds the
// 64-bit sizes that stand as all ones in the 32-bit fields.
struct Ds64 {
    bool present = false;
    std::uint64_t datasize = 0;
};

Result<ChunkMap> walkchunks(ByteSource& source, const Ds64& ds64)
{
    ChunkMap map;
    const std::uint64_t end = source.size();
    std::uint64_t offset = 12;
    while (!(map.hasfmt && map.hasdata)) {
        if (offset >= end) break;
        std::uint8_t header[8];
        const Result<std::size_t> got = source.readsome(offset, header, 8);
        if (!got) return got.failure();
        if (*got < 8) {
            map.cutoff = *got > 0;
            break;
        }
        const std::uint32_t size = le32(header + 4);
        std::uint64_t size64 = size;
        const std::uint64_t body = offset + 8;
        if (std::memcmp(header, "fmt ", 4) == 0 && !map.hasfmt) {
            map.hasfmt = true;
            map.fmtoffset = body;
            map.fmtsize = size;
        } else if (std::memcmp(header, "data", 4) == 0 && !map.hasdata) {
            if (ds64.present && size == AllOnes) size64 = ds64.datasize;
            map.hasdata = true;
            map.dataoffset = body;
            map.datasize = size;
            map.datasize64 = size64;
        }
        // Nothing beyond the samples is needed, and a stream's samples pass
        // only once.
        if (map.hasdata && (map.hasfmt || source.stream())) break;
        if (size64 > end - body) {
            // A data chunk may run to the end of the file; any other chunk
            // that does leaves nothing more to find.
            map.cutoff = !map.hasdata || map.dataoffset != body;
            break;
        }
        std::uint64_t next = body + size64;
        // Chunks of odd size are followed by a pad byte, which some writers forget.
        if (size64 % 2 == 1 && next + 1 + 4 <= end) {
            std::uint8_t padded[4], unpadded[4];
            if (Status read = source.read(next + 1, padded, 4); !read) return Failure{read.reason()};
            if (Status read = source.read(next, unpadded, 4); !read) return Failure{read.reason()};
            if (nextafterpad(padded, unpadded)) ++next;
        } else if (size64 % 2 == 1) {
            ++next;
        }
        offset = next;
    }
    return map;
}

std::string encodingname(std::uint16_t code)
{
    switch (code) {
    case 0x0002: return "Microsoft ADPCM audio";
    case 0x0011: return "IMA ADPCM audio";
    case 0x0031: return "GSM 6.10 audio";
    case 0x0050: return "MPEG audio";
    case 0x0055: return "MP3 audio";
    case 0x00FF: return "AAC audio";
    case 0xF1AC: return "FLAC audio";
    case ExtensibleTag: return "audio of an unknown extensible format";
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "audio of format code 0x%04X", code);
        return text;
    }
    }
}

std::string channelstext(std::uint16_t channels)
{
    return channels == 1 ? "one channel" : std::to_string(channels) + " channels";
}

// How long a recording of that many frames lasts, as h:mm:ss.
std::string duration(std::uint64_t frames, std::uint32_t rate)
{
    const std::uint64_t seconds = frames / rate;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return text;
}

// Whether samples of that many bytes and bits can be held exactly.
bool storable(Encoding encoding, std::uint32_t bytes, std::uint32_t bits)
{
    switch (encoding) {
    case Encoding::Pcm: return bytes >= 1 && bytes <= 4 && bits >= 1 && bits <= 8 * bytes;
    case Encoding::Float: return (bytes == 4 || bytes == 8) && bits == 8 * bytes;
    case Encoding::Alaw:
    case Encoding::Mulaw: return bytes == 1 && bits == 8;
    }
    return false;
}

}  // namespace

std::vector<std::string> dumplines(const WavFields& f)
{
    const std::string lines[] = {
        "RIFF$=" + f.RiffId,
        "FileLen=" + printnum(f.FileLen),
        "Fmt$=" + f.FormType,
        "BOH=" + printnum(f.FmtLen),
        "Uno=" + printnum(f.FormatTag),
        "Nchann=" + printnum(f.Nchann),
        "Fsamp=" + printnum(f.Fsamp),
        "ByteRate=" + printnum(f.ByteRate),
        "BytesxPoint=" + printnum(f.BytesxPoint),
        "BitsxWord=" + printnum(f.BitsxWord),
        "Data$=" + f.DataId,
        "Nbytes=" + printnum(f.Nbytes),
    };
    return {std::begin(lines), std::begin(lines) + std::clamp(f.count, 0, 12)};
}

bool holdsfloats(const SampleLayout& layout)
{
    return layout.encoding == Encoding::Float || (layout.encoding == Encoding::Pcm && layout.samplebytes >= 3);
}

std::string cannotread(const std::string& reason) { return "Sorry, this file cannot be read: " + reason + "."; }

std::string earlyend(const SampleLayout& layout)
{
    if (layout.declaredframes <= layout.frames) return "";
    return "The file ends early: " + std::to_string(layout.frames) + " of " + std::to_string(layout.declaredframes) +
           " samples loaded";
}

WavFile readheader(ByteSource& source, std::uint16_t channel)
{
    WavFile file;
    WavFields& f = file.fields;
    auto refused = [&file](std::string why, Refusal kind = Refusal::NotAccepted) {
        file.samples = Failure{std::move(why), kind};
        return file;
    };
    const std::uint64_t size = source.size();

    // RIFF header: id, size, form type, and the next four bytes for the
    // dump of a file that is not a WAVE file.
    std::uint8_t head[16] = {};
    const Result<std::size_t> got = source.readsome(0, head, sizeof head);
    if (!got) return refused(cannotread(got.reason()), Refusal::CannotRead);
    const std::size_t have = *got;
    if (have >= 4) f.RiffId = idtext(head, 4), f.count = 1;
    if (have >= 8) f.FileLen = static_cast<std::int32_t>(le32(head + 4)), f.count = 2;
    const bool rf64 = have >= 4 && (std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0);
    const bool riff = have >= 4 && (std::memcmp(head, "RIFF", 4) == 0 || rf64);
    const bool wave = have >= 12 && std::memcmp(head + 8, "WAVE", 4) == 0;
    if (!riff || !wave) {
        if (have >= 12) f.FormType = idtext(head + 8, have - 8 >= 8 ? 8 : 4), f.count = 3;
        if (riff && have < 12) return refused("Sorry, this .WAV file ends inside its header!");
        if (have == 0) return refused("Sorry, this file is empty!");
        return refused("Sorry, this is not a .WAV file!");
    }

    Ds64 ds64;
    if (rf64 && have >= 16 && std::memcmp(head + 12, "ds64", 4) == 0) {
        // The RIFF, data and sample-count sizes and the table's length.
        std::uint8_t length[4], sizes[28];
        const Result<std::size_t> lengthread = source.readsome(16, length, sizeof length);
        if (!lengthread) return refused(cannotread(lengthread.reason()), Refusal::CannotRead);
        if (*lengthread < sizeof length) return refused("Sorry, this .WAV file ends inside its header!");
        if (le32(length) < sizeof sizes) return refused("Sorry, the ds64 chunk of this .WAV file is damaged!");
        const Result<std::size_t> sized = source.readsome(20, sizes, sizeof sizes);
        if (!sized) return refused(cannotread(sized.reason()), Refusal::CannotRead);
        if (*sized < sizeof sizes) return refused("Sorry, this .WAV file ends inside its header!");
        ds64 = {true, le64(sizes + 8)};
    }
    const Result<ChunkMap> walked = walkchunks(source, ds64);
    if (!walked) return refused(cannotread(walked.reason()), Refusal::CannotRead);
    const ChunkMap& chunks = *walked;
    f.FormType = std::string("WAVE") + (chunks.hasfmt ? "fmt " : "");
    f.count = 3;
    if (!chunks.hasfmt)
        return refused(chunks.cutoff ? "Sorry, this .WAV file ends inside its header!"
                                     : "Sorry, this .WAV file has no format chunk!");

    // Format chunk: 16 bytes of fields, 40 for the extensible format.
    f.FmtLen = static_cast<std::int32_t>(chunks.fmtsize), f.count = 4;
    if (chunks.fmtsize < 16) return refused("Sorry, the format chunk of this .WAV file is damaged!");
    const std::uint64_t fmtbytes = std::min<std::uint64_t>({chunks.fmtsize, size - chunks.fmtoffset, 40});
    if (fmtbytes < 16) return refused("Sorry, this .WAV file ends inside its header!");
    std::uint8_t fmt[40] = {};
    if (Status read = source.read(chunks.fmtoffset, fmt, static_cast<std::size_t>(fmtbytes)); !read)
        return refused(cannotread(read.reason()), Refusal::CannotRead);

    const std::uint16_t tag = le16(fmt + 0);          // format code: 1 PCM, 3 float, 0xFFFE extensible
    const std::uint16_t channels = le16(fmt + 2);     // interleaved channels per frame
    const std::uint32_t rate = le32(fmt + 4);         // frames per second
    const std::uint16_t blockalign = le16(fmt + 12);  // bytes per frame
    const std::uint16_t bits = le16(fmt + 14);        // bits per sample
    f.FormatTag = static_cast<std::int16_t>(tag);
    f.Nchann = static_cast<std::int16_t>(channels);
    f.Fsamp = static_cast<std::int32_t>(rate);
    f.ByteRate = static_cast<std::int32_t>(le32(fmt + 8));
    f.BytesxPoint = static_cast<std::int16_t>(blockalign);
    f.BitsxWord = static_cast<std::int16_t>(bits);
    f.count = 10;

    if (!chunks.hasdata)
        return refused(chunks.cutoff ? "Sorry, this .WAV file ends inside its header!"
                                     : "Sorry, this .WAV file has no data chunk!");
    f.DataId = "data";
    f.Nbytes = static_cast<std::int32_t>(chunks.datasize);
    f.count = 12;

    // The channel count is an unsigned field: 65535 channels are not mono.
    if (channels == 0) return refused("Sorry, this .WAV file declares no channels!");
    if (channel == 0 && channels >= 2) return refused("Sorry, this is not a MONO .WAV file!", Refusal::NotMono);
    if (channel > channels)
        return refused("Sorry, this .WAV file has " + channelstext(channels) + ": there is no channel " +
                       std::to_string(channel) + "!");

    // Extensible format: bytes 24..39 hold the sub-format GUID, whose first
    // two bytes are the classic format code; bytes 18..19 the valid bits.
    std::uint16_t code = tag;
    if (tag == ExtensibleTag) {
        if (fmtbytes < 40)
            return refused(chunks.fmtsize < 40 ? "Sorry, the format chunk of this .WAV file is damaged!"
                                               : "Sorry, this .WAV file ends inside its header!");
        code = std::memcmp(fmt + 26, SubformatTail, sizeof SubformatTail) == 0 ? le16(fmt + 24) : ExtensibleTag;
        const std::uint16_t validbits = le16(fmt + 18);
        if (code != ExtensibleTag && validbits > bits)
            return refused("Sorry, this .WAV file declares " + std::to_string(validbits) +
                           " valid bits in samples of " + std::to_string(bits) + " bits!");
    }
    SampleLayout layout;
    switch (code) {
    case PcmTag: layout.encoding = Encoding::Pcm; break;
    case FloatTag: layout.encoding = Encoding::Float; break;
    case AlawTag: layout.encoding = Encoding::Alaw; break;
    case MulawTag: layout.encoding = Encoding::Mulaw; break;
    default:
        return refused("Sorry, this .WAV file holds " + encodingname(code) +
                       ": only PCM, floating-point, A-law and mu-law samples can be opened!");
    }
    // The block alignment gives the size of a sample; fewer bits than that
    // are left-justified in it, so the whole container is the value.
    const std::uint32_t samplebytes = blockalign % channels == 0 ? blockalign / channels : 0;
    if (!storable(layout.encoding, samplebytes, bits))
        return refused("Sorry, this .WAV file gives " + std::to_string(blockalign) +
                       " bytes per sample frame, which does not match " + channelstext(channels) + " of " +
                       std::to_string(bits) + "-bit samples!");
    if (f.Fsamp <= 0)
        return refused("Sorry, the sampling rate of this .WAV file (" + std::to_string(f.Fsamp) +
                       " Hz) is not valid!");

    // A data size of 0 or all ones, or one larger than the file, is taken
    // as "up to the end of the file"; a partial last frame is dropped. A
    // writer that streams leaves 0 there, but so do those that write an
    // empty data chunk: one followed right away by a chunk is empty. A
    // stream's samples are what arrives, up to what the header announces.
    const bool stream = size == ByteSource::Unknown;
    const std::uint64_t present = stream ? ByteSource::Unknown : size - chunks.dataoffset;
    const std::uint64_t declared = chunks.datasize64;
    const bool from64 = ds64.present && chunks.datasize == AllOnes;
    const bool open = declared == 0 || declared == (from64 ? ~std::uint64_t{0} : AllOnes);
    bool empty = false;
    if (declared == 0 && present >= 8) {
        std::uint8_t next[8];
        if (Status read = source.read(chunks.dataoffset, next, sizeof next); !read)
            return refused(cannotread(read.reason()), Refusal::CannotRead);
        empty = knownid(next) && le32(next + 4) <= present - 8;
    }
    layout.samplebytes = static_cast<std::uint16_t>(samplebytes);
    layout.framebytes = blockalign;
    layout.channel = channel == 0 ? 0 : static_cast<std::uint16_t>(channel - 1);
    layout.dataoffset = chunks.dataoffset;
    layout.frames = empty ? 0 : (open || declared > present ? present : declared) / blockalign;
    if (stream && open && !empty) layout.frames = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    layout.declaredframes = open ? 0 : declared / blockalign;
    if (layout.frames == 0) return refused("Sorry, this .WAV file holds no samples!");
    if (layout.frames > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return refused("Sorry, this recording is too long to be opened: it holds " + std::to_string(layout.frames) +
                       " samples (" + duration(layout.frames, rate) + "), and at most 2147483647 can be opened!");
    file.samples = layout;
    return file;
}

}  // namespace belvik
