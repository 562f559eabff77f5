// What the Play commands send to the audio output, as values: which samples
// each plays, the repetition of a clip too short to hear on its own, the
// conversion to the output's sample format, the volume curve and the
// resampler for a rate the output refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "result.h"
#include "samples.h"

namespace belvik {

enum class PlayCommand {
    Before,  // the window before the cursor
    After,   // the window after it
    Both,    // before, a pause, after
    Around,  // a stretch centred on a position
};

struct PlaySettings {
    double aroundSeconds = 3;      // the stretch of Play Around, centred on its position
    double shortestSeconds = 0.3;  // a clip shorter than this is repeated to at least this; 0: never
    double pauseSeconds = 0.25;    // between the two windows of Play Both
    double fadeSeconds = 0.002;    // each fade at a join of copies, at most a quarter of the clip
    bool loop = false;             // the whole plays again and again until stopped
};

// count samples of the recording from `first` on, played `copies` times, or
// (silent) count samples of silence.
struct PlayPiece {
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::int64_t copies = 1;
    // Samples of each fade at a join of two copies; 0 for none.
    std::int64_t fade = 0;
    // Whether the first copy fades in and the last fades out too: when the
    // piece is repeated inside a loop, whose wrap is also a join.
    bool fadeEnds = false;
    bool silent = false;

    std::int64_t length() const { return count * copies; }
    friend bool operator==(const PlayPiece&, const PlayPiece&) = default;
};

struct PlayPlan {
    std::vector<PlayPiece> pieces;
    bool loop = false;
    std::int32_t rate = 0;  // of the recording

    // Frames of one pass through the pieces.
    std::int64_t length() const;
    // Whether a clip is repeated to reach the shortest length.
    bool repeated() const;
    // The sample of the recording heard at a frame of the plan (taken around
    // the loop when it loops); nothing in a pause or past the end.
    std::optional<std::int64_t> sourceat(std::int64_t frame) const;
    // The frames of the recording the plan plays, first to last, for the
    // status: the union of its pieces' ranges.
    std::pair<std::int64_t, std::int64_t> span() const;
};

// The plan of a command on a recording of npoints samples at `rate`: Before
// and After are the windows at `position` of `width` samples, Both the two
// with a pause between, Around a stretch of settings.aroundSeconds centred on
// `position`. Ranges are cut at the ends of the recording; a command with
// nothing left to play is refused with the reason.
Result<PlayPlan> playplan(PlayCommand command, std::int64_t npoints, std::int32_t rate, std::int64_t position,
                          std::int64_t width, const PlaySettings& settings);
// Samples first .. first + count - 1, cut at the ends of the recording: what
// a view shows.
Result<PlayPlan> rangeplan(std::int64_t first, std::int64_t count, std::int64_t npoints, std::int32_t rate,
                           const PlaySettings& settings);

// The gain of the fade at sample i (0 .. fade - 1) from the silent end: a
// half raised cosine, never exactly 0 or 1.
double fadegain(std::int64_t i, std::int64_t fade);

// Fills out with the plan's frames from `frame` on, on the scale of 16-bit
// samples: each sample as held (exactly, outside the fades) times the gain of
// its fade, 0 in a pause. Returns the frames filled, fewer than out.size()
// only at the end of a plan that does not loop.
std::size_t renderplan(const PlayPlan& plan, const SampleView& samples, std::int64_t frame, std::span<float> out);

// The sample formats an audio output takes, native byte order.
enum class OutputFormat { UInt8, Int16, Int32, Float };

std::size_t bytesof(OutputFormat format);
const char* formatname(OutputFormat format);

// The formats in the order in which they carry samples held that way best:
// 16-bit samples as they are (Int16, or exactly in Int32 or Float), floats
// at full precision (Float, Int32), then the lossy ones.
std::vector<OutputFormat> preferredformats(bool heldAsFloat);

// Converts samples on the 16-bit scale: Int16 rounds to the nearest integer
// (16-bit samples unchanged), Int32 is the value times 65536 (24-bit samples
// exact), Float the value / 32768 (exact), UInt8 the nearest of value / 256
// plus 128. Returns how many values lie beyond the format's full scale:
// clipped in the integer formats, passed on in Float. out holds
// bytesof(format) * in.size() bytes.
std::int64_t convertsamples(std::span<const float> in, OutputFormat format, std::span<std::byte> out);

// The linear gain of the volume control at `percent` (0 .. 100): cubic, so
// that equal steps sound about equal; exactly 1 at 100, silence at 0.
double volumegain(int percent);

// The rate to play a recording of `rate` at on an output that takes
// minimum .. maximum and prefers `preferred`: the recording's own when the
// output takes it; otherwise the preferred rate, as near as the resampler's
// range of ratios (1/256 .. 256) allows. Nothing when no rate will do.
std::optional<std::int32_t> outputrate(std::int32_t rate, std::int32_t minimum, std::int32_t maximum,
                                       std::int32_t preferred);

// A band-limited sample-rate converter (libsamplerate's medium sinc, 97 dB
// signal to noise) for a stream fed in pieces of any size.
class Resampler {
public:
    // Throws std::runtime_error when libsamplerate refuses.
    Resampler(std::int32_t from, std::int32_t to);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    struct Step {
        std::size_t used = 0;  // input frames consumed
        std::size_t made = 0;  // output frames written
    };
    // `last`: no input follows `in`, so that the filter's tail comes out.
    Step process(std::span<const float> in, std::span<float> out, bool last);
    double ratio() const { return ratio_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    double ratio_;
};

}  // namespace belvik
