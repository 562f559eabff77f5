// The main window on real widgets: layout, menus and toolbar at start, the
// commands with their dialogs answered by a fake, the export table, the
// window boxes, the ratio curve and refused files.
#include <QAction>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <deque>
#include <functional>
#include <memory>

#include "belvik.h"
#include "plot_view.h"
#include "table_exports.h"
#include "toolbar_images.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::randomWalk;
using belvik::testing::Window;
using belvik::testing::wavBytes;
using belvik::testing::writeFile;

namespace {

// Counts the pixels that match, row by row over the whole image. The tests use it for ink counts
// (anything but the background) and for exact colours, and a cropped copy limits the count to one
// strip.
int countPixels(const QImage& image, const std::function<bool(QRgb)>& match)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += match(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// True when no pixel differs from the colour. An image with no pixels also passes, because the
// count of differing pixels is then zero.
bool allPixels(const QImage& image, QRgb colour)
{
    return countPixels(image, [&](QRgb p) { return p != colour; }) == 0;
}

// Picture1 is expected to be this grey before a load and after a refused file. Picture2 is
// expected to be white whenever no curve is drawn.
const QRgb GreyPixel = qRgb(128, 128, 128);
const QRgb WhitePixel = qRgb(255, 255, 255);

// Twips to pixels at the screen's logical resolution, edges one by one.
QRect twipsRect(const QWidget* w, int left, int top, int width, int height)
{
    // A twip is 1/1440 inch, so at 96 logical dpi k is 1/15 and the window's 8520 twips come to
    // 568 pixels.
    const double k = w->screen()->logicalDotsPerInch() / 1440.0;
    const int x0 = qRound(left * k), y0 = qRound(top * k);
    // Width and height come from the rounded far edges minus the rounded near edges, not from
    // rounding the size alone. With k = 1/15, left 8 and width 8 give x0 = 1 and a right edge of
    // round(1.07) = 1, so the width is 0, while round(0.53) alone would give 1.
    return QRect(x0, y0, qRound((left + width) * k) - x0, qRound((top + height) * k) - y0);
}

// The waveform alone, as a view of that size draws it after a load.
QImage waveformOnly(QSize size, const std::vector<std::int16_t>& samples)
{
    // The reference is drawn by a fresh view with the same calls the window makes after a load, so
    // comparisons are made against the program's own drawing code. The copy keeps the image valid
    // after the view is destroyed on return.
    PlotWidget view(size, Black);
    view.clear();
    view.setScale(0, 32768, double(samples.size()), -65536);
    view.waveform(samples, Green);
    return view.image().copy();
}

// Columns [first, last] of a box over samples a .. b in a view of w columns
// showing n samples; empty when wholly outside.
std::pair<int, int> boxColumns(double a, double b, int n, int w)
{
    // Sample positions become column positions. With n = 600, w = 553 and the red box of a window
    // at 100 (samples 68..99), pa = 62.67 and pb = 91.25, giving columns 62..91.
    const double pa = a * w / n, pb = b * w / n;
    // {1, 0} is an empty range: flip loops from first to second, so it draws nothing. This
    // happens, for example, to the red box at 0 (samples −32..−1) and to the blue box at 600.
    if (pb < 0 || pa >= w) return {1, 0};
    // Columns are clamped to 0 .. w−1 and truncated, so a box that reaches past an edge is drawn
    // only up to that edge.
    const auto col = [&](double p) { return p <= 0 ? 0 : p >= w ? w - 1 : int(p); };
    return {col(pa), col(pb)};
}

// The waveform with the red and blue boxes of a window at pos, width wide,
// flipped over it.
QImage withBoxes(QImage image, std::int32_t pos, std::int32_t width, int n)
{
    // Each column is XORed with the colour in its RGB bits only; the mask keeps alpha as it is.
    // XORing the same box twice gives back the original pixels, which is what
    // boxesMoveWithoutTrace relies on.
    const auto flip = [&](std::pair<int, int> columns, QRgb colour) {
        for (int x = columns.first; x <= columns.second; ++x)
            for (int y = 0; y < image.height(); ++y) image.setPixel(x, y, image.pixel(x, y) ^ (colour & 0xFFFFFF));
    };
    // The red box covers the width samples before pos and the blue box the width samples from pos
    // on. For pos 100 and width 32 these are 68..99 and 100..131.
    flip(boxColumns(double(pos) - width, double(pos) - 1, n, image.width()), qRgb(255, 0, 0));
    flip(boxColumns(pos, double(pos) + width - 1, n, image.width()), qRgb(0, 0, 255));
    return image;
}

// Loops over a's size only, so callers pass two images of the same size.
int differingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as a marker text instead of empty bytes, so a comparison
    // with expected content fails and shows why.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Points / 6 = 100 is the cursor after a load, and Points / 20 = 30 is the slider's tick interval.
constexpr int Points = 600;  // samples in the standard fixture, at 8000 Hz

}  // namespace

// Every test builds its own Window. Fixtures and saved tables share the temporary folder, which is
// removed with the test object.
class MainWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    // A mono fixture of Points samples; the window lands at 100.
    QString recording(const QString& name = "walk.wav", const std::vector<std::int16_t>& samples = randomWalk(Points, 1))
    {
        // Writes the file on each call, so the same name can hold new samples. qFatal stops the
        // whole run, since no test can go on without its fixture.
        const QString p = path(name);
        if (!writeFile(p, wavBytes(samples))) qFatal("cannot write fixture");
        return p;
    }

private slots:
    // QtTest runs the private slots in this order, and each _data slot feeds rows to the slot of
    // the same name without the suffix.
    void windowFrame();
    void controlGeometry_data();
    void controlGeometry();
    void menus_data();
    void menus();
    void toolbar_data();
    void toolbar();
    void toolbarImages_data();
    void toolbarImages();
    void controlsAtStart();

