/*
 * Shows one RatioResult as three curves against frequency: the ratio on the left axis and the
 * before and after levels on the right axis, with kept traces from KeptTraces drawn into the same
 * plot. showResult, markStale and showRefusal only change state (result_, stale_, refusal_) and
 * call refresh, which rebuilds at once if the window is visible and otherwise sets outdated_ so
 * that showEvent rebuilds later. rebuild recomputes curves_ through ratiocurves only when
 * outdated_ is set, then sets graph data, pens, legend, axes, title, hint and button states, and
 * finally either keeps the user's zoom or calls resetView. resetView sets the axis limits that
 * keepInData enforces on every later range change. Exports draw the plot or build text in memory
 * and hand the bytes to savefile together with the files that protectedFiles says must not be
 * written over.
 */
#include "ratio_plot_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfWriter>
#include <QPushButton>
#include <QBuffer>
#include <QRegularExpression>
#include <QSettings>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <memory>
#include <qcustomplot.h>

#include "belvik.h"
#include "dialogs.h"
#include "kept_traces.h"
#include "result_text.h"
#include "time_text.h"
#include "window_placement.h"

namespace belvik {

namespace {

// QSettings key under which the window geometry is written on every close and hide, and read back
// once in the constructor.
const QString GeometryKey = QStringLiteral("ratioPlot/geometry");
const QString NoResultHint =
    QStringLiteral("No result yet: open a WAV file and click the spectrum view of the main window.");
const QString StaleHint = QStringLiteral(
    "Not current: the analysis window has changed since this result. Click the spectrum view to compute it again.");

// Colours of the current result's curves: black for the ratio, red before the cursor, blue after
// it.
const QColor RatioColour(0, 0, 0);
const QColor BeforeColour(255, 0, 0);
const QColor AfterColour(0, 0, 255);

// A result that is no longer current: each curve in a lighter tone of its
// colour, dashed, so that the three stay apart.
QPen stalePen(const QColor& colour, double width)
{
    // Moves each channel two thirds of the way towards 255, so red (255, 0, 0) becomes (255, 170,
    // 170) and black becomes (170, 170, 170).
    const QColor light((colour.red() + 2 * 255) / 3, (colour.green() + 2 * 255) / 3, (colour.blue() + 2 * 255) / 3);
    return QPen(light, width, Qt::DashLine);
}

const QString LevelLabel = QStringLiteral("Level (dBFS, 0 dB = full-scale sine)");

// On a logarithmic axis zoomed to less than a decade, where the powers of
// ten leave fewer than two labels, evenly spaced ticks, labelled as well.
class LabelledLogTicker final : public QCPAxisTickerLog {
protected:
    // Tries the logarithmic ticks first and counts how many fall inside the visible range. A span
    // such as 200 to 900 Hz holds no power of ten, so the count is below two and linear ticks are
    // used instead.
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override
    {
        QVector<double> ticks = QCPAxisTickerLog::createTickVector(tickStep, range);
        const auto inside = std::count_if(ticks.begin(), ticks.end(), [&](double t) { return range.contains(t); });
        // Remembered so that getSubTickCount, which is asked after the ticks in the same
        // generation, agrees with the kind of ticks just chosen.
        linear_ = inside < 2;
        if (!linear_) return ticks;
        // The step passed in was chosen by the log ticker, so a linear step is worked out again
        // from the range.
        return QCPAxisTicker::createTickVector(QCPAxisTicker::getTickStep(range), range);
    }
    int getSubTickCount(double tickStep) override
    {
        return linear_ ? QCPAxisTicker::getSubTickCount(tickStep) : QCPAxisTickerLog::getSubTickCount(tickStep);
    }

private:
    bool linear_ = false;
};

// Line breaks between words, so that no line is wider than `width` pixels.
QString wrapped(const QString& text, const QFont& font, int width)
{
    // Greedy wrapping: a word goes onto the current line unless the line would then be wider than
    // `width`. A single word wider than `width` still gets a line of its own and is not broken.
    // Empty text gives an empty string.
    const QFontMetrics metrics(font);
    QString out, line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            out += line + u'\n';
            line = word;
        } else {
            line = longer;
        }
    }
    return out + line;
}

double decibels(double power)
{
    // A power of 0.01 gives -20 dB. Zero or negative power gives NaN rather than -inf, so the
    // curve shows a gap.
    return power > 0 ? 10 * std::log10(power) : std::numeric_limits<double>::quiet_NaN();
}

double power(const SpectralBuffer& b, int k)
{
    // Squared magnitude of bin k of the spectrum.
    const double re = b.re()[k], im = b.im()[k];
    return re * re + im * im;
}

