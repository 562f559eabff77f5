// The main window from the keyboard and the mouse beyond its commands: focus
// and Tab order, shortcuts, readouts over the views, the last folder, dropped
// files, and input while a load yields.
#include <QClipboard>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolTip>
#include <QUrl>
#include <cstdio>
#include <fstream>

#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;

namespace {

// The sample rate of every recording written here. It turns a sample index into seconds and a
// spectrum bin into hertz.
constexpr int Rate = 8000;

// Simulates a drag that enters the centre of `target` and is then dropped there. The drop event is
// sent only when the enter event was accepted, as a real drag would behave, and `accepted` reports
// that answer.
void drop(QWidget* target, const QList<QUrl>& urls, bool* accepted)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    *accepted = enter.isAccepted();
    if (!*accepted) return;
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &dropped);
}

}  // namespace

// Each test builds its own Window. `dir` lasts for the whole run and holds both the redirected
// settings and the recordings.
class WindowInputTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Writes the 600-sample mono recording at most once for each name and reuses it after that.
    // Missing subfolders are made first, so names such as "a/first.wav" work.
    QString recording(const QString& name = "walk.wav")
    {
        const QString p = dir.filePath(name);
        if (!QFile::exists(p)) {
            QDir().mkpath(QFileInfo(p).absolutePath());
            if (!testing::writeFile(p, testing::wavBytes(testing::randomWalk(600, 3), 1, Rate))) qFatal("cannot write fixture");
        }
        return p;
    }

private slots:
    void initTestCase();
    void init();
    void keyboardPath();
    void shortcuts_data();
    void shortcuts();
    void readoutsOverViews();
    void dialogsStartInLastFolder();
    void droppedFileOpens();
    void nameNotUtf8();
    void inputDuringLoad_data();
    void inputDuringLoad();
    void closeDuringLoad();
};

// Redirects the settings once, before any window exists.
void WindowInputTest::initTestCase()
{
    QVERIFY(testing::settingsIn(dir));
}

// Cleared before every test, so the last folder saved by one test cannot become the starting
// folder of the next.
void WindowInputTest::init() { QSettings().clear(); }

void WindowInputTest::keyboardPath()
{
    Window win;
    win.activate();
    win.open(recording());
    // This check relies on `activate()`: Qt reports no focus widget while the window is not
    // active.
    QCOMPARE(QApplication::focusWidget(), win.slider());
    const int pos = win.w->state().WinPos;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QVERIFY(win.w->state().WinPos > pos);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), win.spin());
    // Up widens by one like the up arrow, Down narrows; the page keys the same.
    const struct {
        Qt::Key key;
        int width;
    } steps[] = {{Qt::Key_Up, 33}, {Qt::Key_Up, 34}, {Qt::Key_Down, 33}, {Qt::Key_PageUp, 34}, {Qt::Key_PageDown, 33}};
    for (const auto& step : steps) {
        QTest::keyClick(win.spin(), step.key);
        QCOMPARE(win.w->state().WinWidth, step.width);
    }

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), win.get("Picture2"));
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        // Moving the slider makes the last result stale, so every key has to compute afresh, and
        // the check below proves FftDone was cleared first.
        win.slider()->setValue(win.slider()->value() + 1);
        QVERIFY(!win.w->state().FftDone);
        QTest::keyClick(win.get("Picture2"), key);
        QVERIFY2(win.w->state().FftDone, qPrintable(QKeySequence(key).toString()));
        QCOMPARE(win.exports(), (QList<bool>{true, true, true, true}));
    }
}

// Every row starts with the "open" that `Window::open` causes. Rows whose second dialog is "open"
// or "save" have no answer queued, so that dialog is cancelled.
void WindowInputTest::shortcuts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("computed");
    QTest::addColumn<QStringList>("asked");  // dialogs, in order
    QTest::newRow("Ctrl+O") << int(Qt::CTRL | Qt::Key_O) << false << QStringList{"open", "open"};
    QTest::newRow("Ctrl+S without a result") << int(Qt::CTRL | Qt::Key_S) << false << QStringList{"open"};
    QTest::newRow("Ctrl+S") << int(Qt::CTRL | Qt::Key_S) << true << QStringList{"open", "save"};
    QTest::newRow("F1") << int(Qt::Key_F1) << false << QStringList{"open", "message"};
    QTest::newRow("Ctrl+C without a result") << int(Qt::CTRL | Qt::Key_C) << false << QStringList{"open"};
    QTest::newRow("Ctrl+C") << int(Qt::CTRL | Qt::Key_C) << true << QStringList{"open"};
    QTest::newRow("Ctrl+Q") << int(Qt::CTRL | Qt::Key_Q) << false << QStringList{"open"};
}

