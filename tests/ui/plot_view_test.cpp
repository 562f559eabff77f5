// The plot view on its own: mapping, clipping, exclusive-or boxes, the
// column-by-column waveform against the one drawn segment by segment.
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <span>
#include <functional>
#include <limits>

#include "plot_view.h"
#include "wav_fixture.h"

using namespace belvik;
using belvik::testing::randomWalk;
using belvik::testing::sine;
using belvik::testing::square;

namespace {

// The size of the views at 96 dots per inch.
const QSize ViewSize(553, 169);
// Non-finite endpoints for farSegmentsAreClipped: a segment with either end infinite or not a
// number is expected to leave the view untouched, even when its other end lies inside the view.
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Packs the library's Rgb into a QRgb with full alpha, so expected colours compare equal to what
// QImage::pixel returns.
QRgb rgb(Rgb c) { return qRgb(c.r, c.g, c.b); }

// Visits every pixel, row by row, and counts those the predicate accepts; a predicate may also
// gather state as it goes, as farSegmentsAreClipped does to grow a bounding box.
int countPixels(const QImage& image, const std::function<bool(int x, int y, QRgb p)>& match)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += match(x, y, image.pixel(x, y)) ? 1 : 0;
    return n;
}

// Returns -1 on a size mismatch, so images of different sizes can never pass a comparison against
// 0.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return -1;
    return countPixels(a, [&](int x, int y, QRgb p) { return p != b.pixel(x, y); });
}

// A busy picture to draw boxes on: a random walk over a dump line.
void scribble(PlotWidget& view)
{
    view.setBackground(Black);
    view.clear();
    view.printLine("RIFF$=RIFF");
    // A fixed seed keeps the picture the same on every run, so xor results can be compared against
    // a copy.
    const auto samples = randomWalk(2000, 7);
    // The first sample sits at the left edge and the last at the right; the view spans 32768 at
    // the top down to -32768 at the bottom, which is why the boxes in the tests use -32768 ..
    // 32768 for the full height.
    view.setScale(0, 32768, double(samples.size()), -65536);
    view.waveform(samples, Green);
}

using DrawStep = std::function<void(PlotWidget&)>;

}  // namespace

// Registering these types lets QTest carry them in data columns.
Q_DECLARE_METATYPE(DrawStep)
Q_DECLARE_METATYPE(std::vector<float>)

class PlotViewTest : public QObject {
    Q_OBJECT
private slots:
    void ratioRows_data();
    void ratioRows();
    void farSegmentsAreClipped_data();
    void farSegmentsAreClipped();
    void xorBoxTwiceRestores_data();
    void xorBoxTwiceRestores();
    void boxColumns_data();
    void boxColumns();
    void waveformColumnsMatchSegments_data();
    void waveformColumnsMatchSegments();
    void floatWaveform_data();
    void floatWaveform();
    void clearPutsTextAtTopLeft_data();
    void clearPutsTextAtTopLeft();
    void screenShowsTheImage();
    void boxRepaintsOnlyItsColumns();
    void click_data();
    void click();
};

// The spectrum's scale: 0 at the bottom edge, 1 at the top edge.
void PlotViewTest::ratioRows_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("row");  // -1: nothing drawn
    // With 169 rows, 169 / 2 gives row 84.
    QTest::newRow("half, mid-height") << 0.5 << ViewSize.height() / 2;
    // 0.75 * 169 = 126.75, which truncates to row 126.
    QTest::newRow("quarter") << 0.25 << int(0.75 * ViewSize.height());
    QTest::newRow("zero, bottom row") << 0.0 << ViewSize.height() - 1;
    QTest::newRow("one, top row") << 1.0 << 0;
    QTest::newRow("above one runs off the top") << 1.5 << -1;
    // Far beyond 1, so the pixel conversion must clip the value rather than overflow.
    QTest::newRow("largest float") << double(std::numeric_limits<float>::max()) << -1;
    QTest::newRow("negative runs off the bottom") << -0.001 << -1;
}

