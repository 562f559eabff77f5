/*
 * Turns a Play command or a shown range into a PlayPlan, a list of pieces that are either
 * stretches of the recording, repeated with short fades when too short, or silent pauses.
 * renderplan then walks that plan from any frame, so a caller can fill output buffers one after
 * another by advancing the frame by the count it returns. convertsamples packs the rendered floats
 * into the output's sample format. outputrate and Resampler cover an output that refuses the
 * recording's rate, with libsamplerate state owned behind Resampler::State.
 */
#include "playback.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace belvik {

namespace {

// Negative seconds give 0 frames, and llround rounds a half away from zero: 0.3 s at 44100 is
// 13230 frames.
std::int64_t frames(double seconds, std::int32_t rate) { return std::llround(std::max(0.0, seconds) * rate); }

Failure refused(std::string reason, Refusal kind = Refusal::OutsideRecording) { return {std::move(reason), kind}; }

// Samples lo .. hi - 1, repeated to the shortest length when shorter.
PlayPiece clip(std::int64_t lo, std::int64_t hi, std::int32_t rate, const PlaySettings& settings)
{
    // Callers only pass hi > lo, so count is positive and the divisions below are safe. With a
    // shortest length of 0 a clip is never repeated.
    PlayPiece piece{.first = lo, .count = hi - lo};
    const std::int64_t shortest = frames(settings.shortestSeconds, rate);
    if (piece.count < shortest) {
        // Rounded up so that the copies reach at least the shortest length: count 1000 against
        // 13230 gives 14 copies; the fade, 88 samples at 44100, is capped at 250 here.
        piece.copies = (shortest + piece.count - 1) / piece.count;
        piece.fade = std::min(frames(settings.fadeSeconds, rate), piece.count / 4);
        piece.fadeEnds = settings.loop;
    }
    return piece;
}

PlayPiece pause(std::int32_t rate, const PlaySettings& settings)
{
    return {.count = frames(settings.pauseSeconds, rate), .silent = true};
}

// The gain of sample j of a copy: 1 outside its fades.
double copygain(const PlayPiece& piece, std::int64_t copy, std::int64_t j)
{
    // A copy fades in unless it is the first and fadeEnds is off, and fades out unless it is the
    // last. The fade-out counts j from the end, so the final sample gets fadegain(0, fade), the
    // smallest gain.
    double gain = 1;
    if (piece.fade <= 0) return gain;
    if ((copy > 0 || piece.fadeEnds) && j < piece.fade) gain *= fadegain(j, piece.fade);
    if ((copy < piece.copies - 1 || piece.fadeEnds) && j >= piece.count - piece.fade)
        gain *= fadegain(piece.count - 1 - j, piece.fade);
    return gain;
}

}  // namespace

std::int64_t PlayPlan::length() const
{
    std::int64_t n = 0;
    for (const PlayPiece& p : pieces) n += p.length();
    return n;
}

bool PlayPlan::repeated() const
{
    // Pauses are skipped, so a Both plan counts as repeated only when one of its windows is.
    return std::any_of(pieces.begin(), pieces.end(), [](const PlayPiece& p) { return !p.silent && p.copies > 1; });
}

std::optional<std::int64_t> PlayPlan::sourceat(std::int64_t frame) const
{
    const std::int64_t n = length();
    if (n <= 0 || frame < 0) return std::nullopt;
    // Wrapping first lets a looping plan answer for any frame, and the walk then subtracts each
    // piece's length. Inside a repeated piece, frame % count finds the place in its copy: first
    // 500, count 1000, frame 2350 gives 850.
    if (loop) frame %= n;
    for (const PlayPiece& p : pieces) {
        if (frame < p.length()) {
            if (p.silent) return std::nullopt;
            return p.first + frame % p.count;
        }
        frame -= p.length();
    }
    return std::nullopt;
}

std::pair<std::int64_t, std::int64_t> PlayPlan::span() const
{
    // lo starts at the largest value so the first audible piece sets it; a plan with no audible
    // piece reports {0, 0}.
    std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = 0;
    for (const PlayPiece& p : pieces)
        if (!p.silent) {
            lo = std::min(lo, p.first);
            hi = std::max(hi, p.first + p.count);
        }
    return lo < hi ? std::pair{lo, hi} : std::pair<std::int64_t, std::int64_t>{0, 0};
}

