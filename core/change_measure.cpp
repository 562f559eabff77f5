#include "change_measure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fft_plan.h"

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

// Rounds half to even, as the numpy prototype does.
std::int64_t nearest(double x) { return static_cast<std::int64_t>(std::nearbyint(x)); }

// changebands of the width last asked for on this thread.
const std::vector<std::int32_t>& edgesof(std::int32_t width)
{
    thread_local std::int32_t cached = 0;
    thread_local std::vector<std::int32_t> edges;
    if (cached != width) {
        edges = changebands(width);
        cached = width;
    }
    return edges;
}

}  // namespace

bool hannfromrectangular(std::int32_t width) { return width >= 1 && width <= FftSize && FftSize % width == 0; }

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

void bandpowers(const float* re, const float* im, std::int32_t width, double step, std::span<double> out)
{
    const std::vector<std::int32_t>& edges = edgesof(width);
    // Rounding noise of the step, through the taper (sum of its squares 3W/8).
    const double floor = width * 0.375 * step * step / 12.0;
    const bool derive = hannfromrectangular(width);
    const std::int32_t m = derive ? FftSize / width : 0;
    // Bin j of the whole transform: period 2048, and X[2048 - j] = conj X[j].
    const auto at = [&](std::int32_t j, double& r, double& i) {
        j = ((j % FftSize) + FftSize) % FftSize;
        if (j > Nbins) {
            r = re[FftSize - j];
            i = -im[FftSize - j];
        } else {
            r = re[j];
            i = im[j];
        }
    };
    for (std::size_t b = 0; b + 1 < edges.size(); ++b) {
        double sum = 0;
        for (std::int32_t k = edges[b]; k < edges[b + 1]; ++k) {
            double r = re[k], i = im[k];
            if (derive) {
                double r0, i0, r1, i1;
                at(k - m, r0, i0);
                at(k + m, r1, i1);
                r = 0.5 * r - 0.25 * r0 - 0.25 * r1;
                i = 0.5 * i - 0.25 * i0 - 0.25 * i1;
            }
            sum += r * r + i * i;
        }
        out[b] = sum + (edges[b + 1] - edges[b]) * floor;
    }
}

double banddistance(std::span<const double> before, std::span<const double> after, std::int32_t width)
{
    const std::vector<std::int32_t>& edges = edgesof(width);
    double sum = 0, weights = 0;
    for (std::size_t b = 0; b < before.size(); ++b) {
        const double w = std::sqrt(static_cast<double>(edges[b + 1] - edges[b]));
        const double d = 10.0 * std::log10(after[b] / before[b]);
        sum += w * d * d;
        weights += w;
    }
    return std::sqrt(sum / weights);
}

namespace {

// The span distance from sums over `count` windows of the bands' natural
// logarithms: the means in the log domain, so that one loud window does not
// hold a span's value up for its whole length.
double logdistance(std::span<const double> sumbefore, std::span<const double> sumafter, std::int64_t count,
                   std::int32_t width)
{
    const std::vector<std::int32_t>& edges = edgesof(width);
    constexpr double DecibelsPerNeper = 4.3429448190325182;  // 10 / ln 10
    double sum = 0, weights = 0;
    for (std::size_t b = 0; b < sumbefore.size(); ++b) {
        const double w = std::sqrt(static_cast<double>(edges[b + 1] - edges[b]));
        const double d = DecibelsPerNeper * (sumafter[b] - sumbefore[b]) / static_cast<double>(count);
        sum += w * d * d;
        weights += w;
    }
    return std::sqrt(sum / weights);
}

}  // namespace

double windowchange(const float* rebefore, const float* imbefore, const float* reafter, const float* imafter,
                    std::int32_t width, double step)
{
    const std::size_t n = edgesof(width).size() - 1;
    std::vector<double> before(n), after(n);
    bandpowers(rebefore, imbefore, width, step, before);
    bandpowers(reafter, imafter, width, step, after);
    return banddistance(before, after, width);
}

void ChangeMeasure::Median::balance()
{
    while (low_.size() > high_.size() + 1) {
        high_.insert(*std::prev(low_.end()));
        low_.erase(std::prev(low_.end()));
    }
    while (high_.size() > low_.size()) {
        low_.insert(*high_.begin());
        high_.erase(high_.begin());
    }
}

