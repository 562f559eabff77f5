// A window that ignores every request, so that benchmarks time the core alone.
#pragma once

#include "requests.h"

namespace belvik::bench {

// Each drawing call returns at once, so nothing is drawn or stored.
class NullView final : public PlotView {
public:
    void setBackground(Rgb) override {}
    void clear() override {}
    void printLine(std::string_view) override {}
    void setScale(double, double, double, double) override {}
    void segment(double, double, double, double, std::optional<Rgb>) override {}
    void waveform(std::span<const std::int16_t>, Rgb) override {}
    void box(double, double, double, double, Rgb) override {}
    void setDrawMode(DrawMode) override {}
};

// Each window request is ignored, and the only values it gives out are references to its one view.
class NullRequests final : public WindowRequests {
public:
    void setWaitCursor(bool) override {}
    void setTitle(std::string_view) override {}
    void setStatusText(std::string_view) override {}
    void setNotice(std::string_view) override {}
    void messageBox(std::string_view, std::string_view, MessageIcon) override {}
    void setSlider(std::int32_t, std::int32_t, std::int32_t) override {}
    void setWindowControlsEnabled(bool) override {}
    void setWidthLabels(std::string_view, std::string_view) override {}
    void setExportsEnabled(bool) override {}
    // No events are processed here, so the timed work is never interrupted by painting.
    void yieldForPaint() override {}
    // Both views are the same member, so waveform and spectrum drawing both reach the same empty
    // view, which lives as long as this object.
    PlotView& waveformView() override { return view; }
    PlotView& spectrumView() override { return view; }

private:
    NullView view;
};

}  // namespace belvik::bench