Result<PlayPlan> playplan(PlayCommand command, std::int64_t npoints, std::int32_t rate, std::int64_t position,
                          std::int64_t width, const PlaySettings& settings)
{
    // The checks run in this order, so a missing recording is reported before an empty window.
    if (npoints <= 0 || rate <= 0) return refused("Load a mono .WAV file first", Refusal::NoRecording);
    PlayPlan plan{.pieces = {}, .loop = settings.loop, .rate = rate};
    // The window before is [position - width, position) and the one after [position, position +
    // width), both cut to the recording: position 100, width 300, 1000 samples give 0..100 and
    // 100..400.
    const std::int64_t beforeLo = std::max<std::int64_t>(0, position - width), beforeHi = std::min(npoints, position);
    const std::int64_t afterLo = std::max<std::int64_t>(0, position), afterHi = std::min(npoints, position + width);
    // Around uses aroundSeconds and ignores width.
    const bool windows = command != PlayCommand::Around;
    if (windows && width <= 0) return refused("The window has no width: widen it with the spin control first");
    if ((command == PlayCommand::Before || command == PlayCommand::Both) && beforeHi <= beforeLo)
        return refused("There is nothing before the cursor to play");
    if ((command == PlayCommand::After || command == PlayCommand::Both) && afterHi <= afterLo)
        return refused("There is nothing after the cursor to play");
    switch (command) {
    case PlayCommand::Before: plan.pieces = {clip(beforeLo, beforeHi, rate, settings)}; break;
    case PlayCommand::After: plan.pieces = {clip(afterLo, afterHi, rate, settings)}; break;
    case PlayCommand::Both:
        plan.pieces = {clip(beforeLo, beforeHi, rate, settings), pause(rate, settings), clip(afterLo, afterHi, rate, settings)};
        // Around the loop, the pause comes again before the window before.
        if (settings.loop) plan.pieces.push_back(pause(rate, settings));
        break;
    case PlayCommand::Around: {
        // At least 1 frame. At 8000 Hz and 3 s the length is 24000; position 5000 gives lo -7000,
        // cut to 0..17000, so a stretch near an end is not re-centred.
        const std::int64_t length = std::max<std::int64_t>(1, frames(settings.aroundSeconds, rate));
        const std::int64_t lo = position - length / 2;
        const std::int64_t from = std::clamp<std::int64_t>(lo, 0, npoints), to = std::clamp<std::int64_t>(lo + length, 0, npoints);
        if (to <= from) return refused("There is nothing around that position to play");
        plan.pieces = {clip(from, to, rate, settings)};
        break;
    }
    }
    return plan;
}

Result<PlayPlan> rangeplan(std::int64_t first, std::int64_t count, std::int64_t npoints, std::int32_t rate,
                           const PlaySettings& settings)
{
    if (npoints <= 0 || rate <= 0) return refused("Load a mono .WAV file first", Refusal::NoRecording);
    const std::int64_t from = std::clamp<std::int64_t>(first, 0, npoints);
    // A count of 0 or less makes to equal from after clamping, so the range is refused.
    const std::int64_t to = std::clamp<std::int64_t>(count > 0 ? first + count : first, 0, npoints);
    if (to <= from) return refused("There is nothing there to play");
    return PlayPlan{.pieces = {clip(from, to, rate, settings)}, .loop = settings.loop, .rate = rate};
}

double fadegain(std::int64_t i, std::int64_t fade)
{
    // The half-sample offset keeps the cosine's argument strictly inside (0, pi), so no gain is
    // exactly 0 or 1: fade 4 gives about 0.038 at i = 0.
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (double(i) + 0.5) / double(fade));
}

std::size_t renderplan(const PlayPlan& plan, const SampleView& samples, std::int64_t frame, std::span<float> out)
{
    const std::int64_t length = plan.length();
    if (length <= 0 || frame < 0) return 0;
    // A looping plan starts anywhere inside one pass. A plan that does not loop stops at its
    // length and returns fewer frames.
    if (plan.loop) frame %= length;
    const auto held = static_cast<std::int64_t>(samplecount(samples));
    std::size_t done = 0;
    while (done < out.size()) {
        if (frame >= length) {
            if (!plan.loop) break;
            frame = 0;
        }
        std::int64_t start = 0;
        auto piece = plan.pieces.begin();
        while (frame >= start + piece->length()) start += (piece++)->length();
        const std::int64_t inpiece = frame - start, copy = inpiece / piece->count, j = inpiece % piece->count;
        const std::int64_t n = std::min<std::int64_t>(piece->count - j, std::int64_t(out.size() - done));
        float* to = out.data() + done;
        // A piece reaching past the samples held renders as silence instead of reading outside
        // them.
        if (piece->silent || piece->first < 0 || piece->first + piece->count > held) {
            std::fill(to, to + n, 0.0f);
        } else {
            std::visit(
                [&](auto s) {
                    for (std::int64_t k = 0; k < n; ++k) {
                        const float value = static_cast<float>(s[std::size_t(piece->first + j + k)]);
                        const double gain = copygain(*piece, copy, j + k);
                        // Gain 1 keeps the held value exact, with no round trip through double.
                        to[k] = gain == 1 ? value : static_cast<float>(double(value) * gain);
                    }
                },
                samples);
        }
        done += std::size_t(n);
        frame += n;
    }
    return done;
}