    // From here on the tests drive commands; dialogs go to the fake in win.dialogs, which records
    // each request and returns queued answers.
    void loadThroughOpenWav();
    void cancelledOpenChangesNothing();
    void secondFileReplacesTitle();
    void exportTable();
    void toolbarDispatch_data();
    void toolbarDispatch();
    void toolbarButtonsRunTheirCommands_data();
    void toolbarButtonsRunTheirCommands();
    void spinArrows_data();
    void spinArrows();
    void boxesMoveWithoutTrace();
    void ratioCurve_data();
    void ratioCurve();
    void clickWithoutRecording();
    void copyPutsTableOnClipboard();
    void saveWritesTable_data();
    void saveWritesTable();
    void saveWithoutResultShowsNoDialog();
    void failedSaveIsReported();
    void saveOntoTheRecordingIsRefused();
    void pathsAreShownEscaped();
    void refusedFile_data();
    void refusedFile();
    void aboutNamesProgram();
    void exitClosesWindow();
};

void MainWindowTest::windowFrame()
{
    Window win;
    // The bare name is the title while no file is loaded; after a load it becomes "BELVIK - "
    // followed by the path.
    QCOMPARE(win.w->windowTitle(), QString("BELVIK"));
    const Qt::WindowFlags flags = win.w->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    // Client area below the menu bar, and a window that cannot be resized.
    QCOMPARE(win.w->centralWidget()->size(), twipsRect(win.w.get(), 0, 0, 8520, 6960).size());
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    QCOMPARE(win.w->minimumSize(), win.w->maximumSize());
    QCOMPARE(win.w->size(), win.w->minimumSize());
    QCOMPARE(win.w->centralWidget()->y(), win.w->menuBar()->height());
}

void MainWindowTest::controlGeometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    // Coordinates are relative to the parent widget, so the controls inside Frame1 are placed in
    // the group box, not in the client.
    QTest::addColumn<QList<int>>("twips");  // left, top, width, height
    QTest::newRow("Toolbar1") << "Toolbar1" << "client" << QList<int>{0, 0, 8520, 636};
    QTest::newRow("Picture1") << "Picture1" << "client" << QList<int>{120, 600, 8292, 2532};
    QTest::newRow("Frame1") << "Frame1" << "client" << QList<int>{120, 3120, 8292, 852};
    QTest::newRow("Label1") << "Label1" << "Frame1" << QList<int>{240, 360, 732, 252};
    QTest::newRow("wpoints") << "wpoints" << "Frame1" << QList<int>{1080, 240, 1212, 252};
    QTest::newRow("wmsec") << "wmsec" << "Frame1" << QList<int>{1080, 480, 1212, 252};
    QTest::newRow("Slider1") << "Slider1" << "Frame1" << QList<int>{2760, 240, 5412, 492};
    QTest::newRow("VScroll1") << "VScroll1" << "client" << QList<int>{2400, 3360, 372, 492};
    QTest::newRow("Picture2") << "Picture2" << "client" << QList<int>{120, 4080, 8292, 2532};
    QTest::newRow("StatusBar1") << "StatusBar1" << "client" << QList<int>{0, 6708, 8520, 252};
}

void MainWindowTest::controlGeometry()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QList<int>, twips);
    Window win;
    auto* control = win.get(name.toLatin1().constData());
    QCOMPARE(control->parentWidget()->objectName(), parent);
    // This is an exact comparison, so the program must round twips to pixels edge by edge just as
    // twipsRect does.
    QCOMPARE(control->geometry(), twipsRect(win.w.get(), twips[0], twips[1], twips[2], twips[3]));
    // isVisible is true only when every ancestor is shown too, so this also needs the fixture's
    // window to be on screen.
    QVERIFY(control->isVisible());
}

void MainWindowTest::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("items");     // names in order
    QTest::addColumn<QStringList>("captions");  // "-" for the separator
    QTest::addColumn<QList<bool>>("enabled");
    // Items added beside the original ones show their shortcut; those do not.
    QTest::addColumn<QStringList>("added");
    // Only three of the five menus have rows; menus still checks that the bar holds all five.
    QTest::newRow("f") << "f" << "&File" << QStringList{"openwav", "openchannel", "savetxt", "sep1", "ex"}
                       << QStringList{"&Open Wav", "Open &Channel...", "&Save Txt", "-", "E&xit"}
                       << QList<bool>{true, true, false, true, true} << QStringList{"openchannel"};
    QTest::newRow("ed") << "ed" << "&Edit" << QStringList{"copy", "paste"} << QStringList{"&Copy", "&Paste"}
                        << QList<bool>{true, false} << QStringList{};
    QTest::newRow("he") << "he" << "&Help" << QStringList{"shortcuts", "ab"}
                        << QStringList{"&Keyboard Shortcuts", "&About"} << QList<bool>{true, true}
                        << QStringList{"shortcuts"};
}

