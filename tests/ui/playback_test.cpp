// Playback on a real sound server: a PulseAudio of the test's own
// (with_pulseaudio.sh) whose pipe sinks write every sample they receive to a
// file, which the test reads back. Each Play command's samples arrive exactly,
// short windows repeated with fades, stopped by Stop, Escape and a load, a
// looped window following the cursor, the volume, the choice of output and
// outputs coming and going, the scan window's changes, resampling where the
// output refuses the rate; and the program without a server, or losing it.
#include <qcustomplot.h>

#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <csignal>
#include <numbers>
#include <optional>
#include <random>

#include "player.h"
#include "detail_view.h"
#include "scan_window.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;
using belvik::testing::writeFile;

namespace {

constexpr int Rate = 8000;  // of the fixtures and of the sinks pipe16 and pipef

// Uniform noise, never 0, so that no stretch of it looks like the sinks' silence.
std::vector<std::int16_t> noise(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(1, 30000);
    std::vector<std::int16_t> s(n);
    for (auto& v : s) v = static_cast<std::int16_t>(random() % 2 ? d(random) : -d(random));
    return s;
}

QString sinkFile(const char* sink) { return qEnvironmentVariable("BELVIK_PULSE_DIR") + "/" + sink + ".raw"; }

// What a sink has written from byte `from` on.
template <class T>
std::vector<T> sinkSamples(const char* sink, qint64 from)
{
    QFile f(sinkFile(sink));
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return {};
    const QByteArray bytes = f.readAll();
    std::vector<T> out(std::size_t(bytes.size()) / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Where the sink's file ends now, at a whole sample.
qint64 mark(const char* sink, int sampleBytes)
{
    const qint64 size = QFileInfo(sinkFile(sink)).size();
    return size - size % sampleBytes;
}

// The first index at which `got` holds the first values of `expected`; -1 if none.
template <class T>
std::ptrdiff_t startOf(const std::vector<T>& got, const std::vector<T>& expected)
{
    const std::size_t m = std::min<std::size_t>(expected.size(), 24);
    if (got.size() < m) return -1;
    for (std::size_t k = 0; k + m <= got.size(); ++k)
        if (std::equal(expected.begin(), expected.begin() + std::ptrdiff_t(m), got.begin() + std::ptrdiff_t(k)))
            return std::ptrdiff_t(k);
    return -1;
}

// Waits up to five seconds for the sink to receive `expected` whole after
// byte `from`, and `more` samples after it; what it received and where
// `expected` starts in it (-1 if it never began, and then got may be short).
template <class T>
std::pair<std::vector<T>, std::ptrdiff_t> awaitPlayed(const char* sink, qint64 from, const std::vector<T>& expected,
                                                      std::size_t more = 0)
{
    std::vector<T> got;
    std::ptrdiff_t at = -1;
    const bool arrived = QTest::qWaitFor(
        [&] {
            got = sinkSamples<T>(sink, from);
            at = startOf(got, expected);
            return at >= 0 && got.size() >= std::size_t(at) + expected.size() + more;
        },
        5000);
    if (!arrived) return {{}, -1};
    return {got, at};
}

std::vector<std::int16_t> slice(const std::vector<std::int16_t>& s, std::int64_t from, std::int64_t to)
{
    return {s.begin() + from, s.begin() + to};
}

Player& player(const Window& win) { return win.w->player(); }

// Runs pactl on the test's server; its output, nothing if it failed.
std::optional<QString> pactl(const QStringList& args)
{
    QProcess p;
    p.start("pactl", args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void chooseOutput(const Window& win, const QString& name)
{
    QMenu* menu = win.get<QMenu>("outputDevice");
    emit menu->aboutToShow();
    for (QAction* a : menu->actions())
        if (a->text() == name || (name.isEmpty() && a->data().toByteArray().isEmpty() && !a->isSeparator())) return a->trigger();
    qFatal("no output %s", qPrintable(name));
}

}  // namespace

class PlaybackTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    const std::vector<std::int16_t> samples = noise(48000, 11);  // 6 s at 8 kHz

    QString recording(const QString& name = "noise.wav")
    {
        const QString p = dir.filePath(name);
        if (!writeFile(p, testing::wavBytes(samples, 1, Rate))) qFatal("cannot write fixture");
        return p;
    }
    // A shown window with the fixture loaded and the cursor at `position`.
    std::unique_ptr<Window> loaded(std::int32_t position)
    {
        auto win = std::make_unique<Window>();
        win->open(recording());
        win->slider()->setValue(position);
        if (win->w->state().WinPos != position) qFatal("the cursor did not move");
        return win;
    }
    static void setting(const Window& win, const char* name) { win.action(name)->trigger(); }

private slots:
    void initTestCase();
    void init();

    void playMenu();
    void eachCommandArrivesExactly_data();
    void eachCommandArrivesExactly();
    void samplesAtTheirFullPrecision_data();
    void samplesAtTheirFullPrecision();
    void floatsBeyondFullScaleSaid();
    void shortWindowRepeatedWithFades();
    void stopped_data();
    void stopped();
    void windowWorksWhilePlaying();
    void loopFollowsTheCursor();
    void volumeScalesTheSamplesAndIsKept();
    void outputsChosenComingAndGoing();
    void scanWindowPlaysAListedChange();
    void detailViewPlaysWhatItShows();
    void resampledWhereTheOutputRefusesTheRate();

    // Run apart: the first kills the server, the second runs without one.
    void serverEndsWhilePlaying();
    void withoutSoundServer();
};

void PlaybackTest::initTestCase() { QVERIFY(testing::settingsIn(dir)); }

void PlaybackTest::init()
{
    QSettings().clear();
    const bool server = !qEnvironmentVariableIsEmpty("BELVIK_PULSE_DIR");
    if (!server && QString(QTest::currentTestFunction()) != "withoutSoundServer")
        QSKIP("needs the sound server of with_pulseaudio.sh");
}


void PlaybackTest::playMenu()
{
    Window win;
    const QList<QAction*> bar = win.w->menuBar()->actions();
    QStringList names;
    for (QAction* a : bar) names << a->objectName();
    QCOMPARE(names, (QStringList{"f", "ed", "vw", "pl", "he"}));
    QCOMPARE(bar[3]->text(), QStringLiteral("&Play"));
    const struct {
        const char* name;
        const char* text;
        const char* key;
    } items[] = {{"playBefore", "Play &Before the Cursor", "Ctrl+1"}, {"playAfter", "Play &After the Cursor", "Ctrl+2"},
                 {"playBoth", "Play B&oth", "Ctrl+3"},                {"playAround", "Play A&round the Cursor", "Ctrl+4"},
                 {"loop", "&Loop", ""},                               {"stop", "&Stop", "Ctrl+0"}};
    for (const auto& item : items) {
        QCOMPARE(win.action(item.name)->text(), QString::fromLatin1(item.text));
        QCOMPARE(win.action(item.name)->shortcut(), QKeySequence(QString::fromLatin1(item.key)));
    }
    QVERIFY(win.action("loop")->isCheckable());
    QTRY_VERIFY(player(win).unavailable().isEmpty());
    QVERIFY(!win.action("noOutput")->isVisible());
    // Nothing to play before a load; Stop only while something plays.
    for (const char* name : {"playBefore", "playAfter", "playBoth", "playAround", "stop"}) QVERIFY(!win.action(name)->isEnabled());
    win.open(recording());
    for (const char* name : {"playBefore", "playAfter", "playBoth", "playAround"}) QVERIFY(win.action(name)->isEnabled());
    QVERIFY(!win.action("stop")->isEnabled());
    QTest::keyClick(win.w.get(), Qt::Key_4, Qt::ControlModifier);
    QVERIFY(player(win).playing());
    QVERIFY(win.action("stop")->isEnabled());
    QTest::keyClick(win.w.get(), Qt::Key_0, Qt::ControlModifier);
    QVERIFY(!player(win).playing());
    QVERIFY(!win.action("stop")->isEnabled());
    // The output list names the system's default first, then every sink.
    QMenu* outputs = win.get<QMenu>("outputDevice");
    emit outputs->aboutToShow();
    QStringList texts;
    for (QAction* a : outputs->actions())
        if (!a->isSeparator()) texts << a->text();
    QCOMPARE(texts, (QStringList{"System &Default (pipe16)", "pipe16", "pipef", "pipe48"}));
}

void PlaybackTest::eachCommandArrivesExactly_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<std::int64_t>("first");  // of the first stretch
    QTest::addColumn<std::int64_t>("end");
    QTest::addColumn<std::int64_t>("secondFirst");  // of the window after a pause; -1: none
    QTest::addColumn<std::int64_t>("secondEnd");
    // The cursor at 20000, the window 32 wide, Play Around lasting 1 s.
    QTest::newRow("before") << "playBefore" << std::int64_t{19968} << std::int64_t{20000} << std::int64_t{-1} << std::int64_t{-1};
    QTest::newRow("after") << "playAfter" << std::int64_t{20000} << std::int64_t{20032} << std::int64_t{-1} << std::int64_t{-1};
    QTest::newRow("both") << "playBoth" << std::int64_t{19968} << std::int64_t{20000} << std::int64_t{20000} << std::int64_t{20032};
    QTest::newRow("around") << "playAround" << std::int64_t{16000} << std::int64_t{24000} << std::int64_t{-1} << std::int64_t{-1};
}

void PlaybackTest::eachCommandArrivesExactly()
{
    QFETCH(QString, command);
    QFETCH(std::int64_t, first);
    QFETCH(std::int64_t, end);
    QFETCH(std::int64_t, secondFirst);
    QFETCH(std::int64_t, secondEnd);
    auto win = loaded(20000);
    setting(*win, "repeatOff");
    setting(*win, "around1s");
    const qint64 from = mark("pipe16", 2);
    QSignalSpy positions(&player(*win), &Player::playingAt);
    win->action(command.toLatin1().constData())->trigger();
    QVERIFY(player(*win).playing());
    QVERIFY(player(*win).statusText().startsWith(QStringLiteral("▶ ")));
    QCOMPARE(player(*win).format().sampleFormat(), QAudioFormat::Int16);
    QCOMPARE(player(*win).format().sampleRate(), Rate);
    QTRY_VERIFY_WITH_TIMEOUT(!player(*win).playing(), 5000);

    // Everything, once, in order: with Play Both the window before, 0.25 s of
    // silence, the window after.
    std::vector<std::int16_t> expected = slice(samples, first, end);
    if (secondFirst >= 0) {
        expected.insert(expected.end(), 2000, 0);
        const auto second = slice(samples, secondFirst, secondEnd);
        expected.insert(expected.end(), second.begin(), second.end());
    }
    const auto [got, at] = awaitPlayed<std::int16_t>("pipe16", from, expected, 400);
    QVERIFY(at >= 0 && std::equal(expected.begin(), expected.end(), got.begin() + at));
    // Nothing before it, and silence after it.
    QVERIFY(std::all_of(got.begin(), got.begin() + at, [](std::int16_t v) { return v == 0; }));
    QVERIFY(std::all_of(got.begin() + at + std::ptrdiff_t(expected.size()), got.end(), [](std::int16_t v) { return v == 0; }));
    // The position went through the stretch and ended with -1.
    QVERIFY(!positions.isEmpty());
    QCOMPARE(positions.last().at(0).value<std::int64_t>(), std::int64_t{-1});
    if (command == "playAround") {
        bool inside = false;
        for (const auto& p : positions) inside |= p.at(0).value<std::int64_t>() > 17000 && p.at(0).value<std::int64_t>() < 23000;
        QVERIFY(inside);
    }
}

void PlaybackTest::samplesAtTheirFullPrecision_data()
{
    QTest::addColumn<int>("bits");  // 8, 24, or 32 for floats
    QTest::addColumn<QString>("sink");
    QTest::addRow("8-bit on 16-bit") << 8 << "pipe16";
    QTest::addRow("24-bit on float") << 24 << "pipef";
    QTest::addRow("24-bit on 16-bit") << 24 << "pipe16";
    QTest::addRow("float on float") << 32 << "pipef";
}

// 8-bit samples arrive as their 16-bit values; 24-bit and float samples at
// full precision as floats (value / 32768 exactly) and, on a 16-bit sink, as
// the server converts those floats: within one step.
void PlaybackTest::samplesAtTheirFullPrecision()
{
    QFETCH(int, bits);
    QFETCH(QString, sink);
    const int n = 16000;
    std::mt19937 random(5);
    std::vector<float> values(n);  // on the 16-bit scale
    testing::Bytes data;
    for (float& v : values) {
        if (bits == 8) {
            int b = 1 + int(random() % 254);
            b += b >= 128;  // never 128, silence
            data.push_back(std::uint8_t(b));
            v = float((b - 128) * 256);
        } else if (bits == 24) {
            const std::int32_t k = std::int32_t(random() % 8000000) + 1;
            const std::int32_t signedk = random() % 2 ? k : -k;
            testing::put24(data, std::uint32_t(signedk));
            v = float(signedk) / 256;
        } else {
            const float f = float(std::uniform_real_distribution<double>(0.001, 0.9)(random)) * (random() % 2 ? 1 : -1);
            testing::put32(data, std::bit_cast<std::uint32_t>(f));
            v = f * 32768;
        }
    }
    const std::uint16_t bytes = std::uint16_t(bits / 8);
    const testing::Format format{.tag = std::uint16_t(bits == 32 ? 3 : 1), .rate = Rate, .blockalign = bytes, .bits = std::uint16_t(bits)};
    const QString path = dir.filePath("precise.wav");
    const auto wav = testing::riff({testing::chunk("fmt ", testing::fmtbody(format)), testing::chunk("data", data)});
    QVERIFY(writeFile(path, QByteArray(reinterpret_cast<const char*>(wav.data()), qsizetype(wav.size()))));

    Window win;
    win.open(path);
    QCOMPARE(win.w->state().Npoints, n);
    win.slider()->setValue(8000);
    setting(win, "repeatOff");
    setting(win, "around1s");
    chooseOutput(win, sink);
    const bool floatSink = sink == "pipef";
    const qint64 from = mark(sink.toLatin1().constData(), floatSink ? 4 : 2);
    win.action("playAround")->trigger();
    QVERIFY(player(win).playing());
    QCOMPARE(player(win).format().sampleFormat(), bits == 8 ? QAudioFormat::Int16 : QAudioFormat::Float);
    QTRY_VERIFY_WITH_TIMEOUT(!player(win).playing(), 5000);

    const std::vector<float> stretch(values.begin() + 4000, values.begin() + 12000);
    if (floatSink) {
        std::vector<float> expected;
        for (float v : stretch) expected.push_back(v / 32768.0f);
        const auto [got, at] = awaitPlayed<float>("pipef", from, expected);
        QVERIFY(at >= 0 && std::equal(expected.begin(), expected.end(), got.begin() + at));
    } else {
        std::vector<std::int16_t> got;
        QTRY_VERIFY_WITH_TIMEOUT((got = sinkSamples<std::int16_t>("pipe16", from),
                                  std::count_if(got.begin(), got.end(), [](std::int16_t v) { return v != 0; }) >= 7990),
                                 5000);
        const auto at = std::find_if(got.begin(), got.end(), [](std::int16_t v) { return v != 0; }) - got.begin();
        QVERIFY(got.size() >= std::size_t(at) + stretch.size());
        float worst = 0;
        for (std::size_t i = 0; i < stretch.size(); ++i) worst = std::max(worst, std::abs(got[std::size_t(at) + i] - stretch[i]));
        if (bits == 8) QCOMPARE(worst, 0.0f);
        QVERIFY2(worst <= 1.0f, qPrintable(QString::number(worst)));
    }
}

// Floating-point samples beyond full scale go on as they are, and the status
// counts them.
void PlaybackTest::floatsBeyondFullScaleSaid()
{
    std::vector<float> values(16000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(1.5 * std::sin(double(i) / 7) + 0.001);
    testing::Bytes data;
    for (float f : values) testing::put32(data, std::bit_cast<std::uint32_t>(f));
    const testing::Format format{.tag = 3, .rate = Rate, .blockalign = 4, .bits = 32};
    const QString path = dir.filePath("loud.wav");
    const auto wav = testing::riff({testing::chunk("fmt ", testing::fmtbody(format)), testing::chunk("data", data)});
    QVERIFY(writeFile(path, QByteArray(reinterpret_cast<const char*>(wav.data()), qsizetype(wav.size()))));
    Window win;
    win.open(path);
    win.slider()->setValue(8000);
    setting(win, "around1s");
    chooseOutput(win, "pipef");
    const qint64 from = mark("pipef", 4);
    win.action("playAround")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(player(win).statusText().contains(QStringLiteral(" samples beyond full scale")), 3000);
    const int beyond = int(std::count_if(values.begin() + 4000, values.begin() + 12000, [](float v) { return std::abs(v) > 1; }));
    QTRY_VERIFY_WITH_TIMEOUT(player(win).statusText().endsWith(QStringLiteral(", %1 samples beyond full scale").arg(beyond)), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!player(win).playing(), 5000);
    const std::vector<float> expected(values.begin() + 4000, values.begin() + 12000);
    const auto [got, at] = awaitPlayed<float>("pipef", from, expected);
    QVERIFY(at >= 0 && std::equal(expected.begin(), expected.end(), got.begin() + at));
}

// A 4 ms window (32 samples) played 75 times, 0.30 s, fading out and in over 8
// samples at each join; the first copy starts and the last ends as recorded.
void PlaybackTest::shortWindowRepeatedWithFades()
{
    auto win = loaded(20000);
    const qint64 from = mark("pipe16", 2);
    win->action("playAfter")->trigger();
    QVERIFY(player(*win).statusText().contains(QStringLiteral("after the cursor, repeated to 0.30 s")));
    QTRY_VERIFY_WITH_TIMEOUT(!player(*win).playing(), 5000);

    const auto gain = [](int i) { return 0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / 8); };
    std::vector<double> expected;
    for (int copy = 0; copy < 75; ++copy)
        for (int j = 0; j < 32; ++j) {
            double v = samples[std::size_t(20000 + j)];
            if (copy > 0 && j < 8) v *= gain(j);
            if (copy < 74 && j >= 24) v *= gain(31 - j);
            expected.push_back(v);
        }
    const std::vector<std::int16_t> head = slice(samples, 20000, 20024);
    std::vector<std::int16_t> got;
    std::ptrdiff_t at = -1;
    QTRY_VERIFY_WITH_TIMEOUT((got = sinkSamples<std::int16_t>("pipe16", from), at = startOf(got, head),
                              at >= 0 && got.size() >= std::size_t(at) + 2400 + 100),
                             5000);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const double out = got[std::size_t(at) + i];
        QVERIFY2(std::abs(out - expected[i]) <= 0.5 + std::abs(expected[i]) * 1e-6, qPrintable(QString("%1: %2, not %3").arg(i).arg(out).arg(expected[i])));
        // Untouched outside the fades.
        const std::size_t j = i % 32, copy = i / 32;
        if ((j >= 8 || copy == 0) && (j < 24 || copy == 74)) QCOMPARE(out, expected[i]);
    }
    QVERIFY(std::all_of(got.begin() + at + 2400, got.end(), [](std::int16_t v) { return v == 0; }));
}

void PlaybackTest::stopped_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Stop") << "Stop";
    QTest::newRow("Ctrl+0") << "Ctrl+0";
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("Escape while scanning") << "Escape while scanning";
    QTest::newRow("Open Wav") << "Open Wav";
}

