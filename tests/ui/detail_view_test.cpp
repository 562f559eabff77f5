// View › Detail on the real main window: the windows and the cursor where
// the state has them, the envelope of every column, zoom and pan within the
// recording, the cursor placed by click, drag and keys through the position
// rule, the view following the cursor, the width presets and the refusals.
#include <QComboBox>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "detail_view.h"
#include "navigation.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;

namespace {

constexpr int Rate = 8000;

void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, {});
    QApplication::sendEvent(w, &event);
}

void wheel(QWidget* w, QPointF at, int delta)
{
    QWheelEvent event(at, w->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// The rows of pixel column x inside the data area that are not white, grey
// or a shade: the waveform's.
QList<int> waveRows(const QImage& image, const QRect& area, int x)
{
    QList<int> rows;
    for (int y = area.top() + 1; y < area.bottom(); ++y) {
        const QColor c = image.pixelColor(x, y);
        if (c.green() > 50 && c.green() < 130 && c.red() < 60 && c.blue() < 60) rows << y;
    }
    return rows;
}

}  // namespace

class DetailViewTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString write(const QString& name, const std::vector<std::int16_t>& samples)
    {
        const QString p = dir.filePath(name);
        if (!testing::writeFile(p, testing::wavBytes(samples, 1, Rate))) qFatal("cannot write fixture");
        return p;
    }
    DetailView* openDetail(Window& win)
    {
        win.w->activateWindow();
        if (!QTest::qWaitForWindowActive(win.w.get())) qFatal("the window never became active");
        QTest::keyClick(win.w.get(), Qt::Key_D, Qt::ControlModifier);
        DetailView* detail = win.w->findChild<DetailView*>("DetailView");
        if (!detail || !QTest::qWaitForWindowExposed(detail)) qFatal("Ctrl+D showed no detail view");
        return detail;
    }

private slots:
    void initTestCase() { QVERIFY(testing::settingsIn(dir)); }
    void opensBesideWithTheWindow();
    void windowsAndCursorWhereTheStateHasThem();
    void everyColumnShowsItsRange();
    void zoomFromWholeToSamples();
    void clickAndDragPlaceTheCursor();
    void keysMoveTheCursor_data();
    void keysMoveTheCursor();
    void followsTheCursor();
    void widthPresets();
    void refusedComputationInFull();
};

void DetailViewTest::opensBesideWithTheWindow()
{
    Window win;
    win.w->move(0, 0);
    win.open(write("walk.wav", testing::randomWalk(48000, 2)));
    DetailView* detail = openDetail(win);
    QCOMPARE(detail->windowTitle(), QString("Detail - BELVIK"));
    QVERIFY(detail->isWindow());
    QVERIFY(!detail->frameGeometry().intersects(win.w->frameGeometry()));
    QVERIFY(win.w->screen()->availableGeometry().contains(detail->frameGeometry()));
    QCOMPARE(detail->readout(), QString("Cursor: sample 8000 at 0:00:01.000      Width: 32 samples, 4.00 ms"));
    QCOMPARE(QApplication::focusWidget(), detail->plot());
}

