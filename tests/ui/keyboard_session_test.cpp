// A whole session from the keyboard alone, on a virtual X server with the
// program's real dialogs: open a channel of a stereo file, go to a time and
// a width, compute, keep, move, compute, export the picture, the table and
// the kept traces. The tables must be the batch tool's bytes at the same
// channel, position and width.
//
// Without a window manager nothing gives a new window the focus; the test
// does that for each window that opens, as a window manager would. All else
// is keys, sent to whatever has the keyboard focus.
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "belvik.h"
#include "goto_dialog.h"
#include "kept_traces.h"
#include "ratio_plot_window.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;

namespace {

constexpr int Rate = 8000;
constexpr int Frames = 64000;  // 8 s

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Where a key goes: an open popup (a completer's list) takes it as it
// takes the keyboard; else the focus widget of the modal dialog if one is
// up, or of the given window, which is given the focus as a window manager
// would.
QWidget* focused(QWidget* window)
{
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    QWidget* target = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : window;
    // Asked again until the X server has mapped the window and given it the focus.
    const bool active = QTest::qWaitFor(
        [target] {
            if (QApplication::activeWindow() == target) return true;
            target->activateWindow();
            return false;
        },
        10000);
    if (!active) return nullptr;
    return QApplication::focusWidget() ? QApplication::focusWidget() : target;
}

void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QWidget* to = focused(window);
    if (!to) qFatal("no window to type into");
    QTest::keyClick(to, key, modifiers);
}

void type(QWidget* window, const QString& text)
{
    QWidget* to = focused(window);
    if (!to) qFatal("no window to type into");
    QTest::keyClicks(to, text);
}

// Runs each of `keys` in turn in the next dialog that comes up while `open`
// runs and after, and waits until the last has gone.
bool inDialogs(const std::function<void()>& open, const std::vector<std::function<void(QWidget*)>>& keys)
{
    std::size_t answered = 0;
    // One dialog may follow another at the same address: a pointer that
    // knows when its dialog has gone.
    QPointer<QWidget> last;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == last || answered == keys.size()) return;
        last = modal;
        const auto& answer = keys[answered++];
        QMetaObject::invokeMethod(modal, [modal, &answer] { answer(modal); }, Qt::QueuedConnection);
    });
    timer.start(20);
    open();
    return QTest::qWaitFor([&] { return answered == keys.size() && !QApplication::activeModalWidget(); }, 30000);
}

bool inDialog(const std::function<void()>& open, const std::function<void(QWidget*)>& keys)
{
    return inDialogs(open, {keys});
}

// The batch tool's table for channel 2 at a position and width.
QByteArray batchTable(const QString& wav, int pos, int width, const QString& out)
{
    QProcess tool;
    tool.start(QStringLiteral(BELVIK_RATIO), {"--channel", "2", "--pos", QString::number(pos), "--width",
                                              QString::number(width), "-o", out, wav});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) return "<the batch tool failed>";
    return readAll(out);
}

}  // namespace

class KeyboardSessionTest : public QObject {
    Q_OBJECT
private slots:
    void wholeSessionFromTheKeyboard();
};

