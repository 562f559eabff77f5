#include "wav_reader.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "number_forms.h"
#include "window_rules.h"

namespace belvik {

namespace {

constexpr std::string_view WarningTitle = "Warning!";
constexpr std::uint16_t PcmTag = 0x0001;
constexpr std::uint16_t FloatTag = 0x0003;
constexpr std::uint16_t ExtensibleTag = 0xFFFE;
// Bytes 2..15 of the extensible format's sub-format GUID for the classic
// format codes (KSDATAFORMAT_SUBTYPE_*: xxxx0000-0000-0010-8000-00AA00389B71).
constexpr std::uint8_t SubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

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
                                            "PAD ", "pad ", "minf", "elm1", "regn", "umid", "DISP", "afsp", "plst"};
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
    std::uint32_t datasize = 0;
    bool cutoff = false;  // the file ends inside a chunk header or a chunk other than data
};

ChunkMap walkchunks(ByteSource& source, std::string& readerror)
{
    ChunkMap map;
    const std::uint64_t end = source.size();
    std::uint64_t offset = 12;
    while (!(map.hasfmt && map.hasdata)) {
        if (offset >= end) break;
        if (end - offset < 8) {
            map.cutoff = true;
            break;
        }
        std::uint8_t header[8];
        if (!source.read(offset, header, 8, readerror)) break;
        const std::uint32_t size = le32(header + 4);
        const std::uint64_t body = offset + 8;
        if (std::memcmp(header, "fmt ", 4) == 0 && !map.hasfmt) {
            map.hasfmt = true;
            map.fmtoffset = body;
            map.fmtsize = size;
        } else if (std::memcmp(header, "data", 4) == 0 && !map.hasdata) {
            map.hasdata = true;
            map.dataoffset = body;
            map.datasize = size;
        }
        std::uint64_t next = body + size;
        if (next > end) {
            // A data chunk may run to the end of the file; any other chunk
            // that does leaves nothing more to find.
            map.cutoff = !map.hasdata || map.dataoffset != body;
            break;
        }
        // Chunks of odd size are followed by a pad byte, which some writers forget.
        if (size % 2 == 1 && next + 1 + 4 <= end) {
            std::uint8_t padded[4], unpadded[4];
            if (!source.read(next + 1, padded, 4, readerror) || !source.read(next, unpadded, 4, readerror)) break;
            if (nextafterpad(padded, unpadded)) ++next;
        } else if (size % 2 == 1) {
            ++next;
        }
        offset = next;
    }
    return map;
}

std::string encodingname(std::uint16_t code, int bits)
{
    switch (code) {
    case PcmTag: return std::to_string(bits) + "-bit PCM samples";
    case FloatTag: return std::to_string(bits) + "-bit floating-point samples";
    case 0x0002: return "Microsoft ADPCM audio";
    case 0x0006: return "A-law audio";
    case 0x0007: return "mu-law audio";
    case 0x0011: return "IMA ADPCM audio";
    case 0x0031: return "GSM 6.10 audio";
    case 0x0050: return "MPEG audio";
    case 0x0055: return "MP3 audio";
    case ExtensibleTag: return "audio of an unknown extensible format";
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "audio of format code 0x%04X", code);
        return text;
    }
    }
}

std::string cannotread(const std::string& reason) { return "Sorry, this file cannot be read: " + reason + "."; }

// The header as far as the file holds it: every field read is stored in
// state and gets its dump line. Returns the refusal, or "" for a file that
// can be loaded; then dataoffset and frames say where its samples are.
struct Layout {
    std::string refusal;
    std::uint64_t dataoffset = 0;
    std::uint64_t frames = 0;
};

