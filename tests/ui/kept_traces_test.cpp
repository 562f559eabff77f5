// The ratio plot's kept traces and the edges the tests of the plot found:
// Keep from any window, traces that stay, shown, hidden, renamed and
// removed, their table and picture; levels in dBFS; the readout of the
// current result; the zoom kept to the data; the whole reason of a refusal;
// the legend clear of the data; the window beside the main one.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <qcustomplot.h>

#include "kept_traces.h"
#include "ratio_plot_window.h"
#include "result_text.h"
#include "table_exports.h"
#include "trace_table.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;

namespace {

constexpr int Rate = 8000;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void mouse(QWidget* w, QEvent::Type type, QPointF at)
{
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(w, &event);
}

void wheel(QWidget* w, QPointF at, int delta)
{
    QWheelEvent event(at, w->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

QStringList legendNames(QCustomPlot* p)
{
    QStringList names;
    for (int i = 0; i < p->legend->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(p->legend->item(i))) names << item->plottable()->name();
    return names;
}

}  // namespace

class KeptTracesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString recording(const QString& name = "walk.wav", const std::vector<std::int16_t>& samples = testing::randomWalk(8000, 7))
    {
        const QString p = dir.filePath(name);
        if (!QFile::exists(p) && !testing::writeFile(p, testing::wavBytes(samples, 1, Rate))) qFatal("cannot write fixture");
        return p;
    }
    static void activate(QWidget* w)
    {
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w)) qFatal("a window never became active");
    }

private slots:
    void initTestCase() { QVERIFY(testing::settingsIn(dir)); }
    void keptTracesStayAndCompare();
    void showHideRenameRemove();
    void atMostTwelve();
    void keptTableAndPicture();
    void levelsInDbfs_data();
    void levelsInDbfs();
    void readoutFollowsTheResult();
    void zoomStaysInTheData();
    void logAxisKeepsLabels();
    void refusalInFull();
    void legendClearOfTheData();
    void opensBesideTheMainWindow();
    void pictureAtTwiceTheSize();
};

// Ctrl+K from the main window keeps the result, plot window open or not;
// the kept traces stay, in their own colours, as the cursor moves and new
// results come.
void KeptTracesTest::keptTracesStayAndCompare()
{
    Window win;
    activate(win.w.get());
    win.open(recording());
    win.clickSpectrum();
    const auto first = win.w->state().R2;
    QTest::keyClick(win.w.get(), Qt::Key_K, Qt::ControlModifier);
    RatioPlotWindow& plot = win.w->ratioPlot();
    KeptTraces& kept = plot.kept();
    QCOMPARE(kept.count(), 1);
    QCOMPARE(kept.label(0), QString("walk.wav at 0:00:00.167 (sample 1333), width 32"));

    win.w->moveCursor(5000);
    QVERIFY(win.w->setWindowWidth(256));
    win.clickSpectrum();
    win.w->rp_Click();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    activate(&plot);
    QTest::keyClick(&plot, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(kept.count(), 2);
    QCOMPARE(kept.label(1), QString("walk.wav at 0:00:00.625 (sample 5000), width 256"));
    QVERIFY(kept.trace(0).colour != kept.trace(1).colour);
    for (const QColor& c : {QColor(0, 0, 0), QColor(255, 0, 0), QColor(0, 0, 255)})
        QVERIFY(kept.trace(0).colour != c && kept.trace(1).colour != c);

    // A move and a new result leave them as they were.
    win.w->moveCursor(6000);
    win.clickSpectrum();
    QCPGraph* ratio0 = kept.trace(0).ratio;
    QCOMPARE(ratio0->dataCount(), Nbins);
    for (int k : {0, 100, 1023}) QCOMPARE(ratio0->data()->at(k)->value, double(first[k]));
    QVERIFY(ratio0->visible() && kept.trace(0).before->visible());
    QCOMPARE(kept.trace(0).before->pen().style(), Qt::DashLine);
    QCOMPARE(kept.trace(0).after->pen().style(), Qt::DotLine);
    QCOMPARE(ratio0->pen().color(), kept.trace(0).colour);
    QCOMPARE(legendNames(plot.plot()), (QStringList{"Ratio after / before", "Before the cursor", "After the cursor",
                                                    kept.label(0), kept.label(1)}));
    // The current result is drawn over them.
    QVERIFY(plot.plot()->graph(0)->layer()->index() > ratio0->layer()->index());
    // And the ratio in dB applies to them too.
    plot.findChild<QCheckBox*>("ratioDb")->click();
    QCOMPARE(ratio0->data()->at(100)->value, 10 * std::log10(double(first[100])));
}

void KeptTracesTest::showHideRenameRemove()
{
    Window win;
    win.open(recording());
    RatioPlotWindow& plot = win.w->ratioPlot();
    KeptTraces& kept = plot.kept();
    for (int pos : {1000, 2000, 3000}) {
        win.w->moveCursor(pos);
        win.clickSpectrum();
        QVERIFY(plot.keep());
    }
    win.w->rp_Click();
    QListWidget* list = kept.list();
    QCOMPARE(list->count(), 3);

    // The box hides a trace, curves and legend entry.
    list->item(1)->setCheckState(Qt::Unchecked);
    QVERIFY(!kept.trace(1).ratio->visible() && !kept.trace(1).before->visible() && !kept.trace(1).after->visible());
    QVERIFY(!legendNames(plot.plot()).contains(kept.label(1)));
    list->item(1)->setCheckState(Qt::Checked);
    QVERIFY(kept.trace(1).ratio->visible());

    // Renamed in place: F2 edits the name.
    list->setCurrentRow(2);
    QTest::keyClick(list, Qt::Key_F2);
    auto* editor = list->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "after the door closes");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(kept.label(2), QString("after the door closes"));
    QVERIFY(legendNames(plot.plot()).contains("after the door closes"));

    // Del removes the current one, graphs and all.
    const int graphs = plot.plot()->graphCount();
    QCPGraph* gone = kept.trace(0).ratio;
    list->setCurrentRow(0);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(kept.count(), 2);
    QCOMPARE(plot.plot()->graphCount(), graphs - 3);
    QVERIFY(!plot.plot()->hasPlottable(gone));
    QCOMPARE(kept.label(1), QString("after the door closes"));
    // The button does the same.
    list->setCurrentRow(0);
    plot.findChild<QPushButton*>("removeTrace")->click();
    QCOMPARE(kept.count(), 1);
}

