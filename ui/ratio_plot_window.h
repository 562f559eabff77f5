// The last computed ratio with real axes, in a window of its own beside the
// main window: the ratio and both power spectra against frequency, with
// scales, zoom, a readout under the mouse and export.
#pragma once

#include <QPointF>
#include <QString>
#include <QVector>
#include <QWidget>
#include <optional>

#include "ratio.h"
#include "result.h"
#include "save_file.h"

class QAction;
class QCheckBox;
class QComboBox;
class QCPAxis;
class QCustomPlot;
class QCPGraph;
class QCPTextElement;
class QLabel;
class QMouseEvent;
class QPushButton;

namespace belvik {

class Dialogs;

class KeptTraces;

// Per bin: frequency, ratio and the two levels, as the plot shows them. The
// levels are in dB relative to full scale at the result's width W: 0 dBFS is
// the peak of a full-scale sine (amplitude 32768) in W samples, whose bin
// has |X| = 32768 W / 2, so that a sound reads the same at every width.
struct RatioCurves {
    QVector<double> frequency;  // Hz
    QVector<double> ratio;      // R2
    QVector<double> ratioDb;    // 10 log10 R2
    QVector<double> beforeDb;   // 10 log10 (|X|^2 / (32768 W / 2)^2)
    QVector<double> afterDb;    // 10 log10 (|Y|^2 / (32768 W / 2)^2)
};

// The power of 0 dBFS at a width: (32768 W / 2)^2.
double fullscalepower(std::int32_t width);

// The curves of a result; a level of no power is not a number, which leaves
// a gap in its curve.
RatioCurves ratiocurves(const RatioResult& result);

class RatioPlotWindow final : public QWidget {
    Q_OBJECT
public:
    explicit RatioPlotWindow(Dialogs& dialogs, QWidget* parent = nullptr);
    ~RatioPlotWindow() override;

    // A computation has just completed; `file` names its recording, and
    // `recording` is the loaded file, which no export ever writes over.
    void showResult(const RatioResult& result, const QString& file, std::optional<FileIdentity> recording = {});
    // The window or the recording has changed since the result shown.
    void markStale();
    // A click that computed nothing: the whole reason, over the plot, until
    // the next result or change of the window.
    void showRefusal(const QString& reason);
    bool hasResult() const { return hasResult_; }
    bool isStale() const { return stale_; }
    // The line over the plot that says what it shows, if anything.
    QString hint() const;

    // The picture as PNG, JPEG, SVG or PDF, chosen by the name's extension
    // (another is refused), PNG and JPEG at `scale` times the plot's size on
    // screen. Kept traces are part of it.
    Status exportPicture(const QString& path, int scale = 1);
    // The same bytes as Save Txt for the result shown.
    Status exportTable(const QString& path);
    // Every kept trace as a column (trace_table.h).
    Status exportKeptTable(const QString& path);

    KeptTraces& kept() const { return *kept_; }

    QCustomPlot* plot() const { return plot_; }
    QString readout() const;
    // Back to the whole result: every bin, every value.
    void resetView();

public slots:
    void exportPicture_Click();
    void exportTable_Click();
    void exportKept_Click();
    // Keeps the result shown as a trace (Ctrl+K in any window of the
    // program); false without a result or with the most traces kept.
    bool keep();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Brings the plot up to date now if shown, else when it is next shown.
    void refresh();
    void rebuild();
    void updateTitle();
    void fitTitle();
    void showReadout(QMouseEvent* event);
    void updateReadout();
    void keepInData(QCPAxis* axis);
    // As many columns of legend entries as the plot's width holds.
    void arrangeLegend();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void placeOnScreen();
    // The files no export may write over: the loaded recording and those of
    // every result shown or kept.
    Keep protectedFiles() const;
    void startDrag(QMouseEvent* event);
    void saveGeometryNow();
    void failed(const QString& what, const QString& path, const std::string& reason);

    Dialogs& dialogs_;
    QCustomPlot* plot_ = nullptr;
    QCPTextElement* title_ = nullptr;
    QCPTextElement* hint_ = nullptr;
    QCPGraph* ratioGraph_ = nullptr;
    QCPGraph* beforeGraph_ = nullptr;
    QCPGraph* afterGraph_ = nullptr;
    QCheckBox* db_ = nullptr;
    QCheckBox* logFrequency_ = nullptr;
    QCheckBox* grid_ = nullptr;
    QCheckBox* spectra_ = nullptr;
    QPushButton* exportTable_ = nullptr;
    QPushButton* exportKept_ = nullptr;
    QPushButton* keepButton_ = nullptr;
    QAction* keepAction_ = nullptr;
    QComboBox* pictureScale_ = nullptr;
    QLabel* readout_ = nullptr;
    KeptTraces* kept_ = nullptr;
    // Where the mouse last read the plot, if it is still over it.
    std::optional<QPointF> readoutAt_;
    QString refusal_;
    bool placed_ = false;

    RatioResult result_;
    std::optional<FileIdentity> recording_;
    RatioCurves curves_;
    QString file_;
    bool hasResult_ = false;
    bool stale_ = false;
    bool outdated_ = false;  // the plot does not show the above yet
    // The scales of the last reset, and whether the user has zoomed since.
    struct View {
        bool db = false, log = false;
        std::int32_t fsamp = 0;
        friend bool operator==(const View&, const View&) = default;
    };
    View view_;
    bool zoomed_ = false;
    bool resetting_ = false;
    // What the axes may show: the data, and no closer than a few bins.
    struct Limits {
        double lower = 0, upper = 1;
    };
    Limits frequencyLimits_{0, 4000}, ratioLimits_, levelLimits_;
};

}  // namespace belvik