void PlotViewTest::ratioRows()
{
    QFETCH(double, ratio);
    QFETCH(int, row);
    PlotWidget view(ViewSize, White);
    // Sets x from 0 to 1024 and y from 1 at the top with a height of -1, so y = 0 lands on the
    // bottom row.
    view.setScale(0, 1, 1024, -1);
    // The segments join end to end across the width; std::nullopt draws them in
    // PlotWidget::Foreground, which is the colour checked below.
    for (int k = 0; k < 1023; ++k) view.segment(k, ratio, k + 1, ratio, std::nullopt);

    const QImage& image = view.image();
    const auto ink = [](int, int, QRgb p) { return p != qRgb(255, 255, 255); };
    if (row < 0) {
        QCOMPARE(countPixels(image, ink), 0);
        return;
    }
    // One unbroken line of the foreground colour on that row, nothing else.
    QCOMPARE(countPixels(image, [&](int, int y, QRgb p) { return y == row && p == rgb(PlotWidget::Foreground); }),
             image.width());
    // Counting all ink, and not only the row's ink, proves that nothing was drawn off that row.
    QCOMPARE(countPixels(image, ink), image.width());
}

void PlotViewTest::farSegmentsAreClipped_data()
{
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("y1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("y2");
    QTest::addColumn<QRect>("inked");  // bounding box of the drawn pixels; null: nothing
    QTest::addColumn<int>("count");
    const int w = ViewSize.width(), h = ViewSize.height();
    // Scale 0 .. 1024 by 1 .. 0: one unit of x is about half a pixel.
    QTest::newRow("up from mid-height to 1e30") << 0.0 << 0.5 << 1.0 << 1e30 << QRect(0, 0, 1, h / 2 + 1) << h / 2 + 1;
    QTest::newRow("from -1e300 to 1e300") << 0.0 << -1e300 << 1.0 << 1e300 << QRect(0, 0, 1, h) << h;
    // A horizontal line on row 84 across all 553 columns, although neither end is anywhere near
    // the view.
    QTest::newRow("across from -1e308 to 1e308") << -1e308 << 0.5 << 1e308 << 0.5 << QRect(0, h / 2, w, 1) << w;
    // Both ends lie on the same side outside the view, so the segment is clipped away entirely.
    QTest::newRow("both ends far above") << 0.0 << 1e30 << 1023.0 << 1e35 << QRect() << 0;
    QTest::newRow("both ends far left") << -1e30 << 0.0 << -1e20 << 1.0 << QRect() << 0;
    QTest::newRow("infinite end") << 0.0 << 0.5 << 1.0 << Inf << QRect() << 0;
    QTest::newRow("not a number") << 0.0 << NaN << 1.0 << 0.5 << QRect() << 0;
}

void PlotViewTest::farSegmentsAreClipped()
{
    QFETCH(double, x1);
    QFETCH(double, y1);
    QFETCH(double, x2);
    QFETCH(double, y2);
    QFETCH(QRect, inked);
    QFETCH(int, count);
    PlotWidget view(ViewSize, White);
    view.setScale(0, 1, 1024, -1);
    view.segment(x1, y1, x2, y2, std::nullopt);

    const QImage& image = view.image();
    QRect box;
    const int n = countPixels(image, [&](int x, int y, QRgb p) {
        if (p == qRgb(255, 255, 255)) return false;
        // QRect() is null and stays null when no pixel is inked, matching the expected QRect() of
        // the empty rows.
        box |= QRect(x, y, 1, 1);
        return true;
    });
    QCOMPARE(n, count);
    QCOMPARE(box, inked);
}

void PlotViewTest::xorBoxTwiceRestores_data()
{
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<bool>("visible");
    // The scribble's scale: 2000 samples over 553 columns.
    QTest::newRow("inside") << 600.0 << 631.0 << true;
    QTest::newRow("corners swapped") << 631.0 << 600.0 << true;
    // 1000 maps to column 276.5, so even a zero-width box must flip at least one column.
    QTest::newRow("one sample, under a pixel") << 1000.0 << 1000.0 << true;
    QTest::newRow("over the left edge") << -32.0 << 10.0 << true;
    QTest::newRow("over the right edge") << 1990.0 << 2021.0 << true;
    QTest::newRow("wholly left of the view") << -64.0 << -33.0 << false;
    // The last sample is 1999, so 2001 .. 2032 falls wholly past the right edge.
    QTest::newRow("wholly right of the view") << 2001.0 << 2032.0 << false;
}

void PlotViewTest::xorBoxTwiceRestores()
{
    QFETCH(double, x1);
    QFETCH(double, x2);
    QFETCH(bool, visible);
    PlotWidget view(ViewSize, Grey);
    scribble(view);
    // image() hands back the view's live image, which the boxes below change, so a copy is taken
    // here.
    const QImage before = view.image().copy();

    view.setDrawMode(DrawMode::Xor);
    // Each pass must restore the image, so the second colour starts from the original picture
    // again.
    for (Rgb colour : {Red, Blue}) {
        view.box(x1, -32768, x2, 32768, colour);
        const QImage once = view.image().copy();
        view.box(x1, -32768, x2, 32768, colour);
        QCOMPARE(differingPixels(once, before) > 0, visible);
        // Every pixel flipped once differs exactly by the box's colour.
        QCOMPARE(countPixels(once, [&](int x, int y, QRgb p) {
                     // The alpha is masked off. XOR of the before and after pixels gives the value
                     // that was flipped in, which must be either nothing or exactly the box's
                     // colour.
                     const QRgb d = (p ^ before.pixel(x, y)) & 0xFFFFFF;
                     return d != 0 && d != (rgb(colour) & 0xFFFFFF);
                 }),
                 0);
        // Drawing the same box a second time undoes the first.
        QCOMPARE(differingPixels(view.image(), before), 0);
    }
}

// Columns covered by a filled box: every column its span touches, at
// least one, and the full height for -32768 .. 32768.
void PlotViewTest::boxColumns_data()
{
    QTest::addColumn<double>("units");  // user width of the view
    QTest::addColumn<double>("x1");
    QTest::addColumn<double>("x2");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    const int w = ViewSize.width();
    // At one unit a pixel, 100 .. 131 covers columns 100 .. 131, that is 32 columns.
    QTest::newRow("one sample a pixel, 32 samples") << double(w) << 100.0 << 131.0 << 100 << 131;
    QTest::newRow("one sample a pixel, one sample") << double(w) << 100.0 << 100.0 << 100 << 100;
    // 500000 * 553 / 1e6 = 276.5, which truncates to column 276.
    QTest::newRow("a million samples, one sample") << 1e6 << 500000.0 << 500000.0 << int(500000.0 * w / 1e6)
                                                   << int(500000.0 * w / 1e6);
    // 499968 and 499999 map to 276.48 and 276.499, so all 32 samples fall in column 276.
    QTest::newRow("a million samples, 32 samples") << 1e6 << 499968.0 << 499999.0 << int(499968.0 * w / 1e6)
                                                   << int(499999.0 * w / 1e6);
    // 3 * 553 / 10 = 165.9, which truncates to column 165.
    QTest::newRow("ten samples, one sample") << 10.0 << 3.0 << 3.0 << int(3.0 * w / 10) << int(3.0 * w / 10);
    QTest::newRow("clipped at the left edge") << double(w) << -5.0 << 2.0 << 0 << 2;
    // Wholly right of the last sample: nothing, not the last column.
    QTest::newRow("from the right edge on") << double(w) << double(w) << w + 31.0 << 1 << 0;
    QTest::newRow("a million samples, from the right edge on") << 1e6 << 1e6 << 1e6 + 31 << 1 << 0;
    // (1e6 - 1) * 553 / 1e6 = 552.999, which truncates to column 552, the last one.
    QTest::newRow("the last sample") << 1e6 << 1e6 - 1 << 1e6 - 1 << w - 1 << w - 1;
    QTest::newRow("from the last sample on") << double(w) << w - 1.0 << w + 31.0 << w - 1 << w - 1;
}

void PlotViewTest::boxColumns()
{
    QFETCH(double, units);
    QFETCH(double, x1);
    QFETCH(double, x2);
    QFETCH(int, first);
    QFETCH(int, last);
    PlotWidget view(ViewSize, Black);
    view.setScale(0, 32768, units, -65536);
    view.box(x1, -32768, x2, 32768, Red);

    const QImage& image = view.image();
    for (int x = 0; x < image.width(); ++x) {
        // Each one-column strip must be either wholly red or free of red.
        const int red = countPixels(image.copy(x, 0, 1, image.height()),
                                    [](int, int, QRgb p) { return p == qRgb(255, 0, 0); });
        QCOMPARE(red, x >= first && x <= last ? image.height() : 0);
    }
}

void PlotViewTest::waveformColumnsMatchSegments_data()
{
    QTest::addColumn<std::vector<std::int16_t>>("samples");
    QTest::addColumn<QSize>("size");
    const int w = ViewSize.width();
    struct Signal {
        const char* name;
        std::function<std::vector<std::int16_t>(std::size_t)> make;
    };
    // The trailing underscore avoids `signals`, which Qt defines as a macro.
    const Signal signals_[] = {
        {"random walk", [](std::size_t n) { return randomWalk(n, unsigned(n)); }},
        {"sine", [](std::size_t n) { return sine(n, 37.3, 30000); }},
        {"full-scale square", [](std::size_t n) { return square(n, 5); }},
    };
    // The counts cover tiny inputs, one below, at and above the view's width, twice the width, and
    // about 362 samples a column.
    const std::size_t counts[] = {2, 3, 100, std::size_t(w - 1), std::size_t(w), std::size_t(w + 1),
                                  std::size_t(2 * w), 4999, 200003};
    for (const Signal& s : signals_)
        for (std::size_t n : counts)
            QTest::addRow("%s, %zu samples", s.name, n) << s.make(n) << ViewSize;
    QTest::newRow("random walk in a small view") << randomWalk(1000, 3) << QSize(97, 31);
    // A one-pixel-high view squeezes the whole value range into a single row.
    QTest::newRow("square in a one-pixel-high view") << square(800, 3) << QSize(80, 1);
}

void PlotViewTest::waveformColumnsMatchSegments()
{
    QFETCH(std::vector<std::int16_t>, samples);
    QFETCH(QSize, size);
    PlotWidget columns(size, Black), segments(size, Black);
    for (PlotWidget* view : {&columns, &segments}) view->setScale(0, 32768, double(samples.size()), -65536);
    columns.waveform(samples, Green);
    segments.waveformBySegments(samples, Green);

    // Requires some green first, so that two blank images cannot pass the comparison below.
    QVERIFY(countPixels(segments.image(), [](int, int, QRgb p) { return p == qRgb(0, 255, 0); }) > 0);
    QCOMPARE(differingPixels(columns.image(), segments.image()), 0);
}

// Floats are drawn where 16-bit values are; beyond the view's top and bottom
// they run along its edges, as values clipped to 16 bits would.
void PlotViewTest::floatWaveform_data()
{
    QTest::addColumn<std::vector<float>>("samples");
    QTest::addColumn<double>("fraction");  // added to each value: the columns must still match the segments
    const auto walk = randomWalk(5000, 11);
    std::vector<float> inside(walk.begin(), walk.end()), beyond, huge;
    for (float v : inside) beyond.push_back(v * 3);
    // Every seventh sample becomes a spike whose sign follows parity: i = 0 gives -1e30, i = 7
    // gives 1e30, and i = 14 gives -1e30.
    for (std::size_t i = 0; i < walk.size(); ++i) huge.push_back(i % 7 == 0 ? (i % 2 ? 1e30f : -1e30f) : inside[i]);
    QTest::newRow("16-bit values") << inside << 0.0;
    QTest::newRow("three times full scale") << beyond << 0.0;
    QTest::newRow("spikes of 1e30") << huge << 0.0;
    QTest::newRow("fractions") << inside << 0.37;
    QTest::newRow("fractions beyond full scale") << beyond << 0.61;
}

void PlotViewTest::floatWaveform()
{
    QFETCH(std::vector<float>, samples);
    QFETCH(double, fraction);
    for (float& v : samples) v += float(fraction);
    PlotWidget floats(ViewSize, Black), segments(ViewSize, Black), sixteen(ViewSize, Black);
    for (PlotWidget* view : {&floats, &segments, &sixteen}) view->setScale(0, 32768, double(samples.size()), -65536);
    // Wrapping the data in std::span<const float> selects the float overloads rather than the
    // 16-bit ones.
    floats.waveform(std::span<const float>(samples), Green);
    segments.waveformBySegments(std::span<const float>(samples), Green);
    QVERIFY(countPixels(floats.image(), [](int, int, QRgb p) { return p == qRgb(0, 255, 0); }) > 0);
    QCOMPARE(differingPixels(floats.image(), segments.image()), 0);
    // Only whole values have an exact 16-bit twin, so the rows with fractions skip this
    // comparison.
    if (fraction == 0) {
        std::vector<std::int16_t> clipped;
        // Clamps to the int16 range before converting, so out-of-range values such as 1e30 become
        // the edge values.
        for (float v : samples) clipped.push_back(std::int16_t(std::clamp(v, -32768.0f, 32767.0f)));
        sixteen.waveform(clipped, Green);
        QCOMPARE(differingPixels(floats.image(), sixteen.image()), 0);
    }
}

void PlotViewTest::clearPutsTextAtTopLeft_data()
{
    QTest::addColumn<DrawStep>("scale");
    // No setScale call at all, so the view stays at its default scale.
    QTest::newRow("pixels") << DrawStep([](PlotWidget&) {});
    QTest::newRow("waveform scale") << DrawStep([](PlotWidget& v) { v.setScale(0, 32768, 88200, -65536); });
    QTest::newRow("spectrum scale") << DrawStep([](PlotWidget& v) { v.setScale(0, 1, 1024, -1); });
    QTest::newRow("origin at the centre") << DrawStep([](PlotWidget& v) { v.setScale(-10, -10, 20, 20); });
}

void PlotViewTest::clearPutsTextAtTopLeft()
{
    QFETCH(DrawStep, scale);
    PlotWidget view(ViewSize, Grey);
    view.printLine("before the clear");
    view.printLine("second line");
    // The scale changes after the earlier text was printed and before the clear; the text position
    // must not depend on it.
    scale(view);
    view.clear();
    view.printLine("RIFF$=RIFF");
    view.printLine("FileLen= 36 ");

    const int line = QFontMetrics(view.font()).lineSpacing();
    const QImage& image = view.image();
    // The view's background is grey, so any pixel that is not 128,128,128 counts as text.
    const auto text = [](int, int, QRgb p) { return p != qRgb(128, 128, 128); };
    QVERIFY(countPixels(image.copy(0, 0, image.width(), line), text) > 0);
    QVERIFY(countPixels(image.copy(0, line, image.width(), line), text) > 0);
    // Nothing may appear below the two new lines, so the lines printed before the clear must be
    // gone.
    QCOMPARE(countPixels(image.copy(0, 2 * line, image.width(), image.height() - 2 * line), text), 0);
    // Starting at the left edge.
    QVERIFY(countPixels(image.copy(0, 0, 4, line), text) > 0);
}

// What is on the screen is the kept image, also after the view was hidden.
void PlotViewTest::screenShowsTheImage()
{
    PlotWidget view(ViewSize, Grey);
    scribble(view);
    view.setDrawMode(DrawMode::Xor);
    view.box(300, -32768, 331, 32768, Red);
    view.setDrawMode(DrawMode::Copy);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Hiding and showing again forces a fresh repaint, which must come from the kept image, xor
    // box included.
    view.hide();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // grab renders the widget; the conversion to Format_RGB32 gives the same format as the kept
    // image for a pixel-by-pixel comparison.
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(differingPixels(shown, view.image()), 0);
}

void PlotViewTest::boxRepaintsOnlyItsColumns()
{
    struct PaintLog : QObject {
        QRegion painted;
        // Adds up the region of every paint event, and returns false so the view still handles the
        // event itself.
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } log;
    PlotWidget view(ViewSize, Black);
    view.setScale(0, 32768, ViewSize.width(), -65536);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Drains the paints caused by showing the window before the filter is installed, so only the
    // box's repaint is logged.
    QCoreApplication::processEvents();
    view.installEventFilter(&log);

    view.setDrawMode(DrawMode::Xor);
    view.box(200, -32768, 231, 32768, Red);
    QCoreApplication::processEvents();
    // At one unit a pixel, 200 .. 231 is 32 columns of full height; the exact region equality
    // fails if the whole view is repainted.
    QCOMPARE(log.painted, QRegion(200, 0, 32, ViewSize.height()));
}

void PlotViewTest::click_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("clicks");
    QTest::newRow("left, released inside") << Qt::LeftButton << QPoint(20, 20) << 1;
    QTest::newRow("right button") << Qt::RightButton << QPoint(20, 20) << 0;
    // 558 lies outside the 553-pixel-wide view, so this release is outside.
    QTest::newRow("released outside") << Qt::LeftButton << QPoint(ViewSize.width() + 5, 20) << 0;
}

void PlotViewTest::click()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, release);
    QFETCH(int, clicks);
    PlotWidget view(ViewSize, White);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy spy(&view, &PlotWidget::clicked);
    // The press is at (10, 10), and each row releases elsewhere; only a left button released
    // inside the view emits clicked.
    QTest::mousePress(&view, button, {}, QPoint(10, 10));
    QTest::mouseRelease(&view, button, {}, release);
    QCOMPARE(spy.count(), clicks);
}

// QTEST_MAIN supplies main: it creates the application and runs every private slot, each _data
// slot feeding rows to its test.
QTEST_MAIN(PlotViewTest)
#include "plot_view_test.moc"
