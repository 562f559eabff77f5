// Out of memory in the window: a recording that does not fit is refused in
// plain words, and the program goes on. Run in a child of its own under a
// limit on its address space.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>

#include <filesystem>

#include "memory_limits.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;

class MemoryLimitsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(testing::settingsIn(dir)); }
    void aRecordingTooLargeForMemoryIsRefused();
};

void MemoryLimitsTest::aRecordingTooLargeForMemoryIsRefused()
{
    if (!testing::MemoryLimitsWork) QSKIP("no limit on memory in this build");
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    if (limit.rlim_cur == RLIM_INFINITY) {
        // This test again, in a child under the limit.
        QProcess child;
        child.start("bash", {"-c", "ulimit -v 1000000; exec \"$0\" aRecordingTooLargeForMemoryIsRefused",
                             QCoreApplication::applicationFilePath()});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray said = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, said.constData());
        QVERIFY2(said.contains("PASS   : MemoryLimitsTest::aRecordingTooLargeForMemoryIsRefused"), said.constData());
        return;
    }
    // A header that says 3 GB of samples, on a sparse file.
    const QString big = dir.filePath("big.wav");
    QByteArray bytes = testing::wavBytes({});
    const std::uint32_t databytes = 3000000000u;
    for (int i = 0; i < 4; ++i) bytes[40 + i] = char(databytes >> (8 * i));
    QVERIFY(testing::writeFile(big, bytes));
    std::filesystem::resize_file(QFile::encodeName(big).toStdString(), 44 + std::uintmax_t{databytes});
    const QString small = dir.filePath("small.wav");
    QVERIFY(testing::writeFile(small, testing::wavBytes(testing::randomWalk(3000, 1))));

    Window win;
    win.open(big);
    QCOMPARE(win.dialogs->requests.back().kind, QStringLiteral("message"));
    QCOMPARE(win.dialogs->requests.back().text, QStringLiteral("Sorry, this recording is too large to fit in memory!"));
    QCOMPARE(win.w->state().Npoints, 0);
    QCOMPARE(win.w->windowTitle(), QStringLiteral("BELVIK"));
    // And the program goes on.
    win.open(small);
    QCOMPARE(win.w->state().Npoints, 3000);
    win.clickSpectrum();
    QVERIFY(win.w->state().FftDone);
}

QTEST_MAIN(MemoryLimitsTest)
#include "memory_limits_test.moc"
