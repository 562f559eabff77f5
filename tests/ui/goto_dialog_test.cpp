// View › Go To on the real main window: the fields filled with the window as
// it is, times and sample numbers applied through the window rules with Enter,
// and malformed or refused entries that say why and change nothing.
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "goto_dialog.h"
#include "navigation.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;

namespace {

constexpr int Rate = 8000;
constexpr int Points = 48000;  // 6 s

GoToDialog* openGoTo(Window& win)
{
    QTest::keyClick(win.w.get(), Qt::Key_G, Qt::ControlModifier);
    auto* dialog = win.w->findChild<GoToDialog*>("GoTo");
    // Ctrl+G goes to the main window, and the test stops at once if no visible child named "GoTo"
    // appears, so the tests below can use the dialog without checking for null.
    if (!dialog || !dialog->isVisible()) qFatal("Ctrl+G showed no Go To dialog");
    return dialog;
}

void type(QLineEdit* field, const QString& text)
{
    // Selecting first makes the typed text replace what the field holds, not add to the end of it.
    field->selectAll();
    QTest::keyClicks(field, text);
}

}  // namespace

class GoToDialogTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString recording()
    {
        // The fixture is written only once for each temporary directory, and every later call
        // returns the same file: 48000 samples of a seeded random walk, mono, at 8000 Hz.
        const QString p = dir.filePath("six seconds.wav");
        if (!QFile::exists(p) && !testing::writeFile(p, testing::wavBytes(testing::randomWalk(Points, 5), 1, Rate)))
            qFatal("cannot write fixture");
        return p;
    }

private slots:
    // Runs once before any test function, so the settings the windows read belong to this
    // directory.
    void initTestCase() { QVERIFY(testing::settingsIn(dir)); }
    void filledWithTheWindowAsItIs();
    void enterAppliesBoth_data();
    void enterAppliesBoth();
    void spinGoesOnFromTheTypedWidth();
    void withoutARecording();
};

void GoToDialogTest::filledWithTheWindowAsItIs()
{
    Window win;
    win.activate();
    win.open(recording());
    GoToDialog* dialog = openGoTo(win);
    QCOMPARE(dialog->windowTitle(), QString("Go To - BELVIK"));
    QVERIFY(dialog->isModal());
    // After opening, the window sits at sample 8000, which is 1 s at 8000 Hz, with a width of 32;
    // the dialog shows these unchanged.
    QCOMPARE(dialog->positionField()->text(), QString("8000"));
    QCOMPARE(dialog->widthField()->text(), QString("32"));
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTRY_COMPARE(QApplication::focusWidget(), dialog->positionField());
    // What each field means, as typed.
    QCOMPARE(dialog->findChild<QLabel*>("gotoPositionMeaning")->text(), QString("sample 8000 at 0:00:01.000"));
    type(dialog->positionField(), "2.5 s");
    // 2.5 s × 8000 Hz = 20000 samples, so the label updates as soon as the text is typed.
    QCOMPARE(dialog->findChild<QLabel*>("gotoPositionMeaning")->text(), QString("sample 20000 at 0:00:02.500"));
    type(dialog->widthField(), "10 ms");
    // 10 ms × 8000 Hz = 80 samples.
    QCOMPARE(dialog->findChild<QLabel*>("gotoWidthMeaning")->text(), QString("80 samples, 10.00 ms"));
    // Escape leaves everything as it was.
    QTest::keyClick(dialog->widthField(), Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    // The typed 2.5 s and 10 ms were never applied, because Escape closed the dialog without
    // Enter.
    QCOMPARE(win.w->state().WinPos, 8000);
    QCOMPARE(win.w->state().WinWidth, 32);
}

void GoToDialogTest::enterAppliesBoth_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("width");
    // When a row is refused, pos and wide stay at the opening values, 8000 and 32.
    QTest::addColumn<int>("pos");    // the window afterwards
    QTest::addColumn<int>("wide");
    QTest::addColumn<QString>("error");  // empty: the dialog closes
    QTest::newRow("seconds and milliseconds") << "2.5 s" << "10 ms" << 20000 << 80 << "";
    QTest::newRow("clock and samples") << "0:00:03.5" << "1024" << 28000 << 1024 << "";
    QTest::newRow("sample numbers") << "12345" << "64 samples" << 12345 << 64 << "";
    // 1.0000625 s × 8000 = 8000.5, which lies halfway between two samples and goes to the even
    // one, 8000.
    QTest::newRow("milliseconds, to the even sample") << "1000.0625 ms" << "2048" << 8000 << 2048 << "";
    // 47000 + 1000 ends exactly at sample 48000, so the upper bound is inclusive.
    QTest::newRow("the last window of the recording") << "47000" << "1000" << 47000 << 1000 << "";
    QTest::newRow("malformed cursor")
        << "abc" << "64" << 8000 << 32
        << "Expected the cursor as a sample number or a time, such as 48000, 12.5 s, 750 ms or 1:02:03.25, not \"abc\"";
    QTest::newRow("malformed width")
        << "2.5 s" << "ten" << 8000 << 32
        << "Expected the width as a sample number or a time, such as 48000, 12.5 s, 750 ms or 1:02:03.25, not \"ten\"";
    QTest::newRow("too wide") << "2.5 s" << "4096" << 8000 << 32 << "The window must be 1 to 2048 samples wide";
    // 5.99 s is sample 47920, but with a width of 1024 the cursor may only run to 48000 − 1024 =
    // 46976.
    QTest::newRow("outside the recording")
        << "5.99 s" << "1024" << 8000 << 32
        << "The window reaches outside the recording: the recording has 48000 samples, and with a width of 1024 the "
           "cursor must be from 1024 to 46976, not 47920";
}

