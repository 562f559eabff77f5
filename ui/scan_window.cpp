#include "scan_window.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>

#include "window_placement.h"

namespace belvik {

namespace {

// Columns the scan keeps for the heat map and the change curve: about as
// many as a wide screen has pixels.
constexpr std::int32_t SummaryColumns = 2048;
// The colour scale of the heat map, in dB either side of no change.
constexpr double HeatRange = 30;
// Rows of the heat map on a logarithmic frequency axis.
constexpr int LogRows = 512;

// Hops offered, as fractions of the width; a change between two positions is
// diluted by at most a quarter of a window at the default.
constexpr std::pair<const char*, int> Hops[] = {
    {"W/2", 2}, {"W (fastest)", 1}, {"W/4", 4}, {"W/8", 8}};

}  // namespace

// One scan: its summary, filled on the worker thread, read by the window
// only once the worker has ended.
class ScanWindow::Run final : public ScanSummary {
public:
    Run(ScanWindow* window, std::uint64_t generation, const ScanGrid& grid, std::int64_t spacing)
        : ScanSummary(grid, SummaryColumns, Largest, spacing), window_(window), generation_(generation)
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
// goes finer than the summary's columns. It scans from `margin` positions
// before the first to as many after the last, so that a measure that looks
// around a position has the same context as in the whole scan, and keeps
// only the positions in view.
class ScanWindow::Detail final : public ScanOutput {
public:
    Detail(const ScanGrid& grid, std::int64_t first, std::int64_t margin, std::int32_t pixels)
        : summary(grid, pixels, 0, 1), first(first), margin(margin), pixels(pixels)
    {
    }
    bool stopRequested() override { return stop; }
    bool wantsRatios() const override { return true; }
    void row(const ScanRow& row) override
    {
        if (inview(row.position)) summary.row(row);
    }
    void change(const ScanChange& change) override
    {
        if (inview(change.position)) summary.change({change.position - shift(), change.change});
    }
    bool covers(std::int64_t from, std::int64_t count, std::int32_t width) const
    {
        return first == from && summary.positions() == count && pixels == width;
    }
    ScanSummary summary;
    const std::int64_t first;  // the index of its first position in the whole scan
    const std::int64_t margin;
    const std::int32_t pixels;
    std::atomic<bool> stop{false};

private:
    // Positions of the rescan run from its own first window: those in view
    // are the summary's, with the margin's positions taken off.
    std::int64_t shift() const { return margin * summary.grid().hop; }
    bool inview(std::int64_t position) const
    {
        const std::int64_t index = (position - summary.grid().width) / summary.grid().hop - margin;
        return index >= 0 && index < summary.positions();
    }
};

ScanWindow::ScanWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("ScanWindow");
    setWindowTitle(QStringLiteral("BELVIK - Scan"));

    heading_ = new QLabel(this);
    heading_->setObjectName("heading");
    heading_->setWordWrap(true);
    const auto combo = [this](const char* name, const QString& tip) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->setToolTip(tip);
        return box;
    };
    hop_ = combo("hop", QStringLiteral("Samples from one scanned position to the next"));
    for (const auto& [caption, fraction] : Hops) hop_->addItem(QString::fromLatin1(caption), fraction);
    measure_ = combo("measure", QStringLiteral("How the change at a position is measured"));
    measure_->addItem(QStringLiteral("bands"), int(Measure::Bands));
    measure_->addItem(QStringLiteral("mean-abs (old)"), int(Measure::MeanAbs));
    summary_ = combo("heatSummary", QStringLiteral("What a column of the heat map shows of the positions it covers"));
    summary_->addItem(QStringLiteral("mean"), int(HeatSummary::Mean));
    summary_->addItem(QStringLiteral("highest"), int(HeatSummary::Highest));
    summary_->addItem(QStringLiteral("lowest"), int(HeatSummary::Lowest));
    summary_->addItem(QStringLiteral("largest rise or fall"), int(HeatSummary::Extreme));
    logFrequency_ = new QCheckBox(QStringLiteral("&Log frequency"), this);
    logFrequency_->setObjectName("logFrequency");
    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress");
    progress_->setRange(0, 100);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName("cancel");
    connect(cancel_, &QPushButton::clicked, this, &ScanWindow::requestStop);
    connect(hop_, &QComboBox::currentIndexChanged, this, &ScanWindow::restart);
    connect(measure_, &QComboBox::currentIndexChanged, this, &ScanWindow::restart);
    connect(summary_, &QComboBox::currentIndexChanged, this, [this] { redrawView(); });
    connect(logFrequency_, &QCheckBox::toggled, this, [this] { redrawView(); });

