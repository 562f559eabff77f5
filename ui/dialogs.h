// The file dialogs and message boxes of the commands, behind a seam so that
// tests can answer them.
#pragma once

#include <QString>
#include <optional>

#include "requests.h"

class QWidget;

namespace belvik {

struct FileDialogRequest {
    QString title;
    QString filter;    // one entry, as "Description (*.ext)"
    QString fileName;  // shown in the name field at first
    QString folder = {};  // where the dialog starts; empty: the toolkit's choice
};

// The folder of the file last opened or saved through a dialog, kept across
// runs; empty before the first.
QString lastFolder();
void rememberFolder(const QString& file);

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The full path of an existing file, or nothing on Cancel.
    virtual std::optional<QString> openFile(QWidget* parent, const FileDialogRequest& request) = 0;
    // The full path as typed or chosen, without a question about replacing an
    // existing file and without an added extension; nothing on Cancel.
    virtual std::optional<QString> saveFile(QWidget* parent, const FileDialogRequest& request) = 0;
    // A modal box with a single OK button; returns once dismissed.
    virtual void message(QWidget* parent, const QString& text, const QString& title, MessageIcon icon) = 0;
    // Which of the `count` channels of the file `name` to analyse, from 1;
    // nothing on Cancel.
    virtual std::optional<int> chooseChannel(QWidget* parent, const QString& name, int count) = 0;
};

// QFileDialog and QMessageBox.
class QtDialogs final : public Dialogs {
public:
    std::optional<QString> openFile(QWidget* parent, const FileDialogRequest& request) override;
    std::optional<QString> saveFile(QWidget* parent, const FileDialogRequest& request) override;
    void message(QWidget* parent, const QString& text, const QString& title, MessageIcon icon) override;
    std::optional<int> chooseChannel(QWidget* parent, const QString& name, int count) override;
};

}  // namespace belvik
