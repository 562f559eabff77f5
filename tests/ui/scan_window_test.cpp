// The scan window on real widgets: View › Scan, a click or a listed change
// moving the cursor through the position rule, the keys between the largest
// changes, and a stopped or discarded scan leaving the program consistent.
#include <qcustomplot.h>

#include <QComboBox>
#include <QCheckBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <random>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "belvik.h"
#include "memory_limits.h"
#include "requests.h"
#include "scan_window.h"
#include "ratio.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;
using belvik::testing::wavBytes;
using belvik::testing::writeFile;

namespace {

// White noise whose level rises sixfold at sample `step`.
std::vector<std::int16_t> steppedNoise(std::size_t n, std::size_t step)
{
    std::mt19937 random(4);
    std::uniform_int_distribution<int> d(-400, 400);
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(d(random) * (i >= step ? 6 : 1));
    return s;
}

QCPColorMap* heatMap(QCustomPlot* plot)
{
    for (int i = 0; i < plot->plottableCount(); ++i)
        if (auto* map = qobject_cast<QCPColorMap*>(plot->plottable(i))) return map;
    return nullptr;
}

ScanWindow* scanned(Window& win)
{
    win.action("scan")->trigger();
    auto* scan = win.w->findChild<ScanWindow*>("ScanWindow");
    if (!scan) qFatal("no scan window");
    return scan;
}

// Opens 40 000 samples at 8 kHz with a level step at sample 20 000 and scans them to the end.
void scanStep(Window& win, const QString& path, ScanWindow*& scan)
{
    QVERIFY(writeFile(path, wavBytes(steppedNoise(40000, 20000))));
    win.open(path);
    scan = scanned(win);
    QTRY_VERIFY_WITH_TIMEOUT(!scan->running(), 20000);
    QVERIFY(QTest::qWaitForWindowExposed(scan));
}

// The end of a forked child that expects its scan to fail: exits 0 if the
// scan window's heading begins with `expected`, the status says "Scan failed",
// nothing of a scan is left for Escape to stop, and the recording of `points`
// samples stays with a click on the spectrum still computing.
[[noreturn]] void exitCheckingFailedScan(Window& win, ScanWindow* scan, const QString& expected, std::int32_t points)
{
    const QString heading = scan->findChild<QLabel*>("heading")->text();
    const bool said = heading.startsWith(expected) && win.panel(2) == QStringLiteral("Scan failed");
    bool escapeStops = false;
    for (const QShortcut* s : win.w->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        escapeStops |= s->key() == QKeySequence(Qt::Key_Escape) && s->isEnabled();
    const bool goesOn = !scan->running() && scan->largest().empty() && win.w->state().Npoints == points && !escapeStops;
    if (!said) std::fprintf(stderr, "heading '%s', status '%s'\n", qPrintable(heading), qPrintable(win.panel(2)));
    if (!goesOn) std::fprintf(stderr, "running %d, listed %zu, points %d\n", scan->running(), scan->largest().size(),
                              win.w->state().Npoints);
    // The click's own handler: the window may be hidden.
    win.w->Picture2_Click();
    std::fflush(nullptr);
    ::_exit(said && goesOn && win.w->state().FftDone == True16 ? 0 : 1);
}

// Whether a forked child ended by itself with status 0.
bool childSucceeded(pid_t child)
{
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

class ScanWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir.isValid()); }
    void viewMenuHoldsScanWithItsShortcut();
    void clickMovesTheCursorThroughThePositionRule();
    void listedChangesAndKeysMoveTheCursor();
    void stoppingOrOpeningAnotherFileLeavesTheProgramConsistent();
    void zoomedInTheHeatMapShowsEveryPositionExactly();
    void withoutThreadsTheScanSaysWhyAndTheProgramGoesOn();
    void aLongScanIsShownInMemoryThatDoesNotGrowWithIt();
    void progressAndCancelInTheScanWindowItself();
    void theListAndTheViewFollowTheCursor();
    void ringsStayWholeInsideThePlot();
    void heatMapColumnsAsChosenAndLogFrequency();

private:
    QTemporaryDir dir;
};