void MainWindowTest::menus()
{
    QFETCH(QString, menu);
    QFETCH(QString, caption);
    QFETCH(QStringList, items);
    QFETCH(QStringList, captions);
    QFETCH(QList<bool>, enabled);
    QFETCH(QStringList, added);
    Window win;
    // These are the object names of the menu bar's entries, left to right; the position of menu in
    // this list picks its entry in the bar.
    const QStringList order{"f", "ed", "vw", "pl", "he"};
    const QList<QAction*> bar = win.w->menuBar()->actions();
    QCOMPARE(bar.size(), order.size());
    QAction* entry = bar[order.indexOf(menu)];
    QCOMPARE(entry->objectName(), menu);
    QCOMPARE(entry->text(), caption);
    QVERIFY(entry->isEnabled());

    const QList<QAction*> actions = entry->menu()->actions();
    QCOMPARE(actions.size(), items.size());
    for (int i = 0; i < actions.size(); ++i) {
        QCOMPARE(actions[i]->objectName(), items[i]);
        // A "-" caption marks a separator. Its text is not compared, but its object name, like
        // that of every other item, is.
        QCOMPARE(actions[i]->isSeparator(), captions[i] == "-");
        if (captions[i] != "-") QCOMPARE(actions[i]->text(), captions[i]);
        QCOMPARE(actions[i]->isEnabled(), enabled[i]);
        // An item has shortcuts exactly when it is in added. Items not listed there must have
        // none.
        QCOMPARE(actions[i]->shortcuts().isEmpty(), !added.contains(items[i]));
    }
}

void MainWindowTest::toolbar_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("caption");  // empty for a separator
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("tooltip");
    // Buttons 3 and 6 are separators. Only button 1 has a tooltip. Save and Copy start disabled,
    // although the Copy menu item starts enabled (see controlsAtStart).
    QTest::newRow("1") << 1 << "&Open" << true << "Open a .WAV file";
    QTest::newRow("2") << 2 << "&Save" << false << "";
    QTest::newRow("3") << 3 << "" << false << "";
    QTest::newRow("4") << 4 << "&Copy" << false << "";
    QTest::newRow("5") << 5 << "&Paste" << false << "";
    QTest::newRow("6") << 6 << "" << false << "";
    QTest::newRow("7") << 7 << "&Help" << true << "";
}

void MainWindowTest::toolbar()
{
    QFETCH(int, button);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(QString, tooltip);
    Window win;
    auto* bar = win.get<QToolBar>("Toolbar1");
    // There are seven actions, separators included, and row n checks the action at index n−1.
    QCOMPARE(bar->actions().size(), 7);
    QAction* action = bar->actions()[button - 1];
    QCOMPARE(action->objectName(), QString("Button%1").arg(button));
    if (caption.isEmpty()) {
        QVERIFY(action->isSeparator());
        return;
    }
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->isEnabled(), enabled);
    QVERIFY(action->shortcuts().isEmpty());
    QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // The icon size matches the 24×23 images that toolbarImages checks.
    QCOMPARE(bar->iconSize(), QSize(24, 23));
    QWidget* widget = bar->widgetForAction(action);
    // 708 × 588 twips is 47 × 39 pixels at 96 dpi.
    QCOMPARE(widget->size(), twipsRect(win.w.get(), 0, 0, 708, 588).size());

    // Hovering shows the tooltip of button 1 and nothing on the others.
    QToolTip::hideText();
    // The tooltip event is sent directly instead of hovering, so nothing waits for the hover
    // delay. hideText before and after keeps a tooltip from one row from reaching the next.
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(widget, &hover);
    QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), tooltip);
    QToolTip::hideText();
}

void MainWindowTest::toolbarImages_data()
{
    QTest::addColumn<int>("number");
    // There are five images because the seven toolbar actions include two separators.
    for (int n = 1; n <= 5; ++n) QTest::addRow("image %d", n) << n;
}

void MainWindowTest::toolbarImages()
{
    QFETCH(int, number);
    const QImage art = toolbarImageUnmasked(number).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = toolbarImage(number).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(art.size(), QSize(24, 23));
    QCOMPARE(shown.size(), QSize(24, 23));
    // Light grey shows through, everything else is drawn opaque; and there
    // is a picture, not an empty square.
    int drawn = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 24; ++x) {
            // A pixel that has the mask colour in the unmasked art must have zero alpha in the
            // shown image, and every other pixel must have non-zero alpha.
            const bool mask = art.pixel(x, y) == MaskColour.rgb();
            QCOMPARE(qAlpha(shown.pixel(x, y)) == 0, mask);
            drawn += mask ? 0 : 1;
        }
    // More than a fifth of the 552 pixels, that is over 110, must be drawn.
    QVERIFY2(drawn > 24 * 23 / 5, qPrintable(QString::number(drawn)));
    // The top-left corner is mask colour, so the art has a see-through background and is not drawn
    // edge to edge.
    QVERIFY(art.pixel(0, 0) == MaskColour.rgb());
}

void MainWindowTest::controlsAtStart()
{
    Window win;
    QCOMPARE(win.get<QGroupBox>("Frame1")->title(), QString("FFT Window"));
    QCOMPARE(win.get<QLabel>("Label1")->text(), QString("Width :"));
    for (const char* name : {"wpoints", "wmsec"}) {
        auto* label = win.get<QLabel>(name);
        QCOMPARE(label->text(), QString("0"));
        QCOMPARE(label->frameShadow(), QFrame::Sunken);
        QVERIFY(label->autoFillBackground());
        // The sunken width labels are filled with the palette's Light colour.
        QCOMPARE(label->palette().color(QPalette::Window), label->palette().color(QPalette::Light));
    }
    QCOMPARE(win.panel(1), QString());
    QCOMPARE(win.panel(2), QString());
    // Panel1 is 7044 twips wide and Panel2 is 1440 twips, one inch.
    QCOMPARE(win.get<QLabel>("Panel1")->width(), twipsRect(win.w.get(), 0, 0, 7044, 0).width());
    QCOMPARE(win.get<QLabel>("Panel2")->width(), twipsRect(win.w.get(), 0, 0, 1440, 0).width());

    // The slider and the spin stay disabled until a recording is loaded.
    QVERIFY(!win.slider()->isEnabled());
    QCOMPARE(win.slider()->orientation(), Qt::Horizontal);
    QCOMPARE(win.slider()->tickPosition(), QSlider::TicksBelow);
    QVERIFY(!win.spin()->isEnabled());
    QCOMPARE(win.spin()->orientation(), Qt::Vertical);
    QCOMPARE(win.spin()->minimum(), 0);
    QCOMPARE(win.spin()->maximum(), 32767);
    // The data of spinArrows and exportTable fit width = 32767 − value: 32735 gives the 32 points
    // shown after a load, and 32734 gives 33.
    QCOMPARE(win.spin()->value(), 32735);
    QCOMPARE(win.spin()->singleStep(), 1);
    // `VScroll1` lies above `Frame1`.
    QWidget* client = win.get("client");
    // Qt draws later siblings above earlier ones, so VScroll1, added after Frame1, is painted over
    // the group box where the two overlap.
    QVERIFY(client->children().indexOf(win.spin()) > client->children().indexOf(win.get("Frame1")));

    QVERIFY(allPixels(win.picture1(), GreyPixel));
    QVERIFY(allPixels(win.picture2(), WhitePixel));
    QCOMPARE(win.w->state().FftDone, Flag16(0));
    // The entries are savetxt, copy, button 2 and button 4. At start only the Copy menu item is
    // enabled.
    QCOMPARE(win.exports(), (QList<bool>{false, true, false, false}));
    QVERIFY(!win.action("paste")->isEnabled());
    QVERIFY(!win.action("Button5")->isEnabled());
}

