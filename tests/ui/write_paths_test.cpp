// Every path by which the program writes a file, aimed at the files it must
// never write: the loaded recording (by its name, through a link, through a
// hard link), another recording of the same batch, and the other output of
// the same command under another spelling. Each is refused, every file is
// as it was to the byte, and no temporary file is left behind.
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

#include "ratio_plot_window.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;

namespace {

// The command-line tool, its path built in through the BELVIK_RATIO macro.
const QString Tool = QStringLiteral(BELVIK_RATIO);

// How the file is written.
enum class Path { SaveTxt, ExportTable, ExportPng, ExportSvg, ExportPdf, ToolOut, ToolBins, ScanOut, BatchOut, BatchBins };
// What the write is aimed at.
enum class Aim { Recording, LinkToRecording, HardLinkOfRecording, OtherInput, HardLinkOfOtherInput };

// A temporary folder that can snapshot its top-level files, so a test can show byte for byte that
// nothing changed.
struct Folder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    // Every file of the folder and its contents, links not followed.
    QMap<QString, QByteArray> contents() const
    {
        QMap<QString, QByteArray> all;
        for (const QFileInfo& info : QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
            QFile file(info.filePath());
            // A link is stored as its target text rather than read through, so replacing a link
            // and writing through it both show up as changes.
            all[info.fileName()] = info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8()
                                   : file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                    : QByteArray("<unreadable>");
        }
        return all;
    }
};

// Runs the tool inside `folder` so that relative names resolve there. It waits at most 60 s,
// aborts the run on a timeout, and returns what the tool wrote to standard error, with the exit
// code through `exitCode`.
QString runTool(const QStringList& arguments, const QString& folder, int& exitCode)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    tool.start(Tool, arguments);
    if (!tool.waitForFinished(60000)) qFatal("the tool did not finish");
    exitCode = tool.exitCode();
    return QString::fromUtf8(tool.readAllStandardError());
}

}  // namespace

class WritePathsTest : public QObject {
    Q_OBJECT
    QTemporaryDir settings;

private slots:
    void initTestCase() { QVERIFY(testing::settingsIn(settings)); }
    void refusedWithEverythingAsItWas_data();
    void refusedWithEverythingAsItWas();
    void otherOutputUnderAnotherSpelling_data();
    void otherOutputUnderAnotherSpelling();
};

// The five window paths and three tool paths are crossed with three aims, giving 24 rows. The two
// batch paths get their own three aims, giving 6 more, for 30 in all.
void WritePathsTest::refusedWithEverythingAsItWas_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<int>("aim");
    const std::pair<const char*, Path> paths[] = {
        {"Save Txt", Path::SaveTxt},       {"Export Table", Path::ExportTable}, {"Export Picture PNG", Path::ExportPng},
        {"Export Picture SVG", Path::ExportSvg}, {"Export Picture PDF", Path::ExportPdf}, {"-o", Path::ToolOut},
        {"--scan --bins", Path::ToolBins}, {"--scan -o", Path::ScanOut},
    };
    const std::pair<const char*, Aim> aims[] = {
        {"the recording", Aim::Recording},
        {"a link to the recording", Aim::LinkToRecording},
        {"a hard link of the recording", Aim::HardLinkOfRecording},
    };
    for (const auto& [pathname, path] : paths)
        for (const auto& [aimname, aim] : aims)
            QTest::addRow("%s over %s", pathname, aimname) << int(path) << int(aim);
    for (const auto& [pathname, path] : {std::pair{"batch -o DIR", Path::BatchOut}, {"batch --bins DIR", Path::BatchBins}})
        for (const auto& [aimname, aim] : {std::pair{"a link to another recording of the batch", Aim::OtherInput},
                                           {"a hard link of another recording of the batch", Aim::HardLinkOfOtherInput},
                                           {"a link to its own recording", Aim::LinkToRecording}})
            QTest::addRow("%s over %s", pathname, aimname) << int(path) << int(aim);
}

