// Help › Keyboard Shortcuts: every key of the program, in one table.
#pragma once

#include <QDialog>
#include <span>

namespace belvik {

struct ShortcutEntry {
    const char* keys;   // as QKeySequence reads it, in its portable form
    const char* where;  // the window or control that takes it
    const char* what;
};

// Every key the program's windows take, in the order the table lists them.
std::span<const ShortcutEntry> shortcutlist();

class ShortcutsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ShortcutsDialog(QWidget* parent);
};

}  // namespace belvik
