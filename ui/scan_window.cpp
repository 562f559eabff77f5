#include "scan_window.h"

#include <qcustomplot.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>

#include "scan_summary.h"

namespace belvik {

namespace {

// Columns the scan keeps for the heat map: about as many as a wide screen has pixels.
constexpr std::int32_t SummaryColumns = 4096;
// The colour scale of the heat map, in dB either side of no change.
constexpr double HeatRange = 30;

}  // namespace

// One scan: its summary, filled on the worker thread, read by the window
// only once the worker has ended.
class ScanWindow::Run final : public ScanSummary {
public:
    Run(ScanWindow* window, std::uint64_t generation, std::int64_t positions)
        : ScanSummary(positions, SummaryColumns), window_(window), generation_(generation)
    {
    }
    bool stopRequested() override { return stop; }
    void progress(std::int64_t done, std::int64_t total) override
    {
        QMetaObject::invokeMethod(
            window_, [w = window_, g = generation_, done, total] { w->progressed(g, done, total); },
            Qt::QueuedConnection);
    }
    std::atomic<bool> stop{false};
    bool stopped = false;
    std::string failure;  // why the scan could not run, if it could not

private:
    ScanWindow* window_;
    std::uint64_t generation_;
};

// A rescan of the positions in view, one column per pixel, when the zoom
// goes finer than the summary's columns.
class ScanWindow::Detail final : public ScanSummary {
public:
    Detail(std::int64_t first, std::int64_t positions, std::int32_t pixels)
        : ScanSummary(positions, pixels), first(first), pixels(pixels)
    {
    }
    bool stopRequested() override { return stop; }
    bool covers(std::int64_t from, std::int64_t count, std::int32_t width) const
    {
        return first == from && positions() == count && pixels == width;
    }
    const std::int64_t first;  // the index of its first position in the whole scan
    const std::int32_t pixels;
    std::atomic<bool> stop{false};
};

ScanWindow::ScanWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("ScanWindow");
    setWindowTitle(QStringLiteral("BELVIK - Scan"));
    resize(980, 640);

    heading_ = new QLabel(this);
    heading_->setObjectName("heading");
    plot_ = new QCustomPlot(this);
    plot_->setObjectName("scanPlot");
    list_ = new QListWidget(this);
    list_->setObjectName("largestChanges");
    list_->setFixedWidth(230);
    list_->setToolTip(QStringLiteral("Enter or a double click moves the cursor to the change"));

    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Largest changes:"), this));
    side->addWidget(list_);
    side->addWidget(new QLabel(QStringLiteral("F3 / Shift+F3: next / previous\nWheel: zoom time, drag: pan\nClick: move the cursor"), this));
    // Playback: the stretch around the listed change chosen.
    auto* play = new QPushButton(QStringLiteral("Play the Change (Space)"), this);
    play->setObjectName("playChange");
    play->setFocusPolicy(Qt::NoFocus);
    side->addWidget(play);
    const auto playChosen = [this] {
        if (const QListWidgetItem* item = list_->currentItem()) emit playRequested(item->data(Qt::UserRole).toLongLong());
    };
    connect(play, &QPushButton::clicked, this, playChosen);
    connect(new QShortcut(QKeySequence(Qt::Key_Space), this), &QShortcut::activated, this, playChosen);
    auto* body = new QHBoxLayout;
    body->addWidget(plot_, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addLayout(body, 1);

    // Top: the change against time; below: the heat map with its colour scale.
    QCPAxisRect* top = plot_->axisRect();
    auto* bottom = new QCPAxisRect(plot_);
    plot_->plotLayout()->addElement(1, 0, bottom);
    auto* scale = new QCPColorScale(plot_);
    plot_->plotLayout()->addElement(1, 1, scale);
    scale->axis()->setLabel(QStringLiteral("10·log10 R² (dB)"));
    auto* margins = new QCPMarginGroup(plot_);
    top->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    bottom->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    scale->setMarginGroup(QCP::msTop | QCP::msBottom, margins);

    top->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("change (dB)"));
    bottom->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("time (s)"));
    bottom->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("frequency (Hz)"));
    changes_ = plot_->addGraph(top->axis(QCPAxis::atBottom), top->axis(QCPAxis::atLeft));
    changes_->setPen(QPen(QColor(30, 60, 160)));
    marks_ = plot_->addGraph(top->axis(QCPAxis::atBottom), top->axis(QCPAxis::atLeft));
    marks_->setLineStyle(QCPGraph::lsNone);
    marks_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::red, 2), Qt::NoBrush, 9));

    heatMap_ = new QCPColorMap(bottom->axis(QCPAxis::atBottom), bottom->axis(QCPAxis::atLeft));
    heatMap_->setColorScale(scale);
    QCPColorGradient gradient(QCPColorGradient::gpPolar);
    gradient.setNanHandling(QCPColorGradient::nhTransparent);
    heatMap_->setGradient(gradient);
    heatMap_->setDataRange(QCPRange(-HeatRange, HeatRange));
    heatMap_->setInterpolate(false);
    for (QCPAxisRect* rect : {top, bottom}) {
        auto* line = new QCPItemStraightLine(plot_);
        line->setClipAxisRect(rect);
        line->setPen(QPen(QColor(0, 150, 0), 2));
        line->setVisible(false);
        for (QCPItemPosition* p : {line->point1, line->point2}) p->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        playing_[rect == top ? 0 : 1] = line;
    }

    // Time zooms and pans, together in both plots; frequency and change stay put.
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    for (QCPAxisRect* rect : {top, bottom}) {
        rect->setRangeDrag(Qt::Horizontal);
        rect->setRangeZoom(Qt::Horizontal);
    }
    QCPAxis* topTime = top->axis(QCPAxis::atBottom);
    QCPAxis* bottomTime = bottom->axis(QCPAxis::atBottom);
    connect(topTime, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), bottomTime, qOverload<const QCPRange&>(&QCPAxis::setRange));
    connect(bottomTime, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), topTime, qOverload<const QCPRange&>(&QCPAxis::setRange));
    connect(bottomTime, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &ScanWindow::clampRange);

    // A new width, a new number of columns.
    connect(plot_, &QCustomPlot::afterLayout, this, [this] {
        if (heatMap_->keyAxis()->axisRect()->width() != drawnPixels_) redrawHeatMap();
    });

    // A click, not a drag, picks the position under the mouse.
    connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) { pressed_ = event->pos(); });
    connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* event) {
        if ((event->pos() - pressed_).manhattanLength() > 3 || total_ == 0 || running()) return;
        QCPAxisRect* rect = plot_->axisRectAt(event->pos());
        if (!rect) return;
        emit positionChosen(positionAt(rect->axis(QCPAxis::atBottom)->pixelToCoord(event->pos().x())));
    });
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { emit positionChosen(item->data(Qt::UserRole).toLongLong()); });

    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(next, &QShortcut::activated, this, &ScanWindow::nextChange);
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    connect(previous, &QShortcut::activated, this, &ScanWindow::previousChange);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &ScanWindow::requestStop);
    clearView();
}