void KeptTracesTest::atMostTwelve()
{
    Window win;
    win.open(recording());
    win.clickSpectrum();
    RatioPlotWindow& plot = win.w->ratioPlot();
    QSet<QRgb> colours;
    for (int i = 0; i < KeptTraces::Most; ++i) {
        QVERIFY(plot.keep());
        colours << plot.kept().trace(i).colour.rgb();
    }
    QCOMPARE(colours.size(), KeptTraces::Most);
    QVERIFY(!plot.keep());
    QCOMPARE(plot.kept().count(), KeptTraces::Most);
    win.w->rp_Click();
    QVERIFY(!plot.findChild<QPushButton*>("keep")->isEnabled());
    // A removed trace frees its colour for the next.
    const QColor freed = plot.kept().trace(4).colour;
    plot.kept().remove(4);
    QVERIFY(plot.keep());
    QCOMPARE(plot.kept().trace(KeptTraces::Most - 1).colour, freed);
}

// The kept table holds each kept ratio as Save Txt wrote it at the time,
// under one header naming them; the single-result export stays Save Txt's
// bytes; the picture shows the kept traces.
void KeptTracesTest::keptTableAndPicture()
{
    Window win;
    win.open(recording());
    RatioPlotWindow& plot = win.w->ratioPlot();
    QTemporaryDir out;
    QList<QByteArray> saved;
    for (int pos : {1500, 4000}) {
        win.w->moveCursor(pos);
        win.clickSpectrum();
        QVERIFY(plot.keep());
        saved << QByteArray::fromStdString(savetext(win.w->state()));
    }
    // A third result, current, not kept.
    win.w->moveCursor(6000);
    win.clickSpectrum();
    const QByteArray current = QByteArray::fromStdString(savetext(win.w->state()));
    win.w->rp_Click();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.kept().rename(1, "second\tcut");

    win.dialogs->answers.push_back(out.filePath("kept.txt"));
    plot.findChild<QPushButton*>("exportKept")->click();
    const QList<QByteArray> lines = readAll(out.filePath("kept.txt")).split('\n');
    QCOMPARE(lines.size(), Nbins + 2);  // the header, the bins, and nothing after the last CR LF
    QCOMPARE(lines[0], QByteArray("freq(Hz)\twalk.wav at 0:00:00.188 (sample 1500), width 32\tsecond cut\r"));
    const QList<QByteArray> one = saved[0].split('\n'), two = saved[1].split('\n');
    for (int k = 1; k <= Nbins; ++k) {
        const QList<QByteArray> cells = lines[k].chopped(1).split('\t');
        QCOMPARE(cells.size(), 3);
        QCOMPARE(cells[0] + '\t' + cells[1] + '\r', one[k]);
        QCOMPARE(cells[2] + '\r', two[k].mid(two[k].indexOf('\t') + 1));
    }
    // The table of the current result is still Save Txt's.
    win.dialogs->answers.push_back(out.filePath("current.txt"));
    plot.exportTable_Click();
    QCOMPARE(readAll(out.filePath("current.txt")), current);

    // The picture: the kept traces' colours are in it.
    plot.findChild<QCheckBox*>("spectra")->setChecked(false);
    plot.findChild<QCheckBox*>("ratioDb")->setChecked(true);
    QVERIFY(plot.exportPicture(out.filePath("kept.png")));
    const QImage picture(out.filePath("kept.png"));
    for (int i = 0; i < 2; ++i) {
        const QColor c = plot.kept().trace(i).colour;
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor p = picture.pixelColor(x, y);
                n += std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 40;
            }
        QVERIFY2(n > 50, qPrintable(QString("trace %1: %2 pixels").arg(i).arg(n)));
    }
    // Never over the recording, whose table it is.
    QVERIFY(!plot.exportKeptTable(win.w->file()));
    QCOMPARE(readAll(win.w->file()).left(4), QByteArray("RIFF"));
}

