// The keyboard on the real windows: every key the program takes is listed
// in Help › Keyboard Shortcuts, the added menu items show theirs, and the
// slider, the width spin and the spectrum view show a frame with the focus.
#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "detail_view.h"
#include "focus_frame.h"
#include "navigation.h"
#include "ratio_plot_window.h"
#include "shortcuts_help.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;

namespace {

bool listed(const QKeySequence& keys)
{
    for (const ShortcutEntry& e : shortcutlist())
        if (QKeySequence(QString::fromLatin1(e.keys)) == keys) return true;
    return false;
}

// The highlight pixels on the rim of a widget's rectangle, in a grab of its parent.
int rimPixels(const QImage& image, const QRect& r, QColor colour)
{
    int n = 0;
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y : {r.top(), r.bottom()}) n += image.pixelColor(x, y) == colour;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x : {r.left(), r.right()}) n += image.pixelColor(x, y) == colour;
    return n;
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString recording()
    {
        const QString p = dir.filePath("walk.wav");
        if (!QFile::exists(p) && !testing::writeFile(p, testing::wavBytes(testing::randomWalk(20000, 8))))
            qFatal("cannot write fixture");
        return p;
    }

private slots:
    void initTestCase() { QVERIFY(testing::settingsIn(dir)); }
    void everyKeyIsListed();
    void shortcutsDialog();
    void addedItemsRunFromTheirKeys();
    void focusFrames();
};

// Every action's and every shortcut's keys, in every window of the program.
void KeyboardTest::everyKeyIsListed()
{
    Window win;
    win.open(recording());
    win.action("detail")->trigger();
    win.action("rp")->trigger();
    win.action("scan")->trigger();
    QList<QWidget*> windows{win.w.get()};
    for (QWidget* w : win.w->findChildren<QWidget*>())
        if (w->isWindow()) windows << w;
    QVERIFY(windows.size() >= 4);
    int keys = 0;
    for (QWidget* w : windows) {
        for (QAction* a : w->findChildren<QAction*>())
            for (const QKeySequence& k : a->shortcuts()) {
                ++keys;
                QVERIFY2(listed(k), qPrintable(a->objectName() + ": " + k.toString()));
            }
        for (QShortcut* s : w->findChildren<QShortcut*>()) {
            ++keys;
            QVERIFY2(listed(s->key()), qPrintable(s->objectName() + ": " + s->key().toString()));
        }
    }
    QVERIFY(keys >= 15);
}

void KeyboardTest::shortcutsDialog()
{
    Window win;
    win.activate();
    QTest::keyClick(win.w.get(), Qt::Key_F1, Qt::ControlModifier);
    auto* dialog = win.w->findChild<ShortcutsDialog*>("KeyboardShortcuts");
    QVERIFY(dialog && dialog->isVisible());
    auto* table = dialog->findChild<QTableWidget*>("shortcutTable");
    QCOMPARE(table->rowCount(), int(shortcutlist().size()));
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r)
        rows << table->item(r, 0)->text() + " | " + table->item(r, 1)->text() + " | " + table->item(r, 2)->text();
    QVERIFY2(rows.contains("Ctrl+G | Main window | Go To: type the cursor and the width"), qPrintable(rows.join('\n')));
    QVERIFY(rows.contains("PgDown | Detail | Cursor one width on"));
    QVERIFY(win.w->screen()->availableGeometry().contains(dialog->frameGeometry()));
}

void KeyboardTest::addedItemsRunFromTheirKeys()
{
    Window win;
    win.activate();
    win.open(recording());
    QTest::keyClick(win.w.get(), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(win.w->navigation().detailView().isVisible());
    win.activate();
    QTest::keyClick(win.w.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(win.dialogs->requests.back().kind, QString("open"));
    QCOMPARE(win.dialogs->requests.back().file.title, QString("Open a Channel of a .WAV File"));
    // Shown beside their captions in the menus.
    for (const char* name : {"openchannel", "detail", "goto", "shortcuts", "rp", "scan"})
        QVERIFY2(!win.action(name)->shortcut().isEmpty(), name);
}

// A frame in the highlight colour around the control with the focus, and
// only around it, outside the control (the soak test checks that the views
// still show their images).
void KeyboardTest::focusFrames()
{
    Window win;
    win.activate();
    win.open(recording());
    QWidget* client = win.w->centralWidget();
    const QColor highlight = client->palette().color(QPalette::Active, QPalette::Highlight);
    struct Control {
        QWidget* widget;
        FocusFrame* frame;
    };
    QList<Control> controls;
    for (const char* name : {"Slider1", "VScroll1", "Picture2"}) {
        QWidget* widget = win.get(name);
        controls << Control{widget, win.w->findChild<FocusFrame*>(QString(name) + "Focus")};
        QVERIFY(controls.last().frame);
    }
    for (int i = 0; i < controls.size(); ++i) {
        if (i > 0) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), controls[i].widget);
        QTest::qWait(50);
        const QImage shown = win.w->screen()->grabWindow(win.w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        for (int j = 0; j < controls.size(); ++j) {
            QCOMPARE(controls[j].frame->isVisible(), i == j);
            // The frame's outer ring, FocusFrame::Margin outside the control.
            const QRect r = QRect(controls[j].widget->mapTo(win.w.get(), QPoint(0, 0)), controls[j].widget->size())
                                .adjusted(-FocusFrame::Margin, -FocusFrame::Margin, FocusFrame::Margin - 1,
                                          FocusFrame::Margin - 1);
            const int rim = rimPixels(shown, r, highlight);
            const int perimeter = 2 * (r.width() + r.height());
            if (i == j)
                QVERIFY2(rim > perimeter * 9 / 10, qPrintable(QString("%1: %2 of %3").arg(j).arg(rim).arg(perimeter)));
            else
                QVERIFY2(rim < perimeter / 4, qPrintable(QString("%1: %2 of %3").arg(j).arg(rim).arg(perimeter)));
        }
    }
}

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
