// libFuzzer target: any bytes as a WAV file, loaded over a program that
// already holds a recording and a result, then the spectrum at the start
// position and both result texts. A broken rule aborts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "number_forms.h"
#include "sample_decoding.h"
#include "table_exports.h"
#include "spectral_ratio.h"
#include "state_fixtures.h"
#include "wav_bytes.h"
#include "wav_reader.h"

namespace {

using namespace belvik;

// Prints which rule failed, with any detail, then aborts so that libFuzzer keeps the input as a
// crash; stderr is flushed first because abort need not flush streams.
[[noreturn]] void violated(const char* rule, const std::string& detail = "")
{
    std::fprintf(stderr, "fuzz rule broken: %s %s\n", rule, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// The condition's own text becomes the rule name, __VA_OPT__ passes a detail only when one is
// given, and do/while keeps the macro a single statement.
#define REQUIRE(cond, ...)                                  \
    do {                                                    \
        if (!(cond)) violated(#cond __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

// Counts the dump lines since the last clear and the length of the last waveform, and aborts on a
// segment with any non-finite end.
class CheckingView final : public IgnoringView {
public:
    // Restarting the count here makes printed the number of lines drawn since the view last turned
    // grey.
    void clear() override { printed = 0; }
    void printLine(std::string_view) override { ++printed; }
    void setScale(double, double, double, double) override {}
    void segment(double x1, double y1, double x2, double y2, std::optional<Rgb>) override
    {
        REQUIRE(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2));
    }
    void waveform(std::span<const std::int16_t> samples, Rgb) override { waveformsize = samples.size(); }
    void waveform(std::span<const float> samples, Rgb) override { waveformsize = samples.size(); }

    int printed = 0;
    std::size_t waveformsize = 0;
};

// Records the wait cursor and the title, checks every message box and slider setting, and hands
// out the two checking views.
class CheckingRequests final : public IgnoringWindow {
public:
    void setWaitCursor(bool on) override { waiting = on; }
    void setTitle(std::string_view t) override { title = t; }
    void messageBox(std::string_view text, std::string_view t, MessageIcon icon) override
    {
        // Each refusal path in loadwav turns the wait cursor off before showing its message.
        REQUIRE(!waiting, "a message under the wait cursor");
        REQUIRE(t == "Warning!" && icon == MessageIcon::Critical);
        REQUIRE(text.starts_with("Sorry, "), std::string(text));
        // The header dump printed before a refusal holds at most twelve lines.
        REQUIRE(view.printed <= 12, "more than twelve dump lines");
        ++messages;
    }
    // A slider value outside 0 to maximum would leave the cursor off the recording.
    void setSlider(std::int32_t maximum, std::int32_t, std::int32_t value) override
    {
        REQUIRE(value >= 0 && value <= maximum);
    }
    PlotView& waveformView() override { return view; }
    PlotView& spectrumView() override { return spectrum; }

    CheckingView view, spectrum;
    bool waiting = false;
    int messages = 0;
    // Starts as something other than BELVIK, so the check after a refusal passes only if setTitle
    // really ran.
    std::string title = "BELVIK - fuzz.wav";
};

// The recording the user had open before choosing the fuzzed file, with a
// result computed for it.
const AnalysisState& before()
{
    // Built once per process: a fixture recording at 22050 Hz, loaded and analysed, so that every
    // run starts from a recording with a computed R2.
    static const AnalysisState state = [] {
        AnalysisState s;
        CheckingRequests ui;
        const auto bytes = testing::canonicalwav(testing::randomwalk(4000, 3), {.rate = 22050});
        // Failing here means the loader or the analysis is broken, whatever the fuzz input.
        if (!loadwav(s, ui, std::make_unique<MemorySource>(bytes)) || !computefft(s, ui)) violated("the known good recording loads");
        return s;
    }();
    return state;
}

std::size_t lines(const std::string& text)
{
    std::size_t n = 0;
    // Counts CRLF pairs, searching on past each one, so a lone CR or LF ends no line.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Reset from the fixture before each input, so that no run sees what the last one left.
    static AnalysisState state;
    state = before();
    // The fixture's ratios, against which neither a refused load nor a refused spectrum may change
    // R2.
    const auto r2 = state.R2;
    CheckingRequests ui;

    const bool loaded = loadwav(state, ui, std::make_unique<MemorySource>(std::span(data, size)));
    REQUIRE(!ui.waiting, "the wait cursor stays on");
    if (!loaded) {
        // Refused: one message, the title back, no recording, the old result untouched.
        REQUIRE(ui.messages == 1);
        REQUIRE(ui.title == "BELVIK");
        // Zero capacity as well as empty: the old samples must be released, not merely cleared.
        REQUIRE(state.Npoints == 0 && state.Samples.empty() && state.Samples.capacity() == 0);
        REQUIRE(state.FloatSamples.empty() && state.FloatSamples.capacity() == 0);
        // OldWidth 0 tells the next updatewindow that there is no box to erase.
        REQUIRE(state.OldWidth == 0 && state.WinWidth == 0 && state.FftDone == False16);
        REQUIRE(state.R2 == r2);
    } else {
        // Accepted: one array holds the recording; 16-bit samples are bytes of the input.
        REQUIRE(ui.messages == 0);
        REQUIRE(state.Npoints >= 1);
        const auto n = static_cast<std::size_t>(state.Npoints);
        const bool floats = !state.FloatSamples.empty();
        // loadsamples empties both arrays and then fills one, so an empty FloatSamples means the
        // shorts hold the recording.
        REQUIRE(floats ? state.Samples.empty() && state.FloatSamples.size() == n : state.Samples.size() == n);
        REQUIRE(state.Samples.capacity() == state.Samples.size());
        REQUIRE(state.FloatSamples.capacity() == state.FloatSamples.size());
        // Each frame takes at least BytesxPoint bytes of the input, so the product cannot exceed
        // its size; the 64-bit product cannot overflow.
        REQUIRE(state.BytesxPoint >= 1 && std::uint64_t(state.Npoints) * std::uint16_t(state.BytesxPoint) <= size,
                "more samples than the file holds");
        // 16-bit PCM samples are the file's bytes unchanged, so their whole run must appear
        // somewhere in the input.
        if (!floats && state.BytesxPoint == 2 && state.FormatTag == 1) {
            REQUIRE(std::search(data, data + size, reinterpret_cast<const std::uint8_t*>(state.Samples.data()),
                                reinterpret_cast<const std::uint8_t*>(state.Samples.data() + n)) != data + size,
                    "samples that are not bytes of the file");
        }
        if (floats) {
            REQUIRE(std::all_of(state.FloatSamples.begin(), state.FloatSamples.end(),
                                [](float v) { return std::isfinite(v) && std::abs(v) <= LargestSample; }),
                    "a sample that is not a finite number, or too large to analyse");
        } else {
            // For 16-bit samples SampleIn is the last one itself; for floats it is rounded and
            // clamped, so only this case compares exactly.
            REQUIRE(state.SampleIn == state.Samples.back());
        }
        REQUIRE(ui.view.waveformsize == n);
        REQUIRE(state.Fsamp > 0 && state.Nchann == 1);
        // A fresh window: StartWidth at Npoints / 6 rounded half to even, e.g. 4000 samples give
        // 666.67, so 667.
        REQUIRE(state.WinWidth == StartWidth && state.WinPos == roundhalfeven(state.Npoints / 6.0));
        // The load's single Slider1_Change drew the boxes, leaving OldPos and OldWidth equal to
        // the new window.
        REQUIRE(state.OldWidth == StartWidth && state.OldPos == state.WinPos);
        // The load marks the result stale but leaves R2 alone; only computefft replaces it.
        REQUIRE(state.FftDone == False16);
        REQUIRE(state.R2 == r2);
    }

    // A click on the spectrum view at the start position.
    const bool inside = state.Npoints > 0 && state.WinPos >= state.WinWidth && state.WinWidth >= 1 &&
                        std::int64_t{state.WinPos} + state.WinWidth <= state.Npoints;
    // computefft must refuse whenever either window would reach beyond the recording, including a
    // start position too near either end.
    const bool computed = computefft(state, ui).ok();
    REQUIRE(!computed || inside, "a spectrum of a window outside the recording");
    if (computed) {
        REQUIRE(state.FftDone == True16);
        // Every ratio in the Nbins bins is finite and never negative.
        REQUIRE(std::all_of(state.R2.begin(), state.R2.end(), [](float r) { return std::isfinite(r) && r >= 0; }));
        for (const SpectralBuffer* spectrum : {&state.Xwin, &state.Ywin})
            REQUIRE(std::all_of(spectrum->data.begin(), spectrum->data.end(), [](float v) { return std::isfinite(v); }),
                    "a spectrum beyond the float range");
    } else {
        // A refusal leaves FftDone false, as the load set it, and R2 as it was.
        REQUIRE(state.FftDone == False16);
        REQUIRE(state.R2 == r2);
    }

    const std::string text = savetext(state);
    // Whether or not a ratio was computed, each text holds a header line and one CRLF-ended line
    // per bin.
    REQUIRE(text.starts_with("freq(Hz)\tmod(R\xB2)\r\n") && text.ends_with("\r\n") && lines(text) == 1 + Nbins);
    const std::string clip = cliptext(state);
    REQUIRE(clip.starts_with("freq(Hz)\tmod(R\xC2\xB2)\r\n") && clip.ends_with("\r\n") && lines(clip) == 1 + Nbins);
    return 0;
}