void MainWindowTest::loadThroughOpenWav()
{
    Window win;
    const auto samples = randomWalk(Points, 1);
    const QString file = recording("walk.wav", samples);
    // The load sets the slider quietly and runs the position rule itself.
    QSignalSpy slider(win.slider(), &QSlider::valueChanged);
    win.open(file);
    QCOMPARE(slider.count(), 0);

    QCOMPARE(win.dialogs->kinds(), QStringList{"open"});
    const FileDialogRequest& asked = win.dialogs->requests[0].file;
    QCOMPARE(asked.title, QString("Load a .WAV File"));
    QCOMPARE(asked.filter, QString("Windows PCM Waveform (*.wav)"));
    // The open dialog starts with "*.WAV" already typed as the file name.
    QCOMPARE(asked.fileName, QString("*.WAV"));

    QCOMPARE(win.w->windowTitle(), "BELVIK - " + file);
    QCOMPARE(win.panel(1), QString("Nchan= 1 - Sample Rate = 8000 Hz - Npoints = 600"));
    QCOMPARE(win.panel(2), QString());
    QCOMPARE(win.slider()->maximum(), Points);
    // Points / 6 = 100, and the tick interval is Points / 20 = 30.
    QCOMPARE(win.slider()->value(), Points / 6);
    QCOMPARE(win.slider()->tickInterval(), Points / 20);
    QVERIFY(win.slider()->isEnabled());
    QVERIFY(win.spin()->isEnabled());
    QCOMPARE(win.get<QLabel>("wpoints")->text().simplified(), QString("32 points"));
    // 32 points at 8000 Hz last 32 / 8000 s = 4.00 ms.
    QCOMPARE(win.get<QLabel>("wmsec")->text().simplified(), QString("4.00 ms"));
    QCOMPARE(win.w->state().WinPos, Points / 6);

    // Green waveform on black, with the two boxes of the first window.
    const QImage expected = withBoxes(waveformOnly(win.picture1().size(), samples), Points / 6, 32, Points);
    QCOMPARE(differingPixels(win.picture1(), expected), 0);
    // Pure green survives only outside the XORed boxes, so more than 300 such pixels show that a
    // waveform was actually drawn.
    QVERIFY(countPixels(win.picture1(), [](QRgb p) { return p == qRgb(0, 255, 0); }) > Points / 2);
    QVERIFY(allPixels(win.picture2(), WhitePixel));
}

void MainWindowTest::cancelledOpenChangesNothing()
{
    Window win;
    const QString file = recording();
    win.open(file);
    const QImage before = win.picture1().copy();
    const std::int32_t pos = win.w->state().WinPos;

    // Clearing the list means kinds shows only what this call asks for.
    win.dialogs->requests.clear();
    // No answer is queued, so the fake's open dialog returns as cancelled.
    win.w->openwav_Click();  // no answer: Cancel
    QCOMPARE(win.dialogs->kinds(), QStringList{"open"});
    QCOMPARE(win.w->windowTitle(), "BELVIK - " + file);
    QCOMPARE(differingPixels(win.picture1(), before), 0);
    QCOMPARE(win.w->state().Npoints, Points);
    QCOMPARE(win.w->state().WinPos, pos);
}

void MainWindowTest::secondFileReplacesTitle()
{
    Window win;
    win.open(recording("first.wav", randomWalk(12000, 2)));
    // 12000 / 6 = 2000.
    QCOMPARE(win.slider()->value(), 2000);
    // A shorter recording: the new maximum lies below the old value.
    const QString second = recording("second.wav");
    QSignalSpy slider(win.slider(), &QSlider::valueChanged);
    win.open(second);
    QCOMPARE(slider.count(), 0);
    QCOMPARE(win.w->windowTitle(), "BELVIK - " + second);
    QCOMPARE(win.w->state().Npoints, Points);
    QCOMPARE(win.slider()->maximum(), Points);
    QCOMPARE(win.slider()->value(), Points / 6);
}

