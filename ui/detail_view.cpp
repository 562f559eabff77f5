/*
 * DetailPlot draws part of the loaded recording at a zoom kept as samples per pixel (perPixel_)
 * from a left edge first_ in sample coordinates, shading the windows before and after the cursor
 * and labelling sample numbers below, time above and the 16-bit scale on the left. It never moves
 * the cursor itself: clicks, drags and keys emit cursorChosen, DetailView hands that to
 * Belvik::moveCursor, and the accepted cursor comes back through analysisWindowChanged,
 * windowChanged and setWindow. clampView runs after each change to the zoom or the left edge so
 * the view stays on the recording. DetailView is a separate top-level window that follows the main
 * window's signals, offers width presets through setWindowWidth, shows refusals in red and keeps
 * its geometry in QSettings.
 */
#include "detail_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "belvik.h"
#include "number_forms.h"
#include "time_text.h"
#include "window_placement.h"

namespace belvik {

namespace {

// Settings key of the window's geometry: saved on each hide, restored by the constructor.
const QString GeometryKey = QStringLiteral("detail/geometry");
// Widths offered in the combo box; recordingChanged keeps only those whose double fits in the
// recording.
constexpr std::int32_t Presets[] = {64, 128, 256, 512, 1024, 2048};

const QColor WaveColour(0, 90, 0);
// Before shade covers the window ending at the cursor, After shade the one starting there.
const QColor BeforeShade(255, 0, 0, 60);
const QColor AfterShade(0, 0, 255, 60);

// With the explicit length, an embedded NUL does not cut the text short.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// 1, 2 or 5 times a power of ten, at least `raw`.
double nicestep(double raw)
{
    // Zero, negative and NaN all fail the test and give 1. Example: raw 0.037 gives power 0.01;
    // 0.01 and 0.02 are too small, so 0.05 is returned.
    if (!(raw > 0)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // The 1e-9 tolerance lets a raw value that is 2 up to rounding error give 2 rather than 5.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw * (1 - 1e-9)) return m * power;
    return 10 * power;
}

// Seconds below a minute as nicestep gives them; minutes and hours beyond.
double nicetime(double raw)
{
    // Example: 200 s gives 300 s (five minutes); 5000 s is past an hour and gives 3600 *
    // nicestep(1.39) = 7200 s.
    if (raw < 60) return nicestep(raw);
    for (double s : {60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0})
        if (s >= raw) return s;
    return 3600 * nicestep(raw / 3600);
}

// A time on the axis, with as many decimals as the step between labels needs.
QString timelabel(double seconds, double step, bool clock)
{
    // Example: step 0.05 gives ceil(1.30) = 2 decimals; step 0.1 gives exactly 1 thanks to the
    // tolerance; at most 9.
    const int decimals = step >= 1 ? 0 : std::min(9, int(std::ceil(-std::log10(step) - 1e-9)));
    if (!clock) return QString::number(seconds, 'f', decimals) + QStringLiteral(" s");
    const double scale = std::pow(10.0, decimals);
    // Rounding once in units of the last decimal lets a carry reach the seconds: 59.996 with 2
    // decimals gives 6000 units, shown as 0:01:00.00, not 0:00:60.00. The sign is added apart
    // because abs is used.
    const long long units = std::llround(std::abs(seconds) * scale);
    const long long whole = units / static_cast<long long>(scale);
    QString text = QStringLiteral("%1%2:%3:%4")
                       .arg(seconds < 0 ? QStringLiteral("-") : QString())
                       .arg(whole / 3600)
                       .arg(whole / 60 % 60, 2, 10, QChar('0'))
                       .arg(whole % 60, 2, 10, QChar('0'));
    if (decimals > 0)
        text += QStringLiteral(".%1").arg(units % static_cast<long long>(scale), decimals, 10, QChar('0'));
    return text;
}

}  // namespace

// Strong focus lets both a click and Tab bring the arrow keys here; draw fills every pixel, so the
// paint is opaque.
DetailPlot::DetailPlot(QWidget* parent) : QWidget(parent)
{
    setObjectName("detailPlot");
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(240, 120);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The overview is rebuilt lazily by drawWaveform the first time envelope style needs it. The
// cursor is clamped to the new length, then the view is framed around it.
void DetailPlot::setRecording(SampleView samples, std::int32_t rate)
{
    samples_ = samples;
    count_ = static_cast<std::int64_t>(samplecount(samples));
    rate_ = rate;
    // The levels of the samples that went go with them.
    overview_ = WaveformOverview();
    overviewMade_ = false;
    cursor_ = std::clamp<std::int64_t>(cursor_, 0, count_);
    showWindows();
}

// The view scrolls only when the cursor line leaves the middle 96% of the data area (a 2% margin
// each side); it then centres the line, and viewChanged is emitted only for that scroll.
void DetailPlot::setWindow(std::int64_t cursor, std::int32_t width)
{
    cursor_ = cursor;
    width_ = width;
    const QRect area = dataArea();
    const double x = xOf(double(cursor) - 0.5);
    const double margin = area.width() * 0.02;
    if (x < area.left() + margin || x > area.right() - margin) {
        first_ = double(cursor) - 0.5 - area.width() * perPixel_ / 2;
        clampView();
        emit viewChanged();
    }
    update();
}

// Left margin fits the widest scale label, -32768, plus 12 px; the bands above and below hold one
// line of time and sample labels each.
QRect DetailPlot::dataArea() const
{
    const QFontMetrics metrics(font());
    const int left = metrics.horizontalAdvance(QStringLiteral("-32768")) + 12;
    const int band = metrics.height() + 8;
    return rect().adjusted(left, band, -14, -band);
}

// xOf and sampleAt are inverses: the left edge of the data area is at sample first_, and each
// pixel spans perPixel_ samples.
double DetailPlot::xOf(double sample) const { return dataArea().left() + (sample - first_) / perPixel_; }

double DetailPlot::sampleAt(double x) const { return first_ + (x - dataArea().left()) * perPixel_; }

// Cursor k sits on the boundary k - 0.5, between samples k - 1 and k; floor(s + 1) picks the
// nearest boundary, so s = 3.2 gives 4 (boundary 3.5) and s = 2.7 gives 3. count_ is the cursor
// after the last sample.
std::int64_t DetailPlot::cursorAt(double x) const
{
    return std::clamp<std::int64_t>(std::llround(std::floor(sampleAt(x) + 1.0)), 0, count_);
}

// Full scale +32768 maps to the top row and -32768 to the bottom row; out-of-range values are
// pinned to the edges.
double DetailPlot::yOf(double value, const QRect& area) const
{
    const double v = std::clamp(value, -32768.0, 32768.0);
    return area.top() + (32768.0 - v) / 65536.0 * (area.height() - 1);
}

// Envelope when many samples share a pixel; separate dots once each sample gets at least a fifth
// of the widest spacing the zoom allows; lines between.
DetailPlot::Style DetailPlot::style() const
{
    if (perPixel_ >= EnvelopeFrom) return Style::Envelope;
    if (perPixel_ * MostPixelsPerSample <= 5) return Style::Points;
    return Style::Lines;
}

// The zoom is held between the closest zoom (1 / MostPixelsPerSample) and the zoom that fits the
// whole recording, which is never closer than the closest zoom. Example: 100 samples in a
// 500-sample-wide view give first_ = -200.5, centring them.
void DetailPlot::clampView()
{
    const int pixels = std::max(1, dataArea().width());
    const double whole = std::max<double>(double(count_), 1) / pixels;
    perPixel_ = std::clamp(perPixel_, 1 / MostPixelsPerSample, std::max(whole, 1 / MostPixelsPerSample));
    const double span = pixels * perPixel_;
    // Sample i covers i - 0.5 .. i + 0.5; a view wider than the recording centres it.
    if (span >= double(count_))
        first_ = -0.5 - (span - double(count_)) / 2;
    else
        first_ = std::clamp(first_, -0.5, double(count_) - 0.5 - span);
}

// A hidden widget's area width may not be final, so the range is also kept and replayed by
// showEvent; it is still applied now.
void DetailPlot::showRange(double first, double last)
{
    if (!isVisible()) pending_ = {first, last};
    const int pixels = std::max(1, dataArea().width());
    // The 1e-9 floor keeps perPixel_ positive for an empty or reversed range.
    perPixel_ = std::max(last - first, 1e-9) / pixels;
    first_ = first;
    clampView();
    // A range narrower than the closest zoom stays centred where it was asked.
    const double span = pixels * perPixel_;
    if (span > last - first && span < double(count_)) {
        first_ = (first + last) / 2 - span / 2;
        clampView();
    }
    update();
    emit viewChanged();
}

void DetailPlot::showWindows()
{
    const double boundary = double(cursor_) - 0.5;
    // Two widths each side of the boundary put both windows in the middle half; without a width,
    // 50 samples each side.
    const double half = width_ > 0 ? 2.0 * width_ : 50.0;
    showRange(boundary - half, boundary + half);
}

// Sample i covers i - 0.5 to i + 0.5, so this span holds every sample.
void DetailPlot::showAll() { showRange(-0.5, double(count_) - 0.5); }

// The sample under x stays under x; a factor above 1 zooms in. Clamping before recomputing first_
// uses the zoom actually kept; clamping after keeps the edge on the recording.
void DetailPlot::zoom(double factor, double x)
{
    const double anchor = sampleAt(x);
    perPixel_ /= factor;
    clampView();
    first_ = anchor - (x - dataArea().left()) * perPixel_;
    clampView();
    update();
    emit viewChanged();
}

void DetailPlot::showEvent(QShowEvent* event)
{
    // The copy is taken and reset before showRange so that a range it stores again is not wiped.
    if (const auto range = pending_) {
        pending_.reset();
        showRange(range->first, range->second);
    }
    QWidget::showEvent(event);
}

void DetailPlot::resizeEvent(QResizeEvent* event)
{
    // The same samples per pixel, from the same left edge.
    clampView();
    QWidget::resizeEvent(event);
}

void DetailPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter);
}

// Waveform, shades and lines are clipped to the data area; axes are drawn after the restore, in
// the margins.
void DetailPlot::draw(QPainter& painter)
{
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QRect area = dataArea();
    painter.fillRect(area, Qt::white);
    if (count_ == 0) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("No recording: open a WAV file in the main window."));
    } else {
        painter.save();
        painter.setClipRect(area);
        if (width_ > 0) {
            const auto shade = [&](double from, double to, const QColor& colour) {
                painter.fillRect(QRectF(QPointF(xOf(from), area.top()), QPointF(xOf(to), area.bottom() + 1)), colour);
            };
            // Example: cursor 1000, width 256 shades 743.5 to 999.5 red and 999.5 to 1255.5 blue.
            shade(double(cursor_) - width_ - 0.5, double(cursor_) - 0.5, BeforeShade);
            shade(double(cursor_) - 0.5, double(cursor_) + width_ - 0.5, AfterShade);
        }
        painter.setPen(QColor(190, 190, 190));
        painter.drawLine(QPointF(area.left(), yOf(0, area)), QPointF(area.right(), yOf(0, area)));
        drawWaveform(painter, area);
        painter.setPen(QPen(Qt::black, 2));
        const double x = xOf(double(cursor_) - 0.5);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        // A negative playing_ means no playback to show; it is drawn at the sample's centre, not
        // at a boundary.
        if (playing_ >= 0) {
            painter.setPen(QPen(QColor(0, 150, 0), 2));
            const double at = xOf(double(playing_));
            painter.drawLine(QPointF(at, area.top()), QPointF(at, area.bottom()));
        }
        painter.restore();
        drawAxes(painter, area);
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    if (hasFocus()) {
        // Where the arrows act, for a keyboard user.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

// Envelope: column c holds samples from ceil(first_ + c * perPixel_) up to the next column's
// first, drawn as one line from their highest to their lowest level. Columns off the recording or
// holding no sample are skipped.
void DetailPlot::drawWaveform(QPainter& painter, const QRect& area)
{
    painter.setPen(QPen(WaveColour, 1));
    if (style() == Style::Envelope) {
        if (!overviewMade_) {
            overview_ = WaveformOverview(samples_);
            overviewMade_ = true;
        }
        QVector<QLineF> lines;
        lines.reserve(area.width());
        for (int c = 0; c < area.width(); ++c) {
            const auto a = static_cast<std::int64_t>(std::ceil(first_ + c * perPixel_));
            const auto b = static_cast<std::int64_t>(std::ceil(first_ + (c + 1) * perPixel_));
            if (b <= 0 || a >= count_ || a >= b) continue;
            // One sample more on the left joins the column to the one before it.
            const SampleRange r = overview_.range(std::max<std::int64_t>(a - 1, 0), b);
            const double x = area.left() + c + 0.5;
            lines << QLineF(x, yOf(r.high, area), x, yOf(r.low, area));
        }
        painter.drawLines(lines);
        return;
    }
    // One sample before the left edge and two past the right make the polyline run out through the
    // clip edges instead of stopping short.
    const auto a = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(sampleAt(area.left()))) - 1);
    const auto b = std::min<std::int64_t>(count_, static_cast<std::int64_t>(std::ceil(sampleAt(area.right() + 1))) + 2);
    QVector<QPointF> points;
    points.reserve(std::max<std::int64_t>(0, b - a));
    // samples_ is a std::variant; the lambda is instantiated for each of its alternatives.
    std::visit(
        [&](auto s) {
            for (std::int64_t i = a; i < b; ++i) points << QPointF(xOf(double(i)), yOf(double(s[std::size_t(i)]), area));
        },
        samples_);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawPolyline(points.constData(), int(points.size()));
    if (style() == Style::Points) {
        painter.setBrush(WaveColour);
        for (const QPointF& p : points) painter.drawEllipse(p, 2.5, 2.5);
        painter.setBrush(Qt::NoBrush);
    }
    // Antialiasing is turned off so the cursor and playback lines drawn next are not smoothed.
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void DetailPlot::drawAxes(QPainter& painter, const QRect& area)
{
    const QFontMetrics metrics(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const double left = sampleAt(area.left()), right = sampleAt(area.right() + 1);

    // Below: sample numbers.
    const double step = std::max(1.0, nicestep(90 * perPixel_));
    // Labels start at the first multiple of the step not before sample 0 and stop at count_.
    for (double t = std::ceil(std::max(left, 0.0) / step) * step; t <= right && t <= double(count_); t += step) {
        const double x = xOf(t);
        painter.drawLine(QPointF(x, area.bottom() + 1), QPointF(x, area.bottom() + 4));
        const QString label = QString::number(static_cast<qint64>(t));
        const int w = metrics.horizontalAdvance(label);
        // Clamping keeps edge labels wholly inside the widget.
        painter.drawText(QPointF(std::clamp(x - w / 2.0, 0.0, double(width() - w)), area.bottom() + 5 + metrics.ascent()),
                         label);
    }

    // Above: the time.
    if (rate_ > 0) {
        // Time labels at least 120 px apart: 100 samples per pixel at 44100 Hz gives 0.272 s, so
        // 0.5 s steps with one decimal.
        const double tstep = nicetime(120 * perPixel_ / rate_);
        const double tleft = std::max(left, 0.0) / rate_, tright = std::min(right, double(count_)) / rate_;
        // Clock form for every label once the right edge reaches a minute, so the labels match.
        const bool clock = tright >= 60;
        for (double t = std::ceil(tleft / tstep) * tstep; t <= tright; t += tstep) {
            const double x = xOf(t * rate_);
            painter.drawLine(QPointF(x, area.top() - 4), QPointF(x, area.top() - 1));
            const QString label = timelabel(t, tstep, clock);
            const int w = metrics.horizontalAdvance(label);
            painter.drawText(QPointF(std::clamp(x - w / 2.0, 0.0, double(width() - w)), area.top() - 5 - metrics.descent()),
                             label);
        }
    }

    // Left: the 16-bit scale.
    for (int v : {-32768, -16384, 0, 16384, 32768}) {
        const double y = yOf(v, area);
        painter.drawLine(QPointF(area.left() - 4, y), QPointF(area.left() - 1, y));
        const QString label = QString::number(v);
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, area.left() - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
}

// angleDelta is 120 per notch; each notch zooms by 1.25 around the pointer, backwards zooms out.
// Horizontal wheels and empty recordings are ignored so the parent may take them.
void DetailPlot::wheelEvent(QWheelEvent* event)
{
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || count_ == 0) return event->ignore();
    zoom(std::pow(1.25, steps), event->position().x());
    event->accept();
}

void DetailPlot::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (count_ == 0) return;
    pressAt_ = event->position();
    pressFirst_ = first_;
    moved_ = false;
    // A left press within 4 px of the cursor line drags the cursor; any other press pans.
    const bool oncursor = std::abs(event->position().x() - xOf(double(cursor_) - 0.5)) <= 4;
    drag_ = event->button() == Qt::LeftButton && oncursor ? Drag::Cursor : Drag::Pan;
}

void DetailPlot::mouseMoveEvent(QMouseEvent* event)
{
    // Each move emits a cursor; the line itself moves only when the main window accepts it and
    // calls setWindow.
    if (drag_ == Drag::Cursor) {
        emit cursorChosen(cursorAt(event->position().x()));
    } else if (drag_ == Drag::Pan) {
        // A 3 px dead zone keeps a shaky click a click; the edge is set from the press position
        // rather than accumulated.
        const double dx = event->position().x() - pressAt_.x();
        moved_ = moved_ || std::abs(dx) > 3;
        if (!moved_) return;
        first_ = pressFirst_ - dx * perPixel_;
        clampView();
        update();
        emit viewChanged();
    }
}

void DetailPlot::mouseReleaseEvent(QMouseEvent* event)
{
    // A left click that never panned places the cursor there; a right click does nothing.
    if (drag_ == Drag::Cursor || (drag_ == Drag::Pan && !moved_ && event->button() == Qt::LeftButton))
        emit cursorChosen(cursorAt(event->position().x()));
    drag_ = Drag::None;
}

void DetailPlot::setPlaying(std::int64_t sample)
{
    // Repaints only when the position changes.
    if (sample == playing_) return;
    playing_ = sample;
    update();
}

std::pair<std::int64_t, std::int64_t> DetailPlot::shownSamples() const
{
    // The visible samples clamped to the recording: the first and a count, zero when the view lies
    // off the recording.
    const auto first = std::clamp<std::int64_t>(std::llround(first_), 0, count_);
    const auto last = std::clamp<std::int64_t>(std::llround(first_ + perPixel_ * dataArea().width()), first, count_);
    return {first, last - first};
}

void DetailPlot::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // A page is one window width and Ctrl moves one second, each at least 1. Positions are emitted
    // unclamped; the main window's position rule decides.
    const std::int64_t page = std::max<std::int32_t>(width_, 1);
    const std::int64_t second = std::max<std::int32_t>(rate_, 1);
    switch (event->key()) {
    case Qt::Key_Left: return emit cursorChosen(cursor_ - (ctrl ? second : 1));
    case Qt::Key_Right: return emit cursorChosen(cursor_ + (ctrl ? second : 1));
    case Qt::Key_PageUp: return emit cursorChosen(cursor_ - page);
    case Qt::Key_PageDown: return emit cursorChosen(cursor_ + page);
    case Qt::Key_Home: return showWindows();
    case Qt::Key_Plus:
    // Equal is taken as Plus, whose key it shares on many layouts.
    case Qt::Key_Equal: return zoom(2, xOf(double(cursor_) - 0.5));
    case Qt::Key_Minus: return zoom(0.5, xOf(double(cursor_) - 0.5));
    case Qt::Key_Space: return emit playShown();
    default: QWidget::keyPressEvent(event);
    }
}