void ScanWindowTest::viewMenuHoldsScanWithItsShortcut()
{
    Window win;
    QMenu* view = win.get<QMenu>("vw");
    QCOMPARE(view->menuAction()->text(), QStringLiteral("&View"));
    const QList<QAction*> bar = win.w->menuBar()->actions();
    // View, then Play, then Help.
    QCOMPARE(bar.indexOf(view->menuAction()), bar.indexOf(win.action("he")) - 2);
    QCOMPARE(bar.indexOf(win.action("pl")), bar.indexOf(win.action("he")) - 1);
    QCOMPARE(view->actions().mid(0, 2), (QList<QAction*>{win.action("rp"), win.action("scan")}));
    QCOMPARE(win.action("scan")->text(), QStringLiteral("&Scan"));
    QCOMPARE(win.action("scan")->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    // Without a recording, or with one shorter than two windows: the notice, and no scan window.
    win.action("scan")->trigger();
    QCOMPARE(win.panel(2), QStringLiteral("Load a mono .WAV file first"));
    const QString path = dir.filePath("short.wav");
    QVERIFY(writeFile(path, wavBytes(belvik::testing::randomWalk(63, 1))));  // the load's width is 32
    win.open(path);
    win.action("scan")->trigger();
    QCOMPARE(win.panel(2), QStringLiteral("The window reaches outside the recording: the recording has 63 samples, "
                                          "fewer than the 64 that a width of 32 needs"));
    QVERIFY(!win.w->findChild<ScanWindow*>("ScanWindow"));
}

void ScanWindowTest::clickMovesTheCursorThroughThePositionRule()
{
    Window win;
    ScanWindow* scan = nullptr;
    scanStep(win, dir.filePath("step.wav"), scan);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(win.panel(2), QString());

    // A result on screen, which the move must clear.
    win.clickSpectrum();
    QCOMPARE(win.w->state().FftDone, True16);

    // Zoomed in to 0.1 s around the target, a pixel is far less than a hop (32 samples at 8 kHz).
    const std::int64_t target = 32 + 32 * 300;
    const double t = target / 8000.0;
    QCustomPlot* plot = scan->plot();
    QCPAxis* time = plot->axisRect(1)->axis(QCPAxis::atBottom);
    time->setRange(t - 0.05, t + 0.05);
    plot->replot();
    const QPoint at(qRound(time->coordToPixel(t)), plot->axisRect(1)->center().y());
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(win.w->state().WinPos, target);
    QCOMPARE(win.slider()->value(), target);
    QCOMPARE(win.w->state().FftDone, False16);
    QCOMPARE(win.exports(), (QList<bool>{false, false, false, false}));
}

void ScanWindowTest::listedChangesAndKeysMoveTheCursor()
{
    Window win;
    ScanWindow* scan = nullptr;
    scanStep(win, dir.filePath("step.wav"), scan);
    if (QTest::currentTestFailed()) return;

    // The largest change is the level step, within one hop.
    QVERIFY(scan->list()->count() >= 1 && scan->list()->count() <= int(ScanWindow::Largest));
    QVERIFY(std::abs(scan->largest()[0].position - 20000) <= scan->grid().hop);
    scan->list()->setCurrentRow(0);
    QTest::keyClick(scan->list(), Qt::Key_Return);
    QCOMPARE(std::int64_t{win.w->state().WinPos}, scan->largest()[0].position);

    // F3 and Shift+F3: the nearest listed change after and before the cursor.
    std::vector<std::int64_t> positions;
    for (const Change& c : scan->largest()) positions.push_back(c.position);
    std::sort(positions.begin(), positions.end());
    const auto here = std::find(positions.begin(), positions.end(), win.w->state().WinPos);
    scan->activateWindow();
    QTRY_VERIFY(scan->isActiveWindow());
    if (here + 1 != positions.end()) {
        QTest::keyClick(scan, Qt::Key_F3);
        QCOMPARE(std::int64_t{win.w->state().WinPos}, *(here + 1));
        QTest::keyClick(scan, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(std::int64_t{win.w->state().WinPos}, *here);
    }
    if (here != positions.begin()) {
        QTest::keyClick(scan, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(std::int64_t{win.w->state().WinPos}, *(here - 1));
    }
}

void ScanWindowTest::stoppingOrOpeningAnotherFileLeavesTheProgramConsistent()
{
    Window win;
    const QString longPath = dir.filePath("long.wav"), shortPath = dir.filePath("short.wav");
    // Ten million samples at a width of 32: a scan of seconds, stopped long before its end.
    QVERIFY(writeFile(longPath, wavBytes(belvik::testing::randomWalk(10'000'000, 3))));
    QVERIFY(writeFile(shortPath, wavBytes(steppedNoise(40000, 20000))));
    win.open(longPath);
    const std::int32_t pos = win.w->state().WinPos;

    ScanWindow* scan = scanned(win);
    QVERIFY(scan->running());
    win.w->activateWindow();
    QTRY_VERIFY(win.w->isActiveWindow());
    QTest::keyClick(win.w.get(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!scan->running(), 5000);
    QCOMPARE(win.panel(2), QStringLiteral("Scan stopped"));
    QVERIFY(scan->findChild<QLabel*>("heading")->text().contains("stopped after"));
    // The recording and the cursor as they were; the window computes as before.
    QCOMPARE(win.w->state().Npoints, 10'000'000);
    QCOMPARE(win.w->state().WinPos, pos);
    win.clickSpectrum();
    QCOMPARE(win.w->state().FftDone, True16);

    // Opening another file during a scan stops it first and forgets its results.
    win.action("scan")->trigger();
    QVERIFY(scan->running());
    win.open(shortPath);
    QVERIFY(!scan->running());
    QCOMPARE(win.w->state().Npoints, 40000);
    QCOMPARE(scan->list()->count(), 0);
    // Nothing of the old recording's scan stays on show, its time axis neither.
    QVERIFY(scan->findChild<QLabel*>("heading")->text().startsWith("No scan yet"));
    QVERIFY(scan->findChild<QLabel*>("placeholder")->isVisible());
    QVERIFY(!scan->plot()->isVisible());
    QCOMPARE(scan->plot()->axisRect(1)->axis(QCPAxis::atBottom)->range().upper, 5.0);
    // And a new scan of the new recording runs to its end.
    win.action("scan")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!scan->running(), 20000);
    QVERIFY(scan->list()->count() >= 1);
    QVERIFY(scan->plot()->isVisible());
    QCOMPARE(scan->plot()->axisRect(1)->axis(QCPAxis::atBottom)->range().upper, scan->grid().endseconds(8000));
}

// At a hop of the width, 6249 positions against the summary's 2048 columns:
// zoomed in to 120 positions, the heat map has a column for each of them,
// its cells exactly 10 log10 of the ratio a click there gives; zoomed out
// again, one column per pixel at most.
void ScanWindowTest::zoomedInTheHeatMapShowsEveryPositionExactly()
{
    Window win;
    const QString path = dir.filePath("long step.wav");
    QVERIFY(writeFile(path, wavBytes(steppedNoise(200000, 100000))));
    win.open(path);
    ScanWindow* scan = scanned(win);
    auto* hop = scan->findChild<QComboBox*>("hop");
    hop->setCurrentIndex(hop->findData(1));
    QTRY_VERIFY_WITH_TIMEOUT(!scan->running(), 20000);
    QCOMPARE(scan->grid().count, 6249);
    QVERIFY(QTest::qWaitForWindowExposed(scan));
    QCustomPlot* plot = scan->plot();
    QCPAxis* time = plot->axisRect(1)->axis(QCPAxis::atBottom);
    QCPColorMap* map = heatMap(plot);
    QVERIFY(map);
    const int pixels = plot->axisRect(1)->width();
    QTRY_VERIFY(map->data()->keySize() <= pixels);

    // Positions 3000 .. 3119 (samples 32 + 32 i): the range ends nearer 3119 than 3120.
    const double step = 32 / 8000.0;
    time->setRange(32 / 8000.0 + 3000 * step, 32 / 8000.0 + 3119.4 * step);
    QTRY_COMPARE_WITH_TIMEOUT(map->data()->keySize(), 120, 10000);
    const AnalysisState& state = win.w->state();
    for (const std::int64_t index : {3000, 3057, 3119}) {
        const std::int64_t position = 32 + 32 * index;
        const auto result = ratio(heldsamples(state), position, 32, 8000);
        QVERIFY(result.ok());
        int column = -1, row = -1;
        map->data()->coordToCell(position / 8000.0, 0, &column, &row);
        QCOMPARE(column, int(index - 3000));
        // The view's own logarithm is good to a few millionths of a dB.
        for (int k : {0, 1, 100, 511, 1023}) {
            const double expected = std::clamp(10 * std::log10(double(result->R2[k])), -200.0, 200.0);
            QVERIFY2(std::abs(map->data()->cell(column, k) - expected) < 1e-4,
                     qPrintable(QString("%1 against %2").arg(map->data()->cell(column, k)).arg(expected)));
        }
    }

    time->setRange(0, 200000 / 8000.0);
    QTRY_VERIFY(map->data()->keySize() > 120);
    QVERIFY2(map->data()->keySize() <= plot->axisRect(1)->width(), qPrintable(QString("%1 %2 %3").arg(map->data()->keySize()).arg(pixels).arg(plot->axisRect(1)->width())));
}

// In a child process run as nobody with a limit on its threads: with none to
// spare the scan cannot start, with one it starts but cannot start its
// workers. Either way it says why, and the recording and the window work on.
void ScanWindowTest::withoutThreadsTheScanSaysWhyAndTheProgramGoesOn()
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody) QSKIP("needs root, to run the child as nobody");
    Window win;
    ScanWindow* scan = nullptr;
    scanStep(win, dir.filePath("step.wav"), scan);
    if (QTest::currentTestFailed()) return;
    struct Case {
        rlim_t tasks;
        const char* heading;
    };
    const Case cases[] = {{1, "The scan could not start: "}, {2, "The scan failed: The scan could not start a thread: "}};
    for (const auto& [tasks, expected] : cases) {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(60);
            const rlimit limit{tasks, tasks};
            if (::setrlimit(RLIMIT_NPROC, &limit) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(2);
            win.action("scan")->trigger();
            // The toolkit paints large pictures on its own threads, which the
            // child has not got: nothing is painted here.
            scan->hide();
            win.w->hide();
            for (int i = 0; i < 1000 && scan->running(); ++i) QTest::qWait(10);
            exitCheckingFailedScan(win, scan, QLatin1String(expected), 40000);
        }
        QVERIFY2(childSucceeded(child), expected);
    }
}

// In a child process whose memory is limited once the scan's threads have
// ended: the 399 999 positions are shown all the same, in the memory the
// window keeps whatever the number of positions; the recording and the
// window work on.
void ScanWindowTest::aLongScanIsShownInMemoryThatDoesNotGrowWithIt()
{
    if (!belvik::testing::MemoryLimitsWork) QSKIP("no limit on memory in this build");
    Window win;
    const QString path = dir.filePath("long.wav");
    QVERIFY(writeFile(path, wavBytes(belvik::testing::randomWalk(6'400'032, 5))));
    win.open(path);
    QCOMPARE(win.w->state().WinWidth, 32);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        const auto threads = [] {
            std::error_code error;
            return std::distance(std::filesystem::directory_iterator("/proc/self/task", error),
                                 std::filesystem::directory_iterator());
        };
        const auto before = threads();
        ScanWindow* scan = scanned(win);
        // The scan runs to its end without the event loop, which would show it.
        for (int i = 0; i < 3000 && threads() > before; ++i) ::usleep(10'000);
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t used = rlim_t(pages) * ::sysconf(_SC_PAGESIZE);
        // Room for the pictures of the plot, not for a point per position.
        const rlimit tight{used + (64 << 20), RLIM_INFINITY}, unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (pages == 0 || threads() != before || ::setrlimit(RLIMIT_AS, &tight) != 0) ::_exit(2);
        for (int i = 0; i < 1000 && scan->running(); ++i) QTest::qWait(10);
        QTest::qWait(100);
        ::setrlimit(RLIMIT_AS, &unlimited);
        const QString heading = scan->findChild<QLabel*>("heading")->text();
        const bool shown = scan->grid().count == 399'999 && heading.startsWith("399999 positions") &&
                           !scan->largest().empty() && scan->plot()->isVisible();
        if (!shown) std::fprintf(stderr, "heading '%s'\n", qPrintable(heading));
        win.clickSpectrum();
        std::fflush(nullptr);
        ::_exit(shown && win.w->state().FftDone == True16 ? 0 : 1);
    }
    QVERIFY(childSucceeded(child));
}

// While the scan runs, its window says how far it has come and offers to
// stop it; no empty axes stand in for the result.
void ScanWindowTest::progressAndCancelInTheScanWindowItself()
{
    Window win;
    const QString path = dir.filePath("long.wav");
    QVERIFY(writeFile(path, wavBytes(belvik::testing::randomWalk(10'000'000, 3))));
    win.open(path);
    ScanWindow* scan = scanned(win);
    QVERIFY(scan->running());
    auto* progress = scan->findChild<QProgressBar*>("progress");
    auto* cancel = scan->findChild<QPushButton*>("cancel");
    QVERIFY(progress->isVisible() && cancel->isVisible());
    QVERIFY(!scan->plot()->isVisible());
    QVERIFY(scan->findChild<QLabel*>("placeholder")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0, 20000);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!scan->running(), 5000);
    QVERIFY(!progress->isVisible() && !cancel->isVisible());
    QCOMPARE(win.panel(2), QStringLiteral("Scan stopped"));
    QVERIFY(scan->findChild<QLabel*>("heading")->text().contains("stopped after"));
}

