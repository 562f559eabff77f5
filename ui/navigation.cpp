/*
 * Adds the main window's navigation commands to its menus and opens the windows and dialogs behind
 * them. The constructor builds the View › Detail and View › Go To actions, puts Open Channel into
 * the File menu and Keyboard Shortcuts into the Help menu, and adds focus frames to three named
 * controls. The detail view, the Go To dialog and the shortcuts dialog are each built on their
 * first request and then reused. Each opens against the window's current state: Go To gets its
 * position, width and rate, and Open Channel reads the file's header to decide whether to ask
 * which channel to load.
 */
#include "navigation.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>

#include "belvik.h"
#include "detail_view.h"
#include "player.h"
#include "dialogs.h"
#include "focus_frame.h"
#include "goto_dialog.h"
#include "plot_view.h"
#include "ratio_plot_window.h"
#include "shortcuts_help.h"
#include "wav_header.h"
#include "window_placement.h"

namespace belvik {

namespace {

// Each action is parented to the window so it lives as long as the window. Callers connect it and
// then add or insert it into a menu.
QAction* menuitem(Belvik& window, const char* name, const QString& caption, const QKeySequence& keys)
{
    auto* action = new QAction(caption, &window);
    action->setObjectName(name);
    action->setShortcut(keys);
    return action;
}

// How many channels a file's header declares; 0 when it cannot say, which
// leaves the refusal to the load.
int channelcount(const QString& path)
{
    // When the file cannot be opened, 0 comes back. The caller then asks no channel question and
    // opens channel 1, so the load itself reports the failure.
    auto source = openinput(QFile::encodeName(path).toStdString());
    if (!source) return 0;
    const WavFile file = readheader(**source, 1);
    // The header field is narrowed to unsigned 16 bits before it is returned as an int, so the
    // count is never negative.
    return static_cast<std::uint16_t>(file.fields.Nchann);
}

}  // namespace

Navigation::Navigation(Belvik& window) : QObject(&window), window_(window)
{
    setObjectName("navigation");
    buildViewItems();
    buildOpenChannel();
    buildShortcutsHelp();
    buildFocusFrames();
    // The ratio plot tells a refused click in full, as the detail view does.
    connect(&window, &Belvik::computationRefused, &window.ratioPlot(), &RatioPlotWindow::showRefusal);
}

void Navigation::buildViewItems()
{
    QMenu* view = window_.viewMenu();
    QAction* detail = menuitem(window_, "detail", QStringLiteral("&Detail"), QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(detail, &QAction::triggered, this, &Navigation::detail_Click);
    QAction* go = menuitem(window_, "goto", QStringLiteral("&Go To..."), QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(go, &QAction::triggered, this, &Navigation::goto_Click);
    view->addAction(detail);
    view->addAction(go);
}

void Navigation::buildOpenChannel()
{
    QAction* open = menuitem(window_, "openchannel", QStringLiteral("Open &Channel..."),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    connect(open, &QAction::triggered, this, &Navigation::openChannel_Click);
    auto* file = window_.findChild<QMenu*>(QStringLiteral("f"));
    // The action goes just before the File menu's "savetxt" item. Qt appends it at the end when
    // that item is not found.
    file->insertAction(window_.findChild<QAction*>(QStringLiteral("savetxt")), open);
}

void Navigation::buildShortcutsHelp()
{
    QAction* keys = menuitem(window_, "shortcuts", QStringLiteral("&Keyboard Shortcuts"), QKeySequence(Qt::CTRL | Qt::Key_F1));
    connect(keys, &QAction::triggered, this, &Navigation::shortcuts_Click);
    auto* help = window_.findChild<QMenu*>(QStringLiteral("he"));
    help->insertAction(window_.findChild<QAction*>(QStringLiteral("ab")), keys);
}

void Navigation::buildFocusFrames()
{
    // Only the three controls named here get a FocusFrame, and no pointer to any of them is kept.
    for (const char* name : {"Slider1", "VScroll1", "Picture2"})
        new FocusFrame(window_.findChild<QWidget*>(QLatin1String(name)));
}

DetailView& Navigation::detailView()
{
    // The first call builds the view. Its play requests go to the player labelled "the detail
    // view", and the player's position updates come back to it, so it can show what is being
    // heard.
    if (!detail_) {
        detail_ = new DetailView(window_);
        Player& player = window_.player();
        connect(detail_, &DetailView::playRequested, &player, [&player](std::int64_t first, std::int64_t count) {
            player.playRange(first, count, QStringLiteral("the detail view"));
        });
        connect(&player, &Player::playingAt, detail_, &DetailView::showPlaying);
    }
    return *detail_;
}

GoToDialog& Navigation::goToDialog()
{
    if (!goto_)
        goto_ = new GoToDialog(&window_, [this](std::int64_t position, std::int64_t width) {
            return window_.goToWindow(position, width);
        });
    return *goto_;
}

ShortcutsDialog& Navigation::shortcutsDialog()
{
    if (!shortcuts_) shortcuts_ = new ShortcutsDialog(&window_);
    return *shortcuts_;
}

void Navigation::detail_Click()
{
    DetailView& detail = detailView();
    detail.show();
    detail.raise();
    detail.activateWindow();
}

void Navigation::goto_Click()
{
    const AnalysisState& s = window_.state();
    GoToDialog& dialog = goToDialog();
    // The last argument tells the dialog whether any samples are held. Starting it comes before
    // fitting it to the screen.
    dialog.start(s.WinPos, s.WinWidth, s.Fsamp, samplecount(heldsamples(s)) > 0);
    fitscreen(&dialog, &window_);
}

void Navigation::openChannel_Click()
{
    const auto path = window_.dialogs().openFile(
        &window_, {QStringLiteral("Open a Channel of a .WAV File"), QStringLiteral("Windows PCM Waveform (*.wav)"),
                   QStringLiteral("*.WAV"), lastFolder()});
    if (!path) return;
    rememberFolder(*path);
    const int count = channelcount(*path);
    int channel = 1;
    // A mono file (count 1) and an unreadable header (count 0) both load channel 1 without a
    // question. A stereo file (count 2) offers channels 1 and 2. Cancelling that choice loads
    // nothing.
    if (count > 1) {
        const auto chosen = window_.dialogs().chooseChannel(&window_, QFileInfo(*path).fileName(), count);
        if (!chosen) return;
        channel = *chosen;
    }
    // The path is turned back into the local file-name encoding, as channelcount did when it read
    // the header.
    window_.openLocalFile(QFile::encodeName(*path).toStdString(), static_cast<std::uint16_t>(channel));
}

void Navigation::shortcuts_Click()
{
    ShortcutsDialog& dialog = shortcutsDialog();
    fitscreen(&dialog, &window_);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

}  // namespace belvik
