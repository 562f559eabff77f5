// File › Open Channel on the real main window: the question with the count,
// the channel named in the title, every later command on that channel as on
// a mono file; Open Wav still refusing files of several channels; dropped
// files judged by their bytes and always copied.
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <qcustomplot.h>

#include "ratio.h"
#include "ratio_plot_window.h"
#include "result_text.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;

namespace {

// Sample rate written into every fixture file here, and passed to ratio() so the reference result
// uses the same rate as the window.
constexpr int Rate = 8000;
// Frames per channel in the four-channel file; channelOfFour expects Npoints to equal this after
// picking any one channel.
constexpr int Frames = 6000;

// Four channels, each its own walk.
std::vector<std::vector<std::int16_t>> channels()
{
    std::vector<std::vector<std::int16_t>> c;
    // Seeds 20 to 23, one per channel, so the channels differ; channelOfFour calls channels()
    // again for its expected samples, so it relies on a seed giving the same walk each time.
    for (unsigned k = 0; k < 4; ++k) c.push_back(testing::randomWalk(Frames, 20 + k));
    return c;
}

// Lays the channels out frame by frame: with channels a and b the order is a0 b0 a1 b1 and so on,
// which is how a multi-channel WAV stores its samples.
std::vector<std::int16_t> interleaved(const std::vector<std::vector<std::int16_t>>& c)
{
    std::vector<std::int16_t> frames;
    for (int i = 0; i < Frames; ++i)
        for (const auto& channel : c) frames.push_back(channel[std::size_t(i)]);
    return frames;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A marker text instead of an empty array on failure, so a mismatch in QCOMPARE shows why.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Sends drag-enter and drop straight to the widget, with no real drag. Returns false as soon as
// the enter is refused, leaving *done as the caller set it; otherwise *done gets the drop's
// action, and true needs both an accepted drop and copy chosen on enter.
bool drop(QWidget* target, const QString& path, Qt::DropActions actions, Qt::DropAction* done)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, actions, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &dropped);
    *done = dropped.dropAction();
    return dropped.isAccepted() && enter.dropAction() == Qt::CopyAction;
}

}  // namespace

class OpenChannelTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Path of the four-channel file, set once in initTestCase and shared by every slot.
    QString quad;

private slots:
    void initTestCase();
    void channelOfFour_data();
    void channelOfFour();
    void cancelKeepsTheRecording();
    void monoFileAsksNothing();
    void openWavStillRefusesSeveralChannels();
    void droppedFilesByTheirBytes();
};

void OpenChannelTest::initTestCase()
{
    QVERIFY(testing::settingsIn(dir));
    quad = dir.filePath("four.wav");
    QVERIFY(testing::writeFile(quad, testing::wavBytes(interleaved(channels()), 4, Rate)));
}

// Rows cover both ends of each frame and one inside, so an off-by-one in picking the channel shows
// up.
void OpenChannelTest::channelOfFour_data()
{
    QTest::addColumn<int>("channel");
    QTest::newRow("first") << 1;
    QTest::newRow("second") << 2;
    QTest::newRow("last") << 4;
}

void OpenChannelTest::channelOfFour()
{
    QFETCH(int, channel);
    Window win;
    // The fake dialogs answer in queue order: the file dialog gets quad, the channel question gets
    // the row's channel.
    win.dialogs->answers.push_back(quad);
    win.dialogs->channels.push_back(channel);
    win.action("openchannel")->trigger();
    QCOMPARE(win.dialogs->kinds(), (QStringList{"open", "channel"}));
    // Request 1 is the channel question, whose text carries the file name and the channel count.
    QCOMPARE(win.dialogs->requests[1].text, QString("four.wav 4"));  // the name and the count
    QCOMPARE(win.w->windowTitle(), QString("BELVIK - %1 [channel %2 of 4]").arg(quad).arg(channel));
    QCOMPARE(win.w->channel(), channel);

    // The samples are those of that channel, and the commands work on them.
    const auto expected = channels()[std::size_t(channel - 1)];
    const AnalysisState& s = win.w->state();
    QCOMPARE(s.Npoints, Frames);
    QCOMPARE(std::vector<std::int16_t>(s.Samples.begin(), s.Samples.end()), expected);
    win.clickSpectrum();
    QVERIFY(s.FftDone);
    // Reference result from the chosen channel's samples alone at the window's own position and
    // width; the saved text must match it byte for byte.
    const Result<RatioResult> alone = ratio(std::span<const std::int16_t>(expected), s.WinPos, s.WinWidth, Rate);
    QVERIFY(alone);
    const QString saved = dir.filePath(QString("channel%1.txt").arg(channel));
    win.dialogs->answers.push_back(saved);
    win.w->savetxt_Click();
    QCOMPARE(readAll(saved), QByteArray::fromStdString(savetext(*alone)));
    // The plot names the channel.
    win.w->rp_Click();
    // The plot's title is the element at row 0, column 0 of its layout.
    auto* title = qobject_cast<QCPTextElement*>(win.w->ratioPlot().plot()->plotLayout()->element(0, 0));
    QVERIFY2(title->text().startsWith(QString("four.wav [channel %1 of 4] - cursor at sample 1000").arg(channel)),
             qPrintable(title->text()));

    // Open Wav of a mono file afterwards names no channel.
    const QString mono = dir.filePath("mono.wav");
    QVERIFY(testing::writeFile(mono, testing::wavBytes(testing::randomWalk(900, 1), 1, Rate)));
    win.open(mono);
    QCOMPARE(win.w->windowTitle(), "BELVIK - " + mono);
    // Channel 0 means the recording was opened as a mono file, with no channel chosen.
    QCOMPARE(win.w->channel(), 0);
}

