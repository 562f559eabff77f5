// The scan of the loaded recording, run on a thread of its own, and its view:
// the change against time, a heat map of the ratio in dB over time and
// frequency, and the largest changes, from which the user picks a cursor
// position. What it keeps is fixed in size, whatever the recording's length.
#pragma once

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "samples.h"
#include "scan.h"
#include "scan_summary.h"

class QCPColorMap;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemTracer;
class QCPRange;
class QCheckBox;
class QComboBox;
class QCustomPlot;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace belvik {

class ScanWindow final : public QWidget {
    Q_OBJECT
public:
    // How many of the largest changes are marked and listed.
    static constexpr std::size_t Largest = 20;

    explicit ScanWindow(QWidget* parent);
    ~ScanWindow() override;

    // Starts a scan of the samples with the given width and the hop and
    // measure chosen in the window; the samples must stay unchanged until the
    // scan has ended or discard() has returned. A scan in progress is stopped
    // first.
    void start(SampleView samples, std::int32_t rate, std::int32_t width);
    // Asks the running scan to stop; it ends within one block of positions.
    void requestStop();
    // Stops the scan and any rescan of the view (waiting for them) and forgets
    // their results: for a new recording.
    void discard();
    bool running() const { return worker_.joinable(); }

    // Where the main window's cursor is, for the keys that jump to the next
    // and previous largest change.
    std::function<std::int64_t()> cursorPosition;

    // The largest changes, highest first.
    const std::vector<Change>& largest() const { return largest_; }
    // The scanned position nearest to a time in seconds.
    std::int64_t positionAt(double seconds) const;
    QCustomPlot* plot() const { return plot_; }
    QListWidget* list() const { return list_; }
    const ScanGrid& grid() const { return grid_; }

signals:
    // Text for the status bar: the progress, then how the scan ended.
    void status(const QString& text);
    void positionChosen(std::int64_t position);
    // Space or the Play button: the stretch around the listed change chosen.
    void playRequested(std::int64_t position);

public slots:
    void nextChange();
    void previousChange();
    // The main window's cursor has moved: the marker follows, a listed change
    // there is selected, and a cursor out of view is brought into it.
    void cursorMoved(std::int64_t position);
    // A line at the sample being played; none for a negative one.
    void showPlaying(std::int64_t sample);

protected:
    // Closing the window stops a running scan; its results so far stay.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Run;
    class Detail;
    void restart();
    void progressed(std::uint64_t generation, std::int64_t done, std::int64_t total);
    void ended(std::uint64_t generation);
    bool present(bool stopped);
    void clearView();
    void showRunning(bool running);
    bool redrawView();
    bool drawColumns(const ScanSummary& summary, std::int64_t offset, std::int32_t first, std::int32_t last,
                     std::int32_t pixels);
    void startDetail(std::int64_t first, std::int64_t count, std::int32_t pixels);
    void stopDetail();
    void detailEnded(std::uint64_t generation);
    void clampRange(const QCPRange& range);
    void placeRings();
    void jump(int direction);
    ScanSettings settings() const;

    std::thread worker_;
    std::unique_ptr<Run> run_;
    std::uint64_t generation_ = 0;
    SampleView samples_;
    // A rescan of the positions in view, for a heat map finer than the summary's.
    std::thread detailWorker_;
    std::unique_ptr<Detail> detail_;
    std::uint64_t detailGeneration_ = 0;
    std::int32_t drawnPixels_ = 0;  // the heat map's width when it was last drawn
    std::int32_t rate_ = 0, width_ = 0;
    ScanGrid grid_;
    std::int64_t total_ = 0;
    std::int64_t cursor_ = -1;
    std::vector<Change> largest_;

    QLabel* heading_ = nullptr;
    QComboBox* hop_ = nullptr;
    QComboBox* measure_ = nullptr;
    QComboBox* summary_ = nullptr;
    QCheckBox* logFrequency_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QCustomPlot* plot_ = nullptr;
    QCPGraph* changes_ = nullptr;
    std::vector<QCPItemTracer*> rings_;
    QCPItemStraightLine* cursorLines_[2] = {};
    QCPColorMap* heatMap_ = nullptr;
    QListWidget* list_ = nullptr;
    QCPItemStraightLine* playing_[2] = {};  // over the change and the heat map
    QPoint pressed_;
};

}  // namespace belvik