// Start -> load -> click -> slider move -> click -> spin, with the four
// elements of the export table and `FftDone` after each step.
void MainWindowTest::exportTable()
{
    Window win;
    const QString file = recording();
    struct Step {
        const char* name;
        std::function<void()> run;
        bool fftDone;
        QList<bool> exports;  // savetxt, copy, button 2, button 4
    };
    // Loading turns off all four exports, Copy included, until a click on the spectrum computes a
    // result. A slider move or a spin change turns them off again.
    const std::vector<Step> steps = {
        {"start", [] {}, false, {false, true, false, false}},
        {"load", [&] { win.open(file); }, false, {false, false, false, false}},
        {"click", [&] { win.clickSpectrum(); }, true, {true, true, true, true}},
        {"slider move", [&] { QTest::keyClick(win.slider(), Qt::Key_Right); }, false, {false, false, false, false}},
        {"click again", [&] { win.clickSpectrum(); }, true, {true, true, true, true}},
        {"second click", [&] { win.clickSpectrum(); }, true, {true, true, true, true}},
        {"spin", [&] { win.spin()->setValue(win.spin()->value() - 1); }, false, {false, false, false, false}},
    };
    for (const Step& step : steps) {
        step.run();
        // FftDone is a 16-bit flag, so it is compared as a bool.
        QVERIFY2(bool(win.w->state().FftDone) == step.fftDone, step.name);
        QVERIFY2(win.exports() == step.exports, step.name);
        QVERIFY2(!win.action("paste")->isEnabled() && !win.action("Button5")->isEnabled(), step.name);
        for (const char* always : {"openwav", "ex", "ab", "Button1", "Button7"})
            QVERIFY2(win.action(always)->isEnabled(), step.name);
    }
    // The Right key moved the cursor one point, from 100 to 101, and lowering the spin by one
    // widened the window from 32 to 33.
    QCOMPARE(win.w->state().WinPos, Points / 6 + 1);
    QCOMPARE(win.w->state().WinWidth, 33);
}

void MainWindowTest::toolbarDispatch_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<bool>("copied");
    // Dispatch goes by the exact caption: the ampersand, the letter case and trailing spaces all
    // count, and a menu caption runs nothing.
    QTest::newRow("&Open") << "&Open" << QStringList{"open"} << false;
    QTest::newRow("&Save") << "&Save" << QStringList{"save"} << false;
    QTest::newRow("&Copy") << "&Copy" << QStringList{} << true;
    QTest::newRow("&Paste") << "&Paste" << QStringList{} << false;
    QTest::newRow("&Help") << "&Help" << QStringList{"message"} << false;
    QTest::newRow("without access key") << "Open" << QStringList{} << false;
    QTest::newRow("other case") << "&help" << QStringList{} << false;
    QTest::newRow("trailing space") << "&Copy " << QStringList{} << false;
    QTest::newRow("a menu caption") << "&Open Wav" << QStringList{} << false;
    QTest::newRow("empty") << "" << QStringList{} << false;
}

void MainWindowTest::toolbarDispatch()
{
    QFETCH(QString, caption);
    QFETCH(QStringList, requests);
    QFETCH(bool, copied);
    Window win;
    win.open(recording());
    // A load and a computed spectrum give Save and Copy something to work on.
    win.clickSpectrum();
    win.dialogs->requests.clear();
    // A marker on the clipboard shows whether Copy ran.
    QGuiApplication::clipboard()->setText("untouched");

    // A standalone action that carries only the caption, so only the text can decide which command
    // runs.
    QAction button(caption);
    win.w->Toolbar1_ButtonClick(&button);
    QCOMPARE(win.dialogs->kinds(), requests);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             copied ? QString::fromUtf8(cliptext(win.w->state())) : QString("untouched"));
    // A cancelled Open, Help and the unknown captions all leave the loaded recording in place.
    QCOMPARE(win.w->windowTitle().startsWith("BELVIK - "), true);
}

// The real buttons, clicked with the mouse.
void MainWindowTest::toolbarButtonsRunTheirCommands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("requests");
    QTest::newRow("Open") << "Button1" << QStringList{"open"};
    QTest::newRow("Help") << "Button7" << QStringList{"message"};
    QTest::newRow("Paste, disabled") << "Button5" << QStringList{};
    QTest::newRow("Save, disabled at start") << "Button2" << QStringList{};
}

void MainWindowTest::toolbarButtonsRunTheirCommands()
{
    QFETCH(QString, button);
    QFETCH(QStringList, requests);
    Window win;
    auto* bar = win.get<QToolBar>("Toolbar1");
    // Real mouse clicks on the button widgets: disabled buttons make no request at all.
    QTest::mouseClick(bar->widgetForAction(win.action(button.toLatin1().constData())), Qt::LeftButton);
    QCOMPARE(win.dialogs->kinds(), requests);
}

// The up arrow lowers the value, which the width rule takes as one wider.
void MainWindowTest::spinArrows_data()
{
    QTest::addColumn<int>("arrow");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("width");
    QTest::newRow("up arrow") << int(QStyle::SC_ScrollBarSubLine) << 32734 << 33;
    QTest::newRow("down arrow") << int(QStyle::SC_ScrollBarAddLine) << 32736 << 31;
}

void MainWindowTest::spinArrows()
{
    QFETCH(int, arrow);
    QFETCH(int, value);
    QFETCH(int, width);
    Window win;
    win.open(recording());
    QScrollBar* spin = win.spin();
    QStyleOptionSlider option;
    // The style option copies the scroll bar's state, so the style reports where it draws each
    // arrow.
    option.initFrom(spin);
    option.orientation = Qt::Vertical;
    option.minimum = spin->minimum(), option.maximum = spin->maximum();
    option.sliderPosition = option.sliderValue = spin->value();
    option.singleStep = spin->singleStep(), option.pageStep = spin->pageStep();
    const auto rect = [&](QStyle::SubControl sc) {
        return spin->style()->subControlRect(QStyle::CC_ScrollBar, &option, sc, spin);
    };
    // The sub-line arrow must lie above the add-line arrow, which is what makes the row names "up"
    // and "down" true.
    QVERIFY(rect(QStyle::SC_ScrollBarSubLine).center().y() < rect(QStyle::SC_ScrollBarAddLine).center().y());

    // One click on an arrow moves the value by singleStep, 1: 32735 − 1 = 32734, which means a
    // width of 33.
    QTest::mouseClick(spin, Qt::LeftButton, {}, rect(QStyle::SubControl(arrow)).center());
    QCOMPARE(spin->value(), value);
    QCOMPARE(win.w->state().WinWidth, width);
    QCOMPARE(win.get<QLabel>("wpoints")->text().simplified(), QString("%1 points").arg(width));
}

