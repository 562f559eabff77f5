#include "wav_reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>

#include "number_forms.h"
#include "window_rules.h"

namespace belvik {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view WarningTitle = "Warning!";

// A long load lets the window repaint at least every 100 ms, shows how far
// it has come once it has taken a quarter of a second, and ends when the
// user asks it to.
class Pacer final : public ReadProgress {
public:
    Pacer(WindowRequests& ui, Clock::time_point start) : ui_(ui), start_(start), next_(Clock::now() + 100ms) {}

    bool carryon(std::uint64_t done, std::uint64_t total) override
    {
        const auto now = Clock::now();
        if (now < next_) return true;
        if (now - start_ >= 250ms)
            ui_.setNotice(total > 0 ? "Reading " + std::to_string(done * 100 / total) + " %"
                                    : "Reading " + std::to_string(done) + " samples");
        ui_.yieldForPaint();
        next_ = now + 100ms;
        return !ui_.stopRequested();
    }

private:
    WindowRequests& ui_;
    Clock::time_point start_;
    Clock::time_point next_;
};

std::int16_t lastsample(const SampleArray& samples) { return samples.back(); }
std::int16_t lastsample(const FloatSampleArray& samples)
{
    return static_cast<std::int16_t>(std::lround(std::clamp(samples.back(), -32768.0f, 32767.0f)));
}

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

// The samples read replace the old recording only once every one of them is
// there; then the waveform and a fresh window.
bool loadsamples(AnalysisState& state, WindowRequests& ui, std::unique_ptr<ByteSource> source, SampleLayout layout,
                 Clock::time_point start)
{
    Pacer pacer(ui, start);
    Result<CopiedSamples> read = readsamples(*source, layout, &pacer);
    const bool stream = source->stream();
    source.reset();
    if (!read && read.kind() == Refusal::Stopped) {
        stopped(state, ui);
        return false;
    }
    if (!read) {
        refuse(state, ui, read.reason(), true);
        return false;
    }

    const auto npoints = static_cast<std::int32_t>(layout.frames);
    // Only now does a stream's length show.
    if (stream) ui.setStatusText(statustext(state.Nchann, state.Fsamp, npoints));
    PlotView& view = ui.waveformView();
    view.setScale(0, 32768, npoints, -65536);
    std::visit(
        [&](auto& samples) {
            view.waveform(std::span<const typename std::decay_t<decltype(samples)>::value_type>(samples), Green);
            state.SampleIn = lastsample(samples);
        },
        *read);
    SampleArray().swap(state.Samples);
    FloatSampleArray().swap(state.FloatSamples);
    if (auto* shorts = std::get_if<SampleArray>(&*read))
        state.Samples = std::move(*shorts);
    else
        state.FloatSamples = std::move(std::get<FloatSampleArray>(*read));
    state.Npoints = npoints;
    state.WinWidth = StartWidth;
    state.WinPos = startposition(npoints);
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
    // Whatever runs short of memory, the program goes on without a recording.
    try {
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

        view.setBackground(Black);
        view.clear();
        if (!source->stream())
            ui.setStatusText(statustext(state.Nchann, state.Fsamp, static_cast<std::int32_t>(file.samples->frames)));
        ui.yieldForPaint();
        if (ui.stopRequested()) {
            source.reset();
            stopped(state, ui);
            return false;
        }
        return loadsamples(state, ui, std::move(source), *file.samples, start);
    } catch (const std::bad_alloc&) {
        source.reset();
        refuse(state, ui, TooLargeForMemory, true);
        return false;
    }
}

}  // namespace belvik