// Five seconds around the cursor, stopped after about half a second: the rest
// never reaches the output, and the status panel shows the recording again.
void PlaybackTest::stopped()
{
    QFETCH(QString, how);
    auto win = loaded(24000);
    setting(*win, "around5s");
    const QString recordingText = win->panel(1);
    QVERIFY(!recordingText.isEmpty());
    const qint64 from = mark("pipe16", 2);
    win->action("playAround")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(player(*win).playingSample().value_or(0) > 4000 + 6000, 5000);
    QVERIFY(win->panel(1).startsWith(QStringLiteral("▶ ")));
    if (how == "Stop") {
        win->action("stop")->trigger();
    } else if (how == "Ctrl+0") {
        QTest::keyClick(win->w.get(), Qt::Key_0, Qt::ControlModifier);
    } else if (how == "Escape") {
        QTest::keyClick(win->get<QWidget>("Slider1"), Qt::Key_Escape);
    } else if (how == "Escape while scanning") {
        // Escape stops what plays first, then the scan.
        win->action("scan")->trigger();
        auto* scan = win->w->findChild<ScanWindow*>("ScanWindow");
        QVERIFY(scan);
        QTest::keyClick(win->w.get(), Qt::Key_Escape);
        QVERIFY(!player(*win).playing());
        QTRY_VERIFY_WITH_TIMEOUT(!scan->running(), 20000);
    } else {
        QSignalSpy loads(win->w.get(), &Belvik::recordingChanged);
        win->open(dir.filePath("noise.wav"));
        QCOMPARE(loads.size(), 1);
    }
    QVERIFY(!player(*win).playing());
    QCOMPARE(win->panel(1), recordingText);

    const std::vector<std::int16_t> expected = slice(samples, 4000, 44000);
    std::vector<std::int16_t> got;
    std::ptrdiff_t at = -1;
    QTest::qWait(1000);
    got = sinkSamples<std::int16_t>("pipe16", from);
    at = startOf(got, expected);
    QVERIFY(at >= 0);
    const auto heard = std::mismatch(expected.begin(), expected.end(), got.begin() + at, got.end()).first - expected.begin();
    QVERIFY2(heard > 4000 && heard < 16000, qPrintable(QString::number(heard)));
    QVERIFY(std::all_of(got.begin() + at + heard, got.end(), [](std::int16_t v) { return v == 0; }));
}

