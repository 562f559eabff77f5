// Playback on the system's audio output through Qt Multimedia: the Play
// menu's commands and settings, the stream of samples the output pulls, the
// playing position in the status bar, and the watch over the outputs.
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "playback.h"

class QAction;
class QAudioSink;
class QElapsedTimer;
class QLabel;
class QMenu;
class QShortcut;
class QSlider;
class QTimer;

namespace belvik {

class Belvik;
class PlayStream;

class Player final : public QObject {
    Q_OBJECT
public:
    // Fills `menu` with the commands and settings, kept in the settings file.
    Player(Belvik& window, QMenu* menu);
    ~Player() override;

    bool playing() const { return sink_ != nullptr; }
    // Why nothing can be played, or empty while there is an audio output.
    const QString& unavailable() const { return unavailable_; }
    const PlaySettings& settings() const { return settings_; }
    int volume() const { return volume_; }
    // The output's format while playing, as Qt has it.
    QAudioFormat format() const { return format_; }
    bool resampling() const { return resampled_; }
    // The sample of the recording heard now; nothing in a pause or when stopped.
    std::optional<std::int64_t> playingSample() const;
    // What is playing, for the status bar; empty when nothing is.
    QString statusText() const;

public slots:
    // The commands of the menu, on the window at the cursor.
    void play(belvik::PlayCommand command);
    // The stretch around a position: a listed change.
    void playAround(std::int64_t position);
    // Samples first .. first + count - 1: what a view shows. `what` names it
    // in the status ("the detail view").
    void playRange(std::int64_t first, std::int64_t count, const QString& what);
    void stop();
    // The output to play on from now on: its id, or empty for the system's default.
    void chooseOutput(const QByteArray& id);
    void setVolume(int percent);

signals:
    // While playing, at every update of the position: the sample heard, -1 in
    // a pause; -1 once stopped.
    void playingAt(std::int64_t sample);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Outputs {
        QList<QByteArray> ids;
        QStringList names;
        QByteArray defaultId;
        friend bool operator==(const Outputs&, const Outputs&) = default;
    };
    enum class Follow { Nothing, Cursor };

    void buildMenu(QMenu* menu);
    void start(Result<PlayPlan> plan, const QString& what, Follow follow, PlayCommand command = PlayCommand::Around);
    void halt(const QString& message);
    void release();
    void purge();
    void tick();
    void checkOutputs();
    QString outputsChange(const Outputs& now) const;
    void windowChanged();
    void updateCommands();
    void fillOutputMenu();
    void saveSettings() const;
    void showStatus();
    QLabel* panel() const;

    Belvik& window_;
    PlaySettings settings_;
    int volume_ = 100;
    QByteArray outputId_;  // chosen; empty: the default
    QString outputName_;

    Outputs outputs_;
    bool outputsKnown_ = false;
    QString unavailable_;

    QAudioSink* sink_ = nullptr;
    std::vector<QAudioSink*> retired_;  // stopped, to be deleted
    PlayStream* stream_ = nullptr;  // owned by the sink
    QAudioFormat format_;
    bool resampled_ = false;
    QString what_, device_, note_;
    Follow follow_ = Follow::Nothing;
    PlayCommand command_ = PlayCommand::Around;
    std::optional<qint64> drainedBy_;  // when the end must have been heard, on clock_
    QElapsedTimer* clock_ = nullptr;
    qint64 lastHeard_ = -1, lastProgress_ = 0;  // the output's last advance, on clock_
    double repeatedTo_ = 0;  // the shortest length when the play started

    QTimer* ticker_ = nullptr;  // the position while playing, and the outputs
    QTimer* watch_ = nullptr;   // the outputs while not playing

    // Status panel 1 while playing: what it showed before, and what we put there.
    bool borrowed_ = false;
    QString savedText_, savedTip_, shown_;

    QAction* noOutput_ = nullptr;
    QList<QAction*> commands_;
    QList<QShortcut*> whys_;
    QAction* loop_ = nullptr;
    QAction* stop_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    QLabel* volumeLabel_ = nullptr;
    QMenu* outputMenu_ = nullptr;
};

}  // namespace belvik
