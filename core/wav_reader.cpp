#include "wav_reader.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <new>
#include <span>
#include <vector>

#include "number_forms.h"
#include "sample_decoding.h"
#include "wav_header.h"
#include "window_rules.h"

namespace belvik {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view WarningTitle = "Warning!";
// Samples are read this many bytes at a time, so that a long load can show
// its progress and be stopped between two reads; those that are decoded or
// scaled, in blocks that stay in the processor's cache until they are.
constexpr std::size_t BlockBytes = std::size_t{8} << 20;
constexpr std::size_t DecodedBlockBytes = std::size_t{1} << 20;

// A long load lets the window repaint at least every 100 ms, shows how far
// it has come once it has taken a quarter of a second, and ends when the
// user asks it to.
class Pacer {
public:
    Pacer(WindowRequests& ui, Clock::time_point start) : ui_(ui), start_(start), next_(Clock::now() + 100ms) {}

    // After each block: false once the user has asked to stop.
    bool carryon(std::size_t done, std::size_t total)
    {
        const auto now = Clock::now();
        if (now < next_ || done >= total) return true;
        if (now - start_ >= 250ms) ui_.setNotice("Reading " + std::to_string(done * 100 / total) + " %");
        ui_.yieldForPaint();
        next_ = now + 100ms;
        stopped = ui_.stopRequested();
        return !stopped;
    }

    bool stopped = false;

private:
    WindowRequests& ui_;
    Clock::time_point start_;
    Clock::time_point next_;
};

// Mono 16-bit and 32-bit float samples: large blocks straight into the
// array, each then brought to the scale in place while it is in the cache.
template <class T>
Status readdirect(ByteSource& source, const SampleLayout& layout, std::span<T> out, Pacer& pacer)
{
    constexpr std::size_t BlockSamples = (std::is_same_v<T, float> ? DecodedBlockBytes : BlockBytes) / sizeof(T);
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t n = std::min(BlockSamples, out.size() - done);
        T* block = out.data() + done;
        if (Status read = source.read(layout.dataoffset + sizeof(T) * std::uint64_t{done}, block, sizeof(T) * n); !read)
            return Failure{cannotread(read.reason())};
        if constexpr (std::is_same_v<T, float>) {
            if (auto bad = scalefloats(block, n))
                return Failure{badsampletext({done + bad->index, bad->why})};
        } else if constexpr (std::endian::native == std::endian::big) {
            for (std::size_t i = 0; i < n; ++i)
                block[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(block[i]) << 8 |
                                                     static_cast<std::uint16_t>(block[i]) >> 8);
        }
        done += n;
        if (!pacer.carryon(done, out.size())) return Failure{};
    }
    return {};
}

// Every other layout: blocks of whole frames, decoded into the array.
template <class T>
Status readdecoded(ByteSource& source, const SampleLayout& layout, std::span<T> out, Pacer& pacer)
{
    const std::size_t blockframes = std::max<std::size_t>(1, DecodedBlockBytes / layout.framebytes);
    const std::size_t bufferframes = std::min(blockframes, out.size());
    std::unique_ptr<std::uint8_t[]> raw(new (std::nothrow) std::uint8_t[bufferframes * layout.framebytes]);
    if (!raw) return Failure{"Sorry, this recording is too large to fit in memory!"};
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t n = std::min(blockframes, out.size() - done);
        if (Status read = source.read(layout.dataoffset + std::uint64_t{done} * layout.framebytes, raw.get(),
                                      n * layout.framebytes);
            !read)
            return Failure{cannotread(read.reason())};
        if constexpr (std::is_same_v<T, float>) {
            if (auto bad = decodeframes(layout, raw.get(), n, out.data() + done))
                return Failure{badsampletext({done + bad->index, bad->why})};
        } else {
            decodeframes(layout, raw.get(), n, out.data() + done);
        }
        done += n;
        if (!pacer.carryon(done, out.size())) return Failure{};
    }
    return {};
}

Status readsamples(ByteSource& source, const SampleLayout& layout, SampleArray& out, Pacer& pacer)
{
    const bool direct = layout.encoding == Encoding::Pcm && layout.samplebytes == 2 && layout.framebytes == 2;
    return direct ? readdirect<std::int16_t>(source, layout, out, pacer)
                  : readdecoded<std::int16_t>(source, layout, out, pacer);
}

Status readsamples(ByteSource& source, const SampleLayout& layout, FloatSampleArray& out, Pacer& pacer)
{
    const bool direct = layout.encoding == Encoding::Float && layout.samplebytes == 4 && layout.framebytes == 4 &&
                        std::endian::native == std::endian::little;
    return direct ? readdirect<float>(source, layout, out, pacer) : readdecoded<float>(source, layout, out, pacer);
}

std::int16_t lastsample(const SampleArray& samples) { return samples.back(); }
std::int16_t lastsample(const FloatSampleArray& samples)
{
    return static_cast<std::int16_t>(std::lround(std::clamp(samples.back(), -32768.0f, 32767.0f)));
}

void keep(AnalysisState& state, SampleArray&& samples) { state.Samples = std::move(samples); }
void keep(AnalysisState& state, FloatSampleArray&& samples) { state.FloatSamples = std::move(samples); }