// While playing, the position advances in the status panel and the window
// takes clicks and keys: a click on the spectrum computes and playback goes
// on; a new width stops it, since it no longer plays what the window shows.
void PlaybackTest::windowWorksWhilePlaying()
{
    auto win = loaded(24000);
    setting(*win, "around5s");
    win->action("playAround")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(player(*win).playingSample().has_value(), 5000);
    const QRegularExpression at(QStringLiteral("^▶ (\\d+\\.\\d{4}) s  around the cursor$"));
    // Past the start, where the output's reports of what it played settle.
    QTest::qWait(600);
    const QRegularExpressionMatch first = at.match(win->panel(1));
    QVERIFY2(first.hasMatch(), qPrintable(win->panel(1)));
    QTest::qWait(400);
    const QRegularExpressionMatch later = at.match(win->panel(1));
    QVERIFY2(later.hasMatch(), qPrintable(win->panel(1)));
    const double advanced = later.captured(1).toDouble() - first.captured(1).toDouble();
    QVERIFY2(advanced > 0.2 && advanced < 1.0, qPrintable(QString::number(advanced)));
    QVERIFY(win->get<QLabel>("Panel1")->toolTip().contains(QStringLiteral("as 16-bit samples at 8000 Hz on “pipe16”")));

    win->clickSpectrum();
    QVERIFY(win->w->state().FftDone);
    QVERIFY(player(*win).playing());
    win->spin()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(win->w->state().WinWidth, 33);
    QVERIFY(!player(*win).playing());
    // The cursor too, through the slider.
    win->action("playAround")->trigger();
    QVERIFY(player(*win).playing());
    win->slider()->setValue(25000);
    QVERIFY(!player(*win).playing());
}

