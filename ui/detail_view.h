// The cursor's neighbourhood up close: the waveform on real axes (samples
// below, time above), the window before the cursor shaded red and the one
// after it blue, zoomed by the wheel from the whole recording down to single
// samples. A click or a drag of the cursor line places the cursor through the
// main window's position rule; the view follows the cursor wherever it moves.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>

#include "result.h"
#include "samples.h"
#include "waveform_overview.h"

class QComboBox;
class QLabel;

namespace belvik {

class Belvik;

// The drawing itself, on its own so that it can be measured without a window.
class DetailPlot final : public QWidget {
    Q_OBJECT
public:
    // Zoomed in at most this many pixels to a sample.
    static constexpr double MostPixelsPerSample = 32;
    // From this many samples to a pixel on, each column is drawn as the
    // range of its samples; below, the samples are joined by lines, and from
    // MostPixelsPerSample / 5 pixels to a sample on, each is also a point.
    static constexpr double EnvelopeFrom = 4;

    explicit DetailPlot(QWidget* parent = nullptr);

    // The samples must stay until the next call; the levels are made at the
    // first drawing. Shows the windows.
    void setRecording(SampleView samples, std::int32_t rate);
    // The analysis window; the view moves to the cursor when it lies outside.
    void setWindow(std::int64_t cursor, std::int32_t width);

    // The samples between the two edges of the data area, as sample
    // coordinates (sample i lies at i).
    double first() const { return first_; }
    double samplesPerPixel() const { return perPixel_; }
    void showRange(double first, double last);
    // The two windows, taking the middle half of the view (Home).
    void showWindows();
    void showAll();
    // Zooms by `factor` (above 1 zooms in) about the pixel column x.
    void zoom(double factor, double x);

    QRect dataArea() const;
    double xOf(double sample) const;
    double sampleAt(double x) const;
    // The cursor a click at x places: the boundary between samples nearest to it.
    std::int64_t cursorAt(double x) const;

    enum class Style { Envelope, Lines, Points };
    Style style() const;
    // Everything the view shows, onto any surface of the widget's size.
    void draw(QPainter& painter);

    // The sample being played, marked by a line; none for a negative one.
    void setPlaying(std::int64_t sample);
    // The samples shown, whole: the first and how many.
    std::pair<std::int64_t, std::int64_t> shownSamples() const;

signals:
    void cursorChosen(std::int64_t position);
    // Space: play what is shown.
    void playShown();
    // Home, the page keys and the arrows are the view's; the rest go up.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void clampView();
    void drawAxes(QPainter& painter, const QRect& area);
    void drawWaveform(QPainter& painter, const QRect& area);
    double yOf(double value, const QRect& area) const;

    SampleView samples_ = std::span<const std::int16_t>();
    std::int64_t count_ = 0;
    std::int32_t rate_ = 0;
    WaveformOverview overview_;
    bool overviewMade_ = false;
    std::int64_t cursor_ = 0;
    std::int32_t width_ = 0;
    std::int64_t playing_ = -1;
    double first_ = 0;
    double perPixel_ = 1;
    // A range asked for before the view had its size, shown once it has.
    std::optional<std::pair<double, double>> pending_;

    enum class Drag { None, Pan, Cursor };
    Drag drag_ = Drag::None;
    QPointF pressAt_;
    double pressFirst_ = 0;
    bool moved_ = false;
};

class DetailView final : public QWidget {
    Q_OBJECT
public:
    explicit DetailView(Belvik& window);

    DetailPlot* plot() const { return plot_; }
    QString readout() const;
    // The whole reason of the last refusal since the window last changed.
    QString message() const;
    QComboBox* presets() const { return presets_; }

public slots:
    // A refused computation or a refused width, in full.
    void showRefusal(const QString& reason);
    void showPlaying(std::int64_t sample) { plot_->setPlaying(sample); }

signals:
    // The samples shown, to be played: the first and how many.
    void playRequested(std::int64_t first, std::int64_t count);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void recordingChanged();
    void windowChanged();
    void presetChosen(int index);

    Belvik& window_;
    DetailPlot* plot_ = nullptr;
    QLabel* readout_ = nullptr;
    QComboBox* presets_ = nullptr;
    QLabel* message_ = nullptr;
    bool placed_ = false;
};

}  // namespace belvik
