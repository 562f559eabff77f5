// A stand-in for the window that writes down every request the core makes,
// one line per request, so that tests can compare whole sequences.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "requests.h"

namespace belvik::testing {

// Formats a colour as "r,g,b" so that log lines can be compared as plain text.
inline std::string rgbtext(Rgb c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// Uses printf's %g, which keeps at most six significant digits and drops trailing zeros: 0.5 logs
// as "0.5" and 1000000 as "1e+06", so coordinates that differ only past the sixth digit log alike.
inline std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Each view prefixes its lines with its own name but writes into a log it shares with its
// RecordingRequests, so calls to both views and to the window stay in one ordered sequence.
class RecordingView final : public PlotView {
public:
    // Only a reference to log is kept, so the vector must outlive the view.
    RecordingView(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void setBackground(Rgb c) override { log("background " + rgbtext(c)); }
    void clear() override { log("clear"); }
    void printLine(std::string_view text) override { log("print " + std::string(text)); }
    void setScale(double l, double t, double w, double h) override
    {
        log("scale " + num(l) + " " + num(t) + " " + num(w) + " " + num(h));
    }
    void segment(double x1, double y1, double x2, double y2, std::optional<Rgb> c) override
    {
        // Counted even when not logged, so tests can check how many segments were drawn without a
        // long log.
        ++segments;
        if (logsegments)
            log("segment " + num(x1) + " " + num(y1) + " " + num(x2) + " " + num(y2) + (c ? " " + rgbtext(*c) : ""));
    }
    void waveform(std::span<const std::int16_t> samples, Rgb c) override
    {
        // Keeps the samples of the latest call for tests to compare; each call replaces the
        // previous ones.
        drawn.assign(samples.begin(), samples.end());
        log("waveform " + std::to_string(samples.size()) + " " + rgbtext(c));
    }
    void waveform(std::span<const float> samples, Rgb c) override
    {
        drawnfloats.assign(samples.begin(), samples.end());
        log("waveform " + std::to_string(samples.size()) + " floats " + rgbtext(c));
    }
    void box(double x1, double y1, double x2, double y2, Rgb c) override
    {
        log("box " + num(x1) + " " + num(y1) + " " + num(x2) + " " + num(y2) + " " + rgbtext(c));
    }
    void setDrawMode(DrawMode m) override { log(m == DrawMode::Xor ? "mode xor" : "mode copy"); }

    bool logsegments = false;  // the 1023 curve segments are counted, not logged, unless asked
    int segments = 0;
    std::vector<std::int16_t> drawn;
    std::vector<float> drawnfloats;

private:
    // Every line goes to the shared vector, which the view does not own.
    void log(const std::string& line) { log_.push_back(name_ + ": " + line); }
    std::string name_;
    std::vector<std::string>& log_;
};

class RecordingRequests final : public WindowRequests {
public:
    // Declared before the two views, so it is constructed before they take their reference to it.
    std::vector<std::string> log;
    RecordingView picture1{"Picture1", log};
    RecordingView picture2{"Picture2", log};
    std::string notice;
    // Counts every yieldForPaint call; stopRequested compares against this count.
    int yields = 0;
    // When empty, a stop is never requested.
    std::optional<int> stopafteryields;

    void setWaitCursor(bool on) override { log.push_back(on ? "cursor wait" : "cursor default"); }
    void setTitle(std::string_view t) override { log.push_back("title " + std::string(t)); }
    void setStatusText(std::string_view t) override { log.push_back("status " + std::string(t)); }
    void setNotice(std::string_view t) override
    {
        // The last notice is kept apart from the log so tests can read it directly.
        notice = t;
        log.push_back("notice " + std::string(t));
    }
    void messageBox(std::string_view text, std::string_view title, MessageIcon icon) override
    {
        log.push_back("message " + std::string(title) + (icon == MessageIcon::Critical ? " critical: " : " info: ") +
                      std::string(text));
    }
    void setSlider(std::int32_t max, std::int32_t ticks, std::int32_t value) override
    {
        log.push_back("slider " + std::to_string(max) + " " + std::to_string(ticks) + " " + std::to_string(value));
    }
    void setWidthSpin(std::int32_t value) override { log.push_back("spin " + std::to_string(value)); }
    void setWindowControlsEnabled(bool on) override { log.push_back(on ? "controls on" : "controls off"); }
    void setWidthLabels(std::string_view points, std::string_view msec) override
    {
        log.push_back("labels [" + std::string(points) + "] [" + std::string(msec) + "]");
    }
    void setExportsEnabled(bool on) override { log.push_back(on ? "exports on" : "exports off"); }
    void yieldForPaint() override
    {
        log.push_back("yield");
        ++yields;
    }
    // The user asks to stop once the load has yielded that many times.
    bool stopRequested() override { return stopafteryields && yields >= *stopafteryields; }
    // Waveform drawing lands in picture1 and spectrum drawing in picture2, and both log into the
    // same sequence.
    PlotView& waveformView() override { return picture1; }
    PlotView& spectrumView() override { return picture2; }
};

}  // namespace belvik::testing