// A child of the main window with the Window flag: its own top-level window, deleted with the main
// window.
DetailView::DetailView(Belvik& window) : QWidget(&window, Qt::Window), window_(window)
{
    setObjectName("DetailView");
    setWindowTitle(QStringLiteral("Detail - BELVIK"));

    readout_ = new QLabel(this);
    readout_->setObjectName("detailReadout");
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    presets_ = new QComboBox(this);
    presets_->setObjectName("widthPresets");
    presets_->setPlaceholderText(QStringLiteral("Width"));
    presets_->setToolTip(QStringLiteral("Set the width of the windows to one of the widths that fit the recording"));
    // activated fires only for the user's choice, so windowChanged setting the index does not set
    // the width again.
    connect(presets_, qOverload<int>(&QComboBox::activated), this, &DetailView::presetChosen);
    auto* home = new QPushButton(QStringLiteral("&Home"), this);
    home->setObjectName("detailHome");
    home->setToolTip(QStringLiteral("Show the two windows with some of what lies around them (Home)"));
    auto* all = new QPushButton(QStringLiteral("&Whole Recording"), this);
    all->setObjectName("detailAll");
    auto* play = new QPushButton(QStringLiteral("&Play"), this);
    play->setObjectName("detailPlay");
    play->setToolTip(QStringLiteral("Play the samples shown, as recorded (Space)"));

    plot_ = new DetailPlot(this);
    connect(home, &QPushButton::clicked, plot_, &DetailPlot::showWindows);
    connect(all, &QPushButton::clicked, plot_, &DetailPlot::showAll);
    connect(plot_, &DetailPlot::cursorChosen, this, [this](std::int64_t position) { window_.moveCursor(position); });
    // Shared by Space and the Play button; nothing is played when no sample is shown.
    const auto playShown = [this] {
        const auto [first, count] = plot_->shownSamples();
        if (count > 0) emit playRequested(first, count);
    };
    connect(plot_, &DetailPlot::playShown, this, playShown);
    connect(play, &QPushButton::clicked, this, playShown);
    message_ = new QLabel(this);
    message_->setObjectName("detailMessage");
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = message_->palette();
    red.setColor(QPalette::WindowText, QColor(176, 0, 0));
    message_->setPalette(red);
    message_->hide();
    auto* hint = new QLabel(QStringLiteral("Wheel: zoom   Drag: pan   Click or drag the cursor line: place the cursor   "
                                           "←/→: one sample   PgUp/PgDn: one width   Ctrl+←/→: one second   "
                                           "Space: play what is shown"),
                            this);
    hint->setObjectName("detailHint");
    hint->setWordWrap(true);
    // Disabled so the hint draws greyed.
    hint->setEnabled(false);

    auto* top = new QHBoxLayout;
    top->addWidget(readout_, 1);
    top->addWidget(presets_);
    top->addWidget(home);
    top->addWidget(all);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(plot_, 1);
    column->addWidget(message_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(hint, 1);
    bottom->addWidget(play);
    column->addLayout(bottom);
    setFocusProxy(plot_);
    setTabOrder(plot_, presets_);

    resize(820, 380);
    // placed_ is true when a saved geometry was restored; otherwise the first show places the
    // window beside the main window.
    placed_ = restoreGeometry(QSettings().value(GeometryKey).toByteArray());
    connect(&window, &Belvik::analysisWindowChanged, this, &DetailView::windowChanged);
    connect(&window, &Belvik::recordingChanged, this, &DetailView::recordingChanged);
    connect(&window, &Belvik::computationRefused, this, &DetailView::showRefusal);
    // Picks up a recording loaded before this window existed.
    recordingChanged();
}

QString DetailView::readout() const { return readout_->text(); }

QString DetailView::message() const { return message_->text(); }

void DetailView::showRefusal(const QString& reason)
{
    message_->setText(reason);
    // An empty reason hides the label.
    message_->setVisible(!reason.isEmpty());
}

void DetailView::recordingChanged()
{
    const AnalysisState& s = window_.state();
    plot_->setRecording(heldsamples(s), s.Fsamp);
    presets_->clear();
    for (std::int32_t w : Presets)
        if (2 * std::int64_t{w} <= s.Npoints) presets_->addItem(QStringLiteral("%1 samples").arg(w), w);
    presets_->setEnabled(presets_->count() > 0);
    windowChanged();
    // setRecording framed the view with the old cursor and width; framing again uses those
    // windowChanged just set.
    plot_->showWindows();
}

void DetailView::windowChanged()
{
    const AnalysisState& s = window_.state();
    const bool loaded = samplecount(heldsamples(s)) > 0;
    // Without samples, cursor and width are 0, so nothing is shaded.
    plot_->setWindow(loaded ? s.WinPos : 0, loaded ? s.WinWidth : 0);
    readout_->setText(loaded ? QStringLiteral("Cursor: sample %1 at %2      Width: %3 samples, %4")
                                   .arg(s.WinPos)
                                   .arg(fromUtf8(clocktext(s.WinPos, s.Fsamp)))
                                   .arg(s.WinWidth)
                                   .arg(s.Fsamp > 0 ? fromUtf8(fmtmask(double(s.WinWidth) / s.Fsamp * 1000, "###0.00 ms"))
                                                    : QStringLiteral("-- ms"))
                             : QStringLiteral("No recording"));
    // A width not among the presets gives -1, which clears the box to its placeholder.
    presets_->setCurrentIndex(presets_->findData(s.WinWidth));
    // Any accepted change clears an earlier refusal.
    showRefusal(QString());
}

void DetailView::presetChosen(int index)
{
    const Status set = window_.setWindowWidth(presets_->itemData(index).toInt());
    if (!set) {
        // A refused width puts the box back on the current width.
        presets_->setCurrentIndex(presets_->findData(window_.state().WinWidth));
        showRefusal(QString::fromStdString(set.reason()));
    }
}

void DetailView::showEvent(QShowEvent* event)
{
    if (!placed_) placebeside(this, &window_);
    placed_ = true;
    // Fitted to the screen on every show.
    fitscreen(this, &window_);
    // The keys move the cursor from the start.
    plot_->setFocus(Qt::OtherFocusReason);
    QWidget::showEvent(event);
}

void DetailView::hideEvent(QHideEvent* event)
{
    QSettings().setValue(GeometryKey, saveGeometry());
    QWidget::hideEvent(event);
}

}  // namespace belvik