void WritePathsTest::refusedWithEverythingAsItWas()
{
    QFETCH(int, path);
    QFETCH(int, aim);
    Folder folder;
    // A picture's format follows the name's extension, so for a picture the
    // recording and the links to it are named as pictures.
    const QString suffix = Path(path) == Path::ExportPng   ? ".png"
                           : Path(path) == Path::ExportSvg ? ".svg"
                           : Path(path) == Path::ExportPdf ? ".pdf"
                                                           : ".wav";
    const QString recording = "a" + suffix;
    // "b.wav" matters only for the batch rows, where it is the other input.
    QVERIFY(testing::writeFile(folder.path(recording), testing::wavBytes(testing::randomWalk(3000, 1))));
    QVERIFY(testing::writeFile(folder.path("b.wav"), testing::wavBytes(testing::randomWalk(3000, 2))));
    const bool batch = Path(path) == Path::BatchOut || Path(path) == Path::BatchBins;
    const bool array = Path(path) == Path::ToolBins || Path(path) == Path::BatchBins;
    // In a batch the outputs are named after the recordings: a.txt, a.npy.
    QVERIFY(QDir(folder.dir.path()).mkdir("out"));
    // A batch names its outputs after the inputs, so the file to guard is the one the batch would
    // write for "a.wav".
    const QString name = batch ? (array ? "out/a.npy" : "out/a.txt") : "target" + suffix;
    // The input whose bytes the write would land on, which decides the refusal text checked at the
    // end.
    const QString other = Aim(aim) == Aim::OtherInput || Aim(aim) == Aim::HardLinkOfOtherInput ? "b.wav" : recording;
    switch (Aim(aim)) {
    case Aim::Recording: break;
    case Aim::LinkToRecording:
    // A symbolic link: from `name` to the recording, or in a batch from out/a.* to "b.wav".
    case Aim::OtherInput: QVERIFY(QFile::link(folder.path(other), folder.path(name))); break;
    case Aim::HardLinkOfRecording:
    case Aim::HardLinkOfOtherInput:
        // A hard link through POSIX link(), which returns 0 on success; the two names then share
        // one file.
        QCOMPARE(::link(QFile::encodeName(folder.path(other)).constData(), QFile::encodeName(folder.path(name)).constData()), 0);
        break;
    }
    const QString target = Aim(aim) == Aim::Recording ? folder.path(recording) : folder.path(name);
    // Taken after every link is made, so it includes the links themselves.
    const auto before = folder.contents();

    QString said;
    switch (Path(path)) {
    case Path::SaveTxt:
    case Path::ExportTable:
    case Path::ExportPng:
    case Path::ExportSvg:
    case Path::ExportPdf: {
        Window win;
        win.open(folder.path(recording));
        win.clickSpectrum();
        QVERIFY(win.w->state().FftDone);
        // The target becomes the answer to the save dialog the command opens.
        win.dialogs->answers.push_back(target);
        if (Path(path) == Path::SaveTxt) {
            win.w->savetxt_Click();
        } else {
            // Opens the ratio plot window, whose two exports are the Export Table and Export
            // Picture paths.
            win.w->rp_Click();
            RatioPlotWindow& plot = win.w->ratioPlot();
            if (Path(path) == Path::ExportTable)
                plot.exportTable_Click();
            else
                plot.exportPicture_Click();
        }
        // The refusal must come as a "Warning!" message box, and nothing may have been written.
        QCOMPARE(win.dialogs->requests.back().kind, QStringLiteral("message"));
        QCOMPARE(win.dialogs->requests.back().title, QStringLiteral("Warning!"));
        said = win.dialogs->requests.back().text;
        QCOMPARE(folder.contents(), before);
        break;
    }
    case Path::ToolOut:
    case Path::ToolBins:
    case Path::ScanOut:
    case Path::BatchOut:
    case Path::BatchBins: {
        QStringList arguments;
        // "a.wav" is relative and resolves in the folder the tool runs in, while `target` is an
        // absolute path.
        if (Path(path) == Path::ToolOut) arguments = {"--pos", "1000", "-o", target, "a.wav"};
        if (Path(path) == Path::ToolBins) arguments = {"--scan", "--bins", target, "-o", "lines.txt", "a.wav"};
        if (Path(path) == Path::ScanOut) arguments = {"--scan", "-o", target, "a.wav"};
        if (Path(path) == Path::BatchOut) arguments = {"--scan", "-o", "out", "a.wav", "b.wav"};
        if (Path(path) == Path::BatchBins) arguments = {"--scan", "-o", "lines", "--bins", "out", "a.wav", "b.wav"};
        // Made after the snapshot, so it is removed from both snapshots below before they are
        // compared.
        if (Path(path) == Path::BatchBins) QDir(folder.dir.path()).mkdir("lines");
        int exitCode = -1;
        said = runTool(arguments, folder.dir.path(), exitCode);
        // 4 is the exit code these refusals must give; the clash of two outputs in the next test
        // gives 2.
        QCOMPARE(exitCode, 4);
        auto after = folder.contents();
        // Nothing of a refused batch is written: it is refused before any scan.
        after.remove("lines");
        auto expected = before;
        expected.remove("lines");
        QCOMPARE(after, expected);
        break;
    }
    }
    // The text tells the analysed recording apart from another input of the same batch.
    QVERIFY2(said.contains(other == recording ? "it is the recording being analysed"
                                            : "it is one of the recordings being read"),
             qPrintable(said));
    // Both the folder and "out" are searched, because a batch writes into "out".
    for (const QString& file : folder.contents().keys()) QVERIFY2(!file.endsWith(".tmp"), qPrintable(file));
    for (const QString& file : QDir(folder.path("out")).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!file.endsWith(".tmp"), qPrintable(file));
}