// Enter on a listed change, or F3, moves the cursor; the list selects the
// change at the cursor, the view brings it into sight, and the cursor's
// marker stands on both plots.
void ScanWindowTest::theListAndTheViewFollowTheCursor()
{
    Window win;
    const QString path = dir.filePath("steps.wav");
    // Level steps every 1.5 s over 12 s: several listed changes, far apart.
    std::vector<std::int16_t> samples = steppedNoise(96000, 96000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        if ((i / 12000) % 2) samples[i] = static_cast<std::int16_t>(samples[i] * 5);
    QVERIFY(writeFile(path, wavBytes(samples)));
    win.open(path);
    ScanWindow* scan = scanned(win);
    QTRY_VERIFY_WITH_TIMEOUT(!scan->running(), 20000);
    QVERIFY(QTest::qWaitForWindowExposed(scan));
    QVERIFY(scan->largest().size() >= 3);
    QCPAxis* time = scan->plot()->axisRect(1)->axis(QCPAxis::atBottom);
    // Zoomed to the first second, away from the third listed change.
    const std::int64_t third = scan->largest()[2].position;
    time->setRange(third / 8000.0 + 2, third / 8000.0 + 2.5);
    scan->list()->setCurrentRow(2);
    QTest::keyClick(scan->list(), Qt::Key_Return);
    QCOMPARE(std::int64_t{win.w->state().WinPos}, third);
    QVERIFY(time->range().contains(third / 8000.0));
    QCOMPARE(time->range().size(), 0.5);
    // A cursor moved on a listed change elsewhere selects it.
    const std::int64_t first = scan->largest()[0].position;
    win.w->moveCursor(first);
    QCOMPARE(scan->list()->currentRow(), 0);
    QVERIFY(time->range().contains(first / 8000.0));
    int markers = 0;
    for (int i = 0; i < scan->plot()->itemCount(); ++i)
        if (auto* line = qobject_cast<QCPItemStraightLine*>(scan->plot()->item(i)); line && line->pen().style() == Qt::DashLine) {
            ++markers;
            QVERIFY(line->visible());
            QCOMPARE(line->point1->coords().x(), first / 8000.0);
        }
    QCOMPARE(markers, 2);
}

// The rings of the listed changes stand whole inside the plot, at its top
// and at its ends too.
void ScanWindowTest::ringsStayWholeInsideThePlot()
{
    Window win;
    ScanWindow* scan = nullptr;
    scanStep(win, dir.filePath("step.wav"), scan);
    if (QTest::currentTestFailed()) return;
    QCustomPlot* plot = scan->plot();
    plot->replot();
    int rings = 0;
    for (int i = 0; i < plot->itemCount(); ++i) {
        auto* ring = qobject_cast<QCPItemTracer*>(plot->item(i));
        if (!ring || !ring->visible()) continue;
        ++rings;
        const QPointF at = ring->position->pixelPosition();
        const double r = ring->size() / 2 + 1;
        QVERIFY(plot->rect().contains(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r).toRect()));
        // Over the top of the curve's axes: the highest ring stays below the top edge.
        QVERIFY(at.y() - r >= plot->axisRect(0)->top());
    }
    QVERIFY(rings >= 1);
}