// The smallest and largest number of a curve from `first` on; (0, 1) when
// it has none.
QCPRange span(const QVector<double>& values, int first)
{
    // Values that are not finite (the NaN gaps and infinities) are skipped. If none is left, lo
    // stays above hi. A flat curve gets ±1, and otherwise 5% is added each side, so -60..-20
    // becomes -62..-18.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int i = first; i < values.size(); ++i)
        if (std::isfinite(values[i])) lo = std::min(lo, values[i]), hi = std::max(hi, values[i]);
    if (lo > hi) return {0, 1};
    if (lo == hi) return {lo - 1, hi + 1};
    const double margin = (hi - lo) * 0.05;
    return {lo - margin, hi + margin};
}

// Drops the first `first` bins; first = 1 removes the 0 Hz bin for the log axis.
QVector<double> from(const QVector<double>& values, int first) { return values.mid(first); }

}  // namespace

// Computed in double from 32768.0 on, so width 1024 gives a peak of 16777216 and a power of about
// 2.81e14 without integer overflow.
double fullscalepower(std::int32_t width)
{
    const double peak = 32768.0 * width / 2;
    return peak * peak;
}

RatioCurves ratiocurves(const RatioResult& result)
{
    RatioCurves c;
    // A width of zero or less is treated as 1, so the reference power is never zero.
    const double reference = fullscalepower(std::max(result.width, 1));
    // All five vectors get exactly Nbins entries indexed by the same k; updateReadout and the span
    // calculations depend on that alignment.
    for (int k = 0; k < Nbins; ++k) {
        c.frequency << binfrequency(result.rate, k);
        c.ratio << result.R2[k];
        c.ratioDb << decibels(result.R2[k]);
        c.beforeDb << decibels(power(result.before, k) / reference);
        c.afterDb << decibels(power(result.after, k) / reference);
    }
    return c;
}