void KeyboardSessionTest::wholeSessionFromTheKeyboard()
{
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs an X server (run through xvfb-run)");
    QTemporaryDir dir;
    QVERIFY(testing::settingsIn(dir));
    // Left: a walk; right: another walk, louder from 3 s on.
    std::vector<std::int16_t> frames;
    const auto left = testing::randomWalk(Frames, 1), right = testing::randomWalk(Frames, 2);
    for (int i = 0; i < Frames; ++i) {
        frames.push_back(left[std::size_t(i)]);
        frames.push_back(std::int16_t(right[std::size_t(i)] / (i < 3 * Rate ? 4 : 1)));
    }
    const QString wav = dir.filePath("stereo take.wav");
    QVERIFY(testing::writeFile(wav, testing::wavBytes(frames, 2, Rate)));

    Belvik window;  // with the program's own dialogs
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* w = &window;

    // File › Open Channel: the name typed in the file dialog, then channel 2.
    QVERIFY(inDialogs([&] { press(w, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier); },
                      {[&](QWidget* d) {
                           press(d, Qt::Key_A, Qt::ControlModifier);
                           type(d, wav);
                           press(d, Qt::Key_Return);
                       },
                       [&](QWidget* d) {
                           press(d, Qt::Key_A, Qt::ControlModifier);
                           type(d, "2");
                           press(d, Qt::Key_Return);
                       }}));
    QTRY_COMPARE(window.state().Npoints, Frames);
    QCOMPARE(window.windowTitle(), "BELVIK - " + wav + " [channel 2 of 2]");

    // Go To: a time and a width, Enter.
    press(w, Qt::Key_G, Qt::ControlModifier);
    auto* go = window.findChild<GoToDialog*>("GoTo");
    QVERIFY(go && go->isVisible());
    type(go, "0:00:02.5");
    press(go, Qt::Key_Tab);
    type(go, "10 ms");
    press(go, Qt::Key_Return);
    QVERIFY2(!go->isVisible(), qPrintable(go->error() + " / " + go->positionField()->text() + " / " + go->widthField()->text()));
    QCOMPARE(window.state().WinPos, 20000);
    QCOMPARE(window.state().WinWidth, 80);

    // Compute: Tab to the spectrum view, Space. Then Keep.
    QCOMPARE(focused(w), window.findChild<QSlider*>("Slider1"));
    press(w, Qt::Key_Tab);
    press(w, Qt::Key_Tab);
    press(w, Qt::Key_Space);
    QVERIFY(window.state().FftDone);
    press(w, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(window.ratioPlot().kept().count(), 1);

    // Move: back to the slider, five samples and a tick on; compute again.
    press(w, Qt::Key_Tab, Qt::ShiftModifier);
    press(w, Qt::Key_Tab, Qt::ShiftModifier);
    for (int i = 0; i < 5; ++i) press(w, Qt::Key_Right);
    press(w, Qt::Key_PageUp);
    const int moved = window.state().WinPos;
    QCOMPARE(moved, 20005 + 3200);
    press(w, Qt::Key_Tab);
    press(w, Qt::Key_Tab);
    press(w, Qt::Key_Space);
    QVERIFY(window.state().FftDone);

    // The ratio plot, and its exports through their mnemonics.
    press(w, Qt::Key_R, Qt::ControlModifier);
    RatioPlotWindow& plot = window.ratioPlot();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QWidget* p = &plot;
    const auto save = [&](Qt::Key mnemonic, const QString& path) {
        return inDialog([&] { press(p, mnemonic, Qt::AltModifier); },
                        [&](QWidget* d) {
                            press(d, Qt::Key_A, Qt::ControlModifier);
                            type(d, path);
                            press(d, Qt::Key_Return);
                        });
    };
    QVERIFY(save(Qt::Key_P, dir.filePath("plot.png")));
    QVERIFY(save(Qt::Key_T, dir.filePath("table.txt")));
    QVERIFY(save(Qt::Key_C, dir.filePath("kept.txt")));

    // The table is the batch tool's at the same channel, position and width.
    const QByteArray table = readAll(dir.filePath("table.txt"));
    QCOMPARE(table, batchTable(wav, moved, 80, dir.filePath("batch.txt")));
    // The kept trace is the first result: the batch tool's ratios at 2.5 s.
    const QList<QByteArray> kept = readAll(dir.filePath("kept.txt")).split('\n');
    const QList<QByteArray> first = batchTable(wav, 20000, 80, dir.filePath("batch first.txt")).split('\n');
    QCOMPARE(kept.size(), first.size());
    QCOMPARE(kept[0], QByteArray("freq(Hz)\tstereo take.wav [channel 2 of 2] at 0:00:02.500 (sample 20000), width 80\r"));
    for (int k = 1; k < kept.size(); ++k) QCOMPARE(kept[k], first[k]);
    // The picture, with the kept trace's colour in it.
    const QImage picture(dir.filePath("plot.png"));
    QVERIFY(!picture.isNull());
    const QColor colour = plot.kept().trace(0).colour;
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 40;
        }
    QVERIFY2(n > 50, qPrintable(QString::number(n)));
    // Nothing else was written beside them.
    QCOMPARE(QDir(dir.path()).entryList({"*.txt", "*.png"}, QDir::Files),
             (QStringList{"batch first.txt", "batch.txt", "kept.txt", "plot.png", "table.txt"}));
}

QTEST_MAIN(KeyboardSessionTest)
#include "keyboard_session_test.moc"