void OpenChannelTest::cancelKeepsTheRecording()
{
    Window win;
    const QString mono = dir.filePath("kept.wav");
    QVERIFY(testing::writeFile(mono, testing::wavBytes(testing::randomWalk(900, 1), 1, Rate)));
    win.open(mono);
    win.dialogs->answers.push_back(quad);
    // Only the file dialog has an answer queued; the channel question gets none and acts as
    // Cancel. The first "open" in the kinds comes from win.open above.
    win.action("openchannel")->trigger();  // no channel answered: Cancel
    QCOMPARE(win.dialogs->kinds(), (QStringList{"open", "open", "channel"}));
    QCOMPARE(win.w->windowTitle(), "BELVIK - " + mono);
    QCOMPARE(win.w->state().Npoints, 900);
}

void OpenChannelTest::monoFileAsksNothing()
{
    Window win;
    const QString mono = dir.filePath("one.wav");
    QVERIFY(testing::writeFile(mono, testing::wavBytes(testing::randomWalk(900, 1), 1, Rate)));
    win.dialogs->answers.push_back(mono);
    win.action("openchannel")->trigger();
    // A mono file asks no channel question, yet the title still names channel 1 of 1.
    QCOMPARE(win.dialogs->kinds(), QStringList{"open"});
    QCOMPARE(win.w->windowTitle(), "BELVIK - " + mono + " [channel 1 of 1]");
    QCOMPARE(win.w->state().Npoints, 900);
}

void OpenChannelTest::openWavStillRefusesSeveralChannels()
{
    Window win;
    win.open(quad);
    QCOMPARE(win.dialogs->kinds(), (QStringList{"open", "message"}));
    QCOMPARE(win.dialogs->requests.back().text, QString("Sorry, this is not a MONO .WAV file!"));
    QCOMPARE(win.w->state().Npoints, 0);
    QCOMPARE(win.w->windowTitle(), QString("BELVIK"));
}

// A file is a WAV file by its first bytes, whatever its name; anything else
// is refused in the status bar and the loaded recording stays. A drop never
// moves the file.
void OpenChannelTest::droppedFilesByTheirBytes()
{
    Window win;
    const QString mono = dir.filePath("loaded.wav");
    QVERIFY(testing::writeFile(mono, testing::wavBytes(testing::randomWalk(900, 1), 1, Rate)));
    win.open(mono);
    const QString title = win.w->windowTitle();

    struct Case {
        const char* name;
        QByteArray bytes;
        bool opens;
    };
    const QByteArray wav = testing::wavBytes(testing::randomWalk(700, 2), 1, Rate);
    // Text named .wav, an empty file, a RIFF header of another type, and a real WAV with a .bin
    // name: only the bytes decide.
    const Case cases[] = {
        {"notes.wav", "These are my notes about the recording.\n", false},
        {"empty.wav", "", false},
        {"riff but not wave.wav", QByteArray("RIFF\x04\x00\x00\x00AVI LIST", 16), false},
        {"a recording.bin", wav, true},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        QVERIFY(testing::writeFile(path, c.bytes));
        Qt::DropAction done = Qt::IgnoreAction;
        // Both copy and move are offered; the window must take copy, and the file must still exist
        // afterwards.
        QVERIFY2(drop(win.w.get(), path, Qt::CopyAction | Qt::MoveAction, &done), c.name);
        QCOMPARE(done, Qt::CopyAction);
        QVERIFY(QFile::exists(path));
        if (c.opens) {
            QCOMPARE(win.w->state().Npoints, 700);
            QCOMPARE(win.w->windowTitle(), "BELVIK - " + path);
        } else {
            QCOMPARE(win.panel(2), QString("Not a WAV file: %1").arg(c.name));
            QCOMPARE(win.w->state().Npoints, 900);
            QCOMPARE(win.w->windowTitle(), title);
            // Still only the open dialog from the start: a refused drop raises no dialog.
            QCOMPARE(win.dialogs->kinds(), QStringList{"open"});  // no message box
        }
    }
    // A drag that may only move the file is not taken.
    Qt::DropAction done = Qt::IgnoreAction;
    // When only a move is offered, the drop is refused, so drop() returns false.
    QVERIFY(!drop(win.w.get(), mono, Qt::MoveAction, &done));
}

QTEST_MAIN(OpenChannelTest)
#include "open_channel_test.moc"