ScanWindow::~ScanWindow() { discard(); }

void ScanWindow::start(SampleView samples, std::int32_t rate, std::int32_t width)
{
    discard();
    samples_ = samples;
    rate_ = rate;
    width_ = width;
    grid_ = ScanGrid::of(static_cast<std::int64_t>(samplecount(samples)), width, width);
    total_ = grid_.count;
    try {
        run_ = std::make_unique<Run>(this, ++generation_, total_);
        worker_ = std::thread([this, samples, run = run_.get(), generation = generation_] {
            const auto end = std::visit([&](auto held) { return scan(held, {width_, width_, 0}, *run); }, samples);
            run->stopped = !end || *end == ScanEnd::Stopped;
            if (!end) run->failure = end.reason();
            QMetaObject::invokeMethod(this, [this, generation] { ended(generation); }, Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        // Short of memory or of threads: no scan, and the reason on screen.
        const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
        run_.reset();
        total_ = 0;
        heading_->setText(QStringLiteral("The scan could not start: %1")
                              .arg(memory ? QStringLiteral("there is not enough memory") : QString::fromLocal8Bit(e.what())));
        emit status(QStringLiteral("Scan failed"));
        return;
    }
    heading_->setText(QStringLiteral("Scanning with a width and hop of %1 samples …").arg(width));
}

void ScanWindow::closeEvent(QCloseEvent* event)
{
    requestStop();
    QWidget::closeEvent(event);
}

void ScanWindow::requestStop()
{
    if (run_) run_->stop = true;
}

void ScanWindow::discard()
{
    if (worker_.joinable()) {
        run_->stop = true;
        worker_.join();
    }
    stopDetail();
    samples_ = {};
    run_.reset();
    ++generation_;  // what the ended worker posted is now stale
    total_ = 0;
    largest_.clear();
    clearView();
}

void ScanWindow::progressed(std::uint64_t generation, std::int64_t done, std::int64_t total)
{
    if (generation != generation_ || !run_ || total == 0) return;
    emit status(QStringLiteral("Scan %1%").arg(done * 100 / total));
}

void ScanWindow::ended(std::uint64_t generation)
{
    if (generation != generation_ || !worker_.joinable()) return;
    worker_.join();
    bool shown = false;
    try {
        shown = present(run_->stopped);
    } catch (const std::bad_alloc&) {
    }
    if (!shown) {
        // A scan of very many positions can end and still not fit on screen.
        discard();
        heading_->setText(QStringLiteral("The scan failed: there is not enough memory to show it"));
        emit status(QStringLiteral("Scan failed"));
        return;
    }
    if (!run_->failure.empty()) {
        heading_->setText(QStringLiteral("The scan failed: %1").arg(QString::fromStdString(run_->failure)));
        emit status(QStringLiteral("Scan failed"));
        return;
    }
    emit status(run_->stopped ? QStringLiteral("Scan stopped") : QString());
    // The summary stays for the heat map; run_ now only marks a finished scan.
}

std::int64_t ScanWindow::positionAt(double seconds) const
{
    if (total_ == 0) return 0;
    return grid_.position(grid_.nearestat(seconds, rate_));
}

void ScanWindow::clearView()
{
    heading_->setText(QStringLiteral("No scan yet: View › Scan scans the loaded recording."));
    changes_->data()->clear();
    marks_->data()->clear();
    heatMap_->data()->clear();
    list_->clear();
    plot_->replot();
}

bool ScanWindow::present(bool stopped)
{
    const ScanSummary& summary = *run_;
    {
        QVector<QCPGraphData> curve;
        curve.resize(summary.received());  // unlike the sized constructor, throws when short of memory
        std::vector<Change> changes;
        changes.reserve(summary.received());
        for (std::int64_t i = 0; i < summary.received(); ++i) {
            const std::int64_t p = grid_.position(i);
            curve[i] = {grid_.seconds(double(i), rate_), summary.change(i)};  // NaN: a gap in the curve
            if (!std::isnan(summary.change(i))) changes.push_back({p, summary.change(i)});
        }
        largest_ = largestchanges(changes, Largest, width_);
        changes_->data()->set(curve, true);
    }
    marks_->data()->clear();
    list_->clear();
    for (std::size_t n = 0; n < largest_.size(); ++n) {
        const Change& c = largest_[n];
        marks_->addData(double(c.position) / rate_, c.change);
        auto* item = new QListWidgetItem(
            QStringLiteral("%1.  %2 s   %3 dB").arg(n + 1).arg(double(c.position) / rate_, 0, 'f', 3).arg(c.change, 0, 'f', 2),
            list_);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(c.position));
    }
    if (!largest_.empty()) list_->setCurrentRow(0);

    const double end = grid_.endseconds(rate_);
    QCPAxisRect* top = changes_->keyAxis()->axisRect();
    top->axis(QCPAxis::atBottom)->setRange(0, end);
    // From 0 dB, with room above the highest ring.
    changes_->valueAxis()->rescale();
    changes_->valueAxis()->setRange(0, std::max(1.0, changes_->valueAxis()->range().upper * 1.08));
    heatMap_->valueAxis()->setRange(0, rate_ / 2.0);
    QString heading = QStringLiteral("%1 positions, width and hop %2 samples (%3 ms)")
                          .arg(total_)
                          .arg(width_)
                          .arg(1000.0 * width_ / rate_, 0, 'f', 2);
    if (stopped) heading += QStringLiteral("; stopped after %1").arg(summary.received());
    if (!largest_.empty()) heading += QStringLiteral("; the %1 largest changes are ringed").arg(largest_.size());
    heading_->setText(heading);
    return redrawHeatMap();
}

// At most one column per pixel of the visible time range, each the largest
// ratio of the positions it covers: from the summary, or, where that has
// fewer columns than the view has pixels, from a rescan of the positions in
// view, drawn from the summary until it is done. False when short of memory.
bool ScanWindow::redrawHeatMap()
{
    if (!run_ || running() || total_ == 0) return true;
    const ScanSummary& summary = *run_;
    const QCPRange range = heatMap_->keyAxis()->range();
    const std::int32_t columns = summary.columns();
    auto indexat = [&](double seconds) { return grid_.nearestat(seconds, rate_); };
    auto columnof = [&](std::int64_t index) { return static_cast<std::int32_t>(index * columns / total_); };
    const std::int64_t from = indexat(range.lower), to = indexat(range.upper);
    const std::int32_t first = columnof(from), last = columnof(to);
    const std::int32_t pixels = std::max(1, heatMap_->keyAxis()->axisRect()->width());
    const bool coarse = last - first + 1 < pixels && to - from > last - first && to < summary.received();
    if (coarse) {
        if (detail_ && !detailWorker_.joinable() && detail_->covers(from, to - from + 1, pixels) &&
            detail_->received() == detail_->positions())
            return drawColumns(*detail_, from, 0, detail_->columns() - 1, pixels);
        startDetail(from, to - from + 1, pixels);
    }
    return drawColumns(summary, 0, first, last, pixels);
}

// Columns first .. last of a summary whose positions start at index offset
// of the whole scan, merged so that at most `pixels` remain. False, with the
// heat map as it was, when short of memory.
bool ScanWindow::drawColumns(const ScanSummary& summary, std::int64_t offset, std::int32_t first, std::int32_t last,
                             std::int32_t pixels)
{
    const std::int32_t most = std::min(last - first + 1, pixels);
    // QCustomPlot does not tell when its cells or their image do not fit in
    // memory, and then fails as it draws: the room for both is tried first.
    try {
        void* volatile room = ::operator new(std::size_t(most) * Nbins * (sizeof(double) + sizeof(QRgb)));
        ::operator delete(room);
    } catch (const std::bad_alloc&) {
        return false;
    }
    MergedColumns merged;
    try {
        merged = mergecolumns(summary, offset, first, last, pixels);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::int32_t shown = merged.count;
    drawnPixels_ = pixels;
    auto* data = new QCPColorMapData(shown, Nbins, QCPRange(), QCPRange(0, (Nbins - 1) * double(rate_) / FftSize));
    for (std::int32_t j = 0; j < shown; ++j)
        for (std::int32_t k = 0; k < Nbins; ++k) {
            const float m = merged.ratio(j, k);
            data->setCell(j, k, std::isnan(m) ? std::nan("") : std::clamp(10 * std::log10(double(m)), -1e3, 1e3));
        }
    const double firsttime = grid_.seconds(merged.middles.front(), rate_);
    const double lasttime = grid_.seconds(merged.middles.back(), rate_);
    data->setKeyRange(QCPRange(firsttime, shown > 1 ? lasttime : firsttime + 1e-9));
    heatMap_->setData(data, false);
    plot_->replot(QCustomPlot::rpQueuedReplot);
    return true;
}

void ScanWindow::startDetail(std::int64_t first, std::int64_t count, std::int32_t pixels)
{
    if (detail_ && detail_->covers(first, count, pixels)) return;  // under way, or done and not usable
    stopDetail();
    // The samples of both windows of every position in view.
    const std::size_t start = static_cast<std::size_t>(grid_.position(first) - width_),
                      length = static_cast<std::size_t>(grid_.position(first + count - 1) + width_) - start;
    try {
        detail_ = std::make_unique<Detail>(first, count, pixels);
        detailWorker_ = std::thread([this, detail = detail_.get(), generation = detailGeneration_, start, length] {
            std::visit([&](auto held) { (void)scan(held.subspan(start, length), {width_, width_, 0}, *detail); }, samples_);
            QMetaObject::invokeMethod(this, [this, generation] { detailEnded(generation); }, Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        detail_.reset();  // short of memory or threads: the summary's columns stay
    }
}

void ScanWindow::stopDetail()
{
    if (detailWorker_.joinable()) {
        detail_->stop = true;
        detailWorker_.join();
    }
    detail_.reset();
    ++detailGeneration_;  // what the ended rescan posted is now stale
}

void ScanWindow::detailEnded(std::uint64_t generation)
{
    if (generation != detailGeneration_ || !detailWorker_.joinable()) return;
    detailWorker_.join();
    redrawHeatMap();
}

void ScanWindow::clampRange(const QCPRange& range)
{
    if (!run_ || running() || total_ == 0) return;
    const double end = grid_.endseconds(rate_);
    // At most the whole recording, at least ten positions.
    const double size = std::clamp(range.size(), 10.0 * width_ / rate_, end);
    const double lower = std::clamp(range.lower, 0.0, end - size);
    QCPAxis* axis = heatMap_->keyAxis();
    if (lower != range.lower || size != range.size()) return axis->setRange(lower, lower + size);
    redrawHeatMap();
}

void ScanWindow::showPlaying(std::int64_t sample)
{
    const bool shown = sample >= 0 && rate_ > 0;
    if (!shown && !playing_[0]->visible()) return;
    for (QCPItemStraightLine* line : playing_) {
        line->setVisible(shown);
        line->point1->setCoords(double(sample) / std::max(rate_, 1), 0);
        line->point2->setCoords(double(sample) / std::max(rate_, 1), 1);
    }
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void ScanWindow::nextChange() { jump(+1); }

void ScanWindow::previousChange() { jump(-1); }

void ScanWindow::jump(int direction)
{
    if (largest_.empty()) return;
    const std::int64_t cursor = cursorPosition ? cursorPosition() : 0;
    std::optional<std::int64_t> best;
    for (const Change& c : largest_) {
        const bool beyond = direction > 0 ? c.position > cursor : c.position < cursor;
        if (beyond && (!best || (direction > 0 ? c.position < *best : c.position > *best))) best = c.position;
    }
    if (best) emit positionChosen(*best);
}

}  // namespace belvik
