// A shown main window whose dialogs and message boxes the test answers.
#pragma once

#include <QAction>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QSlider>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "belvik.h"
#include "dialogs.h"
#include "plot_view.h"

namespace belvik::testing {

// Stands in for every dialog of the window. It records each request in the order it arrives and
// answers from the queues the test filled beforehand, so a test queues its answers first and then
// triggers the command.
class FakeDialogs final : public Dialogs {
public:
    // Only some fields are filled for each kind: `file` for "open" and "save", `text`, `title` and
    // `icon` for "message", and for "channel" `text` holds the name and the count joined by a
    // space.
    struct Request {
        QString kind;  // "open", "save", "message" or "channel"
        FileDialogRequest file;
        QString text, title;
        MessageIcon icon = MessageIcon::Information;
    };
    // One queue serves both the open and the save dialog, taken front first; an empty queue makes
    // the dialog return nullopt, as Cancel would.
    std::deque<std::optional<QString>> answers;  // for the file dialogs; empty: Cancel
    std::deque<std::optional<int>> channels;     // for the channel question; empty: Cancel
    std::vector<Request> requests;
    // Runs after the message is recorded, so a test can act at the moment the box would be up.
    std::function<void()> duringMessage;

    std::optional<QString> openFile(QWidget*, const FileDialogRequest& request) override { return answer("open", request); }
    std::optional<QString> saveFile(QWidget*, const FileDialogRequest& request) override { return answer("save", request); }
    void message(QWidget*, const QString& text, const QString& title, MessageIcon icon) override
    {
        requests.push_back({"message", {}, text, title, icon});
        if (duringMessage) duringMessage();
    }
    std::optional<int> chooseChannel(QWidget*, const QString& name, int count) override
    {
        // With a name "x" and a count of 2 the recorded text is "x 2".
        requests.push_back({"channel", {}, QStringLiteral("%1 %2").arg(name).arg(count), {}, {}});
        if (channels.empty()) return std::nullopt;
        auto a = channels.front();
        channels.pop_front();
        return a;
    }
    // The kinds in request order, so a test can compare the whole sequence of dialogs at once.
    QStringList kinds() const
    {
        QStringList k;
        for (const auto& r : requests) k << r.kind;
        return k;
    }

private:
    std::optional<QString> answer(const char* kind, const FileDialogRequest& request)
    {
        // Recorded before the queue is checked, so a cancelled dialog still appears in `requests`.
        requests.push_back({kind, request, {}, {}, {}});
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The program's settings in the test's own folder, never in the user's.
inline bool settingsIn(const QTemporaryDir& dir)
{
    // Must run before any QSettings object is made, or the program would read and write the user's
    // own settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    QCoreApplication::setOrganizationName("belvik-test");
    // False if the temporary folder could not be made or the default QSettings file still lies
    // outside it.
    return dir.isValid() && QSettings().fileName().startsWith(dir.path());
}

// A shown `Belvik` with its dialogs answered by the test.
struct Window {
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<Belvik> w;

    Window()
    {
        auto fake = std::make_unique<FakeDialogs>();
        // The raw pointer is taken before the move, because `fake` is empty afterwards; it stays
        // valid for as long as `w` owns the dialogs.
        dialogs = fake.get();
        w = std::make_unique<Belvik>(std::move(fake));
        w->show();
        // Fatal rather than a failed check, since every test after this needs the views laid out
        // and painted.
        if (!QTest::qWaitForWindowExposed(w.get())) qFatal("the window was never shown");
    }
    template <class T = QWidget>
    T* get(const char* name) const
    {
        // Searches the window's children by object name. A missing child aborts the whole run,
        // because the test could not go on without it.
        T* child = w->findChild<T*>(QLatin1String(name));
        if (!child) qFatal("no %s", name);
        return child;
    }
    QAction* action(const char* name) const { return get<QAction>(name); }
    const QImage& picture1() const { return get<PlotWidget>("Picture1")->image(); }
    const QImage& picture2() const { return get<PlotWidget>("Picture2")->image(); }
    QSlider* slider() const { return get<QSlider>("Slider1"); }
    QScrollBar* spin() const { return get<QScrollBar>("VScroll1"); }
    QString panel(int n) const { return get<QLabel>(n == 1 ? "Panel1" : "Panel2")->text(); }
    void open(const QString& path)
    {
        // The path becomes the answer to the open dialog that the click raises. It adds an "open"
        // request to the list, which is why the shortcut rows all start with "open".
        dialogs->answers.push_back(path);
        w->openwav_Click();
    }
    void clickSpectrum() const { QTest::mouseClick(get<PlotWidget>("Picture2"), Qt::LeftButton); }
    // The window active, as the user's click on it would make it.
    void activate() const
    {
        // activateWindow is only a request; focus checks and key shortcuts need the window to
        // really be active, so the call waits for that.
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get())) qFatal("the window never became active");
    }
    // The four export elements, in the order of the export table.
    QList<bool> exports() const
    {
        // The order is fixed so that the list can be compared in one step with a literal such as
        // {true, true, true, true}.
        return {action("savetxt")->isEnabled(), action("copy")->isEnabled(), action("Button2")->isEnabled(),
                action("Button4")->isEnabled()};
    }
};

}  // namespace belvik::testing