RatioPlotWindow::RatioPlotWindow(Dialogs& dialogs, QWidget* parent) : QWidget(parent, Qt::Window), dialogs_(dialogs)
{
    setObjectName("RatioPlot");
    setWindowTitle(QStringLiteral("Ratio Plot - BELVIK"));

    plot_ = new QCustomPlot(this);
    plot_->setObjectName("plot");
    plot_->setMinimumSize(320, 200);
    plot_->setMouseTracking(true);
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->setSelectionRectMode(QCP::srmZoom);
    plot_->setNoAntialiasingOnDrag(true);

    // Inserting row 0 and then row 1 pushes the axis rect down to row 2: title above, hint below
    // it, then the plot, then the legend in row 3.
    plot_->plotLayout()->insertRow(0);
    title_ = new QCPTextElement(plot_, QString(), QFont(font().family(), font().pointSize() + 1, QFont::Bold));
    plot_->plotLayout()->addElement(0, 0, title_);
    plot_->plotLayout()->insertRow(1);
    hint_ = new QCPTextElement(plot_, NoResultHint, font());
    plot_->plotLayout()->addElement(1, 0, hint_);

    plot_->xAxis->setLabel(QStringLiteral("Frequency (Hz)"));
    plot_->yAxis2->setLabel(LevelLabel);
    plot_->yAxis2->setTickLabels(true);

    // The ratio uses the left axis and both spectra use the right axis, because their units and
    // ranges differ.
    ratioGraph_ = plot_->addGraph(plot_->xAxis, plot_->yAxis);
    ratioGraph_->setName(QStringLiteral("Ratio after / before"));
    beforeGraph_ = plot_->addGraph(plot_->xAxis, plot_->yAxis2);
    beforeGraph_->setName(QStringLiteral("Before the cursor"));
    afterGraph_ = plot_->addGraph(plot_->xAxis, plot_->yAxis2);
    afterGraph_->setName(QStringLiteral("After the cursor"));
    // The ratio over the spectra.
    ratioGraph_->setLayer(QStringLiteral("main"));
    // The main layer, which holds the graphs, is placed above the axes layer so curves are drawn
    // over the axis lines.
    plot_->moveLayer(plot_->layer("main"), plot_->layer("axes"));
    // The legend below the axes, where it covers no data.
    plot_->axisRect()->insetLayout()->take(plot_->legend);
    plot_->axisRect()->insetLayout()->simplify();
    plot_->plotLayout()->addElement(3, 0, plot_->legend);
    // A near-zero stretch keeps the legend row at its minimum height, leaving the space to the
    // plot.
    plot_->plotLayout()->setRowStretchFactor(3, 0.001);
    plot_->legend->setFillOrder(QCPLegend::foColumnsFirst);
    plot_->legend->setBorderPen(Qt::NoPen);
    plot_->legend->setVisible(true);
    // Resizes of the plot reach eventFilter, which rearranges the legend columns and refits the
    // title.
    plot_->installEventFilter(this);

    // The wheel zooms the frequency axis; the rubber band and Ctrl+drag both axes.
    QCPAxisRect* area = plot_->axisRect();
    area->setRangeZoom(Qt::Horizontal);
    area->setRangeZoomAxes({plot_->xAxis}, {plot_->yAxis, plot_->yAxis2});
    area->setRangeDragAxes({plot_->xAxis}, {plot_->yAxis, plot_->yAxis2});
    // Decided on each press, before QCustomPlot starts a rubber band or a drag.
    connect(plot_, &QCustomPlot::mousePress, this, &RatioPlotWindow::startDrag);
    connect(plot_, &QCustomPlot::mouseMove, this, &RatioPlotWindow::showReadout);
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis, plot_->yAxis2})
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this, axis] {
            zoomed_ = !resetting_;
            keepInData(axis);
        });
    // KeptTraces draws its curves into the same plot and owns their legend entries.
    kept_ = new KeptTraces(plot_, this);
    kept_->setFixedWidth(230);
    // A change to the kept traces updates buttons and legend without a full rebuild, so the
    // current zoom is not touched.
    connect(kept_, &KeptTraces::changed, this, [this] {
        exportKept_->setEnabled(kept_->count() > 0);
        keepButton_->setEnabled(hasResult_ && kept_->count() < KeptTraces::Most);
        plot_->legend->setVisible(hasResult_ || kept_->count() > 0);
        arrangeLegend();
        plot_->replot();
    });

    // Every check box rebuilds the plot when toggled, so each one affects the curves, scales or
    // grid.
    const auto toggle = [this](const char* name, const QString& caption, bool on) {
        auto* box = new QCheckBox(caption, this);
        box->setObjectName(name);
        box->setChecked(on);
        connect(box, &QCheckBox::toggled, this, &RatioPlotWindow::rebuild);
        return box;
    };
    db_ = toggle("ratioDb", QStringLiteral("Ratio in &dB"), false);
    logFrequency_ = toggle("logFrequency", QStringLiteral("&Log frequency"), false);
    grid_ = toggle("grid", QStringLiteral("&Grid"), true);
    spectra_ = toggle("spectra", QStringLiteral("&Spectra"), true);
    auto* reset = new QPushButton(QStringLiteral("&Reset Zoom"), this);
    reset->setObjectName("resetZoom");
    connect(reset, &QPushButton::clicked, this, &RatioPlotWindow::resetView);
    auto* exportPicture = new QPushButton(QStringLiteral("Export &Picture..."), this);
    exportPicture->setObjectName("exportPicture");
    connect(exportPicture, &QPushButton::clicked, this, &RatioPlotWindow::exportPicture_Click);
    pictureScale_ = new QComboBox(this);
    pictureScale_->setObjectName("pictureScale");
    pictureScale_->setToolTip(QStringLiteral("The size of an exported PNG or JPEG picture"));
    // The item data is the scale factor passed on to exportPicture by exportPicture_Click.
    pictureScale_->addItem(QStringLiteral("Size as shown"), 1);
    pictureScale_->addItem(QStringLiteral("2× for print"), 2);
    pictureScale_->addItem(QStringLiteral("3×"), 3);
    exportTable_ = new QPushButton(QStringLiteral("Export &Table..."), this);
    exportTable_->setObjectName("exportTable");
    connect(exportTable_, &QPushButton::clicked, this, &RatioPlotWindow::exportTable_Click);
    exportKept_ = new QPushButton(QStringLiteral("Export Kept Tra&ces..."), this);
    exportKept_->setObjectName("exportKept");
    exportKept_->setToolTip(QStringLiteral("Every kept trace's ratio as a column of one table"));
    exportKept_->setEnabled(false);
    connect(exportKept_, &QPushButton::clicked, this, &RatioPlotWindow::exportKept_Click);
    keepButton_ = new QPushButton(QStringLiteral("&Keep"), this);
    keepButton_->setObjectName("keep");
    keepButton_->setToolTip(QStringLiteral("Keep this result on the plot as a trace of its own (Ctrl+K)"));
    connect(keepButton_, &QPushButton::clicked, this, &RatioPlotWindow::keep);
    // Ctrl+K keeps from any window of the program, also while this one is closed.
    keepAction_ = new QAction(QStringLiteral("Keep"), this);
    keepAction_->setObjectName("keepAction");
    keepAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    keepAction_->setShortcutContext(Qt::ApplicationShortcut);
    connect(keepAction_, &QAction::triggered, this, &RatioPlotWindow::keep);
    addAction(keepAction_);
    if (parent) parent->addAction(keepAction_);

    readout_ = new QLabel(this);
    readout_->setObjectName("readout");
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readout_->setToolTip(QStringLiteral("Drag: zoom to a rectangle. Ctrl+drag: pan. Wheel: zoom the frequency axis. "
                                        "Home: reset.\nLevels in dBFS: 0 dB is the peak of a full-scale sine "
                                        "(amplitude 32768) in the W samples of a window, |X| = 32768 W / 2."));

    auto* controls = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{db_, logFrequency_, grid_, spectra_}) controls->addWidget(w);
    controls->addStretch();
    controls->addWidget(reset);
    auto* side = new QVBoxLayout;
    side->addWidget(keepButton_);
    side->addWidget(kept_, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(plot_, 1);
    body->addLayout(side);
    auto* exports = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{exportPicture, pictureScale_, exportTable_, exportKept_})
        exports->addWidget(w);
    exports->addStretch();
    auto* column = new QVBoxLayout(this);
    column->addLayout(controls);
    column->addLayout(body, 1);
    column->addWidget(readout_);
    column->addLayout(exports);

    // Default size first, in case no saved geometry can be restored. placed_ records whether
    // restoring worked, so placeOnScreen only puts the window beside the main window when nothing
    // was restored.
    resize(780, 480);
    placed_ = restoreGeometry(QSettings().value(GeometryKey).toByteArray());
    // The first rebuild shows the empty plot with its no-result hint.
    rebuild();
}