// The red and blue shades cover exactly the samples of the two windows, the
// cursor line lies between them.
void DetailViewTest::windowsAndCursorWhereTheStateHasThem()
{
    Window win;
    win.open(write("quiet.wav", std::vector<std::int16_t>(4000, 0)));
    win.w->moveCursor(1000);
    QVERIFY(win.w->setWindowWidth(40));
    DetailView* detail = openDetail(win);
    DetailPlot* plot = detail->plot();
    plot->showRange(899.5, 1140.5);  // 241 samples
    const QImage image = plot->grab().toImage();
    const QRect area = plot->dataArea();
    const int y = area.top() + area.height() / 4;
    QString row;
    for (int x = area.left() + 1; x < area.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        row += c == Qt::white ? '.' : c.red() > c.blue() + 20 ? 'r' : c.blue() > c.red() + 20 ? 'b' : 'k';
    }
    // Columns more than a pixel away from each edge are certain.
    const auto sampleOf = [&](int x) { return plot->sampleAt(x + 0.5); };
    for (int i = 0; i < row.size(); ++i) {
        const double s = sampleOf(area.left() + 1 + i);
        const double edge = std::min({std::abs(s - 959.5), std::abs(s - 999.5), std::abs(s - 1039.5)});
        if (edge < 2 * plot->samplesPerPixel()) continue;
        const QChar expected = s < 959.5 ? '.' : s < 999.5 ? 'r' : s < 1039.5 ? 'b' : '.';
        QVERIFY2(row[i] == expected, qPrintable(QString("sample %1: %2 in %3").arg(s).arg(row[i]).arg(row)));
    }
    // The cursor line, black, between samples 999 and 1000.
    const int cursorX = int(std::floor(plot->xOf(999.5)));
    QVERIFY(image.pixelColor(cursorX, y).lightness() < 40 || image.pixelColor(cursorX + 1, y).lightness() < 40);
}

// Zoomed out, a lone spike still shows in its column at its full height:
// each column is the range of its samples, not one of them.
void DetailViewTest::everyColumnShowsItsRange()
{
    std::vector<std::int16_t> samples(400000, 0);
    samples[123457] = 30000;
    samples[300001] = -20000;
    Window win;
    win.open(write("spikes.wav", samples));
    DetailView* detail = openDetail(win);
    DetailPlot* plot = detail->plot();
    plot->showAll();
    QCOMPARE(plot->style(), DetailPlot::Style::Envelope);
    const QImage image = plot->grab().toImage();
    const QRect area = plot->dataArea();
    const double zeroY = area.top() + 0.5 * (area.height() - 1);
    for (auto [index, value] : {std::pair{123457, 30000}, std::pair{300001, -20000}}) {
        const int x = int(std::floor(plot->xOf(index)));
        QList<int> rows = waveRows(image, area, x);
        rows << waveRows(image, area, x + 1);
        QVERIFY2(!rows.isEmpty(), qPrintable(QString::number(index)));
        const double tip = value > 0 ? *std::min_element(rows.begin(), rows.end()) : *std::max_element(rows.begin(), rows.end());
        const double expected = zeroY - value / 65536.0 * (area.height() - 1);
        QVERIFY2(std::abs(tip - expected) <= 2, qPrintable(QString("%1: %2 vs %3").arg(index).arg(tip).arg(expected)));
    }
    // Elsewhere the columns lie on the zero line.
    const QList<int> flat = waveRows(image, area, area.left() + 20);
    QVERIFY(!flat.isEmpty());
    QVERIFY(std::abs(flat.first() - zeroY) <= 1 && std::abs(flat.last() - zeroY) <= 1);
}

void DetailViewTest::zoomFromWholeToSamples()
{
    Window win;
    win.open(write("walk.wav", testing::randomWalk(48000, 2)));
    DetailView* detail = openDetail(win);
    DetailPlot* plot = detail->plot();
    const QRect area = plot->dataArea();
    const QPointF middle = area.center();
    // Out as far as it goes: the whole recording and no more.
    for (int i = 0; i < 40; ++i) wheel(plot, middle, -120);
    QCOMPARE(plot->style(), DetailPlot::Style::Envelope);
    QVERIFY(std::abs(plot->sampleAt(area.left()) - -0.5) < 1e-6);
    QVERIFY(std::abs(plot->samplesPerPixel() * area.width() - 48000) < 1e-6);
    // In as far as it goes: 32 pixels a sample, about the mouse.
    const double under = plot->sampleAt(middle.x());
    QList<DetailPlot::Style> styles;
    for (int i = 0; i < 60; ++i) {
        wheel(plot, middle, 120);
        if (styles.isEmpty() || styles.last() != plot->style()) styles << plot->style();
    }
    QCOMPARE(styles, (QList<DetailPlot::Style>{DetailPlot::Style::Envelope, DetailPlot::Style::Lines,
                                               DetailPlot::Style::Points}));
    QCOMPARE(plot->samplesPerPixel(), 1 / DetailPlot::MostPixelsPerSample);
    QVERIFY2(std::abs(plot->sampleAt(middle.x()) - under) < 1, qPrintable(QString::number(plot->sampleAt(middle.x()))));
    // Home: the two windows in the middle half of the view.
    QTest::keyClick(plot, Qt::Key_Home);
    QVERIFY(std::abs(plot->xOf(8000 - 64 - 0.5) - area.left()) < 1);
    QVERIFY(std::abs(plot->xOf(8000 + 64 - 0.5) - (area.left() + area.width())) < 1);
}