void KeptTracesTest::levelsInDbfs_data()
{
    QTest::addColumn<int>("width");
    for (int w : {32, 256, 1024, 2048}) QTest::addRow("width %d", w) << w;
}

// A full-scale sine at a bin's centre frequency reads 0 dBFS at its bin,
// whatever the width; the axis says what 0 dB is.
void KeptTracesTest::levelsInDbfs()
{
    QFETCH(int, width);
    Window win;
    // Bin 256: eight samples a period, which every width here holds whole;
    // a little noise leaves no bin without energy.
    std::vector<std::int16_t> samples = testing::sine(12000, 8, 32760);
    const auto noise = testing::randomWalk(12000, 3);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(samples[i] + noise[i] % 5);
    win.open(recording(QString("sine%1.wav").arg(width), samples));
    win.w->moveCursor(6000);
    QVERIFY(win.w->setWindowWidth(width));
    win.clickSpectrum();
    QVERIFY(win.w->state().FftDone);
    RatioPlotWindow& plot = win.w->ratioPlot();
    win.w->rp_Click();
    const double before = plot.plot()->graph(1)->data()->at(256)->value;
    const double after = plot.plot()->graph(2)->data()->at(256)->value;
    // 32760 of 32768: -0.002 dB.
    QVERIFY2(std::abs(before) < 0.01, qPrintable(QString::number(before)));
    QVERIFY2(std::abs(after) < 0.01, qPrintable(QString::number(after)));
    QCOMPARE(plot.plot()->yAxis2->label(), QString("Level (dBFS, 0 dB = full-scale sine)"));
}

// The readout is of the result as it is now: marked when it stops being
// current, rewritten when a new one comes.
void KeptTracesTest::readoutFollowsTheResult()
{
    Window win;
    win.open(recording());
    win.clickSpectrum();
    win.w->rp_Click();
    RatioPlotWindow& plot = win.w->ratioPlot();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QCustomPlot* p = plot.plot();
    const QPointF at(p->xAxis->coordToPixel(300 * Rate / 2048.0), p->axisRect()->center().y());
    mouse(p, QEvent::MouseMove, at);
    const QString first = plot.readout();
    QVERIFY(first.startsWith("bin 300: "));
    QVERIFY(!first.contains("not current"));
    win.w->moveCursor(3000);
    QCOMPARE(plot.readout(), first + "   (not current)");
    win.clickSpectrum();
    const QString second = plot.readout();
    QVERIFY(second.startsWith("bin 300: "));
    QVERIFY(!second.contains("not current"));
    QVERIFY(second != first);
    QVERIFY2(second.contains(QString::number(double(win.w->state().R2[300]), 'g', 6)), qPrintable(second));
}

