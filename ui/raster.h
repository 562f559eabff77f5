// Drawing straight on 32-bit scan lines: segments, boxes and the waveform of
// the plot views, without a painter, so that the result is the same pixel for
// pixel on every machine and an exclusive-or box costs only its own pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace belvik::raster {

// Pixels are 0xAARRGGBB words; only the low 24 bits are drawn.
struct Surface {
    std::uint32_t* bits = nullptr;
    std::ptrdiff_t stride = 0;  // in pixels
    int width = 0;
    int height = 0;
};

// Inclusive pixel bounds of what an operation touched; empty when nothing was.
struct Dirty {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left || bottom < top; }
    void add(int x, int y);
    void add(const Dirty& other);
};

enum class Mode { Copy, Xor };

// User coordinates onto the continuous pixel plane [0, width] x [0, height].
// A point belongs to the pixel it falls in; points on the right or bottom
// edge belong to the last column or row, so that y = -32768 of the
// waveform's scale still shows on the bottom row.
struct Mapping {
    double left = 0, top = 0;
    double sx = 1, sy = 1;  // pixels per user unit; negative for y upwards
    int width = 0, height = 0;

    static Mapping scale(int width, int height, double left, double top, double userWidth, double userHeight);
    bool valid() const;
    double px(double x) const { return (x - left) * sx; }
    double py(double y) const { return (y - top) * sy; }
    int column(double x) const { return pixel(px(x), width); }
    int row(double y) const { return pixel(py(y), height); }
    // Pixel index of a coordinate already inside [0, n].
    static int pixel(double p, int n);
};

void fillRect(const Surface& s, int x0, int y0, int x1, int y1, std::uint32_t rgb, Mode mode);

// Box with two opposite corners in user coordinates, clipped to the view.
// Covers every pixel column and row that its span touches, at least one.
Dirty box(const Surface& s, const Mapping& m, double x1, double y1, double x2, double y2, std::uint32_t rgb, Mode mode);

// Straight line between pixel centres, both ends included; the same pixels
// for the same two ends in the same order.
Dirty line(const Surface& s, int c0, int r0, int c1, int r1, std::uint32_t rgb, Mode mode);

// Segment in user coordinates: clipped in double precision to the view
// before it is mapped, so that ends far outside never overflow or stall.
// A segment with an end that is not a finite number is left out.
Dirty segment(const Surface& s, const Mapping& m, double x1, double y1, double x2, double y2, std::uint32_t rgb,
              Mode mode);

// The waveform as one segment per pair of neighbouring samples (x = index,
// y = value), drawn one segment after the other. Float samples beyond the
// view's top or bottom edge are drawn on that edge.
Dirty waveformSegments(const Surface& s, const Mapping& m, std::span<const std::int16_t> samples, std::uint32_t rgb,
                       Mode mode);
Dirty waveformSegments(const Surface& s, const Mapping& m, std::span<const float> samples, std::uint32_t rgb,
                       Mode mode);

// The same picture drawn column by column: a vertical run from the lowest to
// the highest sample of each pixel column, plus the segments that cross from
// one column to the next. Pixel for pixel what waveformSegments draws in copy
// mode; falls back to it where that cannot be guaranteed (exclusive-or mode,
// samples outside the view, x decreasing to the right).
Dirty waveformColumns(const Surface& s, const Mapping& m, std::span<const std::int16_t> samples, std::uint32_t rgb,
                      Mode mode);
Dirty waveformColumns(const Surface& s, const Mapping& m, std::span<const float> samples, std::uint32_t rgb,
                      Mode mode);

}  // namespace belvik::raster