void WindowInputTest::shortcuts()
{
    QFETCH(int, key);
    QFETCH(bool, computed);
    QFETCH(QStringList, asked);
    Window win;
    win.activate();
    win.open(recording());
    // A result exists only in rows that click the spectrum; Ctrl+S and Ctrl+C are checked both
    // with it and without it.
    if (computed) win.clickSpectrum();
    // Seeded with text that is not a table, so a real copy shows up as the "freq(Hz)" header and a
    // skipped copy leaves "before".
    QGuiApplication::clipboard()->setText("before");
    // Splits the combined int back into a key and modifiers, which is what keyClick takes.
    const QKeyCombination combination = QKeyCombination::fromCombined(key);
    QTest::keyClick(win.w.get(), combination.key(), combination.keyboardModifiers());
    QCOMPARE(win.dialogs->kinds(), asked);
    if (asked.last() == "message") QCOMPARE(win.dialogs->requests.back().title, QString("About"));
    const bool copied = combination.key() == Qt::Key_C && computed;
    QCOMPARE(QGuiApplication::clipboard()->text().startsWith("freq(Hz)"), copied);
    // Only Ctrl+Q closes the window; every other shortcut must leave it shown.
    QCOMPARE(win.w->isVisible(), combination.key() != Qt::Key_Q);
}

void WindowInputTest::readoutsOverViews()
{
    Window win;
    auto* picture1 = win.get("Picture1");
    auto* picture2 = win.get("Picture2");
    // Before anything is loaded, the waveform view has no readout.
    QCOMPARE(win.w->waveformReadout(QPoint(10, 10)), QString());
    win.open(recording());
    const AnalysisState& s = win.w->state();
    // The sample nearest the middle of the column.
    const int x = picture1->width() / 3;
    // The centre of the pixel column is mapped across 600 samples. With a width of 300 and x = 100
    // this is lround(100.5 × 600 / 300) = 201, and 201 / 8000 prints as "0.0251" s.
    const int i = int(std::lround((x + 0.5) * 600 / picture1->width()));
    const QString expected = QString("sample %1\n%2 s\nvalue %3").arg(i).arg(double(i) / Rate, 0, 'f', 4).arg(s.Samples[i]);
    QCOMPARE(win.w->waveformReadout(QPoint(x, 20)), expected);
    QTest::mouseMove(picture1, QPoint(x, 20));
    // Retried for a while, because the tooltip appears only after Qt's hover delay.
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), expected, 2000);
    // The last column must still name the last sample. One pixel past the view gives no readout at
    // all.
    QCOMPARE(win.w->waveformReadout(QPoint(picture1->width() - 1, 5)).section('\n', 0, 0), QString("sample 599"));
    QCOMPARE(win.w->waveformReadout(QPoint(picture1->width(), 5)), QString());

    // The spectrum view has one only while its result is current.
    const QPoint at(picture2->width() / 2, 30);
    QCOMPARE(win.w->spectrumReadout(at), QString());
    win.clickSpectrum();
    // The column is mapped across 1024 bins, and bin k reads as k / 2048 × Rate; k = 512, for
    // example, prints as "2000.00 Hz".
    const int k = int(std::lround((at.x() + 0.5) * 1024 / picture2->width()));
    const QString bin = QString("%1 Hz\nratio %2").arg(k / 2048.0 * Rate, 0, 'f', 2).arg(double(s.R2[k]), 0, 'g', 6);
    QCOMPARE(win.w->spectrumReadout(at), bin);
    QTest::mouseMove(picture2, at);
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), bin, 2000);
    // The slider makes the result stale, and a stale spectrum must show no readout.
    win.slider()->setValue(win.slider()->value() + 5);
    QCOMPARE(win.w->spectrumReadout(at), QString());
    // Nothing of the status bar changes.
    QVERIFY(win.panel(1).startsWith("Nchan="));
}

// Uses two windows in turn, so the only thing carried from the first to the second is what the
// settings kept.
void WindowInputTest::dialogsStartInLastFolder()
{
    const QString first = recording("a/first.wav");
    {
        Window win;
        win.open(first);
        // The settings were cleared in init(), so the first dialog has no folder to start in.
        QCOMPARE(win.dialogs->requests[0].file.folder, QString());
        win.clickSpectrum();
        win.dialogs->answers.push_back(dir.filePath("b/table.txt"));
        // The folder is made before the save runs, so that the save itself can succeed and its
        // folder be remembered.
        QVERIFY(QDir().mkpath(dir.filePath("b")));
        win.w->savetxt_Click();
        QCOMPARE(win.dialogs->requests[1].file.folder, QFileInfo(first).absolutePath());
        QVERIFY(QFile::exists(dir.filePath("b/table.txt")));
    }
    // Kept across runs: the next window starts where the save went.
    Window again;
    // Nothing is queued, so this open dialog is cancelled; only the folder it was asked to start
    // in matters.
    again.w->openwav_Click();
    QCOMPARE(again.dialogs->requests[0].file.folder, dir.filePath("b"));
}