RatioPlotWindow::~RatioPlotWindow() = default;

void RatioPlotWindow::showResult(const RatioResult& result, const QString& file, std::optional<FileIdentity> recording)
{
    // A new result clears any refusal and any staleness. outdated_ makes the next rebuild compute
    // curves_ from it.
    refusal_.clear();
    recording_ = recording;
    result_ = result;
    file_ = file;
    hasResult_ = true;
    stale_ = false;
    outdated_ = true;
    refresh();
}

void RatioPlotWindow::markStale()
{
    // A refresh happens only when something visible changes: a current result turning stale, or a
    // refusal text to remove. An already stale result with no refusal returns at once.
    const bool refused = !refusal_.isEmpty();
    refusal_.clear();
    if (hasResult_ && !stale_)
        stale_ = true;
    else if (!refused)
        return;
    refresh();
}

void RatioPlotWindow::showRefusal(const QString& reason)
{
    // The result and its staleness stay as they are; the refusal only takes over the hint text.
    refusal_ = reason;
    refresh();
}

// Empty while the hint is hidden, that is, for a current result with no refusal.
QString RatioPlotWindow::hint() const { return hint_->visible() ? hint_->text() : QString(); }

bool RatioPlotWindow::keep()
{
    // The label reads as "name.wav at <clock text> (sample N), width W". Whether the keep succeeds
    // is left to KeptTraces.
    if (!hasResult_) return false;
    const QString label = QStringLiteral("%1 at %2 (sample %3), width %4")
                              .arg(QFileInfo(file_).fileName(),
                                   QString::fromStdString(clocktext(result_.position, result_.rate)))
                              .arg(result_.position)
                              .arg(result_.width);
    return kept_->keep(result_, label, recording_);
}

// A click on the spectrum view costs no plotting while the window is closed.
void RatioPlotWindow::refresh()
{
    // While the window is hidden, only the flag is set, and showEvent does the work.
    if (isVisible())
        rebuild();
    else
        outdated_ = true;
}

void RatioPlotWindow::showEvent(QShowEvent* event)
{
    // Rebuilt before the base class shows the window, so it never appears with old curves.
    if (outdated_) rebuild();
    placeOnScreen();
    QWidget::showEvent(event);
}

// Beside the main window the first time, where the user put it later; on
// the screen either way.
void RatioPlotWindow::placeOnScreen()
{
    // Placement beside the main window happens at most once; fitscreen then runs on every show.
    if (!placed_ && parentWidget()) placebeside(this, parentWidget()->window());
    placed_ = true;
    fitscreen(this, parentWidget() ? parentWidget()->window() : nullptr);
}

void RatioPlotWindow::updateTitle()
{
    if (!hasResult_) {
        title_->setText(QStringLiteral("Ratio of the power spectra after and before the cursor"));
    } else {
        // A rate of zero gives 0 s instead of a division by zero.
        const double seconds = result_.rate > 0 ? double(result_.position) / result_.rate : 0;
        title_->setText(QStringLiteral("%1 - cursor at sample %2 (%3 s), width %4 samples")
                            .arg(QFileInfo(file_).fileName())
                            .arg(result_.position)
                            .arg(seconds, 0, 'f', 4)
                            .arg(result_.width));
    }
    fitTitle();
}