// Looped, the window after the cursor plays until stopped, and starts again
// at the cursor when it moves.
void PlaybackTest::loopFollowsTheCursor()
{
    auto win = loaded(20000);
    setting(*win, "repeatOff");
    win->action("loop")->trigger();
    QVERIFY(player(*win).settings().loop);
    const qint64 from = mark("pipe16", 2);
    win->action("playAfter")->trigger();
    QVERIFY(player(*win).statusText().endsWith(QStringLiteral("after the cursor, looped")));
    QTest::qWait(600);
    QVERIFY(player(*win).playing());
    win->slider()->setValue(30000);
    QVERIFY(player(*win).playing());
    QTest::qWait(600);
    win->action("stop")->trigger();
    QTest::qWait(600);

    // The 32 samples after 20000 again and again, then those after 30000.
    const auto got = sinkSamples<std::int16_t>("pipe16", from);
    const auto one = slice(samples, 20000, 20032), other = slice(samples, 30000, 30032);
    const std::ptrdiff_t at = startOf(got, one);
    QVERIFY(at >= 0);
    std::ptrdiff_t i = at;
    int copies = 0;
    while (std::size_t(i) + 32 <= got.size() && std::equal(one.begin(), one.end(), got.begin() + i)) {
        ++copies;
        i += 32;
    }
    QVERIFY2(copies > 40, qPrintable(QString::number(copies)));  // 600 ms hold 150
    // Started again: a part of a copy, silence while the output fills again
    // (a fraction of a second on a busy machine), then the new window.
    const std::ptrdiff_t next = startOf(std::vector<std::int16_t>(got.begin() + i, got.end()), other);
    QVERIFY2(next >= 0 && next < Rate / 2, qPrintable(QString::number(next)));
    QVERIFY(std::all_of(got.begin() + i + std::min<std::ptrdiff_t>(next, 32), got.begin() + i + next, [](std::int16_t v) { return v == 0; }));
    int others = 0;
    for (i += next; std::size_t(i) + 32 <= got.size() && std::equal(other.begin(), other.end(), got.begin() + i); i += 32) ++others;
    QVERIFY2(others > 40, qPrintable(QString::number(others)));
    QVERIFY(std::all_of(got.begin() + i, got.end(), [](std::int16_t v) { return v == 0; }));
}

