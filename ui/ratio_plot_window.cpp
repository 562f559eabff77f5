#include "ratio_plot_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfWriter>
#include <QPushButton>
#include <QBuffer>
#include <QSettings>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <memory>
#include <qcustomplot.h>

#include "dialogs.h"
#include "result_text.h"

namespace belvik {

namespace {

const QString GeometryKey = QStringLiteral("ratioPlot/geometry");
const QString NoResultHint =
    QStringLiteral("No result yet: open a WAV file and click the spectrum view of the main window.");
const QString StaleHint = QStringLiteral(
    "Not current: the analysis window has changed since this result. Click the spectrum view to compute it again.");

const QColor RatioColour(0, 0, 0);
const QColor BeforeColour(255, 0, 0);
const QColor AfterColour(0, 0, 255);
const QColor StaleColour(176, 176, 176);

double decibels(double power)
{
    return power > 0 ? 10 * std::log10(power) : std::numeric_limits<double>::quiet_NaN();
}

double power(const SpectralBuffer& b, int k)
{
    const double re = b.re()[k], im = b.im()[k];
    return re * re + im * im;
}

// The smallest and largest number of a curve from `first` on; (0, 1) when
// it has none.
QCPRange span(const QVector<double>& values, int first)
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int i = first; i < values.size(); ++i)
        if (std::isfinite(values[i])) lo = std::min(lo, values[i]), hi = std::max(hi, values[i]);
    if (lo > hi) return {0, 1};
    if (lo == hi) return {lo - 1, hi + 1};
    const double margin = (hi - lo) * 0.05;
    return {lo - margin, hi + margin};
}

QVector<double> from(const QVector<double>& values, int first) { return values.mid(first); }

}  // namespace

RatioCurves ratiocurves(const RatioResult& result)
{
    RatioCurves c;
    for (int k = 0; k < Nbins; ++k) {
        c.frequency << binfrequency(result.rate, k);
        c.ratio << result.R2[k];
        c.ratioDb << decibels(result.R2[k]);
        c.beforeDb << decibels(power(result.before, k));
        c.afterDb << decibels(power(result.after, k));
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

    plot_->plotLayout()->insertRow(0);
    title_ = new QCPTextElement(plot_, QString(), QFont(font().family(), font().pointSize() + 1, QFont::Bold));
    plot_->plotLayout()->addElement(0, 0, title_);
    plot_->plotLayout()->insertRow(1);
    hint_ = new QCPTextElement(plot_, NoResultHint, font());
    plot_->plotLayout()->addElement(1, 0, hint_);

    plot_->xAxis->setLabel(QStringLiteral("Frequency (Hz)"));
    plot_->yAxis2->setLabel(QStringLiteral("Level (dB)"));
    plot_->yAxis2->setTickLabels(true);

    ratioGraph_ = plot_->addGraph(plot_->xAxis, plot_->yAxis);
    ratioGraph_->setName(QStringLiteral("Ratio after / before"));
    beforeGraph_ = plot_->addGraph(plot_->xAxis, plot_->yAxis2);
    beforeGraph_->setName(QStringLiteral("Before the cursor"));
    afterGraph_ = plot_->addGraph(plot_->xAxis, plot_->yAxis2);
    afterGraph_->setName(QStringLiteral("After the cursor"));
    // The ratio over the spectra.
    ratioGraph_->setLayer(QStringLiteral("main"));
    plot_->moveLayer(plot_->layer("main"), plot_->layer("axes"));
    plot_->legend->setVisible(true);
    plot_->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);

    // The wheel zooms the frequency axis; the rubber band and Ctrl+drag both axes.
    QCPAxisRect* area = plot_->axisRect();
    area->setRangeZoom(Qt::Horizontal);
    area->setRangeZoomAxes({plot_->xAxis}, {plot_->yAxis, plot_->yAxis2});
    area->setRangeDragAxes({plot_->xAxis}, {plot_->yAxis, plot_->yAxis2});
    connect(plot_, &QCustomPlot::mousePress, this, &RatioPlotWindow::startDrag);
    connect(plot_, &QCustomPlot::mouseMove, this, &RatioPlotWindow::showReadout);
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis, plot_->yAxis2})
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { zoomed_ = !resetting_; });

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
    exportTable_ = new QPushButton(QStringLiteral("Export &Table..."), this);
    exportTable_->setObjectName("exportTable");
    connect(exportTable_, &QPushButton::clicked, this, &RatioPlotWindow::exportTable_Click);

    readout_ = new QLabel(this);
    readout_->setObjectName("readout");
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readout_->setToolTip(QStringLiteral("Drag: zoom to a rectangle. Ctrl+drag: pan. Wheel: zoom the frequency axis. "
                                        "Home: reset."));

    auto* controls = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{db_, logFrequency_, grid_, spectra_}) controls->addWidget(w);
    controls->addStretch();
    for (QWidget* w : std::initializer_list<QWidget*>{reset, exportPicture, exportTable_}) controls->addWidget(w);
    auto* column = new QVBoxLayout(this);
    column->addLayout(controls);
    column->addWidget(plot_, 1);
    column->addWidget(readout_);

    resize(760, 480);
    restoreGeometry(QSettings().value(GeometryKey).toByteArray());
    rebuild();
}