// A smaller font for a title wider than the plot, down to a readable size.
void RatioPlotWindow::fitTitle()
{
    // Starts one point above the widget font and steps down by 0.5 point until the text fits
    // within the plot width minus 16 pixels, or until 7 point is reached.
    QFont font(this->font().family(), this->font().pointSize() + 1, QFont::Bold);
    while (QFontMetrics(font).horizontalAdvance(title_->text()) > plot_->width() - 16 && font.pointSizeF() > 7)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    title_->setFont(font);
}

// Sets the curves, scales and colours from the toggles and the result, and
// shows the whole result.
void RatioPlotWindow::rebuild()
{
    // Toggles reuse curves_; only a new result, flagged by outdated_, pays for ratiocurves.
    if (outdated_ && hasResult_) curves_ = ratiocurves(result_);
    outdated_ = false;
    const bool db = db_->isChecked(), log = logFrequency_->isChecked(), spectra = spectra_->isChecked();
    // 0 Hz has no place on a logarithmic axis.
    const int first = log ? 1 : 0;
    const QVector<double> keys = from(curves_.frequency, first);
    // Keys and values are cut with the same `first`, so they stay paired. The final true tells
    // QCustomPlot the keys are already sorted.
    ratioGraph_->setData(keys, from(db ? curves_.ratioDb : curves_.ratio, first), true);
    beforeGraph_->setData(keys, from(curves_.beforeDb, first), true);
    afterGraph_->setData(keys, from(curves_.afterDb, first), true);

    ratioGraph_->setPen(stale_ ? stalePen(RatioColour, 1.5) : QPen(RatioColour, 1.5));
    beforeGraph_->setPen(stale_ ? stalePen(BeforeColour, 1) : QPen(BeforeColour));
    afterGraph_->setPen(stale_ ? stalePen(AfterColour, 1) : QPen(AfterColour));
    // Spectra need both the Spectra toggle and a result; the ratio needs only a result.
    for (QCPGraph* g : {beforeGraph_, afterGraph_}) g->setVisible(spectra && hasResult_);
    ratioGraph_->setVisible(hasResult_);
    // The current result first, then the kept traces.
    plot_->legend->clearItems();
    if (hasResult_) ratioGraph_->addToLegend();
    if (spectra && hasResult_) beforeGraph_->addToLegend(), afterGraph_->addToLegend();
    kept_->plotCurves(db, first, spectra);
    plot_->legend->setVisible(hasResult_ || kept_->count() > 0);
    arrangeLegend();
    // The right axis is hidden with the spectra, since nothing else uses it.
    plot_->yAxis2->setVisible(spectra);

    plot_->yAxis->setLabel(db ? QStringLiteral("Ratio (dB)") : QStringLiteral("Ratio"));
    plot_->xAxis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    // A fresh ticker on each rebuild, so LabelledLogTicker never keeps state from an earlier
    // scale.
    if (log)
        plot_->xAxis->setTicker(QSharedPointer<LabelledLogTicker>::create());
    else
        plot_->xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis, plot_->yAxis2}) {
        // Grid lines follow only the bottom axis and the left ratio axis. Sub-grid lines appear
        // only on a logarithmic frequency axis.
        axis->grid()->setVisible(grid_->isChecked() && axis != plot_->yAxis2);
        axis->grid()->setSubGridVisible(grid_->isChecked() && log && axis == plot_->xAxis);
    }

    updateTitle();
    // A refusal is wrapped to the plot width less 40 pixels, but never narrower than 200.
    const QString refused = refusal_.isEmpty()
                                ? QString()
                                : wrapped(QStringLiteral("Not computed: ") + refusal_, hint_->font(),
                                          std::max(200, plot_->width() - 40));
    // Order of precedence: a refusal, then no result, then stale, otherwise no hint. Refusal and
    // stale text are shown in dark red.
    hint_->setText(!refused.isEmpty() ? refused : !hasResult_ ? NoResultHint : stale_ ? StaleHint : QString());
    hint_->setTextColor(stale_ || !refused.isEmpty() ? QColor(160, 0, 0) : QColor(0, 0, 0));
    hint_->setVisible(!hasResult_ || stale_ || !refused.isEmpty());
    // Matches the check in exportTable, which refuses a stale result.
    exportTable_->setEnabled(hasResult_ && !stale_);
    keepButton_->setEnabled(hasResult_ && kept_->count() < KeptTraces::Most);
    exportKept_->setEnabled(kept_->count() > 0);
    updateReadout();
    // A zoom the user chose stays over the next results, while the scales
    // and the sampling rate stay the same.
    const View shown{db, log, result_.rate};
    if (zoomed_ && shown == view_)
        plot_->replot();
    else
        resetView();
    view_ = shown;
}