// At 50 % the samples are scaled by 0.125 (the cube of the slider's fraction);
// the volume is kept for the next start.
void PlaybackTest::volumeScalesTheSamplesAndIsKept()
{
    {
        auto win = loaded(20000);
        setting(*win, "repeatOff");
        setting(*win, "around1s");
        win->get<QSlider>("volumeSlider")->setValue(50);
        QCOMPARE(win->get<QLabel>("volumeLabel")->text(), QStringLiteral("50 %"));
        const qint64 from = mark("pipe16", 2);
        win->action("playAround")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!player(*win).playing(), 5000);
        std::vector<std::int16_t> got;
        QTRY_VERIFY_WITH_TIMEOUT((got = sinkSamples<std::int16_t>("pipe16", from),
                                  std::count_if(got.begin(), got.end(), [](std::int16_t v) { return v != 0; }) > 7000),
                                 5000);
        // The first sample large enough not to vanish at that volume.
        const auto first = std::find_if(samples.begin() + 16000, samples.end(), [](std::int16_t v) { return std::abs(v) >= 16; });
        const auto at = std::find_if(got.begin(), got.end(), [](std::int16_t v) { return v != 0; }) - got.begin() -
                        (first - (samples.begin() + 16000));
        QVERIFY(at >= 0);
        for (std::size_t i = 0; i < 8000; ++i)
            QVERIFY2(std::abs(got[std::size_t(at) + i] - samples[16000 + i] * 0.125) <= 1, qPrintable(QString::number(i)));
    }
    Window again;
    QCOMPARE(again.get<QSlider>("volumeSlider")->value(), 50);
    QCOMPARE(player(again).volume(), 50);
}

