// How much the sound changes at a cursor position, for the scan's largest
// changes: a band distance of Hann-tapered spectra before and after the
// position over several spans, less its running baseline. Holds near zero
// over steady tones whatever their phase, rises above the noise floor for a
// level step in noise, and has a value after digital silence.
// bench/CHANGE_MEASURE.md defines it; bench/change_measure_proto.py is the
// same computation in numpy.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "scan.h"

namespace belvik {

// One 16-bit step on the program's sample scale: every band's floor is the
// power of rounding noise of this step, so digital silence has a spectrum.
constexpr double QuantisationStep = 1.0;
// The detection list's default: ranked values (dB) from this up are changes.
constexpr double DefaultChangeThreshold = 8.0;

// The first bin of each band of a width, then one past the last: bands of
// about 1/6 octave over bins 1 .. 1023 of the 2048-point transform, each at
// least two of the window's own bins (2 * 2048 / width bins) wide.
std::vector<std::int32_t> changebands(std::int32_t width);

// A band's power as the measure keeps it: its natural logarithm in steps of
// 2^-32, held within +-1000, so that sums over a span are exact whatever
// order they are formed in (a scan of part of a recording gives the whole
// scan's values there). BandTransform makes them from the samples.
using BandLevel = std::int64_t;
constexpr double BandLevelsPerNeper = 4294967296.0;
constexpr double BandLevelLimit = 1000.0;

// The one-window change at a position (dB), from the band levels of the
// window before and the window after it: the root mean square over bands of
// their difference, each band weighted by the square root of its width in bins.
double windowchange(std::span<const BandLevel> before, std::span<const BandLevel> after, std::int32_t width);

struct ChangeSettings {
    std::int32_t width = 1024;
    // Samples from one position to the next; 0 means the width.
    std::int32_t hop = 0;
    double rate = 48000;
    double step = QuantisationStep;
};

// The ranked change of a scan's positions, fed in position order: per span
// (the windows either side, and the log-domain means of those within 0.1,
// 0.4 and 1 s),
// the distance less its running median over 2 s either side, scaled down
// where that baseline spreads by more than 0.3 dB; a long span counts only
// at its peak; the spans' values summed. Each value comes out once the
// positions `delay()` after it are in (or at finish()); the memory it keeps
// depends on the settings only, never on the length of the recording. A
// value depends on the positions up to `delay()` either side only, so a run
// over part of a recording that reaches that far beyond the part gives the
// whole run's values there, to the bit.
class ChangeMeasure {
public:
    explicit ChangeMeasure(const ChangeSettings& settings);

    // The band levels of the next position's window before and after it.
    void addlevels(std::span<const BandLevel> before, std::span<const BandLevel> after);
    // No position follows: the rest come out.
    void finish();
    // The next ranked value, in position order: its position in samples
    // (width + i * hop) and the value in dB; none until it is known.
    std::optional<Change> next();

    std::int32_t bandcount() const { return static_cast<std::int32_t>(bands_.size()) - 1; }
    // Positions a value waits for after its own; the positions either side
    // that it depends on.
    std::int64_t delay() const { return delay(settings_); }
    static std::int64_t delay(const ChangeSettings& settings);
    // Samples the picks keep between them: max(2 width, 1 s).
    std::int64_t spacing() const { return spacing(settings_); }
    static std::int64_t spacing(const ChangeSettings& settings);

private:
    // The values of a sliding window in order, for its median: a sorted
    // array, whose inserts and erases move no more than the window's length.
    class Median {
    public:
        void insert(double v);
        void erase(double v);
        // erase(old) and insert(v) at once.
        void replace(double old, double v);
        // replace(olds[i], news[i]) on each of n medians (at most four).
        static void replaceall(Median* const* medians, const double* olds, const double* news, std::size_t n);
        double median() const;

    private:
        // The value at `from` out, v in at `to`, as ranks() places them.
        void move(std::size_t from, std::size_t to, double v);

        std::vector<double> sorted_;
    };

    // The last values of a series by their index, in a fixed power-of-two
    // number of slots.
    template <class T>
    class Ring {
    public:
        void reserve(std::int64_t count, std::int64_t width = 1);
        T* at(std::int64_t i) { return slots_.data() + (i & mask_) * width_; }
        const T* at(std::int64_t i) const { return slots_.data() + (i & mask_) * width_; }

    private:
        std::vector<T> slots_;
        std::int64_t mask_ = 0, width_ = 1;
    };

    struct Span {
        std::int64_t length;  // positions of windows on each side
        Ring<double> raw, excess;
        Median level, spread;
        std::int64_t levelfirst = 0, levelend = 0, spreadfirst = 0, spreadend = 0;
        std::vector<BandLevel> sumbefore, sumafter;
    };

    void computeraw(std::int64_t i, std::int64_t known);
    // The usual step of every span's baseline (or spread) at position j: one
    // value in, one out.
    void slidemedians(std::int64_t j, std::int64_t known, bool spread);
    void stepexcess(Span& s, std::int64_t j, std::int64_t known);
    double stepranked(Span& s, std::int64_t j, std::int64_t known);
    void advance(bool finished);

    ChangeSettings settings_;
    std::vector<std::int32_t> bands_;
    // Each band's weight over the sum of the weights; the padding's zero.
    std::vector<double> weights_;
    std::vector<BandLevel> zeros_;
    std::vector<Span> spans_;
    std::int64_t longest_ = 1, half_ = 1;
    // The band levels of the windows before and after the positions.
    Ring<BandLevel> before_, after_;
    std::int64_t fed_ = 0;
    std::int64_t rawnext_ = 0, excessnext_ = 0, rankednext_ = 0;
    std::deque<Change> ready_;
    bool finished_ = false;
};

// The detections: positions whose change is at least the threshold, each at
// least `spacing` samples from every higher one, in position order.
std::vector<Change> changesover(std::span<const Change> changes, double threshold, std::int64_t spacing);

// The same for a scan's changes as they arrive in position order, each
// detection given as soon as no later change can alter it: once a change at
// or over the threshold lies `spacing` or more beyond the last such one, the
// ones before are settled. Keeps only the unsettled changes over the
// threshold.
class ChangesOver {
public:
    ChangesOver(double threshold, std::int64_t spacing) : threshold_(threshold), spacing_(spacing) {}
    // The detections this change settles, in position order.
    std::vector<Change> add(const Change& change);
    // The rest, at the end.
    std::vector<Change> finish();

private:
    double threshold_;
    std::int64_t spacing_;
    std::vector<Change> pending_;
};

}  // namespace belvik
