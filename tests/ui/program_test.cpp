// The belvik program itself: without a display, and on a virtual X server
// with a recording named on the command line, checked on a screenshot.
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "wav_fixture.h"

namespace {

const QString Belvik = QStringLiteral(BELVIK_BINARY);
const QString Screenshot = QStringLiteral(BELVIK_SCREENSHOT);

// Starts belvik with a recording, waits until its waveform is on the
// screen, then grabs the screen and the window titles.
constexpr const char* ScreenScript = R"sh(
belvik="$1"; wav="$2"; shot="$3"; titles="$4"; options="$5"
"$belvik" $options "$wav" &
pid=$!
tries=0
while [ $tries -lt 240 ]; do
    sleep 0.25
    tries=$((tries + 1))
    import -window root "$shot" 2>/dev/null || continue
    green=$(convert "$shot" -fill black +opaque "#00FF00" -format "%[fx:maxima.g]" info: 2>/dev/null)
    [ "$green" = "1" ] && break
done
command -v xwininfo >/dev/null && xwininfo -root -tree > "$titles"
kill $pid
wait $pid
exit 0
)sh";

// Runs ScreenScript in dir on a virtual X server with the recording named
// by the given bytes, as typed on a command line. Arguments of a process are
// text, so the name goes as octal escapes that the shell turns into bytes.
bool onScreen(const QTemporaryDir& dir, const QByteArray& name, const QString& shot, const QString& options = {})
{
    QFile::remove(shot);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(dir.path());
    QString escaped;
    for (char c : name) escaped += QString("\\0%1").arg(static_cast<unsigned char>(c), 3, 8, QChar('0'));
    const QString script = QString::fromLatin1(ScreenScript).replace("wav=\"$2\"", "wav=\"$(printf %b \"$2\")\"");
    run.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", "sh", "-c", script, "sh", Belvik, escaped, shot,
                           dir.filePath("titles.txt"), options});
    return run.waitForFinished(180000) && run.exitCode() == 0;
}

// Columns of the screenshot with the waveform's green in them.
int greenColumns(const QImage& shot)
{
    QRect waveform;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == 0x00FF00) waveform |= QRect(x, y, 1, 1);
    return waveform.width();
}

// Starts belvik under the twm window manager and writes the geometry of its
// frame once the window has been placed.
constexpr const char* FrameScript = R"sh(
belvik="$1"; rc="$2"; out="$3"
twm -f "$rc" >/dev/null 2>&1 &
wm=$!
sleep 1
"$belvik" &
pid=$!
tries=0
while [ $tries -lt 120 ]; do
    sleep 0.25
    tries=$((tries + 1))
    xwininfo -name BELVIK -frame >/dev/null 2>&1 && break
done
sleep 1
xwininfo -name BELVIK -frame > "$out"
kill $pid $wm
wait $pid
exit 0
)sh";

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    void withoutDisplay();
    void commandLine_data();
    void commandLine();
    void screenshotUnderXvfb();
    void nameNotUtf8UnderXvfb();
    void nameAfterEndOfOptionsUnderXvfb();
    void centredUnderWindowManager();
};

void ProgramTest::withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    QProcess belvik;
    belvik.setProcessEnvironment(env);
    belvik.start(Belvik, {"recording.wav"});
    QVERIFY(belvik.waitForFinished(60000));
    QCOMPARE(belvik.exitStatus(), QProcess::NormalExit);
    QVERIFY(belvik.exitCode() != 0);
    const QString said = QString::fromLocal8Bit(belvik.readAllStandardError());
    QVERIFY2(said.contains("display"), qPrintable(said));
    QVERIFY2(said.contains("xvfb-run -a"), qPrintable(said));
    QVERIFY2(said.contains("belvik-ratio"), qPrintable(said));
}

void ProgramTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");  // on standard output, or else on standard error
    QTest::newRow("version") << QStringList{"--version"} << 0 << "belvik " BELVIK_VERSION "\n";
    QTest::newRow("two files") << QStringList{"a.wav", "b.wav"} << 2
                               << "belvik: Belvik opens one recording at a time, but 2 file names were given.\n";
    QTest::newRow("an option after --") << QStringList{"--", "--version", "b.wav"} << 2
                                         << "belvik: Belvik opens one recording at a time, but 2 file names were given.\n";
    QTest::newRow("unknown option") << QStringList{"--bogus\x1b"} << 2 << "belvik: unknown option --bogus\\x1B\n";
}

void ProgramTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess belvik;
    belvik.setProcessEnvironment(env);
    belvik.start(Belvik, arguments);
    QVERIFY(belvik.waitForFinished(60000));
    QCOMPARE(belvik.exitStatus(), QProcess::NormalExit);
    QCOMPARE(belvik.exitCode(), exitCode);
    const QString said = QString::fromUtf8(exitCode == 0 ? belvik.readAllStandardOutput() : belvik.readAllStandardError());
    QVERIFY2(said.startsWith(output) || said.contains("\n" + output), qPrintable(said));
}

