#include "scan.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "band_transform.h"
#include "change_measure.h"
#include "lane_log.h"
#include "multiversion.h"
#include "ratio.h"

namespace belvik {

namespace {

// Windows transformed by one thread at a time, a whole number of lane groups
// of both transforms: large enough that handing them over costs little,
// small enough that a stop is seen within milliseconds and, with the exact
// transform, that a block's power spectra stay in the cache until its rows
// are formed. The measure's own transform alone is some five times faster.
constexpr std::int64_t ExactBlockWindows = 16 * FftLanes;
constexpr std::int64_t BandBlockWindows = 64 * BandLanes;
// Blocks per thread that may be computed ahead of the output: enough that no
// thread waits for a slower one's block to be handed out.
constexpr std::size_t BlocksPerThread = 2;

// The ratios of one position from the power spectra after and before it, as
// `computefft` forms them, and the change measure over bins 1 .. 1023.
//
// The measure takes log2 without a call, sixteen bins at a time: exponent
// plus a series for the mantissa folded into [0.75, 1.5], accurate to about
// 1e-7. A ratio beyond the float range counts as 2^128 (infinity) or 2^-127
// (zero), a large finite term.
BELVIK_CLONES
std::optional<double> ratiorow(const double* __restrict after, const double* __restrict before, float* __restrict ratios)
{
    alignas(64) std::int32_t counted[Nbins];
    for (std::int32_t k = 0; k < Nbins; ++k) {
        ratios[k] = static_cast<float>(after[k] / before[k]);
        counted[k] = -std::int32_t(after[k] != 0 && before[k] != 0);
    }
    counted[0] = 0;

    constexpr std::int32_t Ways = 16;
    using Floats = float __attribute__((vector_size(Ways * sizeof(float))));
    using Ints = std::int32_t __attribute__((vector_size(Ways * sizeof(std::int32_t))));
    Floats sums{};
    Ints counts{};
    for (std::int32_t base = 0; base < Nbins; base += Ways) {
        Ints bits, use;
        std::memcpy(&bits, ratios + base, sizeof bits);
        std::memcpy(&use, counted + base, sizeof use);
        Ints exponent;
        Floats ln;
        lanelog(bits, exponent, ln);
        const Floats log2 = __builtin_convertvector(exponent, Floats) + ln * 1.44269504f;
        sums += (Floats)((Ints)log2 & 0x7fffffff & use);
        counts -= use;
    }
    double sum = 0;
    std::int32_t count = 0;
    for (std::int32_t l = 0; l < Ways; ++l) {
        sum += sums[l];
        count += counts[l];
    }
    if (count == 0) return std::nullopt;
    constexpr double DecibelsPerOctave = 3.0102999566398120;  // 10 log10(2)
    return sum * DecibelsPerOctave / count;
}

// The ratios of one position alone, as `computefft` forms them.
BELVIK_CLONES
void ratiosonly(const double* __restrict after, const double* __restrict before, float* __restrict ratios)
{
    for (std::int32_t k = 0; k < Nbins; ++k) ratios[k] = static_cast<float>(after[k] / before[k]);
}

// Puts samples[starts[l] .. starts[l] + width - 1], as floats, into lane l
// of the buffer, for l below `lanes`, at the rows where the transform takes
// them; touches no other point.
using WindowLoader = void (*)(const void* samples, const std::int64_t* starts, std::int32_t lanes, std::int32_t width,
                              LaneBuffer& buffer);

using LaneRow = float __attribute__((vector_size(FftLanes * sizeof(float))));

// rows[l][m] becomes rows[m][l]: the usual three rounds of two-way shuffles.
[[gnu::always_inline]] inline void transpose(LaneRow (&rows)[FftLanes])
{
    static_assert(FftLanes == 8);
    LaneRow t[8], s[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = __builtin_shufflevector(rows[2 * k], rows[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[2 * k + 1] = __builtin_shufflevector(rows[2 * k], rows[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int k = 0; k < 2; ++k)
        for (int h = 0; h < 2; ++h) {
            const LaneRow& a = t[4 * k + h];
            const LaneRow& b = t[4 * k + h + 2];
            s[4 * k + 2 * h] = __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13);
            s[4 * k + 2 * h + 1] = __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15);
        }
    for (int m = 0; m < 4; ++m) {
        rows[m] = __builtin_shufflevector(s[m], s[m + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        rows[m + 4] = __builtin_shufflevector(s[m], s[m + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Eight points of all eight windows at a time, read along each window and
// turned into rows; what is left over, point by point. Inlined into each
// clone below, so that it is compiled for the clone's vectors.
template <class T>
[[gnu::always_inline]] inline void loadlanes(const void* samples, const std::int64_t* starts, std::int32_t lanes,
                                             std::int32_t width, LaneBuffer& buffer)
{
    const T* windows[FftLanes];
    for (std::int32_t l = 0; l < lanes; ++l) windows[l] = static_cast<const T*>(samples) + starts[l];
    const auto& rows = fftplan().reversedrows;
    std::int32_t i = 0;
    if (lanes == FftLanes)
        for (; i + FftLanes <= width; i += FftLanes) {
            LaneRow points[FftLanes];
            for (std::int32_t l = 0; l < FftLanes; ++l) {
                T __attribute__((vector_size(FftLanes * sizeof(T)))) raw;
                std::memcpy(&raw, windows[l] + i, sizeof raw);
                points[l] = __builtin_convertvector(raw, LaneRow);
            }
            transpose(points);
            for (std::int32_t m = 0; m < FftLanes; ++m)
                std::memcpy(buffer.re.data() + rows[i + m] * FftLanes, &points[m], sizeof points[m]);
        }
    for (; i < width; ++i) {
        float* row = buffer.re.data() + rows[i] * FftLanes;
        for (std::int32_t l = 0; l < lanes; ++l) row[l] = static_cast<float>(windows[l][i]);
    }
}

BELVIK_CLONES
void loadshorts(const void* samples, const std::int64_t* starts, std::int32_t lanes, std::int32_t width,
                LaneBuffer& buffer)
{
    loadlanes<std::int16_t>(samples, starts, lanes, width, buffer);
}

BELVIK_CLONES
void loadfloats(const void* samples, const std::int64_t* starts, std::int32_t lanes, std::int32_t width,
                LaneBuffer& buffer)
{
    loadlanes<float>(samples, starts, lanes, width, buffer);
}

// The band levels of up to BandLanes windows of the samples.
using BandLoader = void (*)(const BandTransform& transform, const void* samples, const std::int64_t* starts,
                            std::int32_t count, BandLevel* out, BandTransform::Work& work);

template <class T>
void bandlevelsof(const BandTransform& transform, const void* samples, const std::int64_t* starts, std::int32_t count,
                  BandLevel* out, BandTransform::Work& work)
{
    transform.levels(static_cast<const T*>(samples), starts, count, out, work);
}

struct Job {
    const void* samples;
    WindowLoader load;
    BandLoader loadbands;
    std::int32_t width, hop;
    bool ratios;
    LaneCode code;
    Measure measure;
    // With the bands measure, its transform, made once for the scan.
    const BandTransform* bands = nullptr;

    // With the hop equal to the width, the window after a position is the
    // window before the next one, and is transformed once for both.
    bool shared() const { return hop == width; }
    // Positions per block: all of its windows fill whole lane groups.
    std::int64_t blockwindows() const { return powers() ? ExactBlockWindows : BandBlockWindows; }
    std::int64_t blockpositions() const { return shared() ? blockwindows() - 1 : blockwindows() / 2; }
    // The exact power spectra are for the ratios and the earlier measure.
    bool powers() const { return ratios || measure == Measure::MeanAbs; }
    std::int32_t bandcount() const { return bands ? bands->bandcount() : 0; }
};

// The working memory of one block: the power spectra and band levels of its
// windows and the rows of its positions, all taken when it is made, so that
// a worker never asks for memory.
struct Block {
    explicit Block(const Job& job)
        : powers(job.powers() ? job.blockwindows() * Nbins : 0), ratios((job.ratios ? job.blockpositions() : 1) * Nbins),
          changes(job.blockpositions()), levels(job.blockwindows() * job.bandcount())
    {
        starts.reserve(job.blockwindows());
        if (job.powers()) lanes = std::make_unique<LaneBuffer>();
        if (job.bands) work = BandTransform::work();
    }

    std::int64_t first = 0, count = 0;
    std::vector<std::int64_t> starts;
    std::vector<double> powers;
    std::vector<float> ratios;
    std::vector<std::optional<double>> changes;
    // Per window, its band levels (the bands measure).
    std::vector<BandLevel> levels;
    std::unique_ptr<LaneBuffer> lanes;
    std::unique_ptr<BandTransform::Work> work;
    std::vector<double> spare = std::vector<double>(Nbins);

    std::span<const BandLevel> levelsof(const Job& job, std::int64_t window) const
    {
        return std::span(levels).subspan(window * job.bandcount(), job.bandcount());
    }

    std::int64_t before(const Job& job, std::int64_t i) const { return job.shared() ? i : 2 * i; }
    std::int64_t after(const Job& job, std::int64_t i) const { return job.shared() ? i + 1 : 2 * i + 1; }

    void prepare(const Job& job, std::int64_t firstposition, std::int64_t positions)
    {
        first = firstposition;
        count = positions;
        starts.clear();
        for (std::int64_t i = first; i < first + count; ++i) {
            if (!job.shared() || i == first) starts.push_back(i * job.hop);
            starts.push_back(i * job.hop + job.width);
        }
    }

    void compute(const Job& job)
    {
        const auto windows = static_cast<std::int64_t>(starts.size());
        if (job.bands)
            for (std::int64_t w = 0; w < windows; w += BandLanes)
                job.loadbands(*job.bands, job.samples, starts.data() + w,
                              static_cast<std::int32_t>(std::min<std::int64_t>(BandLanes, windows - w)),
                              levels.data() + w * job.bandcount(), *work);
        if (!job.powers()) return;
        const LaneInput input = job.width <= FftSize / 2 ? LaneInput::ShortReal : LaneInput::Any;
        const std::int32_t points = input == LaneInput::ShortReal ? FftSize / 2 : FftSize;
        const auto& rows = fftplan().reversedrows;
        for (std::int64_t w = 0; w < windows; w += FftLanes) {
            const auto used = static_cast<std::int32_t>(std::min<std::int64_t>(FftLanes, windows - w));
            // The zeros the transform reads beyond the windows.
            if (used < FftLanes) std::memset(lanes->re.data(), 0, sizeof lanes->re);
            for (std::int32_t i = job.width; i < points; ++i)
                std::memset(lanes->re.data() + rows[i] * FftLanes, 0, FftLanes * sizeof(float));
            if (input == LaneInput::Any) std::memset(lanes->im.data(), 0, sizeof lanes->im);
            job.load(job.samples, starts.data() + w, used, job.width, *lanes);
            double* out[FftLanes];
            for (std::int32_t l = 0; l < FftLanes; ++l) out[l] = l < used ? powers.data() + (w + l) * Nbins : spare.data();
            fftlanes(*lanes, out, input, job.code);
        }
        for (std::int64_t i = 0; i < count; ++i) {
            const double* a = powers.data() + after(job, i) * Nbins;
            const double* b = powers.data() + before(job, i) * Nbins;
            if (job.measure == Measure::MeanAbs)
                changes[i] = ratiorow(a, b, ratios.data() + (job.ratios ? i * Nbins : 0));
            else
                ratiosonly(a, b, ratios.data() + i * Nbins);
        }
    }
};

// Blocks computed by the workers in any order and handed to the output in
// order. Block b lives in slot b % slots, which a worker takes only once
// block b - slots has been released, so a slow block holds back at most the
// others' next few, never a whole round.
class Pipeline {
public:
    Pipeline(const Job& job, std::int64_t total, std::size_t slots)
        : job_(job), total_(total), blocks_((total + job.blockpositions() - 1) / job.blockpositions()),
          ready_(slots, -1)
    {
        slots_.reserve(slots);
        for (std::size_t i = 0; i < slots; ++i) slots_.emplace_back(job);
    }

    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            released_.wait(lock, [&] { return stopping_ || taken_ >= blocks_ || taken_ < handed_ + std::ssize(slots_); });
            if (stopping_ || taken_ >= blocks_) return;
            const std::int64_t b = taken_++;
            Block& block = slots_[slot(b)];
            lock.unlock();
            const std::int64_t first = b * job_.blockpositions();
            block.prepare(job_, first, std::min(job_.blockpositions(), total_ - first));
            block.compute(job_);
            lock.lock();
            ready_[slot(b)] = b;
            computed_.notify_one();
        }
    }

    const Block& computed(std::int64_t b)
    {
        std::unique_lock lock(mutex_);
        computed_.wait(lock, [&] { return ready_[slot(b)] == b; });
        return slots_[slot(b)];
    }

    void release(std::int64_t b)
    {
        {
            const std::lock_guard lock(mutex_);
            handed_ = b + 1;
        }
        released_.notify_all();
    }

    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
    }

private:
    std::size_t slot(std::int64_t b) const { return static_cast<std::size_t>(b) % slots_.size(); }

    const Job& job_;
    const std::int64_t total_, blocks_;
    std::vector<Block> slots_;
    std::vector<std::int64_t> ready_;
    std::mutex mutex_;
    std::condition_variable computed_, released_;
    std::int64_t taken_ = 0, handed_ = 0;
    bool stopping_ = false;
};

struct Stopper {
    Pipeline& pipeline;
    ~Stopper() { pipeline.stop(); }
};

Result<ScanEnd> scansamples(const void* samples, std::int64_t npoints, WindowLoader load, BandLoader loadbands,
                            const ScanSettings& settings, ScanOutput& output)
{
    if (Status fits = widthfits(settings.width); !fits) return fits.failure();
    if (settings.hop < 0) return Failure{"The hop must be at least 1 sample"};
    if (settings.measure == Measure::Bands && settings.rate < 1)
        return Failure{"The bands measure needs the recording's sample rate"};
    Job job{samples, load, loadbands, settings.width, settings.hop ? settings.hop : settings.width,
            output.wantsRatios(), settings.code, settings.measure};
    std::optional<ChangeMeasure> measure;
    std::optional<BandTransform> transform;
    try {
        if (job.measure == Measure::Bands) {
            measure.emplace(ChangeSettings{job.width, job.hop, static_cast<double>(settings.rate), QuantisationStep});
            job.bands = &transform.emplace(job.width, QuantisationStep);
        }
    } catch (const std::bad_alloc&) {
        return Failure{"There is not enough memory for the scan"};
    }
    const ScanGrid grid = ScanGrid::of(npoints, job.width, job.hop);
    const std::int64_t total = grid.count;
    const unsigned threads = settings.threads ? settings.threads : std::max(1u, std::thread::hardware_concurrency());
    const std::int64_t blocks = (total + job.blockpositions() - 1) / job.blockpositions();
    const std::size_t slots = static_cast<std::size_t>(std::clamp<std::int64_t>(blocks, 1, threads * BlocksPerThread));

    std::optional<Pipeline> made;
    try {
        made.emplace(job, total, slots);
    } catch (const std::bad_alloc&) {
        return Failure{"There is not enough memory for the scan"};
    }
    Pipeline& pipeline = *made;
    std::vector<std::jthread> workers;
    // However this returns, the workers stop before they are joined.
    const Stopper stopper{pipeline};
    try {
        for (unsigned t = 0; t < std::min<std::int64_t>(threads, blocks); ++t)
            workers.emplace_back([&pipeline] { pipeline.work(); });
    } catch (const std::exception& e) {
        // Fewer threads will do, but not none.
        if (workers.empty()) return Failure{std::string("The scan could not start a thread: ") + e.what()};
    }

    output.progress(0, total);

    // The bands measure's values as it knows them; at the end, or at a stop,
    // those of the positions given so far as at the end of a recording.
    auto known = [&] {
        while (const auto c = measure->next()) output.change({c->position, c->change});
    };
    auto rest = [&] {
        if (!measure) return;
        measure->finish();
        known();
    };
    std::int64_t done = 0;
    for (std::int64_t b = 0; b < blocks; ++b) {
        if (output.stopRequested()) {
            rest();
            output.progress(done, total);
            return ScanEnd::Stopped;
        }
        const Block& block = pipeline.computed(b);
        for (std::int64_t i = 0; i < block.count; ++i) {
            std::span<const float> ratios;
            if (job.ratios) ratios = std::span(block.ratios).subspan(i * Nbins, Nbins);
            const std::int64_t position = grid.position(block.first + i);
            output.row({position, ratios});
            if (measure) {
                measure->addlevels(block.levelsof(job, block.before(job, i)), block.levelsof(job, block.after(job, i)));
                known();
            } else {
                output.change({position, block.changes[i]});
            }
        }
        done += block.count;
        pipeline.release(b);
        if ((b + 1) % static_cast<std::int64_t>(slots) == 0 || b + 1 == blocks) output.progress(done, total);
    }
    rest();
    return ScanEnd::Finished;
}

}  // namespace

Result<ScanEnd> scan(std::span<const std::int16_t> samples, const ScanSettings& settings, ScanOutput& output)
{
    return scansamples(samples.data(), std::ssize(samples), &loadshorts, &bandlevelsof<std::int16_t>, settings, output);
}

Result<ScanEnd> scan(std::span<const float> samples, const ScanSettings& settings, ScanOutput& output)
{
    return scansamples(samples.data(), std::ssize(samples), &loadfloats, &bandlevelsof<float>, settings, output);
}

namespace {

// Higher change first; of two equal, the earlier position.
bool higher(const Change& a, const Change& b)
{
    return a.change > b.change || (a.change == b.change && a.position < b.position);
}

}  // namespace

const char* measurename(Measure measure) { return measure == Measure::Bands ? "bands" : "mean-abs"; }

std::optional<Measure> measurenamed(std::string_view name)
{
    for (const Measure m : {Measure::Bands, Measure::MeanAbs})
        if (name == measurename(m)) return m;
    return std::nullopt;
}

std::int64_t changespacing(Measure measure, std::int32_t width, std::int32_t rate)
{
    if (measure == Measure::MeanAbs) return width;
    return ChangeMeasure::spacing({width, width, static_cast<double>(rate), QuantisationStep});
}

std::int64_t changereach(const ScanSettings& settings)
{
    if (settings.measure == Measure::MeanAbs) return 0;
    return ChangeMeasure::delay({settings.width, settings.hop, static_cast<double>(settings.rate), QuantisationStep});
}

std::vector<Change> largestchanges(std::span<const Change> changes, std::size_t count, std::int64_t spacing)
{
    // Whether a change is taken depends only on those above it, so the
    // highest few are sorted, and more only when too many of them lie too
    // close to a higher one; a scan's millions of changes are never copied.
    std::vector<Change> chosen;
    for (std::size_t head = std::min(changes.size(), 4 * count + 16);; head = std::min(changes.size(), 4 * head)) {
        std::vector<Change> order(head);
        std::partial_sort_copy(changes.begin(), changes.end(), order.begin(), order.end(), higher);
        chosen.clear();
        std::set<std::int64_t> taken;
        for (const Change& c : order) {
            if (chosen.size() >= count) break;
            const auto above = taken.lower_bound(c.position);
            if (above != taken.end() && *above - c.position < spacing) continue;
            if (above != taken.begin() && c.position - *std::prev(above) < spacing) continue;
            chosen.push_back(c);
            taken.insert(c.position);
        }
        if (chosen.size() >= count || head == changes.size()) return chosen;
    }
}

LargestChanges::LargestChanges(std::size_t count, std::int64_t spacing, std::int32_t hop)
    : count_(count), spacing_(spacing)
{
    const std::int64_t near = hop > 0 ? (spacing + hop - 1) / hop : spacing;
    keep_ = count * static_cast<std::size_t>(2 * near + 1);
}

void LargestChanges::add(const Change& change)
{
    if (keep_ == 0) return;
    if (kept_.size() < keep_) {
        kept_.push_back(change);
        std::push_heap(kept_.begin(), kept_.end(), higher);
    } else if (higher(change, kept_.front())) {
        std::pop_heap(kept_.begin(), kept_.end(), higher);
        kept_.back() = change;
        std::push_heap(kept_.begin(), kept_.end(), higher);
    }
}

std::vector<Change> LargestChanges::largest() const { return largestchanges(kept_, count_, spacing_); }

}  // namespace belvik
