// The main window: layout, menus, toolbar, status bar, the commands, and the
// window's side of every request of the analysis core.
#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>

#include "analysis_state.h"
#include "dialogs.h"
#include "requests.h"
#include "save_file.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QScrollBar;
class QShortcut;
class QSlider;
class QStatusBar;
class QToolBar;

namespace belvik {

class Navigation;
class PlotWidget;
class Player;
class RatioPlotWindow;
class ScanWindow;

// Twips (1/1440 inch) to pixels at the screen's logical resolution.
struct Twips {
    double dpi = 96;
    int operator()(int twips) const;
    // Edges converted one by one, so that neighbouring controls stay flush.
    QRect rect(int left, int top, int width, int height) const;
};

class Belvik final : public QMainWindow, public WindowRequests {
    Q_OBJECT
public:
    // Without dialogs, the program's own file dialogs and message boxes.
    explicit Belvik(std::unique_ptr<Dialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~Belvik() override;

    const AnalysisState& state() const { return state_; }
    const Twips& twips() const { return twips_; }

    // WindowRequests
    void setWaitCursor(bool on) override;
    void setTitle(std::string_view title) override;
    void setStatusText(std::string_view text) override;
    void setNotice(std::string_view text) override;
    void messageBox(std::string_view text, std::string_view title, MessageIcon icon) override;
    void setSlider(std::int32_t maximum, std::int32_t tickSpacing, std::int32_t value) override;
    void setWidthSpin(std::int32_t scrollValue) override;
    void setWindowControlsEnabled(bool enabled) override;
    void setWidthLabels(std::string_view points, std::string_view msec) override;
    void setExportsEnabled(bool enabled) override;
    // During a load only Escape and closing the window get through: both ask
    // the load to stop.
    void yieldForPaint() override;
    bool stopRequested() override { return stopRequested_; }
    PlotView& waveformView() override;
    PlotView& spectrumView() override;

public slots:
    void openwav_Click();
    void savetxt_Click();
    void copy_Click();
    void paste_Click();
    void ab_Click();
    void ex_Click();
    // Only the button's caption is read.
    void Toolbar1_ButtonClick(const QAction* button);
    void Picture2_Click();
    void Slider1_Change(int value);
    void VScroll1_Change(int value);
    // Scans the loaded recording with the current width and shows the scan window.
    void scan_Click();

    // What Open Wav does once its dialog has returned a path: the title, then
    // the load. Also used for a file named on the command line.
    void openFile(const QString& path);
    // The same with the name's own bytes, which need not be valid UTF-8:
    // a file named on the command line. With channel N (from 1), channel N
    // of a file with any number of channels, which the title then names.
    void openLocalFile(const std::string& path, std::uint16_t channel = 0);
    // Shows the ratio plot window, raised.
    void rp_Click();

    // Moves the cursor as the slider does, through the position rule.
    void moveCursor(std::int64_t position);
    // The cursor and the width, or the width alone, set through the window
    // rules (window_moves.h); a refusal changes nothing.
    Status goToWindow(std::int64_t position, std::int64_t width);
    Status setWindowWidth(std::int64_t width);
    // The channel analysed: 0 for a mono file opened by Open Wav.
    std::uint16_t channel() const { return channel_; }
    // The recording's file name as results name it, with the channel.
    QString shownName() const;
    Dialogs& dialogs() const { return *dialogs_; }
    Navigation& navigation() const { return *navigation_; }
    // The file of the loaded recording, which no save may overwrite; none
    // without one.
    const std::optional<FileIdentity>& recording() const { return recording_; }
    // The path of the recording last opened, as shown.
    const QString& file() const { return file_; }

    RatioPlotWindow& ratioPlot() const { return *ratioPlot_; }
    // Playback: the Play menu's commands and settings.
    Player& player() const { return *player_; }
    // The View menu, for the windows that show the result in other ways.
    QMenu* viewMenu() const { return vw_; }
    bool loading() const { return loading_; }
    // Centres the window's frame on its screen, and again once the window
    // manager has framed the window, whose frame is only then known.
    void centreOnScreen();
    // What the tooltip over a view says at a point of the view: the sample
    // under it, or the bin of a current result; empty when there is none.
    QString waveformReadout(QPoint at) const;
    QString spectrumReadout(QPoint at) const;

signals:
    // After every refresh of the analysis window (a move, a new width, a new
    // recording) and when the recording goes.
    void analysisWindowChanged();
    // After every load, accepted or not.
    void recordingChanged();
    // A click on the spectrum view that computed nothing, with the whole reason.
    void computationRefused(const QString& reason);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildShortcuts();
    void resetSlider();
    void buildMenus();
    void buildPlayMenu();
    void buildToolbar(QWidget* client);
    void buildControls(QWidget* client);
    void buildStatusBar(QWidget* client);

    AnalysisState state_;
    // The file of the recording in state_, which a save must not overwrite.
    std::optional<FileIdentity> recording_;
    std::unique_ptr<Dialogs> dialogs_;
    Twips twips_;
    bool waitCursor_ = false;
    QString file_;  // the recording last opened
    std::uint16_t channel_ = 0;
    bool loading_ = false;
    bool stopRequested_ = false;
    bool centreWithFrame_ = false;  // centred before the frame was known

    QAction* openwav_ = nullptr;
    QAction* savetxt_ = nullptr;
    QAction* ex_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* paste_ = nullptr;
    QAction* ab_ = nullptr;
    QMenu* vw_ = nullptr;
    QAction* rp_ = nullptr;
    RatioPlotWindow* ratioPlot_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QList<QAction*> exportButtons_;
    PlotWidget* picture1_ = nullptr;
    PlotWidget* picture2_ = nullptr;
    QGroupBox* frame1_ = nullptr;
    QLabel* wpoints_ = nullptr;
    QLabel* wmsec_ = nullptr;
    QSlider* slider1_ = nullptr;
    QScrollBar* vscroll1_ = nullptr;
    QStatusBar* statusBar1_ = nullptr;
    QLabel* panel1_ = nullptr;
    QLabel* panel2_ = nullptr;
    QAction* scan_ = nullptr;
    ScanWindow* scanWindow_ = nullptr;
    // Escape while a scan runs; disabled otherwise.
    QShortcut* stopScan_ = nullptr;
    Player* player_ = nullptr;
    Navigation* navigation_ = nullptr;
};

}  // namespace belvik