RatioPlotWindow::~RatioPlotWindow() = default;

void RatioPlotWindow::showResult(const RatioResult& result, const QString& file, std::optional<FileIdentity> recording)
{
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
    if (!hasResult_ || stale_) return;
    stale_ = true;
    refresh();
}

// A click on the spectrum view costs no plotting while the window is closed.
void RatioPlotWindow::refresh()
{
    if (isVisible())
        rebuild();
    else
        outdated_ = true;
}

void RatioPlotWindow::showEvent(QShowEvent* event)
{
    if (outdated_) rebuild();
    QWidget::showEvent(event);
}

void RatioPlotWindow::updateTitle()
{
    if (!hasResult_) {
        title_->setText(QStringLiteral("Ratio of the power spectra after and before the cursor"));
        return;
    }
    const double seconds = result_.rate > 0 ? double(result_.position) / result_.rate : 0;
    title_->setText(QStringLiteral("%1 - cursor at sample %2 (%3 s), width %4 samples")
                        .arg(QFileInfo(file_).fileName())
                        .arg(result_.position)
                        .arg(seconds, 0, 'f', 4)
                        .arg(result_.width));
}

// Sets the curves, scales and colours from the toggles and the result, and
// shows the whole result.
void RatioPlotWindow::rebuild()
{
    if (outdated_ && hasResult_) curves_ = ratiocurves(result_);
    outdated_ = false;
    const bool db = db_->isChecked(), log = logFrequency_->isChecked(), spectra = spectra_->isChecked();
    // 0 Hz has no place on a logarithmic axis.
    const int first = log ? 1 : 0;
    const QVector<double> keys = from(curves_.frequency, first);
    ratioGraph_->setData(keys, from(db ? curves_.ratioDb : curves_.ratio, first), true);
    beforeGraph_->setData(keys, from(curves_.beforeDb, first), true);
    afterGraph_->setData(keys, from(curves_.afterDb, first), true);

    ratioGraph_->setPen(QPen(stale_ ? StaleColour : RatioColour, 1.5));
    beforeGraph_->setPen(QPen(stale_ ? StaleColour : BeforeColour));
    afterGraph_->setPen(QPen(stale_ ? StaleColour : AfterColour));
    for (QCPGraph* g : {beforeGraph_, afterGraph_}) g->setVisible(spectra);
    beforeGraph_->addToLegend();
    afterGraph_->addToLegend();
    if (!spectra) beforeGraph_->removeFromLegend(), afterGraph_->removeFromLegend();
    plot_->legend->setVisible(hasResult_);
    plot_->yAxis2->setVisible(spectra);

    plot_->yAxis->setLabel(db ? QStringLiteral("Ratio (dB)") : QStringLiteral("Ratio"));
    plot_->xAxis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    if (log)
        plot_->xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    else
        plot_->xAxis->setTicker(QSharedPointer<QCPAxisTicker>::create());
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis, plot_->yAxis2}) {
        axis->grid()->setVisible(grid_->isChecked() && axis != plot_->yAxis2);
        axis->grid()->setSubGridVisible(grid_->isChecked() && log && axis == plot_->xAxis);
    }

    updateTitle();
    hint_->setText(!hasResult_ ? NoResultHint : stale_ ? StaleHint : QString());
    hint_->setTextColor(stale_ ? QColor(160, 0, 0) : QColor(0, 0, 0));
    hint_->setVisible(!hasResult_ || stale_);
    exportTable_->setEnabled(hasResult_ && !stale_);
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
    const bool log = logFrequency_->isChecked();
    const int first = log ? 1 : 0;
    const double fs = hasResult_ && result_.rate > 0 ? result_.rate : 8000;
    resetting_ = true;
    plot_->xAxis->setRange(log ? fs / FftSize : 0, fs / 2);
    if (db_->isChecked())
        plot_->yAxis->setRange(span(curves_.ratioDb, first));
    else
        plot_->yAxis->setRange(0, span(curves_.ratio, first).upper);
    QCPRange levels = span(curves_.beforeDb, first);
    levels.expand(span(curves_.afterDb, first));
    plot_->yAxis2->setRange(levels);
    resetting_ = false;
    zoomed_ = false;
    plot_->replot();
}