// Each row names one file twice under different spellings, through `--bins` and `-o`. `setup`
// prepares the folder so that the two spellings meet.
void WritePathsTest::otherOutputUnderAnotherSpelling_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("setup");  // "", "dir", "link" or "hard link"
    QTest::newRow("x.npy and ./x.npy") << QStringList{"--bins", "x.npy", "-o", "./x.npy"} << "";
    // "$PWD" is replaced with the folder's absolute path before the tool runs.
    QTest::newRow("absolute and relative") << QStringList{"--bins", "$PWD/q.npy", "-o", "q.npy"} << "";
    QTest::newRow("through a folder and back") << QStringList{"--bins", "adir/../z.npy", "-o", "z.npy"} << "dir";
    // The link's target is relative and does not exist yet, so the two names meet only once the
    // link is followed.
    QTest::newRow("-o a dangling link to the array") << QStringList{"--bins", "y.npy", "-o", "link"} << "link";
    QTest::newRow("-o a hard link of the array") << QStringList{"--bins", "h.npy", "-o", "hard"} << "hard link";
}

// Both outputs of one scan in one file: the lines would replace the array.
void WritePathsTest::otherOutputUnderAnotherSpelling()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, setup);
    Folder folder;
    QVERIFY(testing::writeFile(folder.path("a.wav"), testing::wavBytes(testing::randomWalk(3000, 1))));
    if (setup == "dir") QVERIFY(QDir(folder.dir.path()).mkdir("adir"));
    if (setup == "link") QVERIFY(QFile::link("y.npy", folder.path("link")));
    if (setup == "hard link") {
        // Given some content, so the check below also proves that this existing array was left
        // alone.
        QVERIFY(testing::writeFile(folder.path("h.npy"), "kept"));
        QCOMPARE(::link(QFile::encodeName(folder.path("h.npy")).constData(), QFile::encodeName(folder.path("hard")).constData()), 0);
    }
    for (QString& a : arguments) a.replace("$PWD", folder.dir.path());
    const auto before = folder.contents();
    int exitCode = -1;
    const QString said = runTool(QStringList{"--scan"} + arguments + QStringList{"a.wav"}, folder.dir.path(), exitCode);
    // A refusal before anything is written: exit code 2, the message, and the folder unchanged.
    QCOMPARE(exitCode, 2);
    QVERIFY2(said.contains("--bins and -o name the same file"), qPrintable(said));
    QCOMPARE(folder.contents(), before);
}

QTEST_MAIN(WritePathsTest)
#include "write_paths_test.moc"