// The heat map's columns as chosen: the mean of a column's dB values by
// default, the highest or lowest or the larger of both; and a logarithmic
// frequency axis that keeps its labelled ticks.
void ScanWindowTest::heatMapColumnsAsChosenAndLogFrequency()
{
    Window win;
    ScanWindow* scan = nullptr;
    scanStep(win, dir.filePath("step.wav"), scan);
    if (QTest::currentTestFailed()) return;
    QCPColorMap* map = heatMap(scan->plot());
    auto* summary = scan->findChild<QComboBox*>("heatSummary");
    QCOMPARE(summary->currentText(), QStringLiteral("mean"));
    auto cellsum = [&] {
        double sum = 0;
        for (int c = 0; c < map->data()->keySize(); ++c) sum += map->data()->cell(c, 300);
        return sum;
    };
    const double mean = cellsum();
    summary->setCurrentIndex(summary->findText("highest"));
    const double highest = cellsum();
    summary->setCurrentIndex(summary->findText("lowest"));
    const double lowest = cellsum();
    // Over noise, a column's highest lies above its mean, its lowest below.
    QVERIFY2(highest > mean && mean > lowest, qPrintable(QString("%1 %2 %3").arg(highest).arg(mean).arg(lowest)));
    auto* log = scan->findChild<QCheckBox*>("logFrequency");
    log->setChecked(true);
    QCPAxis* frequency = map->valueAxis();
    QCOMPARE(frequency->scaleType(), QCPAxis::stLogarithmic);
    QVERIFY(qSharedPointerDynamicCast<QCPAxisTickerLog>(frequency->ticker()));
    QCOMPARE(frequency->range().lower, 8000.0 / 2048);
}

QTEST_MAIN(ScanWindowTest)
#include "scan_window_test.moc"