// Every move erases the old boxes by drawing them again: the waveform
// under them comes back pixel for pixel.
void MainWindowTest::boxesMoveWithoutTrace()
{
    Window win;
    const auto samples = randomWalk(Points, 5);
    win.open(recording("walk.wav", samples));
    const QImage wave = waveformOnly(win.picture1().size(), samples);
    const QImage afterLoad = win.picture1().copy();

    // At 0 and 600 one box lies wholly outside the data; at 32 and 568 a box just reaches the
    // first or last sample. The last move returns the cursor to the start, 100.
    const int moves[] = {110, 400, 0, Points, 32, Points - 32, Points / 6};
    for (int pos : moves) {
        win.slider()->setValue(pos);
        QCOMPARE(win.w->state().WinPos, pos);
        // An exact match after each move shows that redrawing the old boxes erased them without
        // leaving any pixel behind.
        QVERIFY2(differingPixels(win.picture1(), withBoxes(wave, pos, 32, Points)) == 0,
                 qPrintable(QString("at %1").arg(pos)));
        QVERIFY(allPixels(win.picture2(), WhitePixel));
    }
    QCOMPARE(differingPixels(win.picture1(), afterLoad), 0);

    // Narrower and wider by the spin.
    win.spin()->setValue(win.spin()->value() + 1);
    QCOMPARE(differingPixels(win.picture1(), withBoxes(wave, Points / 6, 31, Points)), 0);
    for (int width : {32, 33, 34}) {
        win.spin()->setValue(win.spin()->value() - 1);
        QCOMPARE(win.w->state().WinWidth, width);
        QCOMPARE(differingPixels(win.picture1(), withBoxes(wave, Points / 6, width, Points)), 0);
    }
}

// Impulses of the given heights at the start of the window before and of
// the window after the cursor: every bin has the same ratio, (after/before)².
void MainWindowTest::ratioCurve_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<double>("ratio");  // < 0: no curve, the notice says why
    // (1000 / 2000)² = 0.25 and (2000 / 1000)² = 4.
    QTest::newRow("a quarter") << 2000 << 1000 << 0.25;
    QTest::newRow("one, on the top row") << 1000 << 1000 << 1.0;
    QTest::newRow("zero, on the bottom row") << 1000 << 0 << 0.0;
    QTest::newRow("four, off the top") << 1000 << 2000 << 4.0;
    QTest::newRow("no energy before the cursor") << 0 << 1000 << -1.0;
}

void MainWindowTest::ratioCurve()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(double, ratio);
    Window win;
    std::vector<std::int16_t> samples(Points, 0);
    const int pos = Points / 6;
    // The before impulse sits at 68, the first sample of the red window, and the after impulse at
    // 100, the first sample of the blue window. Every other sample is zero.
    samples[pos - 32] = std::int16_t(before);
    samples[pos] = std::int16_t(after);
    win.open(recording("impulses.wav", samples));
    win.clickSpectrum();

    const QImage& image = win.picture2();
    // With no energy before the cursor, nothing is computed and a notice appears. All four exports
    // are off, Copy included, because a recording is loaded.
    if (ratio < 0) {
        QVERIFY(!win.w->state().FftDone);
        QVERIFY(!win.panel(2).isEmpty());
        QVERIFY(allPixels(image, WhitePixel));
        QCOMPARE(win.exports(), (QList<bool>{false, false, false, false}));
        return;
    }
    QVERIFY(win.w->state().FftDone);
    QCOMPARE(win.panel(2), QString());
    const auto ink = [](QRgb p) { return p != WhitePixel; };
    // A ratio above one lies above the top row, so no pixel of the curve is drawn at all.
    if (ratio > 1) {
        QCOMPARE(countPixels(image, ink), 0);
        return;
    }
    const int h = image.height();
    // A ratio of 1 gives row 0. For a height of 169, 0.25 gives int(0.75 × 169) = int(126.75) =
    // 126. A ratio of 0 would give h, one row past the image, so the last row is used instead.
    const int row = ratio == 0 ? h - 1 : int((1 - ratio) * h);
    QCOMPARE(countPixels(image.copy(0, row, image.width(), 1), [](QRgb p) { return p == qRgb(0, 0, 0); }),
             image.width());
    // A full black row together with exactly width non-white pixels means the curve is one flat
    // line and nothing else.
    QCOMPARE(countPixels(image, ink), image.width());
}

void MainWindowTest::clickWithoutRecording()
{
    Window win;
    win.clickSpectrum();
    QVERIFY(!win.w->state().FftDone);
    QVERIFY(!win.panel(2).isEmpty());
    QVERIFY(allPixels(win.picture2(), WhitePixel));
    // A click without a recording leaves the start state of the exports, with Copy enabled.
    QCOMPARE(win.exports(), (QList<bool>{false, true, false, false}));
    // The next refresh clears the notice.
    win.open(recording());
    QCOMPARE(win.panel(2), QString());
}

