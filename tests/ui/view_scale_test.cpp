// The views and the toolbar images on a screen scaled by 2 (run with
// QT_SCALE_FACTOR=2): drawn at the device's own pixels.
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "toolbar_images.h"
#include "window_fixture.h"

using namespace belvik;

class ViewScaleTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase();
    void viewImageHasDevicePixels();
    void toolbarImagesDrawnAtScale();
};

void ViewScaleTest::initTestCase()
{
    QVERIFY(testing::settingsIn(dir));
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void ViewScaleTest::viewImageHasDevicePixels()
{
    const QSize size(553, 169);
    PlotWidget view(size, White);
    QCOMPARE(view.image().size(), size * 2);
    // A flat ratio of one half: one device pixel thick, across the view.
    view.setScale(0, 1, 1024, -1);
    for (int k = 0; k < 1023; ++k) view.segment(k, 0.5, k + 1, 0.5, std::nullopt);
    QList<int> rows;
    for (int y = 0; y < view.image().height(); ++y)
        if (view.image().pixel(600, y) != qRgb(255, 255, 255)) rows << y;
    QCOMPARE(rows, QList<int>{size.height()});

    // The screen shows the image pixel for pixel.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), view.image().size());
    QVERIFY(shown == view.image().convertToFormat(QImage::Format_RGB32));
}

void ViewScaleTest::toolbarImagesDrawnAtScale()
{
    testing::Window win;
    auto* bar = win.get<QToolBar>("Toolbar1");
    for (int button : {1, 2, 4, 5, 7}) {
        auto* tool = qobject_cast<QToolButton*>(bar->widgetForAction(bar->actions()[button - 1]));
        const QImage shown = tool->icon().pixmap(bar->iconSize(), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shown.size(), QSize(48, 46));
        // Only the picture's own colours: drawn, not smoothed up from 24 x 23.
        const QImage small = tool->icon().pixmap(bar->iconSize(), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QSet<QRgb> colours;
        for (int y = 0; y < small.height(); ++y)
            for (int x = 0; x < small.width(); ++x) colours << small.pixel(x, y);
        int foreign = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) foreign += !colours.contains(shown.pixel(x, y));
        QVERIFY2(foreign == 0, qPrintable(QString("button %1: %2 pixels").arg(button).arg(foreign)));
    }
}

QTEST_MAIN(ViewScaleTest)
#include "view_scale_test.moc"
