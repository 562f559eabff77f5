// The last computed ratio with real axes, in a window of its own beside the
// main window: the ratio and both power spectra against frequency, with
// scales, zoom, a readout under the mouse and export.
#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

#include "ratio.h"
#include "result.h"
#include "save_file.h"

class QCheckBox;
class QCustomPlot;
class QCPGraph;
class QCPTextElement;
class QLabel;
class QMouseEvent;
class QPushButton;

namespace belvik {

class Dialogs;

// Per bin: frequency, ratio and the two levels, as the plot shows them.
struct RatioCurves {
    QVector<double> frequency;  // Hz
    QVector<double> ratio;      // R2
    QVector<double> ratioDb;    // 10 log10 R2
    QVector<double> beforeDb;   // 10 log10 |X|^2
    QVector<double> afterDb;    // 10 log10 |Y|^2
};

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
    bool hasResult() const { return hasResult_; }
    bool isStale() const { return stale_; }

    // The picture as PNG, SVG or PDF, chosen by the name's extension (PNG
    // when it has none of these), at the plot's size on screen.
    Status exportPicture(const QString& path);
    // The same bytes as Save Txt for the result shown.
    Status exportTable(const QString& path);

    QCustomPlot* plot() const { return plot_; }
    QString readout() const;
    // Back to the whole result: every bin, every value.
    void resetView();

public slots:
    void exportPicture_Click();
    void exportTable_Click();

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
    void showReadout(QMouseEvent* event);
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
    QLabel* readout_ = nullptr;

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
};

}  // namespace belvik
