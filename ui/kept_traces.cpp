/*
 * Keeps up to Most earlier ratio results on a shared plot, each as three graphs in its own colour:
 * the ratio on the left value axis, the spectra before and after the cursor on the right one, all
 * on a layer below the main one. A list beside the plot gives each a swatch, a check box and an
 * editable name; the list is where names and visibility are read. Each change replots every trace
 * with the decibel choice, first index and spectra flag kept from the last plotCurves call. Row i
 * of the list and trace i must stay in step, so keep and remove change both together.
 */
#include "kept_traces.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "trace_table.h"

namespace belvik {

namespace {

// Far from the current result's black, red and blue, and from the grey of a
// result that is not current.
const QColor Colours[KeptTraces::Most] = {
    {0, 150, 0},   {230, 120, 0}, {150, 0, 200},  {0, 160, 170}, {140, 80, 20},  {220, 0, 140},
    {120, 120, 0}, {0, 70, 130},  {255, 170, 0}, {90, 0, 60},   {0, 200, 100}, {170, 110, 220},
};

// Made once per plot and reused when already present.
const QString KeptLayer = QStringLiteral("kept");

QIcon swatch(const QColor& colour)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The values from index first on; a first past the end gives an empty vector.
QVector<double> from(const QVector<double>& values, int first) { return values.mid(first); }

}  // namespace

KeptTraces::KeptTraces(QCustomPlot* plot, QWidget* parent) : QWidget(parent), plot_(plot)
{
    setObjectName("keptTraces");
    // Below the current result's curves, which stay on top.
    if (!plot_->layer(KeptLayer)) plot_->addLayer(KeptLayer, plot_->layer(QStringLiteral("main")), QCustomPlot::limBelow);

    list_ = new QListWidget(this);
    list_->setObjectName("keptList");
    list_->setToolTip(QStringLiteral("Kept results: the box shows or hides one, F2 renames it, Del removes it.\n"
                                     "Solid: the ratio; dashed: the spectrum before the cursor; dotted: after it."));
    // A name is edited through F2 or a double click.
    list_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    // The filter is what makes Delete remove the current row.
    list_->installEventFilter(this);
    connect(list_, &QListWidget::itemChanged, this, &KeptTraces::itemChanged);
    remove_ = new QPushButton(QStringLiteral("Re&move"), this);
    remove_->setObjectName("removeTrace");
    remove_->setEnabled(false);
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (list_->currentRow() >= 0) remove(list_->currentRow());
    });
    // The button is usable only while a row is current.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { remove_->setEnabled(row >= 0); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("K&ept:"), this);
    caption->setBuddy(list_);
    column->addWidget(caption);
    column->addWidget(list_, 1);
    column->addWidget(remove_);
}

KeptTraces::~KeptTraces() = default;

QColor KeptTraces::freeColour() const
{
    // The first colour no kept trace uses, else the first of the table.
    for (const QColor& c : Colours)
        if (std::none_of(traces_.begin(), traces_.end(), [&](const Trace& t) { return t.colour == c; })) return c;
    return Colours[0];
}

bool KeptTraces::keep(const RatioResult& result, const QString& label, std::optional<FileIdentity> recording)
{
    // A full list refuses and reports false, adding nothing.
    if (count() >= Most) return false;
    Trace t{result, ratiocurves(result), freeColour(), recording};
    const auto graph = [&](QCPAxis* values, Qt::PenStyle style, double width) {
        QCPGraph* g = plot_->addGraph(plot_->xAxis, values);
        g->setLayer(KeptLayer);
        g->setPen(QPen(t.colour, width, style));
        // Legend entries are managed in plotCurves, which adds only shown ratio curves.
        g->removeFromLegend();
        return g;
    };
    t.ratio = graph(plot_->yAxis, Qt::SolidLine, 1.5);
    t.before = graph(plot_->yAxis2, Qt::DashLine, 1);
    t.after = graph(plot_->yAxis2, Qt::DotLine, 1);
    // Added before its list item so the trace's index and the item's row agree.
    traces_.push_back(std::move(t));

    // Blocked so that setting the new item's check state does not run itemChanged; the plot is
    // refreshed once below instead.
    const QSignalBlocker quiet(list_);
    auto* item = new QListWidgetItem(swatch(traces_.back().colour), label, list_);
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    item->setToolTip(label);
    // Replots with the kept settings so the new trace gets its data and visibility at once.
    plotCurves(db_, first_, spectra_);
    emit changed();
    return true;
}

QString KeptTraces::label(int i) const { return list_->item(i)->text(); }

bool KeptTraces::shown(int i) const { return list_->item(i)->checkState() == Qt::Checked; }

void KeptTraces::rename(int i, const QString& label) { list_->item(i)->setText(label); }

void KeptTraces::setShown(int i, bool shown) { list_->item(i)->setCheckState(shown ? Qt::Checked : Qt::Unchecked); }

void KeptTraces::remove(int i)
{
    Trace& t = traces_[std::size_t(i)];
    // Each of the trace's three graphs leaves the plot before the trace is erased.
    for (QCPGraph* g : {t.ratio, t.before, t.after}) plot_->removeGraph(g);
    traces_.erase(traces_.begin() + i);
    // takeItem detaches the row, and deleting it frees the item.
    delete list_->takeItem(i);
    emit changed();
}

void KeptTraces::itemChanged(QListWidgetItem* item)
{
    // itemChanged fires for a rename and for a check box toggle alike, so both replot and keep the
    // tooltip matching the name.
    item->setToolTip(item->text());
    plotCurves(db_, first_, spectra_);
    emit changed();
}

void KeptTraces::plotCurves(bool db, int first, bool spectra)
{
    // Kept so that later changes to the list can replot with the same settings.
    db_ = db, first_ = first, spectra_ = spectra;
    for (int i = 0; i < count(); ++i) {
        Trace& t = traces_[std::size_t(i)];
        const QVector<double> keys = from(t.curves.frequency, first);
        // The ratio follows the decibel choice while the spectra are always in decibels; the data
        // is passed as already sorted, so the frequencies must rise.
        t.ratio->setData(keys, from(db ? t.curves.ratioDb : t.curves.ratio, first), true);
        t.before->setData(keys, from(t.curves.beforeDb, first), true);
        t.after->setData(keys, from(t.curves.afterDb, first), true);
        const bool on = shown(i);
        t.ratio->setVisible(on);
        t.before->setVisible(on && spectra);
        t.after->setVisible(on && spectra);
        t.ratio->setName(label(i));
        // Only shown ratio curves enter the legend; the spectra never do.
        if (on)
            t.ratio->addToLegend();
        else
            t.ratio->removeFromLegend();
    }
}

std::string KeptTraces::table() const
{
    std::vector<TraceColumn> columns;
    for (int i = 0; i < count(); ++i) {
        const Trace& t = trace(i);
        // One column per kept trace: its name, its rate and its R2.
        columns.push_back({label(i).toStdString(), t.result.rate, t.result.R2});
    }
    return tracetable(columns);
}

bool KeptTraces::eventFilter(QObject* watched, QEvent* event)
{
    // While a name is edited the keys go to the editor, not to the list.
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && list_->currentRow() >= 0) {
        remove(list_->currentRow());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace belvik
