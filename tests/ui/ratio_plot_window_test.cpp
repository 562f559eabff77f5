// The ratio plot window on the real main window: the curves against the
// computed state, the toggles, the readout, zoom, export, and how it follows
// the main window's computations and window changes.
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <qcustomplot.h>

#include "ratio_plot_window.h"
#include "table_exports.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;

namespace {

// Sample rate of the fixture recording. Bins sit Rate / 2048 = 3.90625 Hz apart, the spacing every
// frequency check below uses.
constexpr int Rate = 8000;

// A level in dB relative to a full-scale sine's peak in `width` samples.
double levelDb(const SpectralBuffer& b, int k, int width)
{
    const double re = b.re()[k], im = b.im()[k];
    // This is the squared magnitude in dB minus the magnitude a full-scale sine reaches. For width
    // 32 the reference is 32768 * 16 = 524288, about 114.4 dB, so a bin of exactly that magnitude
    // reads 0 dB and a bin of zero gives minus infinity.
    return 10 * std::log10(re * re + im * im) - 20 * std::log10(32768.0 * width / 2);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened yields a marker rather than empty bytes, so it never matches an
    // expected content such as "old" by accident.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A mouse event of the kind QCustomPlot reads, with buttons and modifiers held.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers modifiers = {})
{
    // The event is sent straight to the widget and handled before sendEvent returns, so the plot's
    // ranges and readout can be checked on the next line. The real cursor never moves.
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, modifiers);
    QApplication::sendEvent(w, &event);
}

// The fewer of the clearly red and the clearly blue pixels: both spectra drawn.
int colouredPixels(const QImage& image)
{
    int red = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 120 && c.blue() < 120;
            blue += c.blue() > 200 && c.red() < 120 && c.green() < 120;
        }
    // Taking the smaller count means that if one spectrum is missing, the result is low however
    // much of the other is drawn.
    return std::min(red, blue);
}

}  // namespace

// Each test builds its own main window. Only dir, and the recording written into it, last across
// tests.
class RatioPlotWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // A shown window with a computed result, and its plot window shown.
    struct Computed {
        Window win;
        RatioPlotWindow* plot;
        // Opens the file, computes, then shows the plot, so the plot window first appears with a
        // result. The QTest macros fail by returning, which would leave half a fixture here, so
        // failures end the run with qFatal instead.
        Computed(const QString& wav)
        {
            win.open(wav);
            win.clickSpectrum();
            if (!win.w->state().FftDone) qFatal("no result");
            win.w->rp_Click();
            plot = &win.w->ratioPlot();
            if (!QTest::qWaitForWindowExposed(plot)) qFatal("the plot window was never shown");
        }
        QCustomPlot* p() const { return plot->plot(); }
        QCheckBox* toggle(const char* name) const { return plot->findChild<QCheckBox*>(name); }
    };

    QString recording()
    {
        const QString p = dir.filePath("walk.wav");
        // The file is written on first use and reused afterwards, so every test sees the same
        // samples and hence the same result.
        if (!QFile::exists(p) && !testing::writeFile(p, testing::wavBytes(testing::randomWalk(600, 7), 1, Rate)))
            qFatal("cannot write fixture");
        return p;
    }

private slots:
    void initTestCase();
    void viewMenu();
    void emptyWithHint();
    void curvesEqualResult();
    void togglesChangeAxes_data();
    void togglesChangeAxes();
    void readoutAtNearestBin();
    void zoomPanReset();
    void exportPictures_data();
    void exportPictures();
    void exportTableSameBytesAsSave();
    void failedExportIsReported();
    void followsComputationsAndMarksStale();
    void remembersGeometry();
};

void RatioPlotWindowTest::initTestCase()
{
    QVERIFY(testing::settingsIn(dir));
}