void storefields(AnalysisState& state, const WavFields& f)
{
    state.FileLen = f.FileLen;
    state.FmtLen = f.FmtLen;
    state.FormatTag = f.FormatTag;
    state.Nchann = f.Nchann;
    state.Fsamp = f.Fsamp;
    state.BytesxPoint = f.BytesxPoint;
    state.BitsxWord = f.BitsxWord;
    state.Nbytes = f.Nbytes;
}

// A load that ends without a recording: a blank grey view and a program
// that holds no recording, as at start.
void endempty(AnalysisState& state, WindowRequests& ui, bool viewturnedblack)
{
    PlotView& view = ui.waveformView();
    if (viewturnedblack) view.setBackground(Grey);
    view.clear();
    ui.setTitle("BELVIK");
    forgetrecording(state, ui);
}

// A refused file: the message over the dump, then the empty program.
void refuse(AnalysisState& state, WindowRequests& ui, const std::string& message, bool viewturnedblack)
{
    ui.setWaitCursor(false);
    ui.messageBox(message, WarningTitle, MessageIcon::Critical);
    endempty(state, ui, viewturnedblack);
}

void stopped(AnalysisState& state, WindowRequests& ui)
{
    endempty(state, ui, true);
    ui.setNotice("Loading stopped");
    ui.setWaitCursor(false);
}

// The samples into an array of their own, which replaces the old recording
// only once every sample has been read; then the waveform and a fresh window.
template <class Array>
bool loadsamples(AnalysisState& state, WindowRequests& ui, std::unique_ptr<ByteSource> source,
                 const SampleLayout& layout, Clock::time_point start)
{
    const auto npoints = static_cast<std::int32_t>(layout.frames);
    Array samples;
    try {
        samples.resize(static_cast<std::size_t>(npoints));
    } catch (const std::bad_alloc&) {
        source.reset();
        refuse(state, ui, "Sorry, this recording is too large to fit in memory!", true);
        return false;
    }
    Pacer pacer(ui, start);
    const Status read = readsamples(*source, layout, samples, pacer);
    source.reset();
    if (pacer.stopped) {
        stopped(state, ui);
        return false;
    }
    if (!read) {
        refuse(state, ui, read.reason(), true);
        return false;
    }

    PlotView& view = ui.waveformView();
    view.setScale(0, 32768, npoints, -65536);
    view.waveform(std::span<const typename Array::value_type>(samples), Green);
    state.SampleIn = lastsample(samples);
    SampleArray().swap(state.Samples);
    FloatSampleArray().swap(state.FloatSamples);
    keep(state, std::move(samples));
    state.Npoints = npoints;
    state.WinWidth = StartWidth;
    state.WinPos = roundhalfeven(static_cast<double>(npoints) / PosDivisor);
    state.OldPos = 0;
    state.OldWidth = 0;

    ui.setWindowControlsEnabled(true);
    ui.setSlider(npoints, roundhalfeven(static_cast<double>(npoints) / TickDivisor), state.WinPos);
    // The slider raises no notification when set by the load, so the
    // position rule runs here exactly once, also when the value is unchanged.
    Slider1_Change(state, ui, state.WinPos);
    if (const std::string shortfall = earlyend(layout); !shortfall.empty()) ui.setNotice(shortfall);
    ui.setWaitCursor(false);
    return true;
}

}  // namespace

std::string statustext(std::int16_t channels, std::int32_t rate, std::int32_t points)
{
    return "Nchan=" + signnum(channels) + " - Sample Rate =" + signnum(rate) + " Hz - Npoints =" + signnum(points);
}

bool loadwav(AnalysisState& state, WindowRequests& ui, const std::string& fil, std::uint16_t channel)
{
    auto source = openinput(fil);
    if (!source) {
        ui.setWaitCursor(true);
        PlotView& view = ui.waveformView();
        view.setBackground(Grey);
        view.clear();
        refuse(state, ui, cannotread(source.reason()), false);
        return false;
    }
    return loadwav(state, ui, std::move(*source), channel);
}

bool loadwav(AnalysisState& state, WindowRequests& ui, std::unique_ptr<ByteSource> source, std::uint16_t channel)
{
    const auto start = Clock::now();
    ui.setWaitCursor(true);
    PlotView& view = ui.waveformView();
    view.setBackground(Grey);
    view.clear();

    const WavFile file = readheader(*source, channel);
    storefields(state, file.fields);
    for (const auto& line : dumplines(file.fields)) view.printLine(line);
    if (!file.samples) {
        source.reset();
        refuse(state, ui, file.samples.reason(), false);
        return false;
    }
    const SampleLayout& layout = *file.samples;

    view.setBackground(Black);
    view.clear();
    ui.setStatusText(statustext(state.Nchann, state.Fsamp, static_cast<std::int32_t>(layout.frames)));
    ui.yieldForPaint();
    if (ui.stopRequested()) {
        source.reset();
        stopped(state, ui);
        return false;
    }
    return holdsfloats(layout) ? loadsamples<FloatSampleArray>(state, ui, std::move(source), layout, start)
                               : loadsamples<SampleArray>(state, ui, std::move(source), layout, start);
}

}  // namespace belvik