QString RatioPlotWindow::readout() const { return readout_->text(); }

void RatioPlotWindow::showReadout(QMouseEvent* event)
{
    if (!hasResult_ || !plot_->axisRect()->rect().contains(event->position().toPoint())) {
        readout_->clear();
        return;
    }
    const double frequency = plot_->xAxis->pixelToCoord(event->position().x());
    const double binwidth = result_.rate > 0 ? double(result_.rate) / FftSize : 1;
    const int k = int(std::clamp(std::lround(frequency / binwidth), long{logFrequency_->isChecked() ? 1 : 0},
                                 long{Nbins - 1}));
    const auto db = [](double v) {
        return std::isfinite(v) ? QString::number(v, 'f', 2) + QStringLiteral(" dB") : QStringLiteral("-inf dB");
    };
    readout_->setText(QStringLiteral("bin %1: %2 Hz   ratio %3 (%4)   before %5   after %6%7")
                          .arg(k)
                          .arg(curves_.frequency[k], 0, 'f', 2)
                          .arg(curves_.ratio[k], 0, 'g', 6)
                          .arg(db(curves_.ratioDb[k]), db(curves_.beforeDb[k]), db(curves_.afterDb[k]),
                               stale_ ? QStringLiteral("   (not current)") : QString()));
}

// Ctrl+drag pans instead of drawing the zoom rectangle.
void RatioPlotWindow::startDrag(QMouseEvent* event)
{
    plot_->setSelectionRectMode(event->modifiers() & Qt::ControlModifier ? QCP::srmNone : QCP::srmZoom);
}

void RatioPlotWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Home) {
        resetView();
        return;
    }
    QWidget::keyPressEvent(event);
}

Status RatioPlotWindow::exportPicture(const QString& path)
{
    const int width = plot_->width(), height = plot_->height();
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Drawn in memory first, then saved like every file the program writes.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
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
            pdf->setResolution(72);
            pdf->setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
            pdf->setPageMargins(QMarginsF(0, 0, 0, 0));
            pdf->setTitle(title_->text());
            device = std::move(pdf);
        }
        QCPPainter painter;
        if (!painter.begin(device.get())) return Failure{"the picture could not be started"};
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        plot_->toPainter(&painter, width, height);
        painter.end();
    } else if (!plot_->toPixmap(width, height).save(&buffer, "PNG")) {
        return Failure{"the picture could not be drawn"};
    }
    buffer.close();
    return savefile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())),
                    recording_);
}

Status RatioPlotWindow::exportTable(const QString& path)
{
    if (!hasResult_ || stale_) return Failure{"there is no current result"};
    return savefile(QFile::encodeName(path).toStdString(), savetext(result_), recording_);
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
    const auto path = dialogs_.saveFile(this, {QStringLiteral("Export the Plot"),
                                               QStringLiteral("Pictures (*.png *.svg *.pdf)"),
                                               QStringLiteral("ratio.png"), lastFolder()});
    if (!path) return;
    rememberFolder(*path);
    if (const Status s = exportPicture(*path); !s) failed(QStringLiteral("picture"), *path, s.reason());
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