void RatioPlotWindow::resetView()
{
    const bool log = logFrequency_->isChecked(), db = db_->isChecked();
    const int first = log ? 1 : 0;
    // Every curve shown: the result's and the kept traces'.
    std::vector<const RatioCurves*> shown;
    std::vector<std::int32_t> rates;
    if (hasResult_) shown.push_back(&curves_), rates.push_back(result_.rate);
    for (int i = 0; i < kept_->count(); ++i)
        if (kept_->shown(i)) shown.push_back(&kept_->trace(i).curves), rates.push_back(kept_->trace(i).result.rate);
    double fs = 0;
    for (std::int32_t rate : rates) fs = std::max(fs, double(rate));
    // With no rate at all, 8000 Hz is assumed, giving 0..4000 Hz, the same as the initial
    // frequencyLimits_.
    if (fs <= 0) fs = 8000;
    std::optional<QCPRange> ratios, levels;
    const auto grow = [](std::optional<QCPRange>& range, const QCPRange& more) {
        if (range)
            range->expand(more);
        else
            range = more;
    };
    for (const RatioCurves* c : shown) {
        // A linear ratio axis always starts at 0 and only its top follows the data.
        grow(ratios, db ? span(c->ratioDb, first) : QCPRange(0, span(c->ratio, first).upper));
        grow(levels, span(c->beforeDb, first));
        grow(levels, span(c->afterDb, first));
    }
    // With no curves, both scales fall back to (0, 1).
    if (!ratios) ratios = db ? span({}, 0) : QCPRange(0, 1);
    if (!levels) levels = span({}, 0);

    // The axes never leave the data by more than its own span, nor show
    // less than four bins.
    frequencyLimits_ = {log ? fs / FftSize : 0, fs / 2};
    // One data span of slack each side, so ratios 0..10 allow the axis to move anywhere within
    // -10..20.
    ratioLimits_ = {ratios->lower - ratios->size(), ratios->upper + ratios->size()};
    levelLimits_ = {levels->lower - levels->size(), levels->upper + levels->size()};
    // resetting_ keeps the rangeChanged handlers from marking the view as zoomed. The limits are
    // already set, so keepInData clamps against the new ones.
    resetting_ = true;
    plot_->xAxis->setRange(frequencyLimits_.lower, frequencyLimits_.upper);
    plot_->yAxis->setRange(*ratios);
    plot_->yAxis2->setRange(*levels);
    resetting_ = false;
    zoomed_ = false;
    plot_->replot();
}

void RatioPlotWindow::arrangeLegend()
{
    QCPLegend* legend = plot_->legend;
    int widest = 1;
    // Cells of a partly filled last row hold no item.
    for (int i = 0; i < legend->itemCount(); ++i)
        if (QCPAbstractLegendItem* item = legend->item(i)) widest = std::max(widest, item->minimumOuterSizeHint().width());
    // Columns = (plot width - 20) / (widest entry + spacing), clamped to 1..3. For example, width
    // 700, widest 150 and spacing 8 give 680 / 158 = 4, so 3 columns.
    const int columns = std::clamp((plot_->width() - 20) / (widest + legend->columnSpacing()), 1, 3);
    // Nothing to do if the wrap is unchanged, which avoids a relayout on every resize.
    if (columns == legend->wrap()) return;
    legend->setWrap(columns);
    // The second argument re-lays the existing items into the new number of columns.
    legend->setFillOrder(QCPLegend::foColumnsFirst, true);
}

bool RatioPlotWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == plot_ && event->type() == QEvent::Resize) arrangeLegend(), fitTitle();
    return QWidget::eventFilter(watched, event);
}

void RatioPlotWindow::keepInData(QCPAxis* axis)
{
    // Chooses which limits apply to this axis: frequency, ratio or level.
    const bool frequency = axis == plot_->xAxis;
    const Limits l = frequency ? frequencyLimits_ : axis == plot_->yAxis ? ratioLimits_ : levelLimits_;
    const QCPRange limits(l.lower, l.upper);
    // frequencyLimits_.upper is fs / 2, so this is fs / FftSize, one bin.
    const double binwidth = frequencyLimits_.upper * 2 / FftSize;
    // The frequency axis may show no fewer than four bins; a value axis no less than 1e-4 of its
    // limit span.
    const double least = frequency ? 4 * binwidth : limits.size() * 1e-4;
    QCPRange range = axis->range();
    // A range at least as wide as the limits snaps to exactly the limits. A narrower range is
    // first widened around its centre if needed, then shifted back inside. With limits 0..4000, a
    // range of -500..1500 moves to 0..2000.
    if (range.size() >= limits.size()) {
        range = limits;
    } else {
        if (range.size() < least) {
            const double centre = range.center();
            range = QCPRange(centre - least / 2, centre + least / 2);
        }
        if (range.lower < limits.lower) range += limits.lower - range.lower;
        if (range.upper > limits.upper) range -= range.upper - limits.upper;
    }
    // setRange only when something changed, which ends the re-entry through rangeChanged.
    if (range != axis->range()) axis->setRange(range);
}

