/*
 * Keeps an offscreen image at device-pixel resolution that the raster routines draw into directly,
 * then asks Qt to repaint only the touched rectangle; paintEvent copies that part of the image to
 * the screen. User coordinates reach pixels through mapping_, which setScale replaces, and each
 * drawing call passes the current copy or exclusive-or mode. Segments gather their dirty
 * rectangles into one queued update, while other drawing updates at once. Text lines stack
 * downwards from a row cursor that clear resets.
 */
#include "plot_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace belvik {

namespace {

// Full alpha over red, green, blue bytes: r=1, g=2, b=3 gives 0xFF010203.
std::uint32_t pixelof(Rgb c) { return 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

}  // namespace

PlotWidget::PlotWidget(QSize size, Rgb background, QWidget* parent) : QWidget(parent), background_(background)
{
    setFixedSize(size);
    // Every pixel comes from the image: nothing to erase or blend first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // One image pixel to each pixel of the screen, also on a scaled screen.
    const qreal scale = devicePixelRatioF();
    // A 200x100 widget at scale 2 gets a 400x200 image.
    image_ = QImage(size * scale, QImage::Format_RGB32);
    image_.setDevicePixelRatio(scale);
    // Until setScale, one user unit is one widget pixel, so sx and sy equal the scale.
    mapping_ = raster::Mapping::scale(image_.width(), image_.height(), 0, 0, size.width(), size.height());
    image_.fill(pixelof(background_));
}

raster::Surface PlotWidget::surface()
{
    // Format_RGB32 has four bytes a pixel, so the stride is in pixels; the non-const bits()
    // detaches a shared copy taken through image().
    return {reinterpret_cast<std::uint32_t*>(image_.bits()), image_.bytesPerLine() / 4, image_.width(),
            image_.height()};
}

void PlotWidget::updateDirty(const raster::Dirty& dirty)
{
    if (dirty.empty()) return;
    const qreal scale = image_.devicePixelRatio();
    // Image pixels back to widget pixels: right 399 at scale 2 becomes 199, and QRect's two-point
    // form keeps both corners inclusive.
    const int left = int(dirty.left / scale), top = int(dirty.top / scale);
    update(QRect(QPoint(left, top), QPoint(int(dirty.right / scale), int(dirty.bottom / scale))));
}

void PlotWidget::gatherDirty(const raster::Dirty& dirty)
{
    if (dirty.empty()) return;
    // Only the first rectangle since the last flush queues one; the rest merge, and the flush runs
    // once control is back in the event loop.
    if (gathered_.empty()) QMetaObject::invokeMethod(this, &PlotWidget::flushGathered, Qt::QueuedConnection);
    gathered_.add(dirty);
}

void PlotWidget::flushGathered()
{
    updateDirty(gathered_);
    // Emptied so the next segment queues a new flush; a queued flush that finds it empty does
    // nothing.
    gathered_ = {};
}

// Shows only at the next clear.
void PlotWidget::setBackground(Rgb colour) { background_ = colour; }

void PlotWidget::clear()
{
    image_.fill(pixelof(background_));
    // The top-left corner whatever the scale, so that a header dump after an
    // earlier recording starts at the top as well.
    textY_ = 0;
    update();
}

void PlotWidget::printLine(std::string_view text)
{
    const QFontMetrics metrics(font());
    // The painter works in the image's logical units, so this widget rectangle both places the
    // text and names the area to repaint.
    const QRect line(0, textY_, width(), metrics.lineSpacing());
    {
        QPainter painter(&image_);
        painter.setFont(font());
        painter.setPen(QColor(Foreground.r, Foreground.g, Foreground.b));
        painter.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    textY_ += metrics.lineSpacing();
    update(line);
}

void PlotWidget::setScale(double left, double top, double width, double height)
{
    // A zero width or height makes sx or sy infinite, so valid() fails and every drawing call
    // draws nothing.
    mapping_ = raster::Mapping::scale(image_.width(), image_.height(), left, top, width, height);
}

void PlotWidget::segment(double x1, double y1, double x2, double y2, std::optional<Rgb> colour)
{
    // Without a colour, Foreground.
    gatherDirty(raster::segment(surface(), mapping_, x1, y1, x2, y2, pixelof(colour.value_or(Foreground)), mode()));
}

void PlotWidget::waveform(std::span<const std::int16_t> samples, Rgb colour)
{
    updateDirty(raster::waveformColumns(surface(), mapping_, samples, pixelof(colour), mode()));
}

void PlotWidget::waveform(std::span<const float> samples, Rgb colour)
{
    updateDirty(raster::waveformColumns(surface(), mapping_, samples, pixelof(colour), mode()));
}

void PlotWidget::waveformBySegments(std::span<const std::int16_t> samples, Rgb colour)
{
    updateDirty(raster::waveformSegments(surface(), mapping_, samples, pixelof(colour), mode()));
}

void PlotWidget::waveformBySegments(std::span<const float> samples, Rgb colour)
{
    updateDirty(raster::waveformSegments(surface(), mapping_, samples, pixelof(colour), mode()));
}

void PlotWidget::box(double x1, double y1, double x2, double y2, Rgb colour)
{
    // In exclusive-or mode the same box drawn again flips its pixels back.
    updateDirty(raster::box(surface(), mapping_, x1, y1, x2, y2, pixelof(colour), mode()));
}

void PlotWidget::setDrawMode(DrawMode mode) { mode_ = mode; }

void PlotWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    const qreal scale = image_.devicePixelRatio();
    // Target in widget pixels, source in image pixels.
    painter.drawImage(area, image_, QRectF(area.topLeft() * scale, area.size() * scale).toRect());
    // On screen only: the image stays as drawn.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void PlotWidget::focusInEvent(QFocusEvent* event)
{
    // The whole view, so the focus frame appears.
    update();
    QWidget::focusInEvent(event);
}

void PlotWidget::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

// Space or Enter on a view that has the focus is a click on it.
void PlotWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlotWidget::mousePressEvent(QMouseEvent* event)
{
    // Any other button's press cancels a pending left click.
    pressed_ = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void PlotWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // A click: pressed and released over the view.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared on every release, whatever the button.
    pressed_ = false;
    if (click) emit clicked();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace belvik
