// The ratio plot window as a user sees it: on a virtual X server, after a
// computation, grabbed from the screen with ImageMagick's import.
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include "ratio_plot_window.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;

namespace {

const QString Screenshot = QStringLiteral(BELVIK_SCREENSHOT);

}  // namespace

class RatioPlotScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void plotWindowOnScreen();
};

void RatioPlotScreenshotTest::plotWindowOnScreen()
{
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs an X server (run through xvfb-run)");
    QVERIFY(!QStandardPaths::findExecutable("import").isEmpty());
    QTemporaryDir dir;
    QVERIFY(testing::settingsIn(dir));
    const QString wav = dir.filePath("two tones.wav");
    // A 500 Hz tone before the cursor at 4000, 1500 Hz after it.
    std::vector<std::int16_t> samples = testing::sine(4000, 16, 12000);
    const auto after = testing::sine(4000, 16 / 3.0, 12000);
    samples.insert(samples.end(), after.begin(), after.end());
    QVERIFY(testing::writeFile(wav, testing::wavBytes(samples)));

    testing::Window win;
    win.open(wav);
    win.slider()->setValue(4000);
    for (int i = 0; i < 200; ++i) win.spin()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(win.w->state().WinWidth, 232);
    win.clickSpectrum();
    QVERIFY(win.w->state().FftDone);
    win.w->rp_Click();
    RatioPlotWindow& plot = win.w->ratioPlot();
    plot.setGeometry(40, 40, 900, 560);
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.raise();
    QTest::qWait(300);

    QFile::remove(Screenshot);
    QProcess import;
    import.start("import", {"-window", "root", Screenshot});
    QVERIFY(import.waitForFinished(60000));
    QCOMPARE(import.exitCode(), 0);
    QImage shot(Screenshot);
    QVERIFY(!shot.isNull());

    // The plot window's own area: red and blue spectra and the black ratio curve.
    const QRect area = QRect(plot.plot()->mapToGlobal(QPoint(0, 0)), plot.plot()->size()) & shot.rect();
    QVERIFY(!area.isEmpty());
    int red = 0, blue = 0, black = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 100 && c.blue() < 100;
            blue += c.blue() > 200 && c.red() < 100 && c.green() < 100;
            black += c.red() < 40 && c.green() < 40 && c.blue() < 40;
        }
    QVERIFY2(red > 300, qPrintable(QString::number(red)));
    QVERIFY2(blue > 300, qPrintable(QString::number(blue)));
    QVERIFY2(black > 300, qPrintable(QString::number(black)));
    // The ratio peaks at 1500 Hz, where the tone after the cursor is: its
    // highest black pixel lies at that frequency.
    QCustomPlot* p = plot.plot();
    int top = area.bottom(), topX = -1;
    const QRect axes(p->mapToGlobal(p->axisRect()->rect().topLeft()), p->axisRect()->rect().size());
    // Left of the legend, which sits in the top right corner.
    for (int x = axes.left() + 8; x < axes.left() + axes.width() * 6 / 10; ++x)
        for (int y = axes.top() + 8; y < top; ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() < 40 && c.green() < 40 && c.blue() < 40) top = y, topX = x;
        }
    const double peak = p->xAxis->pixelToCoord(topX - p->mapToGlobal(QPoint(0, 0)).x());
    QVERIFY2(std::abs(peak - 1500) < 60, qPrintable(QString::number(peak)));
}

QTEST_MAIN(RatioPlotScreenshotTest)
#include "ratio_plot_screenshot_test.moc"