void MainWindowTest::copyPutsTableOnClipboard()
{
    Window win;
    QGuiApplication::clipboard()->setText("old");
    // Enabled before any file, with the table of the initial state.
    win.action("copy")->trigger();
    const QString initial = QGuiApplication::clipboard()->text();
    QCOMPARE(initial, QString::fromUtf8(cliptext(win.w->state())));
    QVERIFY(initial.startsWith(QString::fromUtf8("freq(Hz)\tmod(R\u00B2)\r\n")));
    // The header's line end plus 1024 more.
    QCOMPARE(initial.count("\r\n"), 1025);

    win.open(recording());
    win.clickSpectrum();
    win.action("copy")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(cliptext(win.w->state())));
    QVERIFY(QGuiApplication::clipboard()->text() != initial);
}

void MainWindowTest::saveWritesTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("existing");  // null: no such file yet
    QTest::newRow("new file") << "ratio.txt" << QByteArray();
    // An old file longer than the table would leave a tail behind if the save did not replace it
    // completely.
    QTest::newRow("replaces a longer file") << "old.txt" << QByteArray(200000, 'x');
    QTest::newRow("replaces a shorter file") << "short.txt" << QByteArray("old");
    QTest::newRow("name without extension") << "table" << QByteArray();
}

void MainWindowTest::saveWritesTable()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, existing);
    Window win;
    win.open(recording());
    win.clickSpectrum();
    const QString target = path(name);
    // This removes anything left by an earlier row with the same name.
    QFile::remove(target);
    if (!existing.isNull()) QVERIFY(writeFile(target, existing));

    win.dialogs->requests.clear();
    // The fake's save dialog returns this path.
    win.dialogs->answers.push_back(target);
    win.action("savetxt")->trigger();
    QCOMPARE(win.dialogs->kinds(), QStringList{"save"});
    const FileDialogRequest& asked = win.dialogs->requests[0].file;
    QCOMPARE(asked.title, QString("Save a .TXT File"));
    QCOMPARE(asked.filter, QString("ASCII files (*.txt)"));
    QCOMPARE(asked.fileName, QString("*.txt"));

    const std::string text = savetext(win.w->state());
    // The whole file must be exactly the table, with no old bytes left over.
    QCOMPARE(readAll(target), QByteArray(text.data(), qsizetype(text.size())));
    QVERIFY(!QFile::exists(target + ".txt"));
    // Only the target itself may exist; no other file whose name contains it may be left in the
    // folder.
    QCOMPARE(QDir(dir.path()).entryList(QStringList{"*" + name + "*"}, QDir::Files), QStringList{name});
}

void MainWindowTest::saveWithoutResultShowsNoDialog()
{
    Window win;
    // This answer is never taken, because no save dialog appears.
    win.dialogs->answers.push_back(path("never.txt"));
    win.w->savetxt_Click();  // nothing computed: no dialog
    win.open(recording());
    // The first call's requests are cleared here, so it is checked only through the file never
    // appearing (883).
    win.dialogs->requests.clear();
    win.w->savetxt_Click();  // a window, but no click on the spectrum yet
    QCOMPARE(win.dialogs->kinds(), QStringList{});
    QVERIFY(!QFile::exists(path("never.txt")));
}

void MainWindowTest::failedSaveIsReported()
{
    Window win;
    win.open(recording());
    win.clickSpectrum();
    // A folder in place of the file, and a folder that does not exist.
    const QString folder = path("folder");
    QVERIFY(QDir().mkpath(folder + "/inside"));
    for (const QString& target : {folder, path("missing/ratio.txt")}) {
        win.dialogs->requests.clear();
        win.dialogs->answers.push_back(target);
        win.w->savetxt_Click();
        QCOMPARE(win.dialogs->kinds(), (QStringList{"save", "message"}));
        const auto& shown = win.dialogs->requests[1];
        QCOMPARE(shown.icon, MessageIcon::Critical);
        QVERIFY2(shown.text.contains(target), qPrintable(shown.text));
        // The system's reason follows the path.
        QVERIFY2(shown.text.section(target, 1).trimmed().size() > 3, qPrintable(shown.text));
    }
    QVERIFY(QFileInfo(folder + "/inside").isDir());
    QVERIFY(!QFile::exists(path("missing")));
}

void MainWindowTest::saveOntoTheRecordingIsRefused()
{
    Window win;
    const QString first = recording("first.wav");
    const QString second = recording("second.wav", randomWalk(Points, 2));
    // The link is a second path to the loaded recording, and a save through it is refused too.
    QVERIFY(QFile::link(second, path("second-link.wav")));
    win.open(first);
    win.open(second);
    win.clickSpectrum();
    const QByteArray recorded = readAll(second);
    for (const QString& target : {second, path("second-link.wav")}) {
        win.dialogs->requests.clear();
        win.dialogs->answers.push_back(target);
        win.w->savetxt_Click();
        QCOMPARE(win.dialogs->kinds(), (QStringList{"save", "message"}));
        const auto& shown = win.dialogs->requests[1];
        QCOMPARE(shown.title, QString("Warning!"));
        QCOMPARE(shown.icon, MessageIcon::Critical);
        QVERIFY2(shown.text.contains("would destroy"), qPrintable(shown.text));
        QCOMPARE(readAll(second), recorded);
    }
    // The recording loaded before is a file like any other now.
    win.dialogs->requests.clear();
    win.dialogs->answers.push_back(first);
    win.w->savetxt_Click();
    QCOMPARE(win.dialogs->kinds(), QStringList{"save"});
    const std::string text = savetext(win.w->state());
    QCOMPARE(readAll(first), QByteArray(text.data(), qsizetype(text.size())));
}