Layout readheader(ByteSource& source, AnalysisState& state, std::vector<std::string>& dump)
{
    Layout layout;
    std::string reason;
    const std::uint64_t size = source.size();

    // RIFF header: id, size, form type, and the next four bytes for the
    // dump of a file that is not a WAVE file.
    std::uint8_t head[16] = {};
    const auto have = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof head));
    if (!source.read(0, head, have, reason)) return {cannotread(reason)};
    if (have >= 4) dump.push_back("RIFF$=" + idtext(head, 4));
    if (have >= 8) {
        state.FileLen = static_cast<std::int32_t>(le32(head + 4));
        dump.push_back("FileLen=" + printnum(state.FileLen));
    }
    const bool riff = have >= 4 && std::memcmp(head, "RIFF", 4) == 0;
    const bool wave = have >= 12 && std::memcmp(head + 8, "WAVE", 4) == 0;
    if (!riff || !wave) {
        if (have >= 12) dump.push_back("Fmt$=" + idtext(head + 8, have - 8 >= 8 ? 8 : 4));
        if (have >= 4 && std::memcmp(head, "RF64", 4) == 0)
            return {"Sorry, this is an RF64 file (a .WAV file over 4 GB), which cannot be opened!"};
        if (riff && have < 12) return {"Sorry, this .WAV file ends inside its header!"};
        if (size == 0) return {"Sorry, this file is empty!"};
        return {"Sorry, this is not a .WAV file!"};
    }

    const ChunkMap chunks = walkchunks(source, reason);
    if (!reason.empty()) return {cannotread(reason)};
    dump.push_back(std::string("Fmt$=WAVE") + (chunks.hasfmt ? "fmt " : ""));
    if (!chunks.hasfmt)
        return {chunks.cutoff ? "Sorry, this .WAV file ends inside its header!"
                              : "Sorry, this .WAV file has no format chunk!"};

    // Format chunk: 16 bytes of fields, 40 for the extensible format.
    state.FmtLen = static_cast<std::int32_t>(chunks.fmtsize);
    dump.push_back("BOH=" + printnum(state.FmtLen));
    if (chunks.fmtsize < 16) return {"Sorry, the format chunk of this .WAV file is damaged!"};
    const std::uint64_t fmtbytes = std::min<std::uint64_t>({chunks.fmtsize, size - chunks.fmtoffset, 40});
    if (fmtbytes < 16) return {"Sorry, this .WAV file ends inside its header!"};
    std::uint8_t fmt[40] = {};
    if (!source.read(chunks.fmtoffset, fmt, static_cast<std::size_t>(fmtbytes), reason)) return {cannotread(reason)};

    const std::uint16_t tag = le16(fmt + 0);        // format code: 1 PCM, 3 float, 0xFFFE extensible
    const std::uint16_t channels = le16(fmt + 2);   // interleaved channels per frame
    const std::uint32_t rate = le32(fmt + 4);       // frames per second
    const std::uint32_t byterate = le32(fmt + 8);   // bytes per second, shown only
    const std::uint16_t blockalign = le16(fmt + 12);  // bytes per frame
    const std::uint16_t bits = le16(fmt + 14);      // bits per sample (container size for PCM)
    state.FormatTag = static_cast<std::int16_t>(tag);
    dump.push_back("Uno=" + printnum(state.FormatTag));
    state.Nchann = static_cast<std::int16_t>(channels);
    dump.push_back("Nchann=" + printnum(state.Nchann));
    state.Fsamp = static_cast<std::int32_t>(rate);
    dump.push_back("Fsamp=" + printnum(state.Fsamp));
    dump.push_back("ByteRate=" + printnum(static_cast<std::int32_t>(byterate)));
    state.BytesxPoint = static_cast<std::int16_t>(blockalign);
    dump.push_back("BytesxPoint=" + printnum(state.BytesxPoint));
    state.BitsxWord = static_cast<std::int16_t>(bits);
    dump.push_back("BitsxWord=" + printnum(state.BitsxWord));

    if (!chunks.hasdata)
        return {chunks.cutoff ? "Sorry, this .WAV file ends inside its header!"
                              : "Sorry, this .WAV file has no data chunk!"};
    state.Nbytes = static_cast<std::int32_t>(chunks.datasize);
    dump.push_back("Data$=data");
    dump.push_back("Nbytes=" + printnum(state.Nbytes));

    // The channel count is an unsigned field: 65535 channels are not mono.
    if (channels >= 2) return {"Sorry, this is not a MONO .WAV file!"};
    if (channels == 0) return {"Sorry, this .WAV file declares no channels!"};
    // Extensible format: bytes 24..39 hold the sub-format GUID, whose first
    // two bytes are the classic format code.
    std::uint16_t encoding = tag;
    if (tag == ExtensibleTag)
        encoding = fmtbytes >= 40 && std::memcmp(fmt + 26, SubformatTail, sizeof SubformatTail) == 0
                       ? le16(fmt + 24)
                       : ExtensibleTag;
    if (encoding != PcmTag || bits != 16)
        return {"Sorry, this .WAV file holds " + encodingname(encoding, bits) +
                ": only 16-bit PCM can be opened!"};
    if (blockalign != 2)
        return {"Sorry, this .WAV file gives " + std::to_string(blockalign) +
                " bytes per sample frame, which does not match one channel of 16-bit samples!"};
    if (state.Fsamp <= 0)
        return {"Sorry, the sampling rate of this .WAV file (" + std::to_string(state.Fsamp) +
                " Hz) is not valid!"};

    // A data size of 0 or 0xFFFFFFFF, or one larger than the file, is taken
    // as "up to the end of the file"; a partial last frame is dropped.
    const std::uint64_t present = size - chunks.dataoffset;
    const std::uint64_t declared = chunks.datasize;
    const bool usedeclared = declared != 0 && declared != 0xFFFFFFFFu && declared <= present;
    layout.dataoffset = chunks.dataoffset;
    layout.frames = (usedeclared ? declared : present) / blockalign;
    if (layout.frames == 0) return {"Sorry, this .WAV file holds no samples!"};
    if (layout.frames > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return {"Sorry, this recording is too large to be opened!"};
    return layout;
}