void ProgramTest::screenshotUnderXvfb()
{
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) QSKIP("xvfb-run is not installed");
    for (const char* tool : {"import", "convert"})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);

    QTemporaryDir dir;
    // A growing sine, named relative to the working folder.
    QVERIFY(belvik::testing::writeFile(dir.filePath("sine.wav"),
                                    belvik::testing::wavBytes(belvik::testing::sine(8000, 40.0, 24000))));
    QVERIFY(onScreen(dir, "sine.wav", Screenshot));

    // The title names the file by its full path (needs xwininfo to be read).
    QFile titles(dir.filePath("titles.txt"));
    if (!QStandardPaths::findExecutable("xwininfo").isEmpty()) {
        QVERIFY(titles.open(QIODevice::ReadOnly));
        const QString tree = QString::fromLocal8Bit(titles.readAll());
        QVERIFY2(tree.contains("\"BELVIK - " + dir.filePath("sine.wav") + "\""), qPrintable(tree));
    }

    QImage shot(Screenshot);
    QVERIFY2(!shot.isNull(), qPrintable(Screenshot));
    shot = shot.convertToFormat(QImage::Format_RGB32);
    int green = 0, red = 0, blue = 0;
    QRect waveform;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
            if (p == 0x00FF00) green++, waveform |= QRect(x, y, 1, 1);
            // Boxes on black, and where they cross the waveform.
            if (p == 0xFF0000 || p == 0xFFFF00) red++;
            if (p == 0x0000FF || p == 0x00FFFF) blue++;
        }
    // The waveform spans the view (553 columns at 96 dpi), the boxes its height.
    QVERIFY2(waveform.width() > 500, qPrintable(QString::number(waveform.width())));
    QVERIFY2(green > 5000, qPrintable(QString::number(green)));
    QVERIFY2(red > 160, qPrintable(QString::number(red)));
    QVERIFY2(blue > 160, qPrintable(QString::number(blue)));
}

// A Latin-1 name on the command line opens that file.
void ProgramTest::nameNotUtf8UnderXvfb()
{
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) QSKIP("xvfb-run is not installed");
    QTemporaryDir dir;
    const QByteArray name("\xe9t\xe9.wav");
    const std::string path = QFile::encodeName(dir.path()).toStdString() + "/" + name.toStdString();
    const QByteArray bytes = belvik::testing::wavBytes(belvik::testing::sine(8000, 40.0, 24000));
    FILE* f = std::fopen(path.c_str(), "wb");
    QVERIFY(f);
    QCOMPARE(std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f), std::size_t(bytes.size()));
    QCOMPARE(std::fclose(f), 0);
    const QString shot = dir.filePath("shot.png");
    QVERIFY(onScreen(dir, name, shot));
    QImage image(shot);
    QVERIFY(!image.isNull());
    const int columns = greenColumns(image.convertToFormat(QImage::Format_RGB32));
    QVERIFY2(columns > 500, qPrintable(QString::number(columns)));
}

// After "--" a name that begins with "-" is a file like any other, and "--"
// itself is no file.
void ProgramTest::nameAfterEndOfOptionsUnderXvfb()
{
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) QSKIP("xvfb-run is not installed");
    QTemporaryDir dir;
    const QByteArray bytes = belvik::testing::wavBytes(belvik::testing::sine(8000, 40.0, 24000));
    QFile file(dir.filePath("-x.wav"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    const QString shot = dir.filePath("shot.png");
    QVERIFY(onScreen(dir, "-x.wav", shot, "--"));
    QImage image(shot);
    QVERIFY(!image.isNull());
    const int columns = greenColumns(image.convertToFormat(QImage::Format_RGB32));
    QVERIFY2(columns > 500, qPrintable(QString::number(columns)));
    QFile titles(dir.filePath("titles.txt"));
    QVERIFY(titles.open(QIODevice::ReadOnly));
    const QString said = QString::fromUtf8(titles.readAll());
    QVERIFY2(said.contains("-x.wav"), qPrintable(said));
}

// With a window manager's frame around it, the frame is centred on the screen.
void ProgramTest::centredUnderWindowManager()
{
    for (const char* tool : {"xvfb-run", "twm", "xwininfo"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
    QTemporaryDir dir;
    // Windows go where the program puts them, not where a click would.
    QVERIFY(belvik::testing::writeFile(dir.filePath("twmrc"), "UsePPosition \"on\"\nRandomPlacement\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    QProcess run;
    run.setProcessEnvironment(env);
    run.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", "sh", "-c", FrameScript, "sh", Belvik,
                           dir.filePath("twmrc"), dir.filePath("frame.txt")});
    QVERIFY(run.waitForFinished(120000));
    QCOMPARE(run.exitCode(), 0);
    QFile info(dir.filePath("frame.txt"));
    QVERIFY(info.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(info.readAll());
    const auto field = [&](const char* name) {
        const QRegularExpressionMatch m = QRegularExpression(QString("%1:\\s+(-?\\d+)").arg(name)).match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -100000;
    };
    // The window itself, and where it lies inside the frame: the frame is
    // the title bar above it and the window.
    const int dx = field("Relative upper-left X"), dy = field("Relative upper-left Y");
    const int x = field("Absolute upper-left X") - dx, y = field("Absolute upper-left Y") - dy;
    const int w = field("Width") + 2 * dx, h = field("Height") + dy;
    QVERIFY2(w > 500 && h > 400 && dy > 5, qPrintable(text));
    QVERIFY2(std::abs(2 * x + w - 1024) <= 2 && std::abs(2 * y + h - 768) <= 2, qPrintable(text));
}

QTEST_MAIN(ProgramTest)
#include "program_test.moc"
