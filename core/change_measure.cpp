#include "change_measure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "fft_plan.h"
#include "multiversion.h"

namespace belvik {

namespace {

constexpr double BandsPerOctave = 6;
// Each side of a position: its window, and the windows within these times.
constexpr double SpanSeconds[] = {0.0, 0.1, 0.4, 1.0};
constexpr double BaselineSeconds = 2.0;
// Below this spread (dB) a baseline counts as steady: its excess is not
// scaled up.
constexpr double SpreadFloor = 0.3;
constexpr double SpacingSeconds = 1.0;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double DecibelsPerNeper = 4.3429448190325182;  // 10 / ln 10

// Band levels are summed and compared this many bands at a time, the last
// few padded with zeros.
constexpr std::int32_t LevelLanes = 8;
std::int32_t padded(std::int32_t bands) { return (bands + LevelLanes - 1) / LevelLanes * LevelLanes; }

// Rounds half to even, as the numpy prototype does.
std::int64_t nearest(double x) { return static_cast<std::int64_t>(std::nearbyint(x)); }

}  // namespace

std::vector<std::int32_t> changebands(std::int32_t width)
{
    const std::int32_t least = std::max(2, 2 * FftSize / width);
    std::vector<std::int32_t> edges{1};
    while (edges.back() < Nbins) {
        const std::int32_t lo = edges.back();
        const auto wider = static_cast<std::int32_t>(nearest(lo * std::pow(2.0, 1.0 / BandsPerOctave)));
        edges.push_back(std::min(std::max(lo + least, wider), Nbins));
    }
    if (edges.size() > 2 && edges[edges.size() - 1] - edges[edges.size() - 2] < least) edges.erase(edges.end() - 2);
    return edges;
}

namespace {

// How many of the n sorted values lie below `below` and how many not above
// `notabove`: where the first equal to the one lies, and where the other goes.
// Two searches by halves side by side, without a branch.
std::pair<std::size_t, std::size_t> ranks(const double* sorted, std::size_t n, double below, double notabove)
{
    if (n == 0) return {0, 0};
    const double *a = sorted, *b = sorted;
    for (std::size_t len = n; len > 1;) {
        const std::size_t half = len / 2;
        a = a[half] < below ? a + half : a;
        b = b[half] <= notabove ? b + half : b;
        len -= half;
    }
    return {static_cast<std::size_t>(a - sorted) + (*a < below), static_cast<std::size_t>(b - sorted) + (*b <= notabove)};
}

}  // namespace

void ChangeMeasure::Median::insert(double v)
{
    if (std::isnan(v)) return;
    sorted_.insert(sorted_.begin() + static_cast<std::ptrdiff_t>(ranks(sorted_.data(), sorted_.size(), v, v).second), v);
}

void ChangeMeasure::Median::erase(double v)
{
    if (std::isnan(v)) return;
    sorted_.erase(sorted_.begin() + static_cast<std::ptrdiff_t>(ranks(sorted_.data(), sorted_.size(), v, v).first));
}

void ChangeMeasure::Median::replace(double old, double v)
{
    if (std::isnan(old) || std::isnan(v)) {
        erase(old);
        insert(v);
        return;
    }
    const auto [from, to] = ranks(sorted_.data(), sorted_.size(), old, v);
    move(from, to, v);
}

void ChangeMeasure::Median::move(std::size_t from, std::size_t to, double v)
{
    // Only the values between the two places move, by one.
    double* data = sorted_.data();
    if (to > from) {
        std::memmove(data + from, data + from + 1, (to - 1 - from) * sizeof(double));
        data[to - 1] = v;
    } else {
        std::memmove(data + to + 1, data + to, (from - to) * sizeof(double));
        data[to] = v;
    }
}

void ChangeMeasure::Median::replaceall(Median* const* medians, const double* olds, const double* news, std::size_t n)
{
    constexpr std::size_t Most = std::size(SpanSeconds);
    bool plain = n <= Most;
    for (std::size_t i = 0; plain && i < n; ++i)
        plain = !std::isnan(olds[i]) && !std::isnan(news[i]) && !medians[i]->sorted_.empty();
    if (!plain) {
        for (std::size_t i = 0; i < n; ++i) medians[i]->replace(olds[i], news[i]);
        return;
    }
    // The places of all, found by halves side by side (each search alone
    // waits on every step of its own), then the moves.
    const double *base[Most], *a[Most], *b[Most];
    std::size_t length[Most], longest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        base[i] = a[i] = b[i] = medians[i]->sorted_.data();
        length[i] = medians[i]->sorted_.size();
        longest = std::max(longest, length[i]);
    }
    for (; longest > 1; longest -= longest / 2)
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t half = length[i] / 2;
            a[i] = a[i][half] < olds[i] ? a[i] + half : a[i];
            b[i] = b[i][half] <= news[i] ? b[i] + half : b[i];
            length[i] -= half;
        }
    for (std::size_t i = 0; i < n; ++i) {
        const auto from = static_cast<std::size_t>(a[i] - base[i]) + (*a[i] < olds[i]);
        const auto to = static_cast<std::size_t>(b[i] - base[i]) + (*b[i] <= news[i]);
        medians[i]->move(from, to, news[i]);
    }
}