QString RatioPlotWindow::readout() const { return readout_->text(); }

void RatioPlotWindow::showReadout(QMouseEvent* event)
{
    // The position is kept so that a rebuild can update the readout without a new mouse move.
    readoutAt_ = event->position();
    updateReadout();
}

// The bin under the mouse, of the result as it is now: a new result or a
// change of the window rewrites it.
void RatioPlotWindow::updateReadout()
{
    // No readout without a mouse position, without a result, or with the mouse outside the axis
    // rect.
    if (!readoutAt_ || !hasResult_ || !plot_->axisRect()->rect().contains(readoutAt_->toPoint())) {
        readout_->clear();
        return;
    }
    const double frequency = plot_->xAxis->pixelToCoord(readoutAt_->x());
    // Rounds to the nearest bin, clamped to [first, Nbins - 1]. If the bin width were 10 Hz, 1234
    // Hz would round to bin 123.
    const double binwidth = result_.rate > 0 ? double(result_.rate) / FftSize : 1;
    const int k = int(std::clamp(std::lround(frequency / binwidth), long{logFrequency_->isChecked() ? 1 : 0},
                                 long{Nbins - 1}));
    // Any non-finite level, including the NaN of zero power, is shown as -inf.
    const auto db = [](double v, const char* unit) {
        return (std::isfinite(v) ? QString::number(v, 'f', 2) : QStringLiteral("-inf")) + QLatin1String(unit);
    };
    readout_->setText(QStringLiteral("bin %1: %2 Hz   ratio %3 (%4)   before %5   after %6%7")
                          .arg(k)
                          .arg(curves_.frequency[k], 0, 'f', 2)
                          .arg(curves_.ratio[k], 0, 'g', 6)
                          .arg(db(curves_.ratioDb[k], " dB"), db(curves_.beforeDb[k], " dBFS"),
                               db(curves_.afterDb[k], " dBFS"), stale_ ? QStringLiteral("   (not current)") : QString()));
}

// Ctrl+drag pans instead of drawing the zoom rectangle.
void RatioPlotWindow::startDrag(QMouseEvent* event)
{
    // Without Ctrl, a press draws the zoom rectangle; with Ctrl, no rectangle is drawn, so the
    // range drag pans instead.
    plot_->setSelectionRectMode(event->modifiers() & Qt::ControlModifier ? QCP::srmNone : QCP::srmZoom);
}

void RatioPlotWindow::keyPressEvent(QKeyEvent* event)
{
    // Home is handled here; every other key goes to the base class.
    if (event->key() == Qt::Key_Home) {
        resetView();
        return;
    }
    QWidget::keyPressEvent(event);
}

Keep RatioPlotWindow::protectedFiles() const
{
    Keep keep;
    // The main window's loaded recording is protected as well, even when it differs from the one
    // of the shown result.
    if (const auto* window = qobject_cast<const Belvik*>(parentWidget()); window && window->recording())
        keep.add(*window->recording(), WouldDestroyRecording);
    if (recording_) keep.add(*recording_, WouldDestroyRecording);
    for (int i = 0; i < kept_->count(); ++i)
        if (kept_->trace(i).recording) keep.add(*kept_->trace(i).recording, WouldDestroyRecording);
    return keep;
}

