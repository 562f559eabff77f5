// The program's own dialogs: QFileDialog and QMessageBox as the commands set
// them up, answered from inside their modal loops.
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "dialogs.h"
#include "wav_fixture.h"

using namespace belvik;

namespace {

// Runs answer() on every modal widget that comes up while call() runs.
void answering(const std::function<void()>& call, const std::function<void(QWidget*)>& answer)
{
    // Polls every 10 ms. The dialogs run their own modal event loops, which still deliver this
    // timer's timeouts, so answers arrive while call() is blocked.
    QWidget* answered = nullptr;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // answered keeps a modal from being answered twice while it stays up. A different modal,
        // such as a box on top, is answered in its turn.
        if (!modal || modal == answered) return;
        answered = modal;
        // Queued, so that a box the answer brings up finds the timer free.
        QMetaObject::invokeMethod(modal, [modal, &answer] { answer(modal); }, Qt::QueuedConnection);
    });
    timer.start(10);
    // Returns once call() does; the timer and its connection go away with this frame.
    call();
}

}  // namespace

// Holds no shared state: each test builds its own QtDialogs.
class RealDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void fileDialogs_data();
    void fileDialogs();
    void messageBox_data();
    void messageBox();
};

void RealDialogsTest::fileDialogs_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("choose");  // file name typed; empty: Cancel
    QTest::addColumn<bool>("existing");   // whether that file exists already
    QTest::newRow("open, cancel") << false << "" << false;
    QTest::newRow("open, a recording") << false << "take.wav" << true;
    QTest::newRow("save, cancel") << true << "" << false;
    QTest::newRow("save, a new file") << true << "ratio.txt" << false;
    // No overwrite question may appear. Any message box would be recorded in others, which must
    // stay empty.
    QTest::newRow("save over a file, no question") << true << "old.txt" << true;
    // The result must be the typed name as given, with no .txt appended.
    QTest::newRow("save, no extension added") << true << "table" << false;
}

// As a user: Return on the name the dialog starts with, then a name typed
// and Return, or Cancel.
void RealDialogsTest::fileDialogs()
{
    QFETCH(bool, save);
    QFETCH(QString, choose);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    const QString target = choose.isEmpty() ? QString() : dir.filePath(choose);
    if (existing) QVERIFY(testing::writeFile(target, "old"));
    // Open starts with *.WAV in the name field and save with *.txt, and seen must report these
    // exactly as given.
    const FileDialogRequest request =
        save ? FileDialogRequest{"Save a .TXT File", "ASCII files (*.txt)", "*.txt"}
             : FileDialogRequest{"Load a .WAV File", "Windows PCM Waveform (*.wav)", "*.WAV"};

    QtDialogs dialogs;
    // Stays empty when the dialog is cancelled.
    std::optional<QString> result;
    QStringList seen, others;
    answering([&] { result = save ? dialogs.saveFile(nullptr, request) : dialogs.openFile(nullptr, request); },
              [&](QWidget* modal) {
                  auto* dialog = qobject_cast<QFileDialog*>(modal);
                  auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
                  if (!name) {
                      // A question or a warning on top of the dialog.
                      auto* box = qobject_cast<QMessageBox*>(modal);
                      // Any other modal is recorded for the final check and closed. The file
                      // dialog beneath is then rejected on a later turn of the event loop, so
                      // call() returns.
                      others << (box ? box->text() : modal->metaObject()->className());
                      modal->close();
                      QTimer::singleShot(0, [] {
                          if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) d->reject();
                      });
                      return;
                  }
                  seen << dialog->windowTitle() << dialog->nameFilters().join("|") << name->text()
                       << dialog->defaultSuffix() << (dialog->acceptMode() == QFileDialog::AcceptSave ? "save" : "open")
                       << (dialog->fileMode() == QFileDialog::ExistingFile ? "existing" : "any");
                  // Pointing the dialog at dir makes the typed relative name resolve to
                  // dir.filePath(choose).
                  dialog->setDirectory(dir.path());
                  QTest::keyClick(name, Qt::Key_Return);
                  // If the first Return already closed the dialog, there is nothing left to type.
                  if (!dialog->isVisible()) return;
                  if (choose.isEmpty()) {
                      dialog->reject();
                      return;
                  }
                  name->clear();
                  QTest::keyClicks(name, choose);
                  QTest::keyClick(name, Qt::Key_Return);
              });

    QCOMPARE(others, QStringList());
    QCOMPARE(seen, (QStringList{request.title, request.filter, request.fileName, QString(), save ? "save" : "open",
                                save ? "any" : "existing"}));
    if (choose.isEmpty())
        QVERIFY(!result);
    else
        QCOMPARE(result.value_or("<cancelled>"), target);
    // The starting name is a wildcard pattern, and pressing Return on it must not leave a file of
    // that name in dir.
    QVERIFY(!QFile::exists(dir.filePath(request.fileName)));
}

void RealDialogsTest::messageBox_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("shown");
    // Each MessageIcon must map to the QMessageBox icon of the same meaning.
    QTest::newRow("critical") << int(MessageIcon::Critical) << int(QMessageBox::Critical);
    QTest::newRow("information") << int(MessageIcon::Information) << int(QMessageBox::Information);
}

void RealDialogsTest::messageBox()
{
    QFETCH(int, icon);
    QFETCH(int, shown);
    QtDialogs dialogs;
    QStringList seen;
    answering([&] { dialogs.message(nullptr, "Sorry, this is not a MONO .WAV file!", "Warning!", MessageIcon(icon)); },
              [&](QWidget* modal) {
                  auto* box = qobject_cast<QMessageBox*>(modal);
                  if (!box) {
                      modal->close();
                      return;
                  }
                  // Records the icon, title and text, then each button's standard-button value in
                  // hex. Exactly one button, Ok, is expected.
                  seen << QString::number(box->icon()) << box->windowTitle() << box->text();
                  for (QAbstractButton* button : box->buttons())
                      seen << QString::number(box->standardButton(button), 16);
                  // Clicking the first button, or closing a box that has none, ends the box's
                  // modal loop so message() returns.
                  if (box->buttons().isEmpty())
                      box->close();
                  else
                      box->buttons()[0]->click();
              });
    QCOMPARE(seen, (QStringList{QString::number(shown), "Warning!", "Sorry, this is not a MONO .WAV file!",
                                QString::number(QMessageBox::Ok, 16)}));
}

QTEST_MAIN(RealDialogsTest)
#include "real_dialogs_test.moc"
