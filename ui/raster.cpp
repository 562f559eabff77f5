#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace belvik::raster {

namespace {

constexpr std::uint32_t Opaque = 0xFF000000u;
constexpr std::uint32_t ColourBits = 0x00FFFFFFu;

inline void plot(const Surface& s, int c, int r, std::uint32_t rgb, Mode mode)
{
    std::uint32_t& p = s.bits[r * s.stride + c];
    if (mode == Mode::Xor)
        p ^= rgb & ColourBits;
    else
        p = Opaque | (rgb & ColourBits);
}

bool finite(double a, double b, double c, double d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

struct Rect {
    double x0, y0, x1, y1;  // x0 <= x1, y0 <= y1, closed
};

int outcode(const Rect& r, double x, double y)
{
    return (x < r.x0 ? 1 : 0) | (x > r.x1 ? 2 : 0) | (y < r.y0 ? 4 : 0) | (y > r.y1 ? 8 : 0);
}

// Cohen-Sutherland: an end outside is moved onto the edge it crosses, that
// coordinate set exactly, the other one interpolated from the original
// segment. Ends inside are never touched. Returns false when nothing is left.
bool clip(const Rect& r, double& x1, double& y1, double& x2, double& y2)
{
    const double ax = x1, ay = y1, bx = x2, by = y2;
    int c1 = outcode(r, x1, y1), c2 = outcode(r, x2, y2);
    // Each pass puts one end on an edge, so four passes per end at most.
    for (int pass = 0; pass < 8; ++pass) {
        if ((c1 | c2) == 0) return true;
        if (c1 & c2) return false;
        const bool first = c1 != 0;
        const int code = first ? c1 : c2;
        double x, y;
        if (code & 1) {
            x = r.x0;
            y = ay + (by - ay) * ((r.x0 - ax) / (bx - ax));
        } else if (code & 2) {
            x = r.x1;
            y = ay + (by - ay) * ((r.x1 - ax) / (bx - ax));
        } else if (code & 4) {
            y = r.y0;
            x = ax + (bx - ax) * ((r.y0 - ay) / (by - ay));
        } else {
            y = r.y1;
            x = ax + (bx - ax) * ((r.y1 - ay) / (by - ay));
        }
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        if (first) {
            x1 = x, y1 = y, c1 = outcode(r, x, y);
        } else {
            x2 = x, y2 = y, c2 = outcode(r, x, y);
        }
    }
    return (c1 | c2) == 0;
}

// The view's rectangle in user coordinates, for ends whose mapping overflows.
Rect userrect(const Mapping& m)
{
    const double xa = m.left, xb = m.left + m.width / m.sx;
    const double ya = m.top, yb = m.top + m.height / m.sy;
    return {std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
}

}  // namespace

void Dirty::add(int x, int y)
{
    if (empty()) {
        left = right = x;
        top = bottom = y;
        return;
    }
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
}

void Dirty::add(const Dirty& other)
{
    if (other.empty()) return;
    add(other.left, other.top);
    add(other.right, other.bottom);
}

Mapping Mapping::scale(int width, int height, double left, double top, double userWidth, double userHeight)
{
    Mapping m;
    m.width = width, m.height = height;
    m.left = left, m.top = top;
    m.sx = width / userWidth;
    m.sy = height / userHeight;
    return m;
}

bool Mapping::valid() const
{
    return width > 0 && height > 0 && std::isfinite(left) && std::isfinite(top) && std::isfinite(sx) &&
           std::isfinite(sy) && sx != 0 && sy != 0;
}

int Mapping::pixel(double p, int n)
{
    if (!(p > 0)) return 0;
    if (p >= n) return n - 1;
    return static_cast<int>(p);
}

void fillRect(const Surface& s, int x0, int y0, int x1, int y1, std::uint32_t rgb, Mode mode)
{
    const std::uint32_t colour = rgb & ColourBits;
    for (int r = y0; r <= y1; ++r) {
        std::uint32_t* p = s.bits + r * s.stride;
        if (mode == Mode::Xor) {
            for (int c = x0; c <= x1; ++c) p[c] ^= colour;
        } else {
            std::fill(p + x0, p + x1 + 1, Opaque | colour);
        }
    }
}

Dirty box(const Surface& s, const Mapping& m, double x1, double y1, double x2, double y2, std::uint32_t rgb, Mode mode)
{
    if (!m.valid() || !finite(x1, y1, x2, y2)) return {};
    double a = m.px(x1), b = m.px(x2), c = m.py(y1), d = m.py(y2);
    if (!finite(a, b, c, d)) return {};
    if (a > b) std::swap(a, b);
    if (c > d) std::swap(c, d);
    // A box that starts on the right edge lies wholly right of the last
    // column; only a row keeps its bottom edge.
    if (b < 0 || a >= m.width || d < 0 || c > m.height) return {};
    const int c0 = Mapping::pixel(std::max(a, 0.0), m.width), c1 = Mapping::pixel(std::min(b, double(m.width)), m.width);
    const int r0 = Mapping::pixel(std::max(c, 0.0), m.height), r1 = Mapping::pixel(std::min(d, double(m.height)), m.height);
    fillRect(s, c0, r0, c1, r1, rgb, mode);
    return {c0, r0, c1, r1};
}

Dirty line(const Surface& s, int c0, int r0, int c1, int r1, std::uint32_t rgb, Mode mode)
{
    Dirty dirty;
    dirty.add(c0, r0);
    dirty.add(c1, r1);
    const int dx = std::abs(c1 - c0), stepx = c0 < c1 ? 1 : -1;
    const int dy = -std::abs(r1 - r0), stepy = r0 < r1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        plot(s, c0, r0, rgb, mode);
        if (c0 == c1 && r0 == r1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, c0 += stepx;
        if (e2 <= dx) err += dx, r0 += stepy;
    }
    return dirty;
}

Dirty segment(const Surface& s, const Mapping& m, double x1, double y1, double x2, double y2, std::uint32_t rgb,
              Mode mode)
{
    if (!m.valid() || !finite(x1, y1, x2, y2)) return {};
    double a = m.px(x1), b = m.py(y1), c = m.px(x2), d = m.py(y2);
    if (!finite(a, b, c, d)) {
        // Too far out to map: cut to the view in user units first.
        if (!clip(userrect(m), x1, y1, x2, y2)) return {};
        a = m.px(x1), b = m.py(y1), c = m.px(x2), d = m.py(y2);
        if (!finite(a, b, c, d)) return {};
    }
    if (!clip({0, 0, double(m.width), double(m.height)}, a, b, c, d)) return {};
    return line(s, Mapping::pixel(a, m.width), Mapping::pixel(b, m.height), Mapping::pixel(c, m.width),
                Mapping::pixel(d, m.height), rgb, mode);
}

namespace {

// Where a sample is drawn: a 16-bit value as it is, a float held inside the
// view's rows, so that values past the edges run along them.
struct Levels {
    explicit Levels(const Mapping& m) : rect(userrect(m)) {}
    double operator()(std::int16_t v) const { return v; }
    double operator()(float v) const { return std::clamp(double(v), rect.y0, rect.y1); }
    Rect rect;
};

template <class T>
Dirty segmentsof(const Surface& s, const Mapping& m, std::span<const T> samples, std::uint32_t rgb, Mode mode)
{
    if (!m.valid()) return {};
    const Levels level(m);
    Dirty dirty;
    for (std::size_t i = 1; i < samples.size(); ++i)
        dirty.add(segment(s, m, double(i - 1), level(samples[i - 1]), double(i), level(samples[i]), rgb, mode));
    return dirty;
}

template <class T>
Dirty columnsof(const Surface& s, const Mapping& m, std::span<const T> samples, std::uint32_t rgb, Mode mode)
{
    const std::int64_t n = static_cast<std::int64_t>(samples.size());
    if (n < 2 || !m.valid()) return {};
    // The runs below equal the segments only when every end is mapped as it
    // is, unclipped, columns grow to the right, and pixels are overwritten
    // rather than flipped (a flipped pixel shared by two segments would
    // flip back). Floats are held inside the view, 16-bit values must fit.
    const double xfirst = m.px(0), xlast = m.px(double(n - 1));
    const double ylow = m.py(-32768), yhigh = m.py(32767);
    const bool inside = xfirst >= 0 && xlast <= m.width &&
                        (std::is_same_v<T, float> ||
                         (ylow >= 0 && ylow <= m.height && yhigh >= 0 && yhigh <= m.height));
    if (mode != Mode::Copy || m.sx <= 0 || !inside) return segmentsof(s, m, samples, rgb, mode);

    const Levels level(m);
    const auto column = [&](std::int64_t i) { return m.column(double(i)); };
    const T* v = samples.data();
    Dirty dirty;
    std::int64_t i = 0;
    int c = column(0);
    while (i < n) {
        // First sample of the next column: estimated from the inverse
        // mapping, then settled on the mapping itself.
        const double estimate = std::ceil(m.left + (c + 1) / m.sx);
        std::int64_t j = estimate >= double(n) ? n : std::max(i + 1, static_cast<std::int64_t>(std::max(estimate, 0.0)));
        while (j > i + 1 && column(j - 1) > c) --j;
        while (j < n && column(j) <= c) ++j;

        T lo = v[i], hi = v[i];
        for (std::int64_t k = i + 1; k < j; ++k) {
            lo = std::min(lo, v[k]);
            hi = std::max(hi, v[k]);
        }
        const int ra = m.row(level(lo)), rb = m.row(level(hi));
        const int top = std::min(ra, rb), bottom = std::max(ra, rb);
        fillRect(s, c, top, c, bottom, rgb, Mode::Copy);
        dirty.add(c, top);
        dirty.add(c, bottom);

        if (j < n) {
            const int next = column(j);
            dirty.add(line(s, c, m.row(level(v[j - 1])), next, m.row(level(v[j])), rgb, Mode::Copy));
            c = next;
        }
        i = j;
    }
    return dirty;
}

}  // namespace

Dirty waveformSegments(const Surface& s, const Mapping& m, std::span<const std::int16_t> samples, std::uint32_t rgb,
                       Mode mode)
{
    return segmentsof(s, m, samples, rgb, mode);
}

Dirty waveformSegments(const Surface& s, const Mapping& m, std::span<const float> samples, std::uint32_t rgb,
                       Mode mode)
{
    return segmentsof(s, m, samples, rgb, mode);
}

Dirty waveformColumns(const Surface& s, const Mapping& m, std::span<const std::int16_t> samples, std::uint32_t rgb,
                      Mode mode)
{
    return columnsof(s, m, samples, rgb, mode);
}

Dirty waveformColumns(const Surface& s, const Mapping& m, std::span<const float> samples, std::uint32_t rgb,
                      Mode mode)
{
    return columnsof(s, m, samples, rgb, mode);
}

}  // namespace belvik::raster