// The output chosen from the list; playback stops with a message when an
// output appears or the one playing goes; a chosen output that is not there
// leaves playback on the default, and says so.
void PlaybackTest::outputsChosenComingAndGoing()
{
    auto win = loaded(24000);
    setting(*win, "around5s");
    win->action("playAround")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(player(*win).playingSample().has_value(), 5000);
    const auto module = pactl({"load-module", "module-null-sink", "sink_name=extra", "sink_properties=device.description=extra"});
    QVERIFY(module && !module->isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!player(*win).playing(), 3000);
    QCOMPARE(win->get<QLabel>("Panel2")->toolTip(), QStringLiteral("Playback stopped: the audio output “extra” appeared"));

    chooseOutput(*win, "extra");
    QCOMPARE(QSettings().value("playback/output").toByteArray(), QByteArray("extra"));
    win->action("playAround")->trigger();
    QVERIFY(player(*win).playing());
    QVERIFY(win->get<QLabel>("Panel1")->toolTip().contains(QStringLiteral("on “extra”")));
    QVERIFY(pactl({"unload-module", *module}));
    QTRY_VERIFY_WITH_TIMEOUT(!player(*win).playing(), 3000);
    QCOMPARE(win->get<QLabel>("Panel2")->toolTip(), QStringLiteral("Playback stopped: the audio output “extra” went away"));

    // Still chosen, and not there: the default plays, and the status says so.
    setting(*win, "around1s");
    const qint64 from = mark("pipe16", 2);
    win->action("playAround")->trigger();
    QVERIFY(player(*win).playing());
    QVERIFY(win->get<QLabel>("Panel1")->toolTip().contains(QStringLiteral("“extra” is not there: on the default output")));
    QTRY_VERIFY_WITH_TIMEOUT(!player(*win).playing(), 5000);
    const auto expected = slice(samples, 20000, 28000);
    std::vector<std::int16_t> got;
    QTRY_VERIFY_WITH_TIMEOUT((got = sinkSamples<std::int16_t>("pipe16", from), startOf(got, expected) >= 0), 5000);
    chooseOutput(*win, {});
    QVERIFY(QSettings().value("playback/output").toByteArray().isEmpty());
}