    placeholder_ = new QLabel(this);
    placeholder_->setObjectName("placeholder");
    placeholder_->setAlignment(Qt::AlignCenter);
    plot_ = new QCustomPlot(this);
    plot_->setObjectName("scanPlot");
    list_ = new QListWidget(this);
    list_->setObjectName("largestChanges");
    list_->setFixedWidth(200);
    list_->setToolTip(QStringLiteral("Enter or a double click moves the cursor to the change"));

    auto* controls = new QHBoxLayout;
    for (const auto& [label, widget] : std::initializer_list<std::pair<const char*, QWidget*>>{
             {"Hop:", hop_}, {"Measure:", measure_}, {"Columns:", summary_}}) {
        controls->addWidget(new QLabel(QString::fromLatin1(label), this));
        controls->addWidget(widget);
    }
    controls->addWidget(logFrequency_);
    controls->addStretch();
    // The heading with the progress and Cancel beside it while a scan runs.
    auto* status = new QHBoxLayout;
    status->addWidget(heading_, 1);
    status->addWidget(progress_);
    status->addWidget(cancel_);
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
    body->addWidget(placeholder_, 1);
    body->addWidget(plot_, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(status);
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

    // The main window's cursor, on both plots.
    for (int i = 0; i < 2; ++i) {
        QCPAxisRect* rect = i == 0 ? top : bottom;
        auto* line = new QCPItemStraightLine(plot_);
        line->setClipAxisRect(rect);
        for (QCPItemPosition* p : {line->point1, line->point2}) {
            p->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            p->setAxisRect(rect);
        }
        line->setPen(QPen(QColor(40, 40, 40), 1.5, Qt::DashLine));
        line->setVisible(false);
        cursorLines_[i] = line;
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
        if (heatMap_->keyAxis()->axisRect()->width() != drawnPixels_) redrawView();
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
    resize(980, 640);
}

ScanWindow::~ScanWindow() { discard(); }

// However it was placed, it fits the screen it opens on.
void ScanWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitscreen(this, parentWidget() ? parentWidget()->window() : nullptr);
}

ScanSettings ScanWindow::settings() const
{
    ScanSettings s;
    s.width = width_;
    s.hop = std::max(1, width_ / hop_->currentData().toInt());
    s.measure = Measure(measure_->currentData().toInt());
    s.rate = rate_;
    return s;
}

void ScanWindow::start(SampleView samples, std::int32_t rate, std::int32_t width)
{
    discard();
    samples_ = samples;
    rate_ = rate;
    width_ = width;
    const ScanSettings chosen = settings();
    grid_ = ScanGrid::of(static_cast<std::int64_t>(samplecount(samples)), chosen.width, chosen.hop);
    total_ = grid_.count;
    try {
        run_ = std::make_unique<Run>(this, ++generation_, grid_, changespacing(chosen.measure, width, rate));
        worker_ = std::thread([this, samples, chosen, run = run_.get(), generation = generation_] {
            const auto end = std::visit([&](auto held) { return scan(held, chosen, *run); }, samples);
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
    heading_->setText(QStringLiteral("Scanning %1 positions, width %2 samples, hop %3 …")
                          .arg(total_)
                          .arg(width)
                          .arg(chosen.hop));
    placeholder_->setText(QStringLiteral("Scanning …"));
    progress_->setValue(0);
    showRunning(true);
}

// A new hop or measure: the same recording scanned again.
void ScanWindow::restart()
{
    if (samplecount(samples_) == 0 || width_ == 0) return;
    start(samples_, rate_, width_);
}

void ScanWindow::showRunning(bool running)
{
    progress_->setVisible(running);
    cancel_->setVisible(running);
    const bool shown = !running && run_ && total_ > 0;
    plot_->setVisible(shown);
    placeholder_->setVisible(!shown);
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
    grid_ = {};
    largest_.clear();
    clearView();
}

void ScanWindow::progressed(std::uint64_t generation, std::int64_t done, std::int64_t total)
{
    if (generation != generation_ || !run_ || total == 0) return;
    progress_->setValue(static_cast<int>(done * 100 / total));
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
        discard();
        heading_->setText(QStringLiteral("The scan failed: there is not enough memory to show it"));
        emit status(QStringLiteral("Scan failed"));
        return;
    }
    showRunning(false);
    if (!run_->failure.empty()) {
        heading_->setText(QStringLiteral("The scan failed: %1").arg(QString::fromStdString(run_->failure)));
        emit status(QStringLiteral("Scan failed"));
        return;
    }
    emit status(run_->stopped ? QStringLiteral("Scan stopped") : QString());
    // The summary stays for the view; run_ now only marks a finished scan.
}

std::int64_t ScanWindow::positionAt(double seconds) const
{
    if (total_ == 0) return 0;
    return grid_.position(grid_.nearestat(seconds, rate_));
}

void ScanWindow::clearView()
{
    heading_->setText(QStringLiteral("No scan yet: View › Scan scans the loaded recording."));
    placeholder_->setText(QStringLiteral("No scan yet"));
    changes_->data()->clear();
    for (QCPItemTracer* ring : rings_) plot_->removeItem(ring);
    rings_.clear();
    heatMap_->data()->clear();
    list_->clear();
    drawnPixels_ = 0;
    // The next recording's scan starts from a whole view of its own.
    heatMap_->keyAxis()->setRange(0, 5);
    showRunning(false);
    plot_->replot();
}

bool ScanWindow::present(bool stopped)
{
    const ScanSummary& summary = *run_;
    largest_ = summary.largest();
    list_->clear();
    for (std::size_t n = 0; n < largest_.size(); ++n) {
        const Change& c = largest_[n];
        auto* item = new QListWidgetItem(
            QStringLiteral("%1.  %2 s   %3 dB").arg(n + 1).arg(double(c.position) / rate_, 0, 'f', 3).arg(c.change, 0, 'f', 2),
            list_);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(c.position));
    }
    if (!largest_.empty()) list_->setCurrentRow(0);

    QCPAxisRect* top = changes_->keyAxis()->axisRect();
    top->axis(QCPAxis::atBottom)->setRange(0, grid_.endseconds(rate_));
    const ScanSettings chosen = settings();
    QString heading = QStringLiteral("%1 positions, width %2 samples (%3 ms), hop %4, measure %5")
                          .arg(total_)
                          .arg(width_)
                          .arg(1000.0 * width_ / rate_, 0, 'f', 2)
                          .arg(chosen.hop)
                          .arg(QString::fromLatin1(measurename(chosen.measure)));
    if (stopped) heading += QStringLiteral("; stopped after %1").arg(summary.received());
    if (!largest_.empty()) heading += QStringLiteral("; the %1 largest changes are ringed").arg(largest_.size());
    heading_->setText(heading);
    return redrawView();
}

// At most one column per pixel of the visible time range: from the summary,
// or, where that has fewer columns than the view has pixels, from a rescan of
// the positions in view, drawn from the summary until it is done. False when
// short of memory.
bool ScanWindow::redrawView()
{
    if (!run_ || running() || total_ == 0) return true;
    const ScanSummary& summary = *run_;
    const QCPRange range = heatMap_->keyAxis()->range();
    const std::int64_t from = grid_.nearestat(range.lower, rate_), to = grid_.nearestat(range.upper, rate_);
    const std::int32_t first = summary.columnof(from), last = summary.columnof(to);
    const std::int32_t pixels = std::max(1, heatMap_->keyAxis()->axisRect()->width());
    const bool coarse = last - first + 1 < pixels && to - from > last - first && to < summary.received();
    if (coarse) {
        if (detail_ && !detailWorker_.joinable() && detail_->covers(from, to - from + 1, pixels) &&
            detail_->summary.received() == detail_->summary.positions())
            return drawColumns(detail_->summary, from, 0, detail_->summary.columns() - 1, pixels);
        startDetail(from, to - from + 1, pixels);
    }
    return drawColumns(summary, 0, first, last, pixels);
}

// Columns first .. last of a summary whose positions start at index offset
// of the whole scan, merged so that at most `pixels` remain. False, with the
// view as it was, when short of memory.
bool ScanWindow::drawColumns(const ScanSummary& summary, std::int64_t offset, std::int32_t first, std::int32_t last,
                             std::int32_t pixels)
{
    const bool log = logFrequency_->isChecked();
    const int rows = log ? LogRows : Nbins;
    const std::int32_t most = std::min(last - first + 1, pixels);
    // QCustomPlot does not tell when its cells or their image do not fit in
    // memory, and then fails as it draws: the room for both is tried first.
    MergedColumns merged;
    try {
        void* volatile room = ::operator new(std::size_t(most) * rows * (sizeof(double) + sizeof(QRgb)));
        ::operator delete(room);
        merged = mergecolumns(summary, offset, first, last, pixels, HeatSummary(summary_->currentData().toInt()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::int32_t shown = merged.count;
    drawnPixels_ = pixels;

    // The heat map: a row per bin, or per step of a logarithmic frequency
    // axis, from bin 1 (0 Hz has no place on it) to bin 1023.
    const double binwidth = double(rate_) / FftSize, lowest = binwidth, highest = (Nbins - 1) * binwidth;
    std::vector<std::int32_t> binofrow(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        binofrow[r] = log ? std::clamp(static_cast<std::int32_t>(std::lround(lowest * std::pow(highest / lowest, double(r) / (rows - 1)) / binwidth)), 1, Nbins - 1)
                          : r;
    auto* data = new QCPColorMapData(shown, rows, QCPRange(), log ? QCPRange(lowest, highest) : QCPRange(0, highest));
    for (std::int32_t j = 0; j < shown; ++j)
        for (int r = 0; r < rows; ++r) {
            const float v = merged.value(j, binofrow[r]);
            data->setCell(j, r, std::isnan(v) ? std::nan("") : double(v));
        }
    const double firsttime = grid_.seconds(merged.middles.front(), rate_);
    const double lasttime = grid_.seconds(merged.middles.back(), rate_);
    data->setKeyRange(QCPRange(firsttime, shown > 1 ? lasttime : firsttime + 1e-9));
    heatMap_->setData(data, false);
    QCPAxis* frequency = heatMap_->valueAxis();
    frequency->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    if (log)
        frequency->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    else
        frequency->setTicker(QSharedPointer<QCPAxisTicker>::create());
    frequency->setRange(log ? lowest : 0, log ? highest : rate_ / 2.0);

    // The change: its lowest and highest in each column, a vertical stroke
    // where a pixel holds several positions, a gap where none has a value.
    QVector<QCPGraphData> curve;
    curve.reserve(2 * shown);
    double top = 1;
    for (std::int32_t j = 0; j < shown; ++j) {
        const double t = grid_.seconds(merged.middles[j], rate_);
        curve.push_back({t, merged.changelow[j]});
        if (merged.changehigh[j] != merged.changelow[j]) curve.push_back({t, merged.changehigh[j]});
        if (!std::isnan(merged.changehigh[j])) top = std::max(top, double(merged.changehigh[j]));
    }
    for (const Change& c : largest_) top = std::max(top, c.change);
    changes_->data()->set(curve, true);
    double bottom = 0;
    for (const float low : merged.changelow)
        if (!std::isnan(low)) bottom = std::min(bottom, double(low));
    changes_->valueAxis()->setRange(bottom, top * 1.12);
    placeRings();
    plot_->replot(QCustomPlot::rpQueuedReplot);
    return true;
}

// A ring around each listed change, drawn whole even at the plot's edges.
void ScanWindow::placeRings()
{
    for (QCPItemTracer* ring : rings_) plot_->removeItem(ring);
    rings_.clear();
    QCPAxisRect* top = changes_->keyAxis()->axisRect();
    for (const Change& c : largest_) {
        auto* ring = new QCPItemTracer(plot_);
        ring->setClipToAxisRect(false);
        ring->position->setAxes(top->axis(QCPAxis::atBottom), top->axis(QCPAxis::atLeft));
        ring->position->setAxisRect(top);
        ring->position->setCoords(double(c.position) / rate_, c.change);
        ring->setStyle(QCPItemTracer::tsCircle);
        ring->setPen(QPen(Qt::red, 2));
        ring->setSize(9);
        // Only those in the time range shown.
        ring->setVisible(top->axis(QCPAxis::atBottom)->range().contains(double(c.position) / rate_));
        rings_.push_back(ring);
    }
}

void ScanWindow::startDetail(std::int64_t first, std::int64_t count, std::int32_t pixels)
{
    if (detail_ && detail_->covers(first, count, pixels)) return;  // under way, or done and not usable
    stopDetail();
    const ScanSettings chosen = settings();
    // Enough positions either side for the measure's own look around.
    const std::int64_t margin = changereach(chosen);
    const std::int64_t from = std::max<std::int64_t>(0, first - margin);
    const std::int64_t until = std::min(total_ - 1, first + count - 1 + margin);
    const std::size_t start = static_cast<std::size_t>(grid_.position(from) - width_),
                      length = static_cast<std::size_t>(grid_.position(until) + width_) - start;
    ScanGrid view = grid_;
    view.count = count;
    try {
        detail_ = std::make_unique<Detail>(view, first, first - from, pixels);
        detailWorker_ = std::thread([this, chosen, detail = detail_.get(), generation = detailGeneration_, start, length] {
            std::visit([&](auto held) { (void)scan(held.subspan(start, length), chosen, *detail); }, samples_);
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
    redrawView();
}

void ScanWindow::clampRange(const QCPRange& range)
{
    if (!run_ || running() || total_ == 0) return;
    const double end = grid_.endseconds(rate_);
    // At most the whole recording, at least ten positions.
    const double size = std::clamp(range.size(), 10.0 * grid_.hop / rate_, end);
    const double lower = std::clamp(range.lower, 0.0, end - size);
    QCPAxis* axis = heatMap_->keyAxis();
    if (lower != range.lower || size != range.size()) return axis->setRange(lower, lower + size);
    redrawView();
}

void ScanWindow::cursorMoved(std::int64_t position)
{
    cursor_ = position;
    const double t = rate_ > 0 ? double(position) / rate_ : 0;
    for (QCPItemStraightLine* line : cursorLines_) {
        line->point1->setCoords(t, 0);
        line->point2->setCoords(t, 1);
        line->setVisible(run_ && total_ > 0);
    }
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->data(Qt::UserRole).toLongLong() == position) list_->setCurrentRow(row);
    // Brought into view, the view's width kept.
    QCPAxis* time = heatMap_->keyAxis();
    const QCPRange range = time->range();
    if (run_ && total_ > 0 && !running() && !range.contains(t))
        time->setRange(t - range.size() / 2, t + range.size() / 2);
    plot_->replot(QCustomPlot::rpQueuedReplot);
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
