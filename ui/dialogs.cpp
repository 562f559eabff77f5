/*
 * Shows the toolkit's file dialogs, message boxes and channel question for the commands, and keeps
 * the last used folder in the application's settings. Both file commands build the wildcard-aware
 * dialog, set its open or save mode, then pass it to one shared routine that applies the request's
 * title, folder, filter and name and returns the first selected path or nothing. One settings key
 * is shared by the reading and remembering functions, so a folder stored by one is what the other
 * returns on a later run.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSettings>

namespace belvik {

namespace {

// A name with wildcards, such as the "*.WAV" and "*.txt" the dialogs start
// with, lists the files that match it instead of being taken as a file name.
class FileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // When exactly one name is selected and its file part holds a star or a question mark, the
    // dialog stays open and lists matches instead; any other selection is accepted as usual.
    void accept() override
    {
        const QStringList files = selectedFiles();
        const QFileInfo typed(files.value(0));
        const QString pattern = typed.fileName();
        if (files.size() != 1 || !(pattern.contains(u'*') || pattern.contains(u'?'))) {
            QFileDialog::accept();
            return;
        }
        QStringList filters = nameFilters();
        QString chosen;
        // The last filter ending in "(pattern)" wins, compared without case, so a typed "*.wav"
        // selects an existing "Wave files (*.WAV)".
        for (const QString& filter : filters)
            if (filter.endsWith(u'(' + pattern + u')', Qt::CaseInsensitive)) chosen = filter;
        // A pattern no filter offers becomes a filter of its own, added after the existing ones.
        if (chosen.isEmpty()) {
            filters << pattern;
            setNameFilters(filters);
            chosen = pattern;
        }
        setDirectory(typed.absolutePath());
        selectNameFilter(chosen);
    }
};

std::optional<QString> run(QFileDialog& dialog, const FileDialogRequest& request)
{
    dialog.setWindowTitle(request.title);
    if (!request.folder.isEmpty()) dialog.setDirectory(request.folder);
    dialog.setNameFilter(request.filter);
    // The request's filter is the only one set, and selecting it makes it the one shown.
    dialog.selectNameFilter(request.filter);
    dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog with no selection gives nothing rather than an empty path.
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}

const QString FolderKey = QStringLiteral("files/lastFolder");

}  // namespace

QString lastFolder() { return QSettings().value(FolderKey).toString(); }

// Stores only the folder part of the absolute path, not the file name.
void rememberFolder(const QString& file) { QSettings().setValue(FolderKey, QFileInfo(file).absolutePath()); }

std::optional<QString> QtDialogs::openFile(QWidget* parent, const FileDialogRequest& request)
{
    FileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog, request);
}

std::optional<QString> QtDialogs::saveFile(QWidget* parent, const FileDialogRequest& request)
{
    FileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // No default suffix: a name typed without an extension is used as typed.
    dialog.setDefaultSuffix(QString());
    return run(dialog, request);
}

void QtDialogs::message(QWidget* parent, const QString& text, const QString& title, MessageIcon icon)
{
    QMessageBox box(icon == MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::Information, title, text,
                    QMessageBox::Ok, parent);
    box.exec();
}

std::optional<int> QtDialogs::chooseChannel(QWidget* parent, const QString& name, int count)
{
    QInputDialog dialog(parent);
    dialog.setObjectName("chooseChannel");
    dialog.setWindowTitle(QStringLiteral("Open Channel - BELVIK"));
    dialog.setLabelText(QStringLiteral("%1 has %2 channels.\nChannel to analyse (1 to %2):").arg(name).arg(count));
    dialog.setInputMode(QInputDialog::IntInput);
    // With the range from 1 to count and a start of 1, the returned number is a channel index
    // counted from 1.
    dialog.setIntRange(1, count);
    dialog.setIntValue(1);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.intValue();
}

}  // namespace belvik