void ChangeMeasure::Median::insert(double v)
{
    if (std::isnan(v)) return;
    if (low_.empty() || v <= *std::prev(low_.end()))
        low_.insert(v);
    else
        high_.insert(v);
    balance();
}

void ChangeMeasure::Median::erase(double v)
{
    if (std::isnan(v)) return;
    if (!low_.empty() && v <= *std::prev(low_.end()))
        low_.erase(low_.find(v));
    else
        high_.erase(high_.find(v));
    balance();
}

double ChangeMeasure::Median::median() const
{
    if (low_.empty()) return NaN;
    if (low_.size() > high_.size()) return *std::prev(low_.end());
    return 0.5 * (*std::prev(low_.end()) + *high_.begin());
}

ChangeMeasure::ChangeMeasure(const ChangeSettings& settings) : settings_(settings), bands_(changebands(settings.width))
{
    if (settings_.hop <= 0) settings_.hop = settings_.width;
    const double w = settings_.width, h = settings_.hop;
    std::vector<std::int64_t> seen;
    for (double seconds : SpanSeconds) {
        const std::int64_t windows = std::max<std::int64_t>(1, nearest(seconds * settings_.rate / w));
        // A span no longer than a shorter one counts once.
        if (std::find(seen.begin(), seen.end(), windows) != seen.end()) continue;
        seen.push_back(windows);
        Span span;
        // The windows of the positions within the span tile it at this hop.
        span.length = static_cast<std::int64_t>(std::floor((windows - 1) * w / h)) + 1;
        span.sumbefore.assign(bandcount(), 0);
        span.sumafter.assign(bandcount(), 0);
        longest_ = std::max(longest_, span.length);
        spans_.push_back(std::move(span));
    }
    half_ = std::max<std::int64_t>(1, nearest(BaselineSeconds * settings_.rate / h));
}

std::int64_t ChangeMeasure::spacing() const
{
    return std::max<std::int64_t>(2 * std::int64_t{settings_.width}, nearest(SpacingSeconds * settings_.rate));
}

void ChangeMeasure::add(const float* rebefore, const float* imbefore, const float* reafter, const float* imafter)
{
    std::vector<double> before(bandcount()), after(bandcount());
    bandpowers(rebefore, imbefore, settings_.width, settings_.step, before);
    bandpowers(reafter, imafter, settings_.width, settings_.step, after);
    addbands(before, after);
}