double ChangeMeasure::Median::median() const
{
    const std::size_t n = sorted_.size();
    if (n == 0) return NaN;
    if (n % 2 == 1) return sorted_[n / 2];
    return 0.5 * (sorted_[n / 2 - 1] + sorted_[n / 2]);
}

template <class T>
void ChangeMeasure::Ring<T>::reserve(std::int64_t count, std::int64_t width)
{
    std::int64_t slots = 1;
    while (slots < count) slots *= 2;
    mask_ = slots - 1;
    width_ = width;
    slots_.assign(static_cast<std::size_t>(slots * width), T{});
}

namespace {

// The positions of windows either side that each span takes, the shortest
// first; a span no longer than a shorter one counts once.
std::vector<std::int64_t> spanlengths(const ChangeSettings& settings, std::int32_t hop)
{
    const double w = settings.width, h = hop;
    std::vector<std::int64_t> seen, lengths;
    for (double seconds : SpanSeconds) {
        const std::int64_t windows = std::max<std::int64_t>(1, nearest(seconds * settings.rate / w));
        if (std::find(seen.begin(), seen.end(), windows) != seen.end()) continue;
        seen.push_back(windows);
        // The windows of the positions within the span tile it at this hop.
        lengths.push_back(static_cast<std::int64_t>(std::floor((windows - 1) * w / h)) + 1);
    }
    return lengths;
}

std::int32_t hopof(const ChangeSettings& settings) { return settings.hop > 0 ? settings.hop : settings.width; }

std::int64_t halfof(const ChangeSettings& settings)
{
    return std::max<std::int64_t>(1, nearest(BaselineSeconds * settings.rate / hopof(settings)));
}

#pragma GCC diagnostic ignored "-Wpsabi"
using Doubles = double __attribute__((vector_size(LevelLanes * sizeof(double))));
using Longs = std::int64_t __attribute__((vector_size(LevelLanes * sizeof(std::int64_t))));

template <class T>
[[gnu::always_inline]] inline T loadeight(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The exact double of each value, from its two halves: 1.5 * 2^52 and 2^52
// with the halves in their low bits, less those.
[[gnu::always_inline]] inline Doubles todouble(Longs x)
{
    const Longs high = (x >> 32) + 0x4338000000000000, low = (x & 0xffffffff) | 0x4330000000000000;
    return ((Doubles)high - 6755399441055744.0) * 4294967296.0 + ((Doubles)low - 4503599627370496.0);
}

// The sums of the band levels over a span's windows either side slid by
// one (before += addbefore - takebefore, after likewise; exact, so the same
// as summed afresh), and the span's distance from them: the means in the
// log domain, so that one loud window does not hold a span's value up for
// its whole length. n is a multiple of LevelLanes.
BELVIK_CLONES
double slidedistance(BandLevel* __restrict before, BandLevel* __restrict after, const BandLevel* __restrict addbefore,
                     const BandLevel* __restrict takebefore, const BandLevel* __restrict addafter,
                     const BandLevel* __restrict takeafter, std::int64_t count, const double* __restrict weights,
                     std::int32_t n)
{
    const double scale = DecibelsPerNeper / BandLevelsPerNeper / static_cast<double>(count);
    Doubles sum{};
    for (std::int32_t b = 0; b < n; b += LevelLanes) {
        const Longs sb = loadeight<Longs>(before + b) + (loadeight<Longs>(addbefore + b) - loadeight<Longs>(takebefore + b));
        const Longs sa = loadeight<Longs>(after + b) + (loadeight<Longs>(addafter + b) - loadeight<Longs>(takeafter + b));
        std::memcpy(before + b, &sb, sizeof sb);
        std::memcpy(after + b, &sa, sizeof sa);
        const Doubles d = todouble(sa - sb) * scale;
        sum += loadeight<Doubles>(weights + b) * (d * d);
    }
    double total = 0;
    for (int l = 0; l < LevelLanes; ++l) total += sum[l];
    return std::sqrt(total);
}

// The weights of a width's bands, over their sum, and zeros up to a
// multiple of LevelLanes.
std::vector<double> bandweights(const std::vector<std::int32_t>& edges)
{
    std::vector<double> weights;
    double total = 0;
    for (std::size_t b = 0; b + 1 < edges.size(); ++b) {
        weights.push_back(std::sqrt(static_cast<double>(edges[b + 1] - edges[b])));
        total += weights.back();
    }
    for (double& w : weights) w /= total;
    weights.resize(padded(static_cast<std::int32_t>(weights.size())), 0.0);
    return weights;
}

}  // namespace

std::int64_t ChangeMeasure::delay(const ChangeSettings& settings)
{
    const auto lengths = spanlengths(settings, hopof(settings));
    return *std::max_element(lengths.begin(), lengths.end()) - 1 + 2 * halfof(settings);
}

std::int64_t ChangeMeasure::spacing(const ChangeSettings& settings)
{
    return std::max<std::int64_t>(2 * std::int64_t{settings.width}, nearest(SpacingSeconds * settings.rate));
}

ChangeMeasure::ChangeMeasure(const ChangeSettings& settings) : settings_(settings), bands_(changebands(settings.width))
{
    settings_.hop = hopof(settings);
    weights_ = bandweights(bands_);
    const std::int32_t n = padded(bandcount());
    zeros_.assign(n, 0);
    for (const std::int64_t length : spanlengths(settings_, settings_.hop)) {
        Span span;
        span.length = length;
        span.sumbefore.assign(n, 0);
        span.sumafter.assign(n, 0);
        longest_ = std::max(longest_, span.length);
        spans_.push_back(std::move(span));
    }
    half_ = halfof(settings_);
    // What each step still reads behind the newest position it has.
    for (Span& s : spans_) {
        s.raw.reserve(2 * half_ + 2 * longest_ + 8);
        s.excess.reserve(4 * half_ + 2 * longest_ + 8);
    }
    before_.reserve(2 * longest_ + 2, n);
    after_.reserve(2 * longest_ + 2, n);
}

void ChangeMeasure::addlevels(std::span<const BandLevel> before, std::span<const BandLevel> after)
{
    std::copy(before.begin(), before.end(), before_.at(fed_));
    std::copy(after.begin(), after.end(), after_.at(fed_));
    ++fed_;
    advance(false);
}

void ChangeMeasure::finish()
{
    finished_ = true;
    advance(true);
}

std::optional<Change> ChangeMeasure::next()
{
    if (ready_.empty()) return std::nullopt;
    const Change c = ready_.front();
    ready_.pop_front();
    return c;
}

double windowchange(std::span<const BandLevel> before, std::span<const BandLevel> after, std::int32_t width)
{
    const std::vector<double> weights = bandweights(changebands(width));
    const auto n = static_cast<std::int32_t>(weights.size());
    std::vector<BandLevel> a(n), b(n), zeros(n);
    std::copy(before.begin(), before.end(), b.begin());
    std::copy(after.begin(), after.end(), a.begin());
    return slidedistance(b.data(), a.data(), zeros.data(), zeros.data(), zeros.data(), zeros.data(), 1, weights.data(), n);
}

// The spans' distances at position i, the positions up to `known` - 1 in.
void ChangeMeasure::computeraw(std::int64_t i, std::int64_t known)
{
    const std::int32_t n = padded(bandcount());
    const BandLevel* none = zeros_.data();
    for (Span& s : spans_) {
        const std::int64_t k = s.length;
        double raw;
        if (i == 0) {
            std::copy(before_.at(0), before_.at(0) + n, s.sumbefore.begin());
            std::fill(s.sumafter.begin(), s.sumafter.end(), 0);
            for (std::int64_t j = 0; j <= std::min(k - 1, known - 1); ++j)
                for (std::int32_t b = 0; b < n; ++b) s.sumafter[b] += after_.at(j)[b];
            raw = slidedistance(s.sumbefore.data(), s.sumafter.data(), none, none, none, none, k, weights_.data(), n);
        } else {
            raw = slidedistance(s.sumbefore.data(), s.sumafter.data(), before_.at(i), i - k >= 0 ? before_.at(i - k) : none,
                                i + k - 1 <= known - 1 ? after_.at(i + k - 1) : none, after_.at(i - 1), k,
                                weights_.data(), n);
        }
        const bool full = i - k + 1 >= 0 && i + k - 1 <= known - 1;
        *s.raw.at(i) = full ? raw : NaN;
    }
}

void ChangeMeasure::slidemedians(std::int64_t j, std::int64_t known, bool spread)
{
    const std::int64_t first = std::max<std::int64_t>(0, j - half_), end = std::min(j + half_ + 1, known);
    Median* medians[std::size(SpanSeconds)];
    double olds[std::size(SpanSeconds)], news[std::size(SpanSeconds)];
    std::size_t n = 0;
    for (Span& s : spans_) {
        std::int64_t& in = spread ? s.spreadend : s.levelend;
        std::int64_t& out = spread ? s.spreadfirst : s.levelfirst;
        if (in >= end || out >= first) continue;
        medians[n] = spread ? &s.spread : &s.level;
        olds[n] = spread ? std::fabs(*s.excess.at(out)) : *s.raw.at(out);
        news[n] = spread ? std::fabs(*s.excess.at(in)) : *s.raw.at(in);
        ++n, ++in, ++out;
    }
    Median::replaceall(medians, olds, news, n);
}

// The excess of position j over its span's running median.
void ChangeMeasure::stepexcess(Span& s, std::int64_t j, std::int64_t known)
{
    const std::int64_t first = std::max<std::int64_t>(0, j - half_), end = std::min(j + half_ + 1, known);
    for (; s.levelend < end && s.levelfirst < first; ++s.levelend, ++s.levelfirst)
        s.level.replace(*s.raw.at(s.levelfirst), *s.raw.at(s.levelend));
    for (; s.levelend < end; ++s.levelend) s.level.insert(*s.raw.at(s.levelend));
    for (; s.levelfirst < first; ++s.levelfirst) s.level.erase(*s.raw.at(s.levelfirst));
    *s.excess.at(j) = *s.raw.at(j) - s.level.median();
}

// The ranked contribution of span s at position j.
double ChangeMeasure::stepranked(Span& s, std::int64_t j, std::int64_t known)
{
    const std::int64_t first = std::max<std::int64_t>(0, j - half_), end = std::min(j + half_ + 1, known);
    for (; s.spreadend < end && s.spreadfirst < first; ++s.spreadend, ++s.spreadfirst)
        s.spread.replace(std::fabs(*s.excess.at(s.spreadfirst)), std::fabs(*s.excess.at(s.spreadend)));
    for (; s.spreadend < end; ++s.spreadend) s.spread.insert(std::fabs(*s.excess.at(s.spreadend)));
    for (; s.spreadfirst < first; ++s.spreadfirst) s.spread.erase(std::fabs(*s.excess.at(s.spreadfirst)));
    double e = *s.excess.at(j);
    if (std::isnan(e)) return 0;
    const double spread = s.spread.median();
    e = e * SpreadFloor / std::max(spread, SpreadFloor);
    if (s.length > 1 && e > 0) {
        // A long span counts only at its peak: its slopes either side of a
        // change are not changes.
        const double here = *s.raw.at(j);
        const std::int64_t lo = std::max<std::int64_t>(0, j - s.length + 1);
        const std::int64_t hi = std::min(j + s.length - 1, rawnext_ - 1);
        for (std::int64_t i = lo; i <= hi; ++i)
            if (*s.raw.at(i) > here) return 0;
    }
    return e;
}

void ChangeMeasure::advance(bool finished)
{
    // Distances: once the longest span after the position is in.
    while (rawnext_ < fed_ && (finished || rawnext_ + longest_ - 1 <= fed_ - 1)) {
        computeraw(rawnext_, fed_);
        ++rawnext_;
    }
    const bool rawdone = finished && rawnext_ == fed_;
    // Excess over the median: once the baseline after it is in.
    while (excessnext_ < rawnext_ && (rawdone || excessnext_ + half_ <= rawnext_ - 1)) {
        slidemedians(excessnext_, rawnext_, false);
        for (Span& s : spans_) stepexcess(s, excessnext_, rawnext_);
        ++excessnext_;
    }
    const bool excessdone = rawdone && excessnext_ == rawnext_;
    // Ranked: once the spread after it is in, and the span's peak reach.
    while (rankednext_ < excessnext_ &&
           (excessdone || (rankednext_ + half_ <= excessnext_ - 1 && rankednext_ + longest_ - 1 <= rawnext_ - 1))) {
        slidemedians(rankednext_, excessnext_, true);
        double total = 0;
        for (Span& s : spans_) total += stepranked(s, rankednext_, excessnext_);
        ready_.push_back({settings_.width + rankednext_ * settings_.hop, total});
        ++rankednext_;
    }
}

std::vector<Change> changesover(std::span<const Change> changes, double threshold, std::int64_t spacing)
{
    std::vector<Change> over;
    for (const Change& c : changes)
        if (c.change >= threshold) over.push_back(c);
    std::vector<Change> chosen = largestchanges(over, over.size(), spacing);
    std::sort(chosen.begin(), chosen.end(), [](const Change& a, const Change& b) { return a.position < b.position; });
    return chosen;
}

std::vector<Change> ChangesOver::add(const Change& change)
{
    if (!(change.change >= threshold_)) return {};
    std::vector<Change> settled;
    // Nothing this far on is near enough to the pending ones to change them.
    if (!pending_.empty() && change.position - pending_.back().position >= spacing_) settled = finish();
    pending_.push_back(change);
    return settled;
}

std::vector<Change> ChangesOver::finish()
{
    std::vector<Change> settled = changesover(pending_, threshold_, spacing_);
    pending_.clear();
    return settled;
}

}  // namespace belvik
