// Details of the main window found by looking at it: text that fits its
// panel, controls inside their frame's border, the slider after a refused file.
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;

class WindowDetailsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase();
    void statusPanelsFitText_data();
    void statusPanelsFitText();
    void controlsInsideFrameBorder();
    void sliderResetAfterRefusedFile();
};

void WindowDetailsTest::initTestCase()
{
    QVERIFY(testing::settingsIn(dir));
}

void WindowDetailsTest::statusPanelsFitText_data()
{
    QTest::addColumn<int>("fontPixels");  // 0: the default font
    QTest::newRow("default font") << 0;
    QTest::newRow("large font") << 30;
}

// A whole line of text, descenders included, inside each panel's border.
void WindowDetailsTest::statusPanelsFitText()
{
    QFETCH(int, fontPixels);
    const QFont original = QApplication::font();
    if (fontPixels > 0) {
        QFont large = original;
        large.setPixelSize(fontPixels);
        QApplication::setFont(large);
    }
    Window win;
    QApplication::setFont(original);
    for (const char* name : {"Panel1", "Panel2"}) {
        auto* panel = win.get<QLabel>(name);
        const QFontMetrics metrics(panel->font());
        QVERIFY2(metrics.height() <= panel->contentsRect().height(),
                 qPrintable(QString("%1: %2 > %3").arg(name).arg(metrics.height()).arg(panel->contentsRect().height())));
        // The panel takes the bar's height, and lies wholly on it.
        QCOMPARE(panel->height(), win.get("StatusBar1")->height());
        QVERIFY(win.get("StatusBar1")->rect().contains(panel->geometry()));
    }
}

// Drawn alone, the frame leaves every pixel under its controls untouched.
void WindowDetailsTest::controlsInsideFrameBorder()
{
    Window win;
    auto* frame = win.get<QGroupBox>("Frame1");
    QImage alone(frame->size(), QImage::Format_RGB32);
    const QRgb background = qRgb(1, 2, 3);
    alone.fill(background);
    frame->render(&alone, QPoint(), QRegion(), QWidget::RenderFlags());
    // The border is there at all.
    int border = 0;
    for (int y = 0; y < alone.height(); ++y) border += alone.pixel(frame->width() / 2, y) != background;
    QVERIFY(border >= 2);
    for (const char* name : {"Label1", "wpoints", "wmsec", "Slider1", "VScroll1"}) {
        QWidget* control = win.get(name);
        const QRect inFrame(frame->mapFromGlobal(control->mapToGlobal(QPoint(0, 0))), control->size());
        int touched = 0;
        for (int y = inFrame.top(); y <= inFrame.bottom(); ++y)
            for (int x = inFrame.left(); x <= inFrame.right(); ++x)
                touched += alone.rect().contains(x, y) && alone.pixel(x, y) != background;
        QVERIFY2(touched == 0, qPrintable(QString("%1: %2 pixels").arg(name).arg(touched)));
    }
}

void WindowDetailsTest::sliderResetAfterRefusedFile()
{
    Window win;
    const auto slider = [&] {
        QSlider* s = win.slider();
        return QList<int>{s->minimum(), s->maximum(), s->value(), s->tickInterval(), s->pageStep(), s->isEnabled()};
    };
    const QList<int> atStart = slider();
    const QString good = dir.filePath("good.wav"), stereo = dir.filePath("stereo.wav");
    QVERIFY(testing::writeFile(good, testing::wavBytes(testing::randomWalk(6000, 5))));
    QVERIFY(testing::writeFile(stereo, testing::wavBytes(testing::randomWalk(400, 6), 2)));
    win.open(good);
    QVERIFY(slider() != atStart);
    win.open(stereo);
    QCOMPARE(slider(), atStart);
    // The next accepted file sets it afresh.
    win.open(good);
    QCOMPARE(win.slider()->maximum(), 6000);
    QCOMPARE(win.slider()->value(), 1000);
}

QTEST_MAIN(WindowDetailsTest)
#include "window_details_test.moc"