void WindowInputTest::droppedFileOpens()
{
    Window win;
    const QString wav = recording("dropped/one.wav");
    bool accepted = false;
    // Two files at once are refused at the enter stage, as is a non-local URL next, and neither
    // loads anything.
    drop(win.w.get(), {QUrl::fromLocalFile(wav), QUrl::fromLocalFile(recording())}, &accepted);
    QVERIFY(!accepted);
    drop(win.w.get(), {QUrl("https://example.org/x.wav")}, &accepted);
    QVERIFY(!accepted);
    QCOMPARE(win.w->state().Npoints, 0);

    drop(win.w.get(), {QUrl::fromLocalFile(wav)}, &accepted);
    QVERIFY(accepted);
    QCOMPARE(win.w->windowTitle(), "BELVIK - " + wav);
    QCOMPARE(win.w->state().Npoints, 600);
    // A drop opens the file directly, with no open dialog and no message, and still updates the
    // remembered folder.
    QVERIFY(win.dialogs->requests.empty());
    QCOMPARE(lastFolder(), dir.filePath("dropped"));
}

// A name in Latin-1, as older systems and archives have them: opened by its bytes.
void WindowInputTest::nameNotUtf8()
{
    // The name is built as raw bytes and written through std::ofstream, so it never passes through
    // QString and keeps the bytes as given.
    const std::string path = QFile::encodeName(dir.path()).toStdString() + "/\xe9t\xe9.wav";
    const QByteArray bytes = testing::wavBytes(testing::randomWalk(600, 9), 1, Rate);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.constData(), bytes.size());
        QVERIFY(out.good());
    }
    Window win;
    // Takes the name as bytes, so it reaches the loader unchanged.
    win.w->openLocalFile(path);
    QCOMPARE(win.w->state().Npoints, 600);
    QVERIFY2(win.dialogs->requests.empty(), "no message");
    // Only the folder part of the title is checked; how the name itself is displayed is left open.
    QVERIFY(win.w->windowTitle().startsWith("BELVIK - " + dir.path() + "/"));
    // Removed so that later tests, which share the folder, never see the file.
    QVERIFY(std::remove(path.c_str()) == 0);
}

void WindowInputTest::inputDuringLoad_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("other input only") << false;
    QTest::newRow("with Escape") << true;
}

// Input that arrives while a load yields runs no command; Escape asks the
// load to stop.
void WindowInputTest::inputDuringLoad()
{
    QFETCH(bool, escape);
    Window win;
    win.activate();
    // Events are posted, not sent, so none of them is handled until the load below yields to the
    // event loop.
    const auto post = [&](QWidget* to, QEvent::Type type, int key, Qt::KeyboardModifiers mods = {}) {
        QCoreApplication::postEvent(to, new QKeyEvent(type, key, mods));
    };
    post(win.w.get(), QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier);
    post(win.w.get(), QEvent::KeyPress, Qt::Key_F1);
    // Aims a real press and release at the toolbar's open button, the mouse counterpart of Ctrl+O.
    auto* open = win.get<QToolBar>("Toolbar1")->widgetForAction(win.action("Button1"));
    const QPointF c = open->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(open, new QMouseEvent(type, c, open->mapToGlobal(c), Qt::LeftButton,
                                                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                          {}));
    // Posted after the other input, so the load meets the stray keys and clicks first and Escape
    // last.
    if (escape) post(win.w.get(), QEvent::KeyPress, Qt::Key_Escape);
    // Loaded directly, with no dialog, so any request recorded here could only come from the
    // posted input.
    win.w->openFile(recording());
    QCOMPARE(win.w->stopRequested(), escape);
    // A stopped load leaves no recording and says so, without a message box.
    QCOMPARE(win.w->state().Npoints, escape ? 0 : 600);
    QCOMPARE(win.panel(2), escape ? QStringLiteral("Loading stopped") : QString());
    // Dropped, not kept for later.
    QCoreApplication::processEvents();
    QCOMPARE(win.dialogs->kinds(), QStringList());
    // Outside a load the keys work again.
    QTest::keyClick(win.w.get(), Qt::Key_F1);
    QCOMPARE(win.dialogs->kinds(), QStringList{"message"});
    // The next load starts without a stop request.
    win.w->openFile(recording());
    QVERIFY(!win.w->stopRequested());
}

void WindowInputTest::closeDuringLoad()
{
    Window win;
    // As the window manager's close button does, inside the load's yield.
    QMetaObject::invokeMethod(win.w.get(), &QWidget::close, Qt::QueuedConnection);
    win.w->openFile(recording());
    QVERIFY(win.w->stopRequested());
    QVERIFY(!win.w->isVisible());
    QCOMPARE(win.w->state().Npoints, 0);
}

QTEST_MAIN(WindowInputTest)
#include "window_input_test.moc"