// Space in the scan window plays the stretch around the listed change chosen,
// and a line there follows the position.
void PlaybackTest::scanWindowPlaysAListedChange()
{
    std::vector<std::int16_t> stepped = noise(40000, 3);
    for (std::size_t i = 0; i < 20000; ++i) stepped[i] = std::int16_t(stepped[i] / 8 == 0 ? 1 : stepped[i] / 8);
    const QString path = dir.filePath("stepped.wav");
    QVERIFY(writeFile(path, testing::wavBytes(stepped, 1, Rate)));
    Window win;
    win.open(path);
    setting(win, "repeatOff");
    setting(win, "around1s");
    win.action("scan")->trigger();
    auto* scan = win.w->findChild<ScanWindow*>("ScanWindow");
    QVERIFY(scan);
    QTRY_VERIFY_WITH_TIMEOUT(!scan->running(), 20000);
    QVERIFY(QTest::qWaitForWindowExposed(scan));
    scan->list()->setCurrentRow(0);
    const std::int64_t change = scan->largest().front().position;
    QVERIFY(std::abs(change - 20000) <= 32);
    const std::int32_t cursor = win.w->state().WinPos;

    const qint64 from = mark("pipe16", 2);
    QTest::keyClick(scan->list(), Qt::Key_Space);
    QVERIFY(player(win).playing());
    QVERIFY(player(win).statusText().contains(QStringLiteral("around %1 s").arg(double(change) / Rate, 0, 'f', 4)));
    // The playing position's lines, solid beside the cursor's dashed ones.
    QList<QCPItemStraightLine*> lines;
    for (QCPItemStraightLine* line : scan->plot()->findChildren<QCPItemStraightLine*>())
        if (line->pen().style() == Qt::SolidLine) lines << line;
    QCOMPARE(lines.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(lines[0]->visible() && lines[0]->point1->coords().x() > double(change - 4000) / Rate, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(!player(win).playing(), 5000);
    QVERIFY(!lines[0]->visible());
    QCOMPARE(win.w->state().WinPos, cursor);  // playing a change moves nothing
    const auto expected = slice(stepped, change - 4000, change + 4000);
    const auto [got, at] = awaitPlayed<std::int16_t>("pipe16", from, expected);
    QVERIFY(at >= 0 && std::equal(expected.begin(), expected.end(), got.begin() + at));
    // The button does the same; Ctrl+0 stops from the scan window too.
    scan->findChild<QPushButton*>("playChange")->click();
    QVERIFY(player(win).playing());
    QTest::keyClick(scan, Qt::Key_0, Qt::ControlModifier);
    QVERIFY(!player(win).playing());
}

// A 500 kHz recording is more than the output takes (PulseAudio's limit is
// 384 kHz): resampled to the 48 kHz sink's rate, a 1 kHz tone stays a 1 kHz
// Space in the detail view plays the samples it shows, exactly, and a line
// there follows the position.
void PlaybackTest::detailViewPlaysWhatItShows()
{
    auto win = loaded(20000);
    setting(*win, "repeatOff");
    win->action("detail")->trigger();
    auto* detail = win->w->findChild<DetailView*>("DetailView");
    QVERIFY(detail);
    QVERIFY(QTest::qWaitForWindowExposed(detail));
    detail->plot()->showRange(30000, 38000);
    const auto [first, count] = detail->plot()->shownSamples();
    QVERIFY(std::abs(first - 30000) <= 1 && std::abs(first + count - 38000) <= 1);
    const qint64 from = mark("pipe16", 2);
    QTest::keyClick(detail->plot(), Qt::Key_Space);
    QVERIFY(player(*win).playing());
    QVERIFY(player(*win).statusText().contains(QStringLiteral("the detail view")));
    QTRY_VERIFY_WITH_TIMEOUT(!player(*win).playing(), 5000);
    const auto expected = slice(samples, first, first + count);
    const auto [got, at] = awaitPlayed<std::int16_t>("pipe16", from, expected);
    QVERIFY(at >= 0 && std::equal(expected.begin(), expected.end(), got.begin() + at));
    QCOMPARE(win->w->state().WinPos, 20000);  // playing what is shown moves nothing
}

// tone at its level, and the status says it was resampled.
void PlaybackTest::resampledWhereTheOutputRefusesTheRate()
{
    const int rate = 500000;
    std::vector<std::int16_t> tone(600000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(std::lround(10000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / rate)));
    const QString path = dir.filePath("fast.wav");
    QVERIFY(writeFile(path, testing::wavBytes(tone, 1, rate)));
    Window win;
    win.open(path);
    win.slider()->setValue(300000);
    setting(win, "around1s");
    chooseOutput(win, "pipe48");
    const qint64 from = mark("pipe48", 2);
    win.action("playAround")->trigger();
    QVERIFY(player(win).playing());
    QVERIFY(player(win).resampling());
    QCOMPARE(player(win).format().sampleRate(), 48000);
    QVERIFY(player(win).statusText().endsWith(QStringLiteral("around the cursor, resampled to 48000 Hz")));
    QTRY_VERIFY_WITH_TIMEOUT(!player(win).playing(), 5000);

    std::vector<std::int16_t> got;
    QTRY_VERIFY_WITH_TIMEOUT((got = sinkSamples<std::int16_t>("pipe48", from),
                              std::count_if(got.begin(), got.end(), [](std::int16_t v) { return v != 0; }) > 45000 &&
                                  got.back() == 0),
                             5000);
    const auto first = std::find_if(got.begin(), got.end(), [](std::int16_t v) { return v != 0; });
    const auto last = std::find_if(got.rbegin(), got.rend(), [](std::int16_t v) { return v != 0; }).base();
    QVERIFY2(std::abs((last - first) - 48000) < 100, qPrintable(QString::number(last - first)));
    double sum = 0;
    int crossings = 0;
    for (auto i = first + 4800; i < first + 43200; ++i) {
        sum += double(*i) * *i;
        crossings += (*(i - 1) < 0) != (*i < 0);
    }
    QVERIFY2(std::abs(std::sqrt(sum / 38400) - 10000 / std::sqrt(2.0)) < 10000 * 0.01, qPrintable(QString::number(std::sqrt(sum / 38400))));
    QVERIFY2(std::abs(crossings - 1600) <= 4, qPrintable(QString::number(crossings)));
}

// The server goes while something plays: playback stops with the reason, and
// the program goes on.
void PlaybackTest::serverEndsWhilePlaying()
{
    if (qEnvironmentVariableIsEmpty("BELVIK_PULSE_KILLABLE")) QSKIP("ends the server: run apart (playback_server_ends_test)");
    auto win = loaded(24000);
    setting(*win, "around5s");
    win->action("playAround")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(player(*win).playingSample().has_value(), 5000);
    QVERIFY(::kill(pid_t(qEnvironmentVariableIntValue("BELVIK_PULSE_PID")), SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!player(*win).playing(), 5000);
    QVERIFY(win->get<QLabel>("Panel2")->toolTip().startsWith(QStringLiteral("Playback stopped: ")));
    QVERIFY(!win->panel(1).startsWith(QStringLiteral("▶")));
    // Another command answers at once, and the analysis goes on.
    QElapsedTimer clock;
    clock.start();
    win->action("playAround")->trigger();
    QVERIFY(!player(*win).playing());
    QVERIFY(clock.elapsed() < 3000);
    win->clickSpectrum();
    QVERIFY(win->w->state().FftDone);
}

// No server at all: the commands are disabled and say why, the rest works.
void PlaybackTest::withoutSoundServer()
{
    if (!qEnvironmentVariableIsEmpty("BELVIK_PULSE_DIR")) QSKIP("needs no sound server: run apart (playback_without_server_test)");
    QElapsedTimer clock;
    clock.start();
    Window win;
    QTRY_VERIFY(!player(win).unavailable().isEmpty());
    QVERIFY(player(win).unavailable().startsWith(QStringLiteral("No audio output: ")));
    QCOMPARE(win.panel(2), QString());  // the window starts as it always does
    QVERIFY(win.action("noOutput")->isVisible());
    QCOMPARE(win.action("noOutput")->text(), player(win).unavailable());
    win.open(recording());
    for (const char* name : {"playBefore", "playAfter", "playBoth", "playAround"}) {
        QVERIFY(!win.action(name)->isEnabled());
        QCOMPARE(win.action(name)->toolTip(), player(win).unavailable());
    }
    QCOMPARE(win.panel(2), QString());
    // The key of a command says why it does nothing.
    QTest::keyClick(win.w.get(), Qt::Key_4, Qt::ControlModifier);
    QVERIFY(!player(win).playing());
    QCOMPARE(win.panel(2), player(win).unavailable());
    QCOMPARE(win.get<QLabel>("Panel2")->toolTip(), player(win).unavailable());
    win.slider()->setValue(20000);  // a refresh clears the notice
    QCOMPARE(win.panel(2), QString());
    player(win).play(PlayCommand::Around);
    QVERIFY(!player(win).playing());
    QCOMPARE(win.panel(2), player(win).unavailable());
    win.clickSpectrum();
    QVERIFY(win.w->state().FftDone);
    QVERIFY(clock.elapsed() < 10000);
}

QTEST_MAIN(PlaybackTest)
#include "playback_test.moc"
