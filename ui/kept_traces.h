// Results kept on the ratio plot beside the current one, so that sections,
// files or widths can be compared on one plot: each with its own colour and
// a label, listed with a box that shows or hides it, renamed in place (F2)
// and removed (Del). The ratio is drawn solid, the spectrum before the
// cursor dashed and the one after it dotted.
#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <vector>

#include "ratio.h"
#include "ratio_plot_window.h"
#include "save_file.h"

class QCPGraph;
class QCustomPlot;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace belvik {

class KeptTraces final : public QWidget {
    Q_OBJECT
public:
    static constexpr int Most = 12;

    struct Trace {
        RatioResult result;
        RatioCurves curves;
        QColor colour;
        std::optional<FileIdentity> recording;
        QCPGraph* ratio = nullptr;
        QCPGraph* before = nullptr;
        QCPGraph* after = nullptr;
    };

    KeptTraces(QCustomPlot* plot, QWidget* parent);
    ~KeptTraces() override;

    // Keeps a copy of the result, labelled, in the first colour no kept trace
    // has; false when Most are kept already.
    bool keep(const RatioResult& result, const QString& label, std::optional<FileIdentity> recording);
    int count() const { return int(traces_.size()); }
    const Trace& trace(int i) const { return traces_[std::size_t(i)]; }
    QString label(int i) const;
    bool shown(int i) const;
    void rename(int i, const QString& label);
    void setShown(int i, bool shown);
    void remove(int i);

    // Sets every trace's curves for the plot's scales: the ratio in dB or
    // not, from bin `first` on, with or without the spectra.
    void plotCurves(bool db, int first, bool spectra);
    // The kept traces as columns of one table (trace_table.h).
    std::string table() const;
    QListWidget* list() const { return list_; }

signals:
    // Anything shown on the plot has changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void itemChanged(QListWidgetItem* item);
    QColor freeColour() const;

    QCustomPlot* plot_;
    QListWidget* list_ = nullptr;
    QPushButton* remove_ = nullptr;
    std::vector<Trace> traces_;
    bool db_ = false, spectra_ = true;
    int first_ = 0;
};

}  // namespace belvik
