/*
 * Builds a pyramid of per-block minimum and maximum samples and answers range queries from it. The
 * constructor scans the samples once into 64-sample blocks, then halves the block count level by
 * level until one block remains. range reads the stretch's unaligned ends sample by sample and
 * covers the aligned middle with as few blocks as possible across those levels.
 */
#include "waveform_overview.h"

#include <algorithm>
#include <cmath>

namespace belvik {

namespace {

constexpr std::int64_t Block = std::int64_t{1} << WaveformOverview::BaseShift;

// Outwards onto the 16-bit scale, so that a block's range holds its samples.
std::int16_t below(float v) { return static_cast<std::int16_t>(std::clamp(std::floor(v), -32768.0f, 32767.0f)); }
std::int16_t above(float v) { return static_cast<std::int16_t>(std::clamp(std::ceil(v), -32768.0f, 32767.0f)); }
std::int16_t below(std::int16_t v) { return v; }
std::int16_t above(std::int16_t v) { return v; }

// Scans the samples once into 64-sample blocks; the last block may be short but holds at least one
// sample. Float extremes are rounded outwards onto the 16-bit scale.
template <class T>
void finest(std::span<const T> s, std::vector<std::int16_t>& low, std::vector<std::int16_t>& high)
{
    const std::size_t blocks = (s.size() + Block - 1) / Block;
    low.resize(blocks);
    high.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = b * Block, last = std::min(s.size(), first + Block);
        T lo = s[first], hi = s[first];
        for (std::size_t i = first + 1; i < last; ++i) lo = std::min(lo, s[i]), hi = std::max(hi, s[i]);
        low[b] = below(lo);
        high[b] = above(hi);
    }
}

}  // namespace

WaveformOverview::WaveformOverview(SampleView samples) : samples_(samples)
{
    // With no samples, no level is built, and range then returns {0, 0} because size() is 0.
    if (samplecount(samples) == 0) return;
    low_.emplace_back();
    high_.emplace_back();
    std::visit([&](auto s) { finest(s, low_[0], high_[0]); }, samples);
    // Each coarser level pairs neighbouring blocks; an odd last block pairs with itself, so 5
    // blocks become 3, then 2, then 1.
    while (low_.back().size() > 1) {
        const std::vector<std::int16_t>& lo = low_.back();
        const std::vector<std::int16_t>& hi = high_.back();
        std::vector<std::int16_t> nextlo((lo.size() + 1) / 2), nexthi(nextlo.size());
        for (std::size_t i = 0; i < nextlo.size(); ++i) {
            const std::size_t a = 2 * i, b = std::min(a + 1, lo.size() - 1);
            nextlo[i] = std::min(lo[a], lo[b]);
            nexthi[i] = std::max(hi[a], hi[b]);
        }
        low_.push_back(std::move(nextlo));
        high_.push_back(std::move(nexthi));
    }
}

SampleRange WaveformOverview::range(std::int64_t first, std::int64_t last) const
{
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, size());
    if (first >= last) return {};
    float lo = samplevalue(samples_, std::size_t(first)), hi = lo;
    const auto take = [&](float v) { lo = std::min(lo, v), hi = std::max(hi, v); };
    // The ragged ends sample by sample, the whole blocks between from the levels.
    const std::int64_t alignedfirst = std::min(last, (first + Block - 1) / Block * Block);
    const std::int64_t alignedlast = std::max(alignedfirst, last / Block * Block);
    std::visit(
        [&](auto s) {
            for (std::int64_t i = first; i < alignedfirst; ++i) take(float(s[std::size_t(i)]));
            for (std::int64_t i = alignedlast; i < last; ++i) take(float(s[std::size_t(i)]));
        },
        samples_);
    std::int64_t i = alignedfirst / Block, j = alignedlast / Block;
    // Walks up the levels: an odd i or j marks a block whose partner lies outside the stretch, so
    // it is taken alone. For i=1 and j=3, blocks 1 and 2 are taken, then both indices halve to 1
    // and the walk stops.
    for (std::size_t level = 0; i < j && level < low_.size(); ++level, i >>= 1, j >>= 1) {
        if (i & 1) take(low_[level][std::size_t(i)]), take(high_[level][std::size_t(i)]), ++i;
        if (j & 1) --j, take(low_[level][std::size_t(j)]), take(high_[level][std::size_t(j)]);
    }
    return {lo, hi};
}

std::size_t WaveformOverview::bytes() const
{
    std::size_t n = 0;
    // The factor 2 counts high_ too, whose levels match low_ in size.
    for (const auto& level : low_) n += 2 * level.size() * sizeof(std::int16_t);
    return n;
}

}  // namespace belvik
