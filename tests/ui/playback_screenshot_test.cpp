// The window while playing, as a user sees it: on a virtual X server beside
// the test's own PulseAudio, grabbed from the screen with ImageMagick's
// import; the pictures stay in the build folder to be looked at.
#include <qcustomplot.h>

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <random>

#include "player.h"
#include "scan_window.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;

namespace {

const QString Playing = QStringLiteral(BELVIK_SCREENSHOT_PLAYING);
const QString ScanPlaying = QStringLiteral(BELVIK_SCREENSHOT_SCAN);

QImage grab(const QString& file)
{
    QFile::remove(file);
    QProcess import;
    import.start("import", {"-window", "root", file});
    if (!import.waitForFinished(60000) || import.exitCode() != 0) return {};
    return QImage(file);
}

// Pixels of a colour within a rectangle of the screen.
int count(const QImage& shot, QRect area, const std::function<bool(QColor)>& match)
{
    int n = 0;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += match(shot.pixelColor(x, y));
    return n;
}

}  // namespace

class PlaybackScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void playingOnScreen();
};

void PlaybackScreenshotTest::playingOnScreen()
{
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs an X server (run through xvfb-run)");
    if (qEnvironmentVariableIsEmpty("BELVIK_PULSE_DIR")) QSKIP("needs the sound server of with_pulseaudio.sh");
    QVERIFY(!QStandardPaths::findExecutable("import").isEmpty());
    QTemporaryDir dir;
    QVERIFY(testing::settingsIn(dir));
    // Quiet noise, louder from 3 s on: a change for the scan to find.
    std::mt19937 random(2);
    std::uniform_int_distribution<int> d(-2000, 2000);
    std::vector<std::int16_t> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(d(random) * (i < 24000 ? 1 : 6));
    const QString wav = dir.filePath("noise step.wav");
    QVERIFY(testing::writeFile(wav, testing::wavBytes(samples, 1, 8000)));

    testing::Window win;
    win.w->move(20, 20);
    win.open(wav);
    win.slider()->setValue(24000);
    Player& player = win.w->player();
    win.action("around10s")->trigger();
    win.action("playAround")->trigger();
    QVERIFY(player.playing());
    QTRY_VERIFY_WITH_TIMEOUT(player.playingSample().value_or(0) > 16000, 5000);
    // The Play menu open, as the user reaches for Stop.
    QMenu* menu = win.get<QMenu>("pl");
    win.w->menuBar()->setActiveAction(menu->menuAction());
    QTRY_VERIFY(menu->isVisible());
    QTest::qWait(300);
    const QString status = win.panel(1);
    QVERIFY2(status.startsWith(QStringLiteral("▶ ")) && status.endsWith(QStringLiteral("around the cursor")), qPrintable(status));
    const QImage shot = grab(Playing);
    QVERIFY(!shot.isNull());
    // The menu's items as drawn: text on the menu's background.
    const QRect menuArea(menu->mapToGlobal(QPoint(0, 0)), menu->size());
    QVERIFY(count(shot, menuArea, [](QColor c) { return c.lightness() < 80; }) > 200);
    // The status panel's text.
    auto* panel = win.get<QLabel>("Panel1");
    const QRect panelArea(panel->mapToGlobal(QPoint(0, 0)), panel->size());
    QVERIFY(count(shot, panelArea, [](QColor c) { return c.lightness() < 80; }) > 50);
    menu->close();
    win.action("stop")->trigger();

    // The scan window playing the largest change, 2 s around it: the green
    // line at the position, near the change a second in.
    win.action("scan")->trigger();
    auto* scan = win.w->findChild<ScanWindow*>("ScanWindow");
    QVERIFY(scan);
    QTRY_VERIFY_WITH_TIMEOUT(!scan->running(), 20000);
    scan->setGeometry(40, 60, 940, 620);
    QVERIFY(QTest::qWaitForWindowExposed(scan));
    scan->raise();
    scan->list()->setCurrentRow(0);
    win.action("around2s")->trigger();
    scan->findChild<QPushButton*>("playChange")->click();
    QVERIFY(player.playing());
    QTest::qWait(1000);
    QVERIFY(player.playing());
    const QImage scanShot = grab(ScanPlaying);
    QVERIFY(!scanShot.isNull());
    const QRect plotArea(scan->plot()->mapToGlobal(QPoint(0, 0)), scan->plot()->size());
    QVERIFY(count(scanShot, plotArea, [](QColor c) { return c.red() < 40 && c.green() > 120 && c.green() < 180 && c.blue() < 40; }) > 100);
    win.action("stop")->trigger();
}

QTEST_MAIN(PlaybackScreenshotTest)
#include "playback_screenshot_test.moc"