void RatioPlotWindowTest::viewMenu()
{
    Window win;
    const QList<QAction*> bar = win.w->menuBar()->actions();
    QStringList names;
    for (QAction* a : bar) names << a->objectName();
    // Menu bar order by object name. View is the third entry, which is why bar[2] is the one
    // checked for its text.
    QCOMPARE(names, (QStringList{"f", "ed", "vw", "pl", "he"}));
    QCOMPARE(bar[2]->text(), QString("&View"));
    QAction* rp = win.action("rp");
    QCOMPARE(rp->text(), QString("&Ratio Plot"));
    QCOMPARE(rp->shortcut(), QKeySequence("Ctrl+R"));
    QCOMPARE(win.w->viewMenu()->actions(),
             (QList<QAction*>{rp, win.action("scan"), win.action("detail"), win.action("goto")}));

    // Ctrl+R on the main window opens it, beside the main window, not modal.
    QVERIFY(!win.w->ratioPlot().isVisible());
    // Sent to the main window, so the Ctrl+R shortcut must work from there before the plot window
    // exists on screen.
    QTest::keyClick(win.w.get(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(win.w->ratioPlot().isVisible());
    QVERIFY(win.w->ratioPlot().isWindow());
    QVERIFY(!win.w->ratioPlot().isModal());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void RatioPlotWindowTest::emptyWithHint()
{
    Window win;
    win.w->rp_Click();
    RatioPlotWindow& plot = win.w->ratioPlot();
    QVERIFY(!plot.hasResult());
    QCOMPARE(plot.plot()->graph(0)->dataCount(), 0);
    // Row 1, column 0 of the plot's layout holds the hint; row 0 holds the title, as
    // curvesEqualResult shows.
    auto* hint = qobject_cast<QCPTextElement*>(plot.plot()->plotLayout()->element(1, 0));
    QVERIFY(hint && hint->visible());
    QVERIFY2(hint->text().contains("No result"), qPrintable(hint->text()));
    QVERIFY(!plot.findChild<QPushButton*>("exportTable")->isEnabled());
    // A window change before any result leaves it so.
    win.open(recording());
    QVERIFY(!plot.hasResult());
    // Opening a recording without computing gives no result to mark, so the window neither holds a
    // result nor is stale.
    QVERIFY(!plot.isStale());
}

void RatioPlotWindowTest::curvesEqualResult()
{
    Computed c(recording());
    const AnalysisState& s = c.win.w->state();
    // Graph 0 is the ratio. Graphs 1 and 2 are the spectra before and after the cursor, drawn
    // against the right axis yAxis2.
    QCPGraph* ratio = c.p()->graph(0);
    QCPGraph* before = c.p()->graph(1);
    QCPGraph* after = c.p()->graph(2);
    QCOMPARE(ratio->dataCount(), Nbins);
    QCOMPARE(before->pen().color(), QColor(255, 0, 0));
    QCOMPARE(after->pen().color(), QColor(0, 0, 255));
    QCOMPARE(before->valueAxis(), c.p()->yAxis2);
    QCOMPARE(after->valueAxis(), c.p()->yAxis2);
    for (int k : {0, 1, 57, 511, 1000, 1023}) {
        // Keys are bin frequencies: bin 57 sits at 57 * 8000 / 2048 = 222.65625 Hz.
        QCOMPARE(ratio->data()->at(k)->key, k * double(Rate) / 2048);
        // By default the ratio curve holds R2 as a plain ratio, while the spectra hold levelDb of
        // the windowed signals Xwin and Ywin.
        QCOMPARE(ratio->data()->at(k)->value, double(s.R2[k]));
        QCOMPARE(before->data()->at(k)->value, levelDb(s.Xwin, k, s.WinWidth));
        QCOMPARE(after->data()->at(k)->value, levelDb(s.Ywin, k, s.WinWidth));
    }
    c.toggle("ratioDb")->setChecked(true);
    // With the dB toggle on, each ratio point becomes 10 * log10 of R2, the power form, not 20 *
    // log10.
    for (int k : {0, 57, 1023}) QCOMPARE(ratio->data()->at(k)->value, 10 * std::log10(double(s.R2[k])));

    // The title names the file, the cursor in samples and seconds, and the width.
    auto* title = qobject_cast<QCPTextElement*>(c.p()->plotLayout()->element(0, 0));
    QVERIFY(title);
    // The cursor is at sample 100, and 100 / 8000 = 0.0125 s at this rate.
    QCOMPARE(title->text(), QString("walk.wav - cursor at sample 100 (0.0125 s), width 32 samples"));
}

void RatioPlotWindowTest::togglesChangeAxes_data()
{
    QTest::addColumn<QString>("toggle");
    QTest::newRow("ratio in dB") << "ratioDb";
    QTest::newRow("log frequency") << "logFrequency";
    QTest::newRow("grid") << "grid";
    QTest::newRow("spectra") << "spectra";
}

void RatioPlotWindowTest::togglesChangeAxes()
{
    QFETCH(QString, toggle);
    Computed c(recording());
    QCustomPlot* p = c.p();
    QCheckBox* box = c.toggle(toggle.toLatin1().constData());
    QVERIFY(box);
    // The state before the click is recorded, so the test holds whatever the box's default is.
    const bool was = box->isChecked();
    const auto state = [&] {
        // Snapshot of every property a toggle may change. Indices 0-2 are the ratio axis label and
        // range, 3-4 the frequency scale and start, 5 the ratio point count, 6-7 the grids, and
        // 8-10 the two spectra and their axis.
        return QVariantList{p->yAxis->label(), p->yAxis->range().lower, p->yAxis->range().upper,
                            int(p->xAxis->scaleType()), p->xAxis->range().lower, p->graph(0)->dataCount(),
                            p->xAxis->grid()->visible(), p->yAxis->grid()->visible(), p->graph(1)->visible(),
                            p->graph(2)->visible(), p->yAxis2->visible()};
    };
    const QVariantList before = state();
    box->click();
    QCOMPARE(box->isChecked(), !was);
    const QVariantList after = state();
    if (toggle == "ratioDb") {
        QCOMPARE(after[0].toString(), QString("Ratio (dB)"));
        // A random walk has bins both weaker and stronger after the cursor.
        QVERIFY(after[1].toDouble() < 0 && after[2].toDouble() > 0);
        // The plain ratio's axis starts at exactly 0, whereas in dB the weaker bins fall below it.
        QCOMPARE(before[1].toDouble(), 0.0);
    } else if (toggle == "logFrequency") {
        QCOMPARE(after[3].toInt(), int(QCPAxis::stLogarithmic));
        QCOMPARE(before[3].toInt(), int(QCPAxis::stLinear));
        // 0 Hz has no place on it: from the first bin's frequency on.
        QCOMPARE(after[4].toDouble(), double(Rate) / 2048);
        // Dropping bin 0 leaves one ratio point fewer than Nbins.
        QCOMPARE(after[5].toInt(), Nbins - 1);
    } else if (toggle == "grid") {
        QCOMPARE(before[6].toBool(), true);
        QCOMPARE(after[6].toBool(), false);
        // One checkbox hides both the frequency grid and the ratio grid.
        QCOMPARE(after[7].toBool(), false);
    } else {
        QCOMPARE((QVariantList{before[8], before[9], before[10]}), (QVariantList{true, true, true}));
        QCOMPARE((QVariantList{after[8], after[9], after[10]}), (QVariantList{false, false, false}));
    }
    box->click();
    // Clicking back must restore every snapshot value exactly, ranges included, not just the
    // toggled property.
    QCOMPARE(state(), before);
}

void RatioPlotWindowTest::readoutAtNearestBin()
{
    Computed c(recording());
    const AnalysisState& s = c.win.w->state();
    QCustomPlot* p = c.p();
    const double binwidth = double(Rate) / 2048;
    // Off a bin's own frequency either way: the nearest bin, rounded, not cut.
    struct Case {
        // A position in bin units; the readout must name bin k.
        double at;
        int k;
    };
    // Rounding picks bin 300 for both 300.3 and 299.7, where dropping the fraction would give 299
    // for the latter. The cases 300.7 and 299.3 show the neighbours on either side.
    for (const auto [at, k] : {Case{300.3, 300}, Case{299.7, 300}, Case{300.7, 301}, Case{299.3, 299}}) {
        // The mouse height is the middle of the axis rect, inside the axes; only the frequency
        // decides which bin is read.
        const QPointF point(p->xAxis->coordToPixel(at * binwidth), p->yAxis->axisRect()->center().y());
        mouse(p, QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
        // Frequency is shown with two decimals: bin 301 is 301 * 3.90625 = 1175.78125 Hz, shown as
        // 1175.78. The ratio is given to six significant digits and again in dB.
        const QString expected = QString("bin %1: %2 Hz   ratio %3 (%4 dB)   before %5 dBFS   after %6 dBFS")
                                     .arg(k)
                                     .arg(k * binwidth, 0, 'f', 2)
                                     .arg(double(s.R2[k]), 0, 'g', 6)
                                     .arg(10 * std::log10(double(s.R2[k])), 0, 'f', 2)
                                     .arg(levelDb(s.Xwin, k, s.WinWidth), 0, 'f', 2)
                                     .arg(levelDb(s.Ywin, k, s.WinWidth), 0, 'f', 2);
        QCOMPARE(c.plot->readout(), expected);
    }
    // Outside the axes: nothing.
    mouse(p, QEvent::MouseMove, QPointF(2, 2), Qt::NoButton, Qt::NoButton);
    QCOMPARE(c.plot->readout(), QString());
}

void RatioPlotWindowTest::zoomPanReset()
{
    Computed c(recording());
    QCustomPlot* p = c.p();
    // The range with everything shown, which Home, the reset button and a change of scale must
    // each bring back exactly.
    const QCPRange full = p->xAxis->range();
    const QRect area = p->axisRect()->rect();

    // Rubber band over the middle half of the width, at whole pixels as the mouse gives them.
    const QPointF a(area.left() + area.width() / 4, area.top() + 10), b(area.left() + area.width() * 3 / 4, area.bottom() - 10);
    // The coordinates at the band's ends are taken before the drag, while the range is still the
    // full one.
    const double fa = p->xAxis->pixelToCoord(a.x()), fb = p->xAxis->pixelToCoord(b.x());
    mouse(p, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    mouse(p, QEvent::MouseMove, (a + b) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(p, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    mouse(p, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    // To the pixel.
    const double pixel = full.size() / area.width();
    QVERIFY2(std::abs(p->xAxis->range().lower - fa) <= 1.5 * pixel,
             qPrintable(QString("%1 %2").arg(p->xAxis->range().lower).arg(fa)));
    QVERIFY(std::abs(p->xAxis->range().upper - fb) <= 1.5 * pixel);

    // Ctrl+drag pans: the same span, moved.
    const QCPRange zoomed = p->xAxis->range();
    mouse(p, QEvent::MouseButtonPress, area.center(), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(p, QEvent::MouseMove, area.center() + QPoint(40, 0), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(p, QEvent::MouseButtonRelease, area.center() + QPoint(40, 0), Qt::LeftButton, Qt::NoButton,
          Qt::ControlModifier);
    // Dragging 40 pixels to the right shows lower frequencies, so the range's lower end falls.
    QVERIFY(p->xAxis->range().lower < zoomed.lower);
    // Panning must keep the span, within a millionth of the full range to allow for rounding.
    QVERIFY(std::abs(p->xAxis->range().size() - zoomed.size()) <= 1e-6 * full.size());

    // The wheel zooms in about the mouse.
    const QCPRange panned = p->xAxis->range();
    // A vertical angle delta of 120 is one wheel notch forward, which must shrink the shown span.
    QWheelEvent wheel(area.center(), p->mapToGlobal(area.center()), {}, QPoint(0, 120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(p, &wheel);
    QVERIFY(p->xAxis->range().size() < panned.size());

    // Home, and the button, show everything again.
    QTest::keyClick(c.plot, Qt::Key_Home);
    // The Home key goes to the plot window, not to the plot widget.
    QCOMPARE(p->xAxis->range(), full);
    mouse(p, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    mouse(p, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    mouse(p, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    const QCPRange chosen = p->xAxis->range();
    QVERIFY(chosen != full);
    // The next result keeps the zoom; a change of scale shows everything.
    c.win.slider()->setValue(c.win.slider()->value() + 7);
    // Moving the cursor by 7 samples and computing again gives a fresh, current result, still
    // drawn within the chosen zoom.
    c.win.clickSpectrum();
    QVERIFY(!c.plot->isStale());
    QCOMPARE(p->xAxis->range(), chosen);
    // Switching the ratio to dB changes the value scale, and the frequency range returns to full
    // along with it.
    c.toggle("ratioDb")->click();
    QCOMPARE(p->xAxis->range(), full);
    c.toggle("ratioDb")->click();
    mouse(p, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    mouse(p, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    mouse(p, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    QVERIFY(p->xAxis->range() != full);
    c.plot->findChild<QPushButton*>("resetZoom")->click();
    QCOMPARE(p->xAxis->range(), full);
}

void RatioPlotWindowTest::exportPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "plot.png";
    QTest::newRow("svg") << "plot.svg";
    QTest::newRow("pdf") << "plot.pdf";
    QTest::newRow("jpg") << "plot.jpg";
    QTest::newRow("JPEG") << "plot.JPEG";
    // Names the window must refuse: no suffix at all, and a picture type outside its four.
    QTest::newRow("no extension: refused") << "plot";
    QTest::newRow("another extension: refused") << "plot.gif";
}

void RatioPlotWindowTest::exportPictures()
{
    QFETCH(QString, name);
    Computed c(recording());
    QTemporaryDir out;
    const QString path = out.filePath(name);
    // The target is filled first, so a refusal must leave "old" in place and a success must
    // replace it.
    QVERIFY(testing::writeFile(path, "old"));
    c.win.dialogs->answers.push_back(path);
    c.plot->exportPicture_Click();
    // Request 0 is the open dialog from loading the recording, so the export's save dialog is
    // request 1.
    QCOMPARE(c.win.dialogs->requests[1].file.filter, QString("Pictures (*.png *.jpg *.svg *.pdf)"));
    const QSize size = c.p()->size();
    // Lower-cased, so that plot.JPEG takes the JPEG branch; an empty suffix or gif is the refused
    // case.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix.isEmpty() || suffix == "gif") {
        // What the name asks for cannot be written: said, and nothing written.
        QCOMPARE(c.win.dialogs->kinds(), (QStringList{"open", "save", "message"}));
        QVERIFY2(c.win.dialogs->requests.back().text.contains("the name must end in .png, .jpg, .svg or .pdf"),
                 qPrintable(c.win.dialogs->requests.back().text));
        QCOMPARE(readAll(path), QByteArray("old"));
        return;
    }
    QCOMPARE(c.win.dialogs->kinds(), (QStringList{"open", "save"}));
    if (name.endsWith(".svg")) {
        QSvgRenderer svg(path);
        QVERIFY(svg.isValid());
        // The SVG's view box is the plot widget's size in logical pixels.
        QCOMPARE(svg.viewBox().size(), size);
        QImage drawn(size, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        svg.render(&painter);
        painter.end();
        QVERIFY(colouredPixels(drawn) > 50);
        // Every font named with the generic family after it.
        const QString text = QString::fromUtf8(readAll(path));
        const QRegularExpression family(QStringLiteral("font-family=\"([^\"]*)\""));
        int fonts = 0;
        // The loop counts fonts while checking them. With no matches the loop would pass, so fonts
        // > 0 is checked afterwards.
        for (auto m = family.globalMatch(text); m.hasNext(); ++fonts)
            QVERIFY2(m.next().captured(1).endsWith(", sans-serif"), qPrintable(text.left(400)));
        QVERIFY(fonts > 0);
    } else if (name.endsWith(".pdf")) {
        QVERIFY(readAll(path).startsWith("%PDF-"));
    } else if (suffix == "jpg" || suffix == "jpeg") {
        // JPEG files open with the start-of-image marker followed by the first byte of the next
        // marker.
        QVERIFY(readAll(path).startsWith("\xFF\xD8\xFF"));
        QImage jpeg;
        QVERIFY(jpeg.load(path, "JPG"));
        // Bitmaps are written at the device pixel ratio, so their size is the widget's size times
        // that ratio.
        QCOMPARE(jpeg.size(), size * c.p()->devicePixelRatioF());
    } else {
        QImage png;
        QVERIFY(png.load(path, "PNG"));
        QCOMPARE(png.size(), size * c.p()->devicePixelRatioF());
        QVERIFY(colouredPixels(png) > 50);
    }
    // Only the named file may be in the folder afterwards, with no temporary or extra files beside
    // it.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void RatioPlotWindowTest::exportTableSameBytesAsSave()
{
    Computed c(recording());
    QTemporaryDir out;
    // The answers are used in order: the first by the plot's table export button, the second by
    // the main window's save command.
    c.win.dialogs->answers.push_back(out.filePath("plot.txt"));
    c.win.dialogs->answers.push_back(out.filePath("save.txt"));
    c.plot->findChild<QPushButton*>("exportTable")->click();
    c.win.w->savetxt_Click();
    const QByteArray table = readAll(out.filePath("plot.txt"));
    QCOMPARE(table, readAll(out.filePath("save.txt")));
    QCOMPARE(table, QByteArray::fromStdString(savetext(c.win.w->state())));
}

void RatioPlotWindowTest::failedExportIsReported()
{
    Computed c(recording());
    // The folder does not exist, so the write fails and the window must say so with a message
    // naming the path.
    const QString missing = dir.filePath("no such folder/plot.png");
    c.win.dialogs->answers.push_back(missing);
    c.plot->exportPicture_Click();
    QCOMPARE(c.win.dialogs->kinds(), (QStringList{"open", "save", "message"}));
    QVERIFY(c.win.dialogs->requests.back().text.contains(missing));
    QCOMPARE(c.win.dialogs->requests.back().icon, MessageIcon::Critical);
    QVERIFY(!QFile::exists(missing));
}

void RatioPlotWindowTest::followsComputationsAndMarksStale()
{
    Computed c(recording());
    auto* hint = qobject_cast<QCPTextElement*>(c.p()->plotLayout()->element(1, 0));
    QVERIFY(!c.plot->isStale());
    QVERIFY(!hint->visible());
    // A copy is needed, because the next computation changes the state's R2.
    const QVector<float> first(c.win.w->state().R2.begin(), c.win.w->state().R2.end());

    // A window change: greyed, said in words, and no table export.
    c.win.slider()->setValue(300);
    // Moving the cursor alone marks the result stale; nothing is recomputed.
    QVERIFY(c.plot->isStale());
    QVERIFY(hint->visible());
    QVERIFY2(hint->text().contains("Not current"), qPrintable(hint->text()));
    // Each curve lighter and dashed, and the three still apart.
    const QList<QColor> current{QColor(0, 0, 0), QColor(255, 0, 0), QColor(0, 0, 255)};
    QSet<QRgb> stale;
    // The graphs are black, red and blue in order. For black, QColor reports hue -1, so the
    // lightened ratio pen must stay a grey.
    for (int g = 0; g < 3; ++g) {
        const QPen pen = c.p()->graph(g)->pen();
        QCOMPARE(pen.style(), Qt::DashLine);
        QVERIFY(pen.color().lightness() > current[g].lightness());
        QCOMPARE(pen.color().hue(), current[g].hue());
        stale << pen.color().rgb();
    }
    QCOMPARE(stale.size(), 3);
    // A stale result cannot be exported as a table, neither by the button nor by calling
    // exportTable directly, and no file is created.
    QVERIFY(!c.plot->findChild<QPushButton*>("exportTable")->isEnabled());
    QVERIFY(!c.plot->exportTable(dir.filePath("stale.txt")));
    QVERIFY(!QFile::exists(dir.filePath("stale.txt")));
    // The data shown is still the first result's.
    QCOMPARE(c.p()->graph(0)->data()->at(5)->value, double(first[5]));

    // The next computation is shown as current.
    c.win.clickSpectrum();
    QVERIFY(!c.plot->isStale());
    QVERIFY(!hint->visible());
    QCOMPARE(c.p()->graph(0)->pen().color(), QColor(0, 0, 0));
    const AnalysisState& s = c.win.w->state();
    // The cursor moved from 100 to 300, so the new ratio differs at bin 5, and the curve now shows
    // the new value.
    QVERIFY(s.R2[5] != first[5]);
    QCOMPARE(c.p()->graph(0)->data()->at(5)->value, double(s.R2[5]));
    auto* title = qobject_cast<QCPTextElement*>(c.p()->plotLayout()->element(0, 0));
    // The trailing space stops, for example, sample 3000 from matching.
    QVERIFY2(title->text().contains("cursor at sample 300 "), qPrintable(title->text()));

    // A refused file leaves the last result marked as not current.
    const QString stereo = dir.filePath("stereo.wav");
    QVERIFY(testing::writeFile(stereo, testing::wavBytes(testing::randomWalk(400, 2), 2)));
    c.win.open(stereo);
    QVERIFY(c.plot->isStale());
}

void RatioPlotWindowTest::remembersGeometry()
{
    const QRect placed(60, 70, 700, 460);  // on the test's screen of 800 x 600
    {
        // The first window is destroyed at the end of this block, after its plot window is closed,
        // so only what it stored carries over.
        Window win;
        win.w->rp_Click();
        win.w->ratioPlot().setGeometry(placed);
        QCOMPARE(win.w->ratioPlot().geometry(), placed);
        win.w->ratioPlot().close();
    }
    Window again;
    // The size is restored before the plot window is shown, the position once it is opened.
    QCOMPARE(again.w->ratioPlot().size(), placed.size());
    again.w->rp_Click();
    QCOMPARE(again.w->ratioPlot().geometry(), placed);
}

QTEST_MAIN(RatioPlotWindowTest)
#include "ratio_plot_window_test.moc"