void DetailViewTest::clickAndDragPlaceTheCursor()
{
    Window win;
    win.open(write("walk.wav", testing::randomWalk(48000, 2)));
    DetailView* detail = openDetail(win);
    DetailPlot* plot = detail->plot();
    plot->showRange(7899.5, 8299.5);
    const QRect area = plot->dataArea();
    const int y = area.center().y();

    // A click places the cursor on the boundary nearest it, as the slider would.
    const double x = plot->xOf(8100.5) + 0.3 / plot->samplesPerPixel();  // a little right of 8100 | 8101
    mouse(plot, QEvent::MouseButtonPress, QPointF(x, y), Qt::LeftButton, Qt::LeftButton);
    mouse(plot, QEvent::MouseButtonRelease, QPointF(x, y), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(win.w->state().WinPos, 8101);
    QCOMPARE(win.slider()->value(), 8101);

    // Dragging the cursor line takes the cursor along.
    const QPointF on(plot->xOf(8100.5), y);
    mouse(plot, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
    mouse(plot, QEvent::MouseMove, on + QPointF(-40, 0), Qt::NoButton, Qt::LeftButton);
    mouse(plot, QEvent::MouseButtonRelease, on + QPointF(-40, 0), Qt::LeftButton, Qt::NoButton);
    const std::int64_t dragged = plot->cursorAt(on.x() - 40);
    QVERIFY(dragged < 8101);
    QCOMPARE(win.w->state().WinPos, dragged);

    // A drag elsewhere pans and leaves the cursor where it is.
    const double left = plot->sampleAt(area.left());
    const QPointF from(area.left() + 30, y);
    mouse(plot, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(plot, QEvent::MouseMove, from + QPointF(50, 0), Qt::NoButton, Qt::LeftButton);
    mouse(plot, QEvent::MouseButtonRelease, from + QPointF(50, 0), Qt::LeftButton, Qt::NoButton);
    QVERIFY(std::abs(plot->sampleAt(area.left()) - (left - 50 * plot->samplesPerPixel())) < 1e-6);
    QCOMPARE(win.w->state().WinPos, dragged);
}

void DetailViewTest::keysMoveTheCursor_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("cursor");
    QTest::newRow("right") << 8000 << int(Qt::Key_Right) << 0 << 8001;
    QTest::newRow("left") << 8000 << int(Qt::Key_Left) << 0 << 7999;
    QTest::newRow("page down: one width") << 8000 << int(Qt::Key_PageDown) << 0 << 8100;
    QTest::newRow("page up") << 8000 << int(Qt::Key_PageUp) << 0 << 7900;
    QTest::newRow("ctrl right: one second") << 8000 << int(Qt::Key_Right) << int(Qt::ControlModifier) << 16000;
    QTest::newRow("ctrl left") << 8000 << int(Qt::Key_Left) << int(Qt::ControlModifier) << 0;
    QTest::newRow("ctrl left at the start stops there") << 5000 << int(Qt::Key_Left) << int(Qt::ControlModifier) << 0;
    QTest::newRow("ctrl right at the end stops there") << 45000 << int(Qt::Key_Right) << int(Qt::ControlModifier) << 48000;
}

void DetailViewTest::keysMoveTheCursor()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, cursor);
    Window win;
    win.open(write("walk.wav", testing::randomWalk(48000, 2)));
    QVERIFY(win.w->setWindowWidth(100));
    win.w->moveCursor(start);
    DetailView* detail = openDetail(win);
    win.clickSpectrum();
    QVERIFY(win.w->state().FftDone);
    QTest::keyClick(detail->plot(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(win.w->state().WinPos, cursor);
    QCOMPARE(win.slider()->value(), cursor);
    // Through the position rule: the result is no longer current.
    QVERIFY(!win.w->state().FftDone);
}

// Moved by the slider, Go To or the scan, the cursor stays in view at the
// same zoom; moved within the view, the view stays.
void DetailViewTest::followsTheCursor()
{
    Window win;
    win.open(write("walk.wav", testing::randomWalk(48000, 2)));
    DetailView* detail = openDetail(win);
    DetailPlot* plot = detail->plot();
    plot->showRange(7500, 8500);
    const double zoom = plot->samplesPerPixel();
    const QRect area = plot->dataArea();
    const auto inView = [&](double s) { return plot->xOf(s) >= area.left() && plot->xOf(s) <= area.right(); };
    win.slider()->setValue(8200);
    QCOMPARE(plot->sampleAt(area.left()), 7500.0);
    win.slider()->setValue(30000);
    QVERIFY(inView(30000));
    QCOMPARE(plot->samplesPerPixel(), zoom);
    QVERIFY(win.w->goToWindow(2000, 512));
    QVERIFY(inView(2000));
    QCOMPARE(detail->readout(), QString("Cursor: sample 2000 at 0:00:00.250      Width: 512 samples, 64.00 ms"));
    win.w->moveCursor(47000);
    QVERIFY(inView(47000));
    // A new recording shows its windows.
    win.open(write("other.wav", testing::randomWalk(6000, 3)));
    QVERIFY(inView(1000 - 32 - 0.5) && inView(1000 + 32 - 0.5));
}

void DetailViewTest::widthPresets()
{
    Window win;
    win.open(write("short.wav", testing::randomWalk(3000, 4)));  // cursor at 500
    DetailView* detail = openDetail(win);
    QComboBox* presets = detail->presets();
    QStringList items;
    for (int i = 0; i < presets->count(); ++i) items << presets->itemText(i);
    // Those whose two windows fit the recording.
    QCOMPARE(items, (QStringList{"64 samples", "128 samples", "256 samples", "512 samples", "1024 samples"}));
    QCOMPARE(presets->currentIndex(), -1);  // 32 is none of them

    presets->setCurrentIndex(2);
    emit presets->activated(2);
    QCOMPARE(win.w->state().WinWidth, 256);
    QCOMPARE(win.get<QLabel>("wpoints")->text(), QString(" 256 points"));
    QCOMPARE(presets->currentText(), QString("256 samples"));
    // One that does not fit around the cursor: refused in full, nothing changes.
    presets->setCurrentIndex(4);
    emit presets->activated(4);
    QCOMPARE(win.w->state().WinWidth, 256);
    QCOMPARE(presets->currentText(), QString("256 samples"));
    QCOMPARE(detail->message(), QString("The window reaches outside the recording: the recording has 3000 samples, and "
                                        "with a width of 1024 the cursor must be from 1024 to 1976, not 500"));
    QVERIFY(detail->findChild<QLabel*>("detailMessage")->isVisible());
    // The next change of the window clears it.
    win.w->moveCursor(501);
    QCOMPARE(detail->message(), QString());
}

void DetailViewTest::refusedComputationInFull()
{
    Window win;
    win.open(write("walk.wav", testing::randomWalk(48000, 2)));
    DetailView* detail = openDetail(win);
    win.w->moveCursor(10);
    win.clickSpectrum();
    const QString reason = "The window reaches outside the recording: the recording has 48000 samples, and with a "
                           "width of 32 the cursor must be from 32 to 47968, not 10";
    QCOMPARE(detail->message(), reason);
    // The status panel still has it too.
    QCOMPARE(win.panel(2), reason);
}

QTEST_MAIN(DetailViewTest)
#include "detail_view_test.moc"