void GoToDialogTest::enterAppliesBoth()
{
    QFETCH(QString, position);
    QFETCH(QString, width);
    QFETCH(int, pos);
    QFETCH(int, wide);
    QFETCH(QString, error);
    Window win;
    win.activate();
    win.open(recording());
    // A computed result has to exist before the dialog opens, so the test can see whether applying
    // the dialog clears it.
    win.clickSpectrum();
    QVERIFY(win.w->state().FftDone);
    GoToDialog* dialog = openGoTo(win);
    type(dialog->positionField(), position);
    type(dialog->widthField(), width);
    QTest::keyClick(dialog->widthField(), Qt::Key_Return);

    const AnalysisState& s = win.w->state();
    QCOMPARE(s.WinPos, pos);
    QCOMPARE(s.WinWidth, wide);
    // The dialog closes only on success; a refusal keeps it open with its reason.
    QCOMPARE(dialog->isVisible(), !error.isEmpty());
    QCOMPARE(dialog->error(), error);
    // The slider and the labels show the state; a change clears the result.
    QCOMPARE(win.slider()->value(), pos);
    QCOMPARE(win.get<QLabel>("wpoints")->text(), QString(" %1 points").arg(wide));
    // A successful apply clears the result, while a refused one leaves it as computed.
    QCOMPARE(bool(s.FftDone), !error.isEmpty());
    // The only request to the dialog fixture is the file open; a refusal is shown inside the Go To
    // dialog, not in a message box.
    QVERIFY(win.dialogs->requests.size() == 1);  // no message box, only the open
}

// After a typed width the arrows go on from it, one sample each.
void GoToDialogTest::spinGoesOnFromTheTypedWidth()
{
    Window win;
    win.activate();
    win.open(recording());
    GoToDialog* dialog = openGoTo(win);
    type(dialog->widthField(), "500");
    QTest::keyClick(dialog->widthField(), Qt::Key_Return);
    QCOMPARE(win.w->state().WinWidth, 500);
    // The spin runs the other way round: a step down widens the window, from 500 to 501.
    win.spin()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(win.w->state().WinWidth, 501);
    win.spin()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    win.spin()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Two steps up from 501 give 499.
    QCOMPARE(win.w->state().WinWidth, 499);
    // Narrower by the dialog, then the upper arrow widens again.
    dialog = openGoTo(win);
    type(dialog->widthField(), "40");
    QTest::keyClick(dialog->widthField(), Qt::Key_Return);
    win.spin()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    // The step starts from the newly typed 40, not from the earlier 499.
    QCOMPARE(win.w->state().WinWidth, 41);
}

void GoToDialogTest::withoutARecording()
{
    Window win;
    win.activate();
    GoToDialog* dialog = openGoTo(win);
    // With no recording loaded, the position field is empty.
    QCOMPARE(dialog->positionField()->text(), QString());
    type(dialog->positionField(), "100");
    type(dialog->widthField(), "32");
    QTest::keyClick(dialog->widthField(), Qt::Key_Return);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->error(), QString("Load a mono .WAV file first"));
    // Npoints stays 0, so nothing was loaded or applied.
    QCOMPARE(win.w->state().Npoints, 0);
}

QTEST_MAIN(GoToDialogTest)
#include "goto_dialog_test.moc"