// Large blocks straight into the array. A load that takes longer than a
// moment shows how far it has come, and lets the window repaint meanwhile.
bool readsamples(ByteSource& source, std::uint64_t offset, SampleArray& samples, std::string& reason,
                 WindowRequests& ui, std::chrono::steady_clock::time_point start)
{
    using namespace std::chrono_literals;
    constexpr std::size_t BlockSamples = std::size_t{1} << 22;
    auto nextprogress = start + 250ms;
    for (std::size_t done = 0; done < samples.size();) {
        const std::size_t n = std::min(BlockSamples, samples.size() - done);
        if (!source.read(offset + 2 * std::uint64_t{done}, samples.data() + done, 2 * n, reason)) return false;
        done += n;
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextprogress && done < samples.size()) {
            ui.setNotice("Reading " + std::to_string(done * 100 / samples.size()) + " %");
            ui.yieldForPaint();
            nextprogress = now + 100ms;
        }
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (auto& sample : samples)
            sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(sample) << 8 |
                                               static_cast<std::uint16_t>(sample) >> 8);
    }
    return true;
}

std::string statustext(std::int16_t channels, std::int32_t rate, std::int32_t points)
{
    return "Nchan=" + signnum(channels) + " - Sample Rate =" + signnum(rate) + " Hz - Npoints =" + signnum(points);
}

// A refused file: the message over the dump, then a blank grey view and a
// program that holds no recording, as at start.
void refuse(AnalysisState& state, WindowRequests& ui, const std::string& message, bool viewturnedblack)
{
    ui.setWaitCursor(false);
    ui.messageBox(message, WarningTitle, MessageIcon::Critical);
    PlotView& view = ui.waveformView();
    if (viewturnedblack) view.setBackground(Grey);
    view.clear();
    ui.setTitle("BELVIK");

    SampleArray().swap(state.Samples);
    state.Npoints = 0;
    state.WinPos = 0;
    state.WinWidth = 0;
    state.OldPos = 0;
    state.OldWidth = 0;
    state.FftDone = False16;
    ui.spectrumView().clear();
    ui.setWidthLabels("0", "0");
    ui.setExportsEnabled(false);
    ui.setWindowControlsEnabled(false);
    ui.setStatusText("");
    ui.setNotice("");
}

}  // namespace

bool loadwav(AnalysisState& state, WindowRequests& ui, const std::string& fil)
{
    std::string reason;
    auto source = FileSource::open(fil, reason);
    if (!source) {
        ui.setWaitCursor(true);
        PlotView& view = ui.waveformView();
        view.setBackground(Grey);
        view.clear();
        refuse(state, ui, cannotread(reason), false);
        return false;
    }
    return loadwav(state, ui, std::move(source));
}

bool loadwav(AnalysisState& state, WindowRequests& ui, std::unique_ptr<ByteSource> source)
{
    const auto start = std::chrono::steady_clock::now();
    ui.setWaitCursor(true);
    PlotView& view = ui.waveformView();
    view.setBackground(Grey);
    view.clear();

    std::vector<std::string> dump;
    const Layout layout = readheader(*source, state, dump);
    for (const auto& line : dump) view.printLine(line);
    if (!layout.refusal.empty()) {
        source.reset();
        refuse(state, ui, layout.refusal, false);
        return false;
    }

    view.setBackground(Black);
    view.clear();
    const auto npoints = static_cast<std::int32_t>(layout.frames);
    ui.setStatusText(statustext(state.Nchann, state.Fsamp, npoints));
    ui.yieldForPaint();

    // The new samples go into an array of their own and replace the old ones
    // only once every one of them has been read.
    SampleArray samples;
    try {
        samples.resize(static_cast<std::size_t>(npoints));
    } catch (const std::bad_alloc&) {
        source.reset();
        refuse(state, ui, "Sorry, this recording is too large to fit in memory!", true);
        return false;
    }
    std::string reason;
    if (!readsamples(*source, layout.dataoffset, samples, reason, ui, start)) {
        source.reset();
        refuse(state, ui, cannotread(reason), true);
        return false;
    }
    source.reset();

    view.setScale(0, 32768, npoints, -65536);
    view.waveform(samples, Green);
    state.SampleIn = samples.back();
    state.Npoints = npoints;
    state.Samples = std::move(samples);
    state.WinWidth = StartWidth;
    state.WinPos = roundhalfeven(static_cast<double>(npoints) / PosDivisor);
    state.OldPos = 0;
    state.OldWidth = 0;

    ui.setWindowControlsEnabled(true);
    ui.setSlider(npoints, roundhalfeven(static_cast<double>(npoints) / TickDivisor), state.WinPos);
    // The slider raises no notification when set by the load, so the
    // position rule runs here exactly once, also when the value is unchanged.
    Slider1_Change(state, ui, state.WinPos);
    ui.setWaitCursor(false);
    return true;
}

}  // namespace belvik