Status RatioPlotWindow::exportPicture(const QString& path, int scale)
{
    const int width = plot_->width(), height = plot_->height();
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool jpeg = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
    // An unknown extension is refused before anything is drawn.
    if (!jpeg && suffix != QLatin1String("png") && suffix != QLatin1String("svg") && suffix != QLatin1String("pdf"))
        return Failure{"the name must end in .png, .jpg, .svg or .pdf, which says what kind of picture to write"};
    // Drawn in memory first, then saved like every file the program writes.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // SVG and PDF are drawn as vectors through QCPPainter at the plot's size on screen; PNG and
    // JPEG go through toPixmap.
    if (suffix == QLatin1String("svg") || suffix == QLatin1String("pdf")) {
        std::unique_ptr<QPaintDevice> device;
        if (suffix == QLatin1String("svg")) {
            auto svg = std::make_unique<QSvgGenerator>();
            svg->setOutputDevice(&buffer);
            svg->setSize(QSize(width, height));
            svg->setViewBox(QRect(0, 0, width, height));
            // One picture pixel to one CSS pixel.
            svg->setResolution(96);
            svg->setTitle(title_->text());
            device = std::move(svg);
        } else {
            auto pdf = std::make_unique<QPdfWriter>(&buffer);
            // At 72 dpi one point is one pixel, so the page matches the plot's size in pixels.
            pdf->setResolution(72);
            pdf->setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
            pdf->setPageMargins(QMarginsF(0, 0, 0, 0));
            pdf->setTitle(title_->text());
            device = std::move(pdf);
        }
        QCPPainter painter;
        if (!painter.begin(device.get())) return Failure{"the picture could not be started"};
        // Each setMode call sets one flag: vector output, and no cached pixmaps that would end up
        // as images in the file.
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        plot_->toPainter(&painter, width, height);
        painter.end();
    } else if (!plot_->toPixmap(width, height, std::clamp(scale, 1, 4)).save(&buffer, jpeg ? "JPG" : "PNG", jpeg ? 95 : -1)) {
        return Failure{"the picture could not be drawn"};
    }
    buffer.close();
    // Every viewer knows the generic family, whatever fonts it has.
    if (suffix == QLatin1String("svg"))
        bytes = QString::fromUtf8(bytes)
                    .replace(QRegularExpression(QStringLiteral("font-family=\"([^\"]*)\"")),
                             QStringLiteral("font-family=\"\\1, sans-serif\""))
                    .toUtf8();
    // savefile refuses to write over any file listed by protectedFiles.
    return savefile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())),
                    protectedFiles());
}

Status RatioPlotWindow::exportTable(const QString& path)
{
    // A stale result is refused, the same rule that disables the button.
    if (!hasResult_ || stale_) return Failure{"there is no current result"};
    return savefile(QFile::encodeName(path).toStdString(), savetext(result_), protectedFiles());
}

Status RatioPlotWindow::exportKeptTable(const QString& path)
{
    if (kept_->count() == 0) return Failure{"no trace is kept"};
    return savefile(QFile::encodeName(path).toStdString(), kept_->table(), protectedFiles());
}

void RatioPlotWindow::failed(const QString& what, const QString& path, const std::string& reason)
{
    dialogs_.message(this,
                     QStringLiteral("Sorry, the %1 could not be saved to\n%2\n%3.")
                         .arg(what, path, QString::fromUtf8(reason.data(), qsizetype(reason.size()))),
                     QStringLiteral("Warning!"), MessageIcon::Critical);
}

void RatioPlotWindow::exportPicture_Click()
{
    // saveFile returns no path when the dialog is cancelled, and then nothing is written.
    const auto path = dialogs_.saveFile(this, {QStringLiteral("Export the Plot"),
                                               QStringLiteral("Pictures (*.png *.jpg *.svg *.pdf)"),
                                               QStringLiteral("ratio.png"), lastFolder()});
    if (!path) return;
    rememberFolder(*path);
    // The selected item's data, 1, 2 or 3, is the scale for PNG and JPEG.
    if (const Status s = exportPicture(*path, pictureScale_->currentData().toInt()); !s)
        failed(QStringLiteral("picture"), *path, s.reason());
}

void RatioPlotWindow::exportTable_Click()
{
    const auto path = dialogs_.saveFile(
        this, {QStringLiteral("Save a .TXT File"), QStringLiteral("ASCII files (*.txt)"), QStringLiteral("*.txt"),
               lastFolder()});
    if (!path) return;
    rememberFolder(*path);
    if (const Status s = exportTable(*path); !s) failed(QStringLiteral("table"), *path, s.reason());
}

void RatioPlotWindow::exportKept_Click()
{
    const auto path = dialogs_.saveFile(this, {QStringLiteral("Export the Kept Traces"),
                                               QStringLiteral("ASCII files (*.txt)"), QStringLiteral("*.txt"),
                                               lastFolder()});
    if (!path) return;
    rememberFolder(*path);
    if (const Status s = exportKeptTable(*path); !s) failed(QStringLiteral("table"), *path, s.reason());
}

// Called from both hideEvent and closeEvent, so the geometry is saved however the window goes
// away.
void RatioPlotWindow::saveGeometryNow() { QSettings().setValue(GeometryKey, saveGeometry()); }

void RatioPlotWindow::closeEvent(QCloseEvent* event)
{
    saveGeometryNow();
    QWidget::closeEvent(event);
}

void RatioPlotWindow::hideEvent(QHideEvent* event)
{
    saveGeometryNow();
    QWidget::hideEvent(event);
}

}  // namespace belvik