void ChangeMeasure::addbands(std::span<const double> before, std::span<const double> after)
{
    std::vector<double>& b = before_.emplace_back(before.begin(), before.end());
    std::vector<double>& a = after_.emplace_back(after.begin(), after.end());
    for (double& v : b) v = std::log(v);
    for (double& v : a) v = std::log(v);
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

double ChangeMeasure::rawat(const Span& s, std::int64_t i) const { return s.raw[i - s.rawfirst]; }

// The spans' distances at position i, the positions up to `known` - 1 in.
void ChangeMeasure::computeraw(std::int64_t i, std::int64_t known)
{
    const auto window = [&](const std::deque<std::vector<double>>& d, std::int64_t k) -> const std::vector<double>& {
        return d[k - windowfirst_];
    };
    for (Span& s : spans_) {
        const std::int64_t k = s.length;
        const std::int64_t lo = std::max<std::int64_t>(0, i - k + 1), hi = std::min(i + k - 1, known - 1);
        // Running sums, summed afresh now and then so that rounding cannot
        // pile up over a long recording.
        if (i % 512 == 0) {
            std::fill(s.sumbefore.begin(), s.sumbefore.end(), 0.0);
            std::fill(s.sumafter.begin(), s.sumafter.end(), 0.0);
            for (std::int64_t j = lo; j <= i; ++j)
                for (std::int32_t b = 0; b < bandcount(); ++b) s.sumbefore[b] += window(before_, j)[b];
            for (std::int64_t j = i; j <= hi; ++j)
                for (std::int32_t b = 0; b < bandcount(); ++b) s.sumafter[b] += window(after_, j)[b];
        } else {
            for (std::int32_t b = 0; b < bandcount(); ++b) {
                s.sumbefore[b] += window(before_, i)[b];
                if (i - k >= 0) s.sumbefore[b] -= window(before_, i - k)[b];
                if (i + k - 1 <= known - 1) s.sumafter[b] += window(after_, i + k - 1)[b];
                s.sumafter[b] -= window(after_, i - 1)[b];
            }
        }
        const bool full = i - k + 1 >= 0 && i + k - 1 <= known - 1;
        s.raw.push_back(full ? logdistance(s.sumbefore, s.sumafter, k, settings_.width) : NaN);
    }
}

// The excess of position j over its span's running median.
void ChangeMeasure::stepexcess(Span& s, std::int64_t j, std::int64_t known)
{
    const std::int64_t first = std::max<std::int64_t>(0, j - half_), end = std::min(j + half_ + 1, known);
    for (; s.levelend < end; ++s.levelend) s.level.insert(rawat(s, s.levelend));
    for (; s.levelfirst < first; ++s.levelfirst) s.level.erase(rawat(s, s.levelfirst));
    s.excess.push_back(rawat(s, j) - s.level.median());
}

// The ranked contribution of span s at position j.
double ChangeMeasure::stepranked(Span& s, std::int64_t j, std::int64_t known)
{
    const auto excessat = [&](std::int64_t i) { return s.excess[i - s.excessfirst]; };
    const std::int64_t first = std::max<std::int64_t>(0, j - half_), end = std::min(j + half_ + 1, known);
    for (; s.spreadend < end; ++s.spreadend) s.spread.insert(std::fabs(excessat(s.spreadend)));
    for (; s.spreadfirst < first; ++s.spreadfirst) s.spread.erase(std::fabs(excessat(s.spreadfirst)));
    double e = excessat(j);
    if (std::isnan(e)) return 0;
    const double spread = s.spread.median();
    e = e * SpreadFloor / std::max(spread, SpreadFloor);
    if (s.length > 1 && e > 0) {
        // A long span counts only at its peak: its slopes either side of a
        // change are not changes.
        const double here = rawat(s, j);
        const std::int64_t lo = std::max<std::int64_t>(0, j - s.length + 1);
        const std::int64_t hi = std::min(j + s.length - 1, rawnext_ - 1);
        for (std::int64_t i = lo; i <= hi; ++i)
            if (rawat(s, i) > here) return 0;
    }
    return e;
}

void ChangeMeasure::advance(bool finished)
{
    // Distances: once the longest span after the position is in.
    while (rawnext_ < fed_ && (finished || rawnext_ + longest_ - 1 <= fed_ - 1)) {
        computeraw(rawnext_, fed_);
        ++rawnext_;
        const std::int64_t keep = std::max<std::int64_t>(0, rawnext_ - longest_);
        while (windowfirst_ < keep) {
            before_.pop_front();
            after_.pop_front();
            ++windowfirst_;
        }
    }
    const bool rawdone = finished && rawnext_ == fed_;
    // Excess over the median: once the baseline after it is in.
    while (excessnext_ < rawnext_ && (rawdone || excessnext_ + half_ <= rawnext_ - 1)) {
        for (Span& s : spans_) stepexcess(s, excessnext_, rawnext_);
        ++excessnext_;
    }
    const bool excessdone = rawdone && excessnext_ == rawnext_;
    // Ranked: once the spread after it is in, and the span's peak reach.
    while (rankednext_ < excessnext_ &&
           (excessdone || (rankednext_ + half_ <= excessnext_ - 1 && rankednext_ + longest_ - 1 <= rawnext_ - 1))) {
        double total = 0;
        for (Span& s : spans_) total += stepranked(s, rankednext_, excessnext_);
        ready_.push_back({settings_.width + rankednext_ * settings_.hop, total});
        ++rankednext_;
    }
    // What no later step reads.
    for (Span& s : spans_) {
        const std::int64_t rawkeep = std::max<std::int64_t>(
            0, std::min({excessnext_ - half_ - 1, rankednext_ - s.length, s.levelfirst}));
        while (s.rawfirst < rawkeep) {
            s.raw.pop_front();
            ++s.rawfirst;
        }
        const std::int64_t excesskeep = std::max<std::int64_t>(0, std::min(rankednext_ - half_ - 1, s.spreadfirst));
        while (s.excessfirst < excesskeep) {
            s.excess.pop_front();
            ++s.excessfirst;
        }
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

}  // namespace belvik
