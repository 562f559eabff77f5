// The detail view, Go To and the ratio plot with kept traces as a user sees
// them: on a virtual X server, grabbed from the screen with ImageMagick's
// import. The pictures stay in the build folder to be looked at.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <qcustomplot.h>

#include "detail_view.h"
#include "kept_traces.h"
#include "goto_dialog.h"
#include "navigation.h"
#include "ratio_plot_window.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;

namespace {

const QString Folder = QStringLiteral(BELVIK_SCREENSHOTS);
constexpr int Rate = 8000;

// The whole screen, and the part of it a widget covers.
QImage grabScreen(const QString& name, const QWidget* widget)
{
    const QString path = Folder + "/" + name;
    QFile::remove(path);
    QProcess import;
    import.start("import", {"-window", "root", path});
    if (!import.waitForFinished(60000) || import.exitCode() != 0) return {};
    const QImage shot(path);
    return shot.copy(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

// Pixels of a colour family inside a picture.
int count(const QImage& image, bool (*is)(QColor))
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += is(image.pixelColor(x, y));
    return n;
}

// 10 s: a 250 Hz tone for 4 s, then noise rising in steps.
std::vector<std::int16_t> material()
{
    std::vector<std::int16_t> s = testing::sine(4 * Rate, 32, 9000);
    const auto walk = testing::randomWalk(6 * Rate, 11);
    for (std::size_t i = 0; i < walk.size(); ++i)
        s.push_back(static_cast<std::int16_t>(std::clamp(walk[i] * (1 + int(i / (2 * Rate))), -32768, 32767)));
    return s;
}

}  // namespace

class NavigationScreenshotTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase();
    void detailView();
    void goToDialog();
    void threeKeptTraces();
    void focusFrame();
};

void NavigationScreenshotTest::initTestCase()
{
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs an X server (run through xvfb-run)");
    QVERIFY(!QStandardPaths::findExecutable("import").isEmpty());
    QVERIFY(testing::settingsIn(dir));
    QVERIFY(QDir().mkpath(Folder));
    QVERIFY(testing::writeFile(dir.filePath("ten seconds.wav"), testing::wavBytes(material(), 1, Rate)));
}

void NavigationScreenshotTest::detailView()
{
    testing::Window win;
    win.w->move(0, 0);
    win.w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(win.w.get()));
    win.open(dir.filePath("ten seconds.wav"));
    win.w->moveCursor(4 * Rate);
    QVERIFY(win.w->setWindowWidth(256));
    QTest::keyClick(win.w.get(), Qt::Key_D, Qt::ControlModifier);
    DetailView& detail = win.w->navigation().detailView();
    QVERIFY(QTest::qWaitForWindowExposed(&detail));
    detail.raise();

    // Zoomed out: the whole recording, each column the range of its samples.
    detail.plot()->showAll();
    QCOMPARE(detail.plot()->style(), DetailPlot::Style::Envelope);
    QTest::qWait(200);
    const QImage whole = grabScreen("detail_zoomed_out.png", detail.plot());
    QVERIFY(!whole.isNull());
    const auto waveform = [](QColor c) { return c.green() > 60 && c.green() < 120 && c.red() < 40 && c.blue() < 40; };
    QVERIFY2(count(whole, waveform) > 5000, qPrintable(QString::number(count(whole, waveform))));

    // Zoomed to samples about the cursor: the two windows' edges and the
    // samples as points.
    detail.plot()->showWindows();
    for (int i = 0; i < 12; ++i) QTest::keyClick(detail.plot(), Qt::Key_Plus);
    QCOMPARE(detail.plot()->style(), DetailPlot::Style::Points);
    QTest::qWait(200);
    const QImage close = grabScreen("detail_zoomed_to_samples.png", detail.plot());
    const auto red = [](QColor c) { return c.red() > 200 && c.green() < 230 && c.green() > 150 && c.blue() > 150 && c.blue() < 230; };
    const auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 230 && c.red() > 150 && c.green() > 150 && c.green() < 230; };
    QVERIFY2(count(close, red) > 1000, qPrintable(QString::number(count(close, red))));
    QVERIFY2(count(close, blue) > 1000, qPrintable(QString::number(count(close, blue))));

    // Home: the two windows in the middle half.
    QTest::keyClick(detail.plot(), Qt::Key_Home);
    QTest::qWait(200);
    grabScreen("detail_windows.png", &detail);
}

void NavigationScreenshotTest::goToDialog()
{
    testing::Window win;
    win.w->move(0, 0);
    win.w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(win.w.get()));
    win.open(dir.filePath("ten seconds.wav"));
    QTest::keyClick(win.w.get(), Qt::Key_G, Qt::ControlModifier);
    auto* dialog = win.w->findChild<GoToDialog*>("GoTo");
    QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
    dialog->positionField()->setText("0:00:04.25");
    dialog->widthField()->setText("abc");
    QTest::keyClick(dialog->widthField(), Qt::Key_Return);
    QVERIFY(!dialog->error().isEmpty());
    QTest::qWait(200);
    QVERIFY(!grabScreen("goto_dialog.png", dialog).isNull());
}

// The tone, the first noise and the louder noise kept, and the step from
// the tone to the noise as the current result.
void NavigationScreenshotTest::threeKeptTraces()
{
    testing::Window win;
    win.w->move(0, 0);
    win.open(dir.filePath("ten seconds.wav"));
    // Not whole periods of the tone, whose spectrum would have bins without energy.
    QVERIFY(win.w->setWindowWidth(500));
    RatioPlotWindow& plot = win.w->ratioPlot();
    for (int pos : {2 * Rate, 5 * Rate, 9 * Rate}) {
        win.w->moveCursor(pos);
        win.clickSpectrum();
        QVERIFY(win.w->state().FftDone);
        QVERIFY(plot.keep());
    }
    plot.kept().rename(0, "tone");
    plot.kept().rename(1, "noise");
    plot.kept().rename(2, "louder noise");
    win.w->moveCursor(4 * Rate);
    win.clickSpectrum();
    win.w->rp_Click();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.findChild<QCheckBox*>("ratioDb")->setChecked(true);
    plot.raise();
    QTest::qWait(300);
    const QImage shot = grabScreen("ratio_plot_three_kept.png", plot.plot());
    QVERIFY(!shot.isNull());
    for (int i = 0; i < 3; ++i) {
        const QColor c = plot.kept().trace(i).colour;
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                n += std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 40;
            }
        QVERIFY2(n > 100, qPrintable(QString("trace %1: %2 pixels").arg(i).arg(n)));
    }
}

// The width spin with the keyboard focus, framed.
void NavigationScreenshotTest::focusFrame()
{
    testing::Window win;
    win.w->move(0, 0);
    win.w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(win.w.get()));
    win.open(dir.filePath("ten seconds.wav"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), win.spin());
    QTest::qWait(200);
    const QImage shot = grabScreen("focus_frame.png", win.w.get());
    const QColor highlight = win.w->palette().color(QPalette::Active, QPalette::Highlight);
    const QRect spin(win.spin()->mapTo(win.w.get(), QPoint(0, 0)), win.spin()->size());
    int framed = 0;
    for (int y = spin.top() - 3; y <= spin.bottom() + 3; ++y) framed += shot.pixelColor(spin.right() + 3, y) == highlight;
    QVERIFY2(framed > spin.height(), qPrintable(QString::number(framed)));
}

QTEST_MAIN(NavigationScreenshotTest)
#include "navigation_screenshot_test.moc"
