// The main window's ways to find a place in the recording and to open one
// channel of it, beside its own commands: View › Detail and View › Go To,
// File › Open Channel, Help › Keyboard Shortcuts, and the focus frames of
// its controls. Everything here goes through the window's rules.
#pragma once

#include <QObject>

namespace belvik {

class Belvik;
class DetailView;
class GoToDialog;
class ShortcutsDialog;

class Navigation final : public QObject {
    Q_OBJECT
public:
    explicit Navigation(Belvik& window);

    // Made at first use.
    DetailView& detailView();
    GoToDialog& goToDialog();
    ShortcutsDialog& shortcutsDialog();

public slots:
    void detail_Click();
    void goto_Click();
    // A file with any number of channels, and which of them to analyse.
    void openChannel_Click();
    void shortcuts_Click();

private:
    void buildViewItems();
    void buildOpenChannel();
    void buildShortcutsHelp();
    void buildFocusFrames();

    Belvik& window_;
    DetailView* detail_ = nullptr;
    GoToDialog* goto_ = nullptr;
    ShortcutsDialog* shortcuts_ = nullptr;
};

}  // namespace belvik