std::size_t bytesof(OutputFormat format)
{
    switch (format) {
    case OutputFormat::UInt8: return 1;
    case OutputFormat::Int16: return 2;
    case OutputFormat::Int32:
    case OutputFormat::Float: return 4;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

const char* formatname(OutputFormat format)
{
    switch (format) {
    case OutputFormat::UInt8: return "8-bit";
    case OutputFormat::Int16: return "16-bit";
    case OutputFormat::Int32: return "32-bit";
    case OutputFormat::Float: return "32-bit float";
    }
    return "";
}

std::vector<OutputFormat> preferredformats(bool heldAsFloat)
{
    using enum OutputFormat;
    if (heldAsFloat) return {Float, Int32, Int16, UInt8};
    return {Int16, Int32, Float, UInt8};
}

namespace {

// The value is rounded before the offset is added, and a rounded value outside lo .. hi is counted
// and clamped. For UInt8, 1000 becomes 1000 / 256 = 3.906, rounds to 4, plus 128 gives 132.
template <class T>
std::int64_t store(std::span<const float> in, std::span<std::byte> out, double scale, double offset, double lo, double hi)
{
    std::int64_t clipped = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        double v = std::nearbyint(double(in[i]) * scale) + offset;
        if (v < lo || v > hi) {
            ++clipped;
            v = std::clamp(v, lo, hi);
        }
        const T t = static_cast<T>(v);
        std::memcpy(out.data() + i * sizeof(T), &t, sizeof(T));
    }
    return clipped;
}

}  // namespace

std::int64_t convertsamples(std::span<const float> in, OutputFormat format, std::span<std::byte> out)
{
    switch (format) {
    case OutputFormat::Int16: return store<std::int16_t>(in, out, 1, 0, -32768, 32767);
    // 32767 times 65536 is 2147418112, inside the range, so every 16-bit value stays exact.
    case OutputFormat::Int32: return store<std::int32_t>(in, out, 65536, 0, -2147483648.0, 2147483647.0);
    case OutputFormat::UInt8: return store<std::uint8_t>(in, out, 1.0 / 256, 128, 0, 255);
    case OutputFormat::Float: {
        std::int64_t beyond = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            // Dividing by a power of two is exact; values beyond ±1 are counted but written as
            // they are.
            const float f = in[i] / 32768.0f;
            beyond += f < -1.0f || f > 1.0f;
            std::memcpy(out.data() + i * sizeof(float), &f, sizeof(float));
        }
        return beyond;
    }
    }
    return 0;
}

double volumegain(int percent)
{
    // Cubic: 50 percent gives 0.125, and values outside 0 .. 100 are clamped first.
    const double x = std::clamp(percent, 0, 100) / 100.0;
    return x * x * x;
}

std::optional<std::int32_t> outputrate(std::int32_t rate, std::int32_t minimum, std::int32_t maximum,
                                       std::int32_t preferred)
{
    if (rate <= 0 || minimum > maximum) return std::nullopt;
    if (rate >= minimum && rate <= maximum) return rate;
    // 64-bit so rate * 256 cannot overflow. For 8000 Hz on an output of 44100 .. 48000 preferring
    // 48000: lo is max(44100, 32), hi min(48000, 2048000), giving 48000.
    const std::int64_t lo = std::max<std::int64_t>(minimum, (std::int64_t{rate} + 255) / 256);
    const std::int64_t hi = std::min<std::int64_t>(maximum, std::int64_t{rate} * 256);
    if (lo > hi) return std::nullopt;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(preferred, lo, hi));
}

struct Resampler::State {
    SRC_STATE* src = nullptr;
    ~State()
    {
        if (src) src_delete(src);
    }
};

// One channel, medium sinc quality. If a check throws, state_ already owns the State and frees it.
Resampler::Resampler(std::int32_t from, std::int32_t to) : state_(std::make_unique<State>()), ratio_(double(to) / from)
{
    int error = 0;
    if (from <= 0 || to <= 0 || !src_is_valid_ratio(ratio_)) throw std::runtime_error("the rates are too far apart to convert");
    state_->src = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (!state_->src) throw std::runtime_error(src_strerror(error));
}

Resampler::~Resampler() = default;

Resampler::Step Resampler::process(std::span<const float> in, std::span<float> out, bool last)
{
    SRC_DATA data{};
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = static_cast<long>(in.size());
    data.output_frames = static_cast<long>(out.size());
    data.end_of_input = last ? 1 : 0;
    data.src_ratio = ratio_;
    // The ratio is passed on every call. Input not used, as reported in the Step, has to be
    // offered again in the next call.
    if (const int error = src_process(state_->src, &data); error != 0) throw std::runtime_error(src_strerror(error));
    return {std::size_t(data.input_frames_used), std::size_t(data.output_frames_gen)};
}

}  // namespace belvik