void MainWindowTest::pathsAreShownEscaped()
{
    Window win;
    // The name holds an escape character and a tab, which the title must show as \x1B and \t.
    win.open(recording(QString::fromUtf8("odd\x1b[2J\tname.wav")));
    QCOMPARE(win.w->windowTitle(), "BELVIK - " + path("odd\\x1B[2J\\tname.wav"));
    win.clickSpectrum();
    win.dialogs->requests.clear();
    win.dialogs->answers.push_back(path(QString::fromUtf8("missing\x07\n/ratio.txt")));
    win.w->savetxt_Click();
    QCOMPARE(win.dialogs->kinds(), (QStringList{"save", "message"}));
    const QString shown = win.dialogs->requests[1].text;
    // The path is shown with \x07 and \n written out, and a real line break follows it.
    QVERIFY2(shown.contains(path("missing\\x07\\n/ratio.txt") + "\n"), qPrintable(shown));
    QVERIFY2(!shown.contains(QChar(7)), qPrintable(shown));
}

void MainWindowTest::refusedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");  // null: no file at all
    QTest::addColumn<QString>("message");   // empty: any text
    QTest::addColumn<bool>("dump");
    // Two channels at 44100 Hz; only this row checks the exact text of the message.
    const auto stereo = wavBytes(randomWalk(400, 3), 2, 44100);
    QTest::newRow("stereo") << stereo << "Sorry, this is not a MONO .WAV file!" << true;
    QTest::newRow("not a WAV file") << QByteArray("just some text, long enough to fill a header of 44 bytes")
                                    << "" << true;
    auto adpcm = wavBytes(randomWalk(100, 4));
    // Byte 20 of the fixture's header is the format code, and it is set to 2 here.
    adpcm[20] = 2;  // format code
    QTest::newRow("ADPCM") << adpcm << "" << true;
    // With no file there is no header, so no dump is expected.
    QTest::newRow("no such file") << QByteArray() << "" << false;
}

// Through Open Wav and through a path given at start: the same message over
// the header dump, then a blank grey view and a window with no recording.
void MainWindowTest::refusedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(bool, dump);
    const QString file = path("refused.wav");
    // Removed so that the "no such file" row really has no file.
    QFile::remove(file);
    if (!bytes.isNull()) QVERIFY(writeFile(file, bytes));

    QStringList texts;
    for (bool viaDialog : {true, false}) {
        Window win;
        // A good recording and a computed spectrum first, so the test can see that the refused
        // file resets all of them.
        win.open(recording());
        win.clickSpectrum();
        win.dialogs->requests.clear();
        QImage shownWithMessage;
        QString titleWithMessage;
        // The fake calls this while the message is shown, so it captures the picture and the title
        // at that moment.
        win.dialogs->duringMessage = [&] {
            shownWithMessage = win.picture1().copy();
            titleWithMessage = win.w->windowTitle();
        };
        if (viaDialog)
            win.open(file);
        else
            win.w->openFile(file);

        QCOMPARE(win.dialogs->kinds(), viaDialog ? (QStringList{"open", "message"}) : QStringList{"message"});
        const auto& shown = win.dialogs->requests.back();
        QCOMPARE(shown.title, QString("Warning!"));
        QCOMPARE(shown.icon, MessageIcon::Critical);
        if (!message.isEmpty()) QCOMPARE(shown.text, message);
        texts << shown.text;
        // While the message is up, the title already names the refused file.
        QCOMPARE(titleWithMessage, "BELVIK - " + file);
        // The dump on grey, from the top-left corner, while the message is up.
        const int line = QFontMetrics(win.get<PlotWidget>("Picture1")->font()).lineSpacing();
        const auto ink = [](QRgb p) { return p != GreyPixel; };
        // Ink in the top-left strip, 60 pixels wide and one line high, is expected exactly when a
        // header dump is drawn.
        QCOMPARE(countPixels(shownWithMessage.copy(0, 0, 60, line), ink) > 0, dump);
        QCOMPARE(countPixels(shownWithMessage, [](QRgb p) { return p == GreyPixel; }) > 0, true);

        QCOMPARE(win.w->windowTitle(), QString("BELVIK"));
        QVERIFY(allPixels(win.picture1(), GreyPixel));
        QVERIFY(allPixels(win.picture2(), WhitePixel));
        QVERIFY(!win.slider()->isEnabled());
        QVERIFY(!win.spin()->isEnabled());
        QCOMPARE(win.exports(), (QList<bool>{false, false, false, false}));
        QCOMPARE(win.panel(1), QString());
        QCOMPARE(win.panel(2), QString());
        QCOMPARE(win.get<QLabel>("wpoints")->text(), QString("0"));
        QCOMPARE(win.w->state().Npoints, 0);
        QVERIFY(!win.w->state().FftDone);
    }
    // Both ways of opening must give the same message text.
    QCOMPARE(texts[0], texts[1]);
}

void MainWindowTest::aboutNamesProgram()
{
    Window win;
    win.action("ab")->trigger();
    QCOMPARE(win.dialogs->kinds(), QStringList{"message"});
    const auto& shown = win.dialogs->requests[0];
    QCOMPARE(shown.title, QString("About"));
    QCOMPARE(shown.icon, MessageIcon::Information);
    QVERIFY(shown.text.contains("Belvik"));
    // BELVIK_VERSION is joined to the literal at compile time, so it must expand to a string
    // literal.
    QVERIFY2(shown.text.endsWith("\n\nVersion " BELVIK_VERSION), qPrintable(shown.text));
}

void MainWindowTest::exitClosesWindow()
{
    Window win;
    win.open(recording());
    win.clickSpectrum();
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    win.action("ex")->trigger();
    QVERIFY(!win.w->isVisible());
    // Exit asks nothing; the only request is the open from the earlier load.
    QCOMPARE(win.dialogs->kinds(), QStringList{"open"});
    // The folder's file list is the same before and after, so exiting wrote and removed nothing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
}

// Provides main, which creates the application object and runs every private slot of
// MainWindowTest.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
