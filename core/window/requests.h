// What the analysis core asks of the window. The core draws and shows nothing
// itself, so that it runs the same under the Qt window, the batch tool and
// the tests' recording fakes. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace belvik {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

constexpr Rgb Grey{128, 128, 128};
constexpr Rgb Black{0, 0, 0};
constexpr Rgb White{255, 255, 255};
constexpr Rgb Green{0, 255, 0};
constexpr Rgb Red{255, 0, 0};
constexpr Rgb Blue{0, 0, 255};

enum class DrawMode { Copy, Xor };

// A picture surface with a persistent image and a user coordinate system.
class PlotView {
public:
    virtual ~PlotView() = default;
    // The colour that clear() fills with.
    virtual void setBackground(Rgb colour) = 0;
    // Fills the image with the background and puts the text cursor at the
    // top-left corner of the view, whatever coordinate system is in force.
    virtual void clear() = 0;
    // Draws one line of text at the text cursor and moves the cursor one line down.
    virtual void printLine(std::string_view text) = 0;
    // Maps user coordinates onto the view: x from left to left + width, y from
    // top to top + height (a negative height makes y grow upwards).
    virtual void setScale(double left, double top, double width, double height) = 0;
    // A straight line in the given colour, or the view's foreground colour.
    virtual void segment(double x1, double y1, double x2, double y2, std::optional<Rgb> colour) = 0;
    // For every i from 1 on, the segment from (i - 1, samples[i - 1]) to
    // (i, samples[i]) in the given colour: the picture of that many segments,
    // which the view may draw in batches.
    virtual void waveform(std::span<const std::int16_t> samples, Rgb colour) = 0;
    // The same for samples held as floats; values beyond the view's top or
    // bottom edge are drawn on that edge.
    virtual void waveform(std::span<const float> samples, Rgb colour) = 0;
    // A filled rectangle with two opposite corners given in either order.
    virtual void box(double x1, double y1, double x2, double y2, Rgb colour) = 0;
    virtual void setDrawMode(DrawMode mode) = 0;
};

enum class MessageIcon { Information, Critical };

// The main window's side of the load, the window rules and the computation.
class WindowRequests {
public:
    virtual ~WindowRequests() = default;
    virtual void setWaitCursor(bool on) = 0;
    virtual void setTitle(std::string_view title) = 0;
    // Status bar panel 1: what recording is loaded.
    virtual void setStatusText(std::string_view text) = 0;
    // Status bar panel 2: why a computation was refused, or empty.
    virtual void setNotice(std::string_view text) = 0;
    // A modal message box with a single OK button; returns once dismissed.
    virtual void messageBox(std::string_view text, std::string_view title, MessageIcon icon) = 0;
    // Sets the position slider without raising its change notification.
    virtual void setSlider(std::int32_t maximum, std::int32_t tickSpacing, std::int32_t value) = 0;
    // Sets the width spin's scroll value without raising its change notification.
    virtual void setWidthSpin(std::int32_t scrollValue) = 0;
    // Enables the position slider and the width spin (only while a recording is loaded).
    virtual void setWindowControlsEnabled(bool enabled) = 0;
    virtual void setWidthLabels(std::string_view points, std::string_view msec) = 0;
    // Save Txt and Copy, in the menu and on the toolbar.
    virtual void setExportsEnabled(bool enabled) = 0;
    // Processes pending painting, never user input, so that no command runs
    // against a half-finished load.
    virtual void yieldForPaint() = 0;
    // Whether the user asked to stop the long operation in progress (a load);
    // asked after each yieldForPaint().
    virtual bool stopRequested() { return false; }
    virtual PlotView& waveformView() = 0;
    virtual PlotView& spectrumView() = 0;
};

// A view and a window that take every request and do nothing with it: the
// window of the batch tool, and a base for stand-ins that keep only some.
class IgnoringView : public PlotView {
public:
    void setBackground(Rgb) override {}
    void clear() override {}
    void printLine(std::string_view) override {}
    void setScale(double, double, double, double) override {}
    void segment(double, double, double, double, std::optional<Rgb>) override {}
    void waveform(std::span<const std::int16_t>, Rgb) override {}
    void waveform(std::span<const float>, Rgb) override {}
    void box(double, double, double, double, Rgb) override {}
    void setDrawMode(DrawMode) override {}
};

class IgnoringWindow : public WindowRequests {
public:
    void setWaitCursor(bool) override {}
    void setTitle(std::string_view) override {}
    void setStatusText(std::string_view) override {}
    void setNotice(std::string_view) override {}
    void messageBox(std::string_view, std::string_view, MessageIcon) override {}
    void setSlider(std::int32_t, std::int32_t, std::int32_t) override {}
    void setWidthSpin(std::int32_t) override {}
    void setWindowControlsEnabled(bool) override {}
    void setWidthLabels(std::string_view, std::string_view) override {}
    void setExportsEnabled(bool) override {}
    void yieldForPaint() override {}
    PlotView& waveformView() override { return views_; }
    PlotView& spectrumView() override { return views_; }

private:
    IgnoringView views_;
};

}  // namespace belvik
