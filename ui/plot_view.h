// A picture surface: `Picture1` and `Picture2` of `Belvik`.
#pragma once

#include <QImage>
#include <QWidget>

#include "raster.h"
#include "requests.h"

namespace belvik {

class PlotWidget final : public QWidget, public PlotView {
    Q_OBJECT
public:
    PlotWidget(QSize size, Rgb background, QWidget* parent = nullptr);

    void setBackground(Rgb colour) override;
    void clear() override;
    void printLine(std::string_view text) override;
    void setScale(double left, double top, double width, double height) override;
    void segment(double x1, double y1, double x2, double y2, std::optional<Rgb> colour) override;
    void waveform(std::span<const std::int16_t> samples, Rgb colour) override;
    void waveform(std::span<const float> samples, Rgb colour) override;
    void box(double x1, double y1, double x2, double y2, Rgb colour) override;
    void setDrawMode(DrawMode mode) override;

    // Asks now for the repaint of what segments have drawn since the last
    // time, as one rectangle; otherwise that happens once the handler returns.
    void flushGathered();

    // The same picture as waveform(), one segment at a time.
    void waveformBySegments(std::span<const std::int16_t> samples, Rgb colour);
    void waveformBySegments(std::span<const float> samples, Rgb colour);

    const QImage& image() const { return image_; }
    Rgb background() const { return background_; }
    DrawMode drawMode() const { return mode_; }
    // Text and the curve of the spectrum, which the core draws uncoloured.
    static constexpr Rgb Foreground = Black;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    raster::Surface surface();
    void updateDirty(const raster::Dirty& dirty);
    // Segments come by the thousand: the bookkeeping of one update rectangle
    // each would cost more than drawing them.
    void gatherDirty(const raster::Dirty& dirty);
    raster::Mode mode() const { return mode_ == DrawMode::Xor ? raster::Mode::Xor : raster::Mode::Copy; }

    QImage image_;
    Rgb background_;
    DrawMode mode_ = DrawMode::Copy;
    raster::Mapping mapping_;
    int textY_ = 0;  // pixel row of the text cursor
    bool pressed_ = false;
    raster::Dirty gathered_;
};

}  // namespace belvik
