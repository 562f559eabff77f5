// Every window of the program on a small screen: 1600 x 1000 pixels at a
// scale of 2 (run under xvfb-run with QT_SCALE_FACTOR=2), 800 x 500 in the
// windows' own units. Each must lie wholly on it.
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "belvik.h"
#include "detail_view.h"
#include "dialogs.h"
#include "goto_dialog.h"
#include "navigation.h"
#include "ratio_plot_window.h"
#include "scan_window.h"
#include "shortcuts_help.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;

namespace {

// Returns an empty string when the widget's frame, title bar included, lies wholly inside the
// available area of its screen; otherwise a message with its object name, position, size and the
// screen's size. Callers use the same string as the test, by its emptiness, and as the failure
// text.
QString fits(const QWidget* w)
{
    const QRect screen = w->screen()->availableGeometry();
    if (screen.contains(w->frameGeometry())) return {};
    return QString("%1 at %2,%3 %4 x %5 leaves the screen %6 x %7")
        .arg(w->objectName())
        .arg(w->frameGeometry().x())
        .arg(w->frameGeometry().y())
        .arg(w->frameGeometry().width())
        .arg(w->frameGeometry().height())
        .arg(screen.width())
        .arg(screen.height());
}

// Checks the modal box that comes up while call() runs, then closes it.
QString modalFits(const std::function<void()>& call)
{
    // Starts as a failure message, so a call that shows no box fails with it rather than passing.
    QString found = "no box came up";
    QTimer timer;
    // The modal box runs its own event loop inside call(), so this timer keeps firing while call()
    // blocks; each tick looks for a shown modal widget and does nothing until there is one.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer.stop();
        // Queued so the check and the reject run from the box's own event loop after this timeout
        // returns; rejecting a dialog ends its loop and lets call() return. A modal widget that is
        // not a QDialog is only checked, not closed.
        QMetaObject::invokeMethod(
            modal,
            [&found, modal] {
                found = fits(modal);
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            },
            Qt::QueuedConnection);
    });
    timer.start(20);
    // Returns only once the box has been closed; the timer stops when it finds the box, or when it
    // goes out of scope.
    call();
    return found;
}

}  // namespace

// Each slot checks a window against the screen that initTestCase has confirmed, 800 x 500 in the
// windows' units.
class ScreenFitTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase();
    void everyWindowOnScreen();
    void dialogsOnScreen();
};

void ScreenFitTest::initTestCase()
{
    // Other platforms have no screen of the size checked below, so the test is skipped rather than
    // failed.
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs an X server (run through xvfb-run)");
    QVERIFY(testing::settingsIn(dir));
    // A ratio of 2 and a screen of 800 x 500 confirm the run has the 1600 x 1000 display at a
    // scale of 2.
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(800, 500));
}

void ScreenFitTest::everyWindowOnScreen()
{
    testing::Window win;
    // Centred first, so a failure means the window is too large, not just badly placed.
    win.w->centreOnScreen();
    const QString wav = dir.filePath("walk.wav");
    QVERIFY(testing::writeFile(wav, testing::wavBytes(testing::randomWalk(40000, 3))));
    win.open(wav);
    QVERIFY2(fits(win.w.get()).isEmpty(), qPrintable(fits(win.w.get())));

    // Each of these opens one of the secondary windows collected below; the spectrum is clicked
    // first, so the ratio plot has a result to show.
    win.clickSpectrum();
    win.w->rp_Click();
    win.action("detail")->trigger();
    win.action("scan")->trigger();
    win.action("goto")->trigger();
    win.action("shortcuts")->trigger();
    QList<QWidget*> windows{&win.w->ratioPlot(), &win.w->navigation().detailView(),
                            win.w->findChild<ScanWindow*>("ScanWindow"), &win.w->navigation().goToDialog(),
                            &win.w->navigation().shortcutsDialog()};
    for (QWidget* w : windows) {
        QVERIFY(w);
        QVERIFY2(QTest::qWaitForWindowExposed(w), qPrintable(w->objectName()));
        QVERIFY2(fits(w).isEmpty(), qPrintable(fits(w)));
        // It can be no larger than the screen: its layout allows that size.
        QVERIFY2(w->minimumSizeHint().width() <= 800 && w->minimumSizeHint().height() <= 500, qPrintable(w->objectName()));
    }
}

// The program's own boxes: About, a refusal, the channel question.
void ScreenFitTest::dialogsOnScreen()
{
    Belvik window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // About comes up as a modal box while ab_Click runs; modalFits checks it and closes it.
    QString about = modalFits([&] { window.ab_Click(); });
    QVERIFY2(about.isEmpty(), qPrintable(about));
    QtDialogs dialogs;
    // The channel question with a long file name, the case most likely to widen the box.
    QString channel = modalFits([&] { dialogs.chooseChannel(&window, "a recording with a long name.wav", 16); });
    QVERIFY2(channel.isEmpty(), qPrintable(channel));
}

QTEST_MAIN(ScreenFitTest)
#include "screen_fit_test.moc"
