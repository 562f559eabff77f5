// The scan window on real widgets: View › Scan, a click or a listed change
// moving the cursor through the position rule, the keys between the largest
// changes, and a stopped or discarded scan leaving the program consistent.
#include <qcustomplot.h>

#include <QListWidget>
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
#include "spectral_ratio.h"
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
    win.clickSpectrum();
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
    void aScanTooLargeToShowSaysSoAndTheProgramGoesOn();

private:
    QTemporaryDir dir;
};

void ScanWindowTest::viewMenuHoldsScanWithItsShortcut()
{
    Window win;
    QMenu* view = win.get<QMenu>("vw");
    QCOMPARE(view->menuAction()->text(), QStringLiteral("&View"));
    const QList<QAction*> bar = win.w->menuBar()->actions();
    QCOMPARE(bar.indexOf(view->menuAction()), bar.indexOf(win.action("he")) - 1);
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
    QCOMPARE(scan->list()->count(), int(ScanWindow::Largest));
    QVERIFY(std::abs(scan->largest()[0].position - 20000) <= 32);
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
    // And a new scan of the new recording runs to its end.
    win.action("scan")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!scan->running(), 20000);
    QCOMPARE(scan->list()->count(), int(ScanWindow::Largest));
}

// 6249 positions against the summary's 4096 columns: zoomed in to 120
// positions, the heat map has a column for each of them, its cells exactly
// 10 log10 of the ratio a click there gives; zoomed out again, one column
// per pixel at most.
void ScanWindowTest::zoomedInTheHeatMapShowsEveryPositionExactly()
{
    Window win;
    const QString path = dir.filePath("long step.wav");
    QVERIFY(writeFile(path, wavBytes(steppedNoise(200000, 100000))));
    win.open(path);
    ScanWindow* scan = scanned(win);
    QTRY_VERIFY_WITH_TIMEOUT(!scan->running(), 20000);
    QVERIFY(QTest::qWaitForWindowExposed(scan));
    QCustomPlot* plot = scan->plot();
    QCPAxis* time = plot->axisRect(1)->axis(QCPAxis::atBottom);
    auto* map = qobject_cast<QCPColorMap*>(plot->plottable(2));
    QVERIFY(map);
    const int pixels = plot->axisRect(1)->width();
    QTRY_VERIFY(map->data()->keySize() <= pixels);

    // Positions 3000 .. 3119 (samples 32 + 32 i): the range ends nearer 3119 than 3120.
    const double hop = 32 / 8000.0;
    time->setRange(32 / 8000.0 + 3000 * hop, 32 / 8000.0 + 3119.4 * hop);
    QTRY_COMPARE_WITH_TIMEOUT(map->data()->keySize(), 120, 10000);
    AnalysisState state = win.w->state();
    IgnoringWindow quiet;
    for (const std::int64_t index : {3000, 3057, 3119}) {
        state.WinPos = static_cast<std::int32_t>(32 + 32 * index);
        QVERIFY(computefft(state, quiet));
        int column = -1, row = -1;
        map->data()->coordToCell(state.WinPos / 8000.0, 0, &column, &row);
        QCOMPARE(column, int(index - 3000));
        for (int k : {0, 1, 100, 511, 1023})
            QCOMPARE(map->data()->cell(column, k), std::clamp(10 * std::log10(double(state.R2[k])), -1e3, 1e3));
    }

    time->setRange(0, 200000 / 8000.0);
    QTRY_VERIFY(map->data()->keySize() > 120);
    QVERIFY(map->data()->keySize() <= pixels);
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
            for (int i = 0; i < 1000 && scan->running(); ++i) QTest::qWait(10);
            exitCheckingFailedScan(win, scan, QLatin1String(expected), 40000);
        }
        QVERIFY2(childSucceeded(child), expected);
    }
}

// In a child process whose memory is limited once the scan's threads have
// ended: the 200 000 positions are scanned but cannot be put on screen. The
// window says so, and the recording and the window work on.
void ScanWindowTest::aScanTooLargeToShowSaysSoAndTheProgramGoesOn()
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
        const rlimit tight{used, RLIM_INFINITY}, unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (pages == 0 || threads() != before || ::setrlimit(RLIMIT_AS, &tight) != 0) ::_exit(2);
        // Memory freed earlier would still hold the curve: taken in small
        // pieces, all but 1 MB of them kept while the window shows the scan.
        static void* pieces[16384];
        int taken = 0;
        while (taken < 16384 && (pieces[taken] = std::malloc(64 << 10))) ++taken;
        for (int spare = 0; spare < 16 && taken > 0; ++spare) std::free(pieces[--taken]);
        for (int i = 0; i < 1000 && scan->running(); ++i) QTest::qWait(10);
        while (taken > 0) std::free(pieces[--taken]);
        ::setrlimit(RLIMIT_AS, &unlimited);
        exitCheckingFailedScan(win, scan, QStringLiteral("The scan failed: there is not enough memory to show it"), 6'400'032);
    }
    QVERIFY(childSucceeded(child));
}

QTEST_MAIN(ScanWindowTest)
#include "scan_window_test.moc"