void KeptTracesTest::zoomStaysInTheData()
{
    Window win;
    win.open(recording());
    win.clickSpectrum();
    win.w->rp_Click();
    QCustomPlot* p = win.w->ratioPlot().plot();
    const QPointF middle = p->axisRect()->rect().center();
    for (int i = 0; i < 40; ++i) wheel(p, middle, -120);
    QCOMPARE(p->xAxis->range().lower, 0.0);
    QCOMPARE(p->xAxis->range().upper, Rate / 2.0);
    for (int i = 0; i < 80; ++i) wheel(p, middle, 120);
    QVERIFY2(p->xAxis->range().size() >= 4 * Rate / 2048.0 - 1e-9, qPrintable(QString::number(p->xAxis->range().size())));
    QVERIFY(p->xAxis->range().lower >= 0 && p->xAxis->range().upper <= Rate / 2.0);
    // A pan stops at the edge of the data.
    p->xAxis->setRange(-500, 300);
    QCOMPARE(p->xAxis->range().lower, 0.0);
    QCOMPARE(p->xAxis->range().upper, 800.0);
    p->yAxis->setRange(-1e9, 1e9);
    QVERIFY(p->yAxis->range().size() < 1e6);
}

// Zoomed to less than a decade, a logarithmic axis still has labelled ticks.
void KeptTracesTest::logAxisKeepsLabels()
{
    Window win;
    win.open(recording());
    win.clickSpectrum();
    win.w->rp_Click();
    RatioPlotWindow& plot = win.w->ratioPlot();
    plot.findChild<QCheckBox*>("logFrequency")->click();
    QCustomPlot* p = plot.plot();
    for (auto [lo, hi] : {std::pair{1100.0, 1900.0}, std::pair{20.0, 3000.0}}) {
        p->xAxis->setRange(lo, hi);
        p->replot();
        int labelled = 0;
        const QVector<double> ticks = p->xAxis->tickVector();
        const QVector<QString> labels = p->xAxis->tickVectorLabels();
        for (int i = 0; i < ticks.size(); ++i) labelled += ticks[i] >= lo && ticks[i] <= hi && !labels[i].isEmpty();
        QVERIFY2(labelled >= 2, qPrintable(QString("%1 .. %2: %3").arg(lo).arg(hi).arg(labelled)));
    }
}

void KeptTracesTest::refusalInFull()
{
    Window win;
    win.open(recording());
    win.clickSpectrum();
    win.w->rp_Click();
    RatioPlotWindow& plot = win.w->ratioPlot();
    win.w->moveCursor(7990);
    win.clickSpectrum();
    const QString reason = "The window reaches outside the recording: the recording has 8000 samples, and with a width "
                           "of 32 the cursor must be from 32 to 7968, not 7990";
    QCOMPARE(plot.hint().simplified(), "Not computed: " + reason);
    // Each line fits the plot.
    const QFontMetrics metrics(qobject_cast<QCPTextElement*>(plot.plot()->plotLayout()->element(1, 0))->font());
    for (const QString& line : plot.hint().split('\n')) QVERIFY(metrics.horizontalAdvance(line) < plot.plot()->width());
    // Gone with the next change of the window.
    win.w->moveCursor(4000);
    QVERIFY(plot.hint().startsWith("Not current"));
}

void KeptTracesTest::legendClearOfTheData()
{
    Window win;
    win.open(recording());
    win.clickSpectrum();
    win.w->rp_Click();
    RatioPlotWindow& plot = win.w->ratioPlot();
    QVERIFY(plot.keep());
    plot.plot()->replot();
    QVERIFY(plot.plot()->legend->visible());
    QVERIFY(!plot.plot()->legend->outerRect().intersects(plot.plot()->axisRect()->outerRect()));
}

void KeptTracesTest::opensBesideTheMainWindow()
{
    Window win;
    win.w->move(20, 30);
    win.w->rp_Click();
    RatioPlotWindow& plot = win.w->ratioPlot();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QVERIFY(!plot.frameGeometry().intersects(win.w->frameGeometry()));
    QCOMPARE(plot.screen(), win.w->screen());
    QVERIFY(win.w->screen()->availableGeometry().contains(plot.frameGeometry()));
    QCOMPARE(plot.frameGeometry().top(), win.w->frameGeometry().top());
}

void KeptTracesTest::pictureAtTwiceTheSize()
{
    Window win;
    win.open(recording());
    win.clickSpectrum();
    win.w->rp_Click();
    RatioPlotWindow& plot = win.w->ratioPlot();
    auto* scale = plot.findChild<QComboBox*>("pictureScale");
    scale->setCurrentIndex(scale->findData(2));
    QTemporaryDir out;
    win.dialogs->answers.push_back(out.filePath("print.png"));
    plot.exportPicture_Click();
    const QImage picture(out.filePath("print.png"));
    QCOMPARE(picture.size(), plot.plot()->size() * 2 * plot.plot()->devicePixelRatioF());
}

QTEST_MAIN(KeptTracesTest)
#include "kept_traces_test.moc"
