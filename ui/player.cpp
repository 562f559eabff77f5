/*
 * Plays parts of the held recording through a Qt audio sink. A command turns the current cursor,
 * width and settings into a play plan. start() then finds the chosen or the default output and
 * picks a format, trying mono before stereo at the recording's rate, or at a rate the output takes
 * if it refuses that one. It wraps the samples in a PlayStream, which the sink pulls from. While
 * something plays, a 40 ms ticker reports the sample being heard, writes the status into a panel
 * borrowed from the window, gives up on a stalled output and waits out the buffer at the end.
 * While nothing plays, a 1 s timer watches for outputs that come or go. Stopping goes through
 * halt(), which retires the sink, gives the panel back and updates the commands. Settings are read
 * clamped at construction and written back after each change.
 */
#include "player.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QAudioDevice>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QIODevice>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaDevices>
#include <QMenu>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QTimer>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "analysis_state.h"
#include "belvik.h"

namespace belvik {

namespace {

// What the output holds ahead of what is heard: enough to ride over a busy
// moment of the machine or of the window's thread, which feeds it. Stop drops
// it; a new volume is heard after it.
constexpr qint64 BufferMicroseconds = 500000;
// Position updates while playing, and the look at the outputs with them.
constexpr int TickMilliseconds = 40;
// The look at the outputs while nothing plays. Qt 6.4 never signals a change
// of the outputs on Linux, so they are compared.
constexpr int WatchMilliseconds = 1000;
// Beyond the buffer, for the output's own latency at the end of a play.
constexpr qint64 DrainMargin = 300;
// How long an output may play nothing before it is given up.
constexpr qint64 StallMilliseconds = 3000;

// Used as a disabled menu item, as the tooltip of the play commands and as a notice, whenever no
// output is listed or none can be found at start.
const QString NoOutput = QStringLiteral(
    "No audio output: the sound server (PulseAudio or PipeWire) did not answer when Belvik started, "
    "or it has no output device");

// These QSettings keys are read, clamped, in the constructor, and saveSettings writes all of them
// together.
const char* const VolumeKey = "playback/volume";
const char* const OutputKey = "playback/output";
const char* const OutputNameKey = "playback/outputName";
const char* const AroundKey = "playback/aroundSeconds";
const char* const ShortestKey = "playback/shortestSeconds";
const char* const PauseKey = "playback/pauseSeconds";
const char* const LoopKey = "playback/loop";

// Any value outside the switch comes back as Unknown. start() never uses such a value, since it
// only picks formats that the device says it supports.
QAudioFormat::SampleFormat qtformat(OutputFormat format)
{
    switch (format) {
    case OutputFormat::UInt8: return QAudioFormat::UInt8;
    case OutputFormat::Int16: return QAudioFormat::Int16;
    case OutputFormat::Int32: return QAudioFormat::Int32;
    case OutputFormat::Float: return QAudioFormat::Float;
    }
    return QAudioFormat::Unknown;
}

// For example, seconds(1.5, 1) gives "1.5 s" and seconds(3, 0) gives "3 s".
QString seconds(double s, int decimals) { return QString::number(s, 'f', decimals) + QStringLiteral(" s"); }

}  // namespace

// The samples of a plan as the audio output pulls them, converted to its
// format, resampled when it refuses the recording's rate.
class PlayStream final : public QIODevice {
public:
    // inRate_ reads plan_.rate. This works because plan_ is declared before inRate_ and so is set
    // first. A resampler is made only when the two rates differ.
    PlayStream(SampleView samples, PlayPlan plan, OutputFormat format, int channels, std::int32_t outRate)
        : samples_(samples), plan_(std::move(plan)), format_(format), channels_(channels), inRate_(plan_.rate),
          outRate_(outRate)
    {
        if (outRate_ != inRate_) resampler_ = std::make_unique<Resampler>(inRate_, outRate_);
    }

    // The sink reads this as a stream and never seeks it.
    bool isSequential() const override { return true; }
    bool atEnd() const override { return finished_; }
    // A looped plan never ends, so it claims as much as an int can hold. Otherwise the input
    // frames left are scaled to the output rate. For example, 44100 frames left at 44100 Hz played
    // at 48000 Hz, with 4-byte frames, give 48000 × 4 = 192000 bytes.
    qint64 bytesAvailable() const override
    {
        if (finished_) return 0;
        if (plan_.loop) return std::numeric_limits<int>::max();
        const std::int64_t left = std::max<std::int64_t>(0, plan_.length() - framesIn_);
        return qint64(double(left) * outRate_ / inRate_) * frameBytes();
    }

    const PlayPlan& plan() const { return plan_; }
    bool finished() const { return finished_; }
    std::int64_t framesOut() const { return framesOut_; }
    std::int64_t beyond() const { return beyond_; }

    // The sample of the recording at an output frame; nothing in a pause.
    std::optional<std::int64_t> sourceAt(std::int64_t outputFrame) const
    {
        // When resampling, an output frame is mapped back through the rate ratio before the plan
        // is asked. For example, frame 4800 at 48000 Hz out and 44100 Hz in maps to source frame
        // 4410.
        return plan_.sourceat(resampler_ ? std::int64_t(double(outputFrame) * inRate_ / outRate_) : outputFrame);
    }

protected:
    // Only whole frames are rendered. Mono floats go into output_ and are then converted straight
    // into the sink's buffer. A render that makes nothing marks the stream finished, and atEnd()
    // then reports it.
    qint64 readData(char* data, qint64 maxlen) override
    {
        const auto want = std::size_t(maxlen / frameBytes());
        if (want == 0 || finished_) return 0;
        output_.resize(want);
        const std::size_t made = resampler_ ? resample(output_.data(), want) : render(output_.data(), want);
        if (made == 0) {
            finished_ = true;
            return 0;
        }
        const std::size_t bytes = bytesof(format_);
        auto* out = reinterpret_cast<std::byte*>(data);
        // convertsamples reports how many samples lay beyond full scale, and these are added up
        // for the status line.
        beyond_ += convertsamples(std::span(output_.data(), made), format_, std::span(out, made * bytes));
        // A mono frame on each channel: from the last frame back, in place.
        if (channels_ > 1)
            for (std::size_t i = made; i-- > 0;)
                for (int c = channels_; c-- > 0;) std::memmove(out + (i * channels_ + c) * bytes, out + i * bytes, bytes);
        // playingSample uses framesOut_ to hold the position on the last frame once the stream has
        // finished.
        framesOut_ += std::int64_t(made);
        return qint64(made * frameBytes());
    }
    // The stream is opened read-only, so writing is refused.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 frameBytes() const { return qint64(bytesof(format_)) * channels_; }

    // Each call carries on from framesIn_, so successive reads walk through the plan in order.
    std::size_t render(float* out, std::size_t n)
    {
        const std::size_t made = renderplan(plan_, samples_, framesIn_, std::span(out, n));
        framesIn_ += std::int64_t(made);
        return made;
    }

    // Input is refilled in blocks of 4096 frames once all of it has been used. An empty block
    // marks the input ended, which tells the resampler to flush what it holds. The loop stops when
    // nothing is made and either the input has ended or the resampler took nothing, so it cannot
    // spin.
    std::size_t resample(float* out, std::size_t n)
    {
        std::size_t made = 0;
        while (made < n) {
            if (used_ == input_.size() && !inputEnded_) {
                input_.resize(4096);
                input_.resize(render(input_.data(), input_.size()));
                used_ = 0;
                inputEnded_ = input_.empty();
            }
            const auto step = resampler_->process(std::span(input_).subspan(used_), std::span(out + made, n - made), inputEnded_);
            used_ += step.used;
            made += step.made;
            if (step.made == 0 && (inputEnded_ || step.used == 0)) break;
        }
        return made;
    }

    SampleView samples_;
    PlayPlan plan_;
    OutputFormat format_;
    int channels_;
    std::int32_t inRate_, outRate_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> output_, input_;
    // Index of the first sample of input_ that the resampler has not yet taken.
    std::size_t used_ = 0;
    bool inputEnded_ = false;
    std::int64_t framesIn_ = 0, framesOut_ = 0, beyond_ = 0;  // beyond: samples beyond full scale
    bool finished_ = false;
};

Player::Player(Belvik& window, QMenu* menu) : QObject(&window), window_(window)
{
    const QSettings settings;
    // Volume defaults to 100 and is clamped to 0–100. The around length is clamped to 0.1–60 s,
    // and the shortest and pause lengths to 0–10 s. Any value a stored setting lacks falls back to
    // PlaySettings' own.
    volume_ = std::clamp(settings.value(VolumeKey, 100).toInt(), 0, 100);
    outputId_ = settings.value(OutputKey).toByteArray();
    outputName_ = settings.value(OutputNameKey).toString();
    settings_.aroundSeconds = std::clamp(settings.value(AroundKey, settings_.aroundSeconds).toDouble(), 0.1, 60.0);
    settings_.shortestSeconds = std::clamp(settings.value(ShortestKey, settings_.shortestSeconds).toDouble(), 0.0, 10.0);
    settings_.pauseSeconds = std::clamp(settings.value(PauseKey, settings_.pauseSeconds).toDouble(), 0.0, 10.0);
    settings_.loop = settings.value(LoopKey, false).toBool();

    // The clock runs from construction and gives the times used for stall detection and for the
    // drain deadline.
    clock_ = new QElapsedTimer;
    clock_->start();
    ticker_ = new QTimer(this);
    ticker_->setInterval(TickMilliseconds);
    connect(ticker_, &QTimer::timeout, this, &Player::tick);
    watch_ = new QTimer(this);
    watch_->setInterval(WatchMilliseconds);
    connect(watch_, &QTimer::timeout, this, &Player::checkOutputs);
    // Only the output watch runs at first. The ticker starts with a play, and the two then take
    // turns.
    watch_->start();
    // Asking Qt for the outputs connects to the sound server: once the window
    // is up, not while it is being built.
    QTimer::singleShot(0, this, &Player::checkOutputs);

    buildMenu(menu);
    connect(&window_, &Belvik::analysisWindowChanged, this, &Player::windowChanged);
    // A new recording stops whatever plays and sets the commands by whether the new one holds any
    // samples.
    connect(&window_, &Belvik::recordingChanged, this, [this] {
        halt({});
        updateCommands();
    });
}

Player::~Player()
{
    ticker_->stop();
    watch_->stop();
    QCoreApplication::instance()->removeEventFilter(this);
    // purge() runs here at once, since no pass of the event loop is left to run it later.
    release();
    purge();
    delete clock_;
}

// Stops the output, which then reads no more. It is deleted once back in the
// event loop, since its destructor processes events; or here at the end.
void Player::release()
{
    // sink_ and stream_ are cleared first, so nothing reached from stop() sees a play still going.
    // The stream is a child of the sink and goes with it.
    QAudioSink* sink = std::exchange(sink_, nullptr);
    stream_ = nullptr;
    if (!sink) return;
    // Disconnecting first keeps the stateChanged caught in start() from calling halt while this
    // sink stops.
    sink->disconnect(this);
    sink->stop();
    retired_.push_back(sink);
    QTimer::singleShot(0, this, &Player::purge);
}

void Player::purge()
{
    // What deleting one sink runs may retire another.
    while (!retired_.empty()) {
        // Swapping the list out means any sink retired while these are deleted lands in a fresh
        // list, which the next pass of the loop takes.
        const std::vector<QAudioSink*> sinks = std::exchange(retired_, {});
        for (QAudioSink* sink : sinks) delete sink;
    }
}

void Player::buildMenu(QMenu* menu)
{
    menu->setToolTipsVisible(true);
    // Hidden until updateCommands finds that no output is there.
    noOutput_ = menu->addAction(NoOutput);
    noOutput_->setObjectName("noOutput");
    noOutput_->setEnabled(false);
    noOutput_->setVisible(false);

    const auto command = [&](const char* name, const char* caption, Qt::Key key, PlayCommand c) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(name);
        a->setShortcut(QKeySequence(Qt::CTRL | key));
        // From the scan window too.
        a->setShortcutContext(Qt::ApplicationShortcut);
        connect(a, &QAction::triggered, this, [this, c] { play(c); });
        commands_ << a;
        // The key of a command disabled for want of an output says why.
        auto* why = new QShortcut(a->shortcut(), &window_, nullptr, nullptr, Qt::ApplicationShortcut);
        why->setEnabled(false);
        connect(why, &QShortcut::activated, this, [this] { window_.setNotice(unavailable_.toStdString()); });
        whys_ << why;
    };
    command("playBefore", "Play &Before the Cursor", Qt::Key_1, PlayCommand::Before);
    command("playAfter", "Play &After the Cursor", Qt::Key_2, PlayCommand::After);
    command("playBoth", "Play B&oth", Qt::Key_3, PlayCommand::Both);
    command("playAround", "Play A&round the Cursor", Qt::Key_4, PlayCommand::Around);
    menu->addSeparator();
    loop_ = menu->addAction(QStringLiteral("&Loop"));
    loop_->setObjectName("loop");
    loop_->setCheckable(true);
    loop_->setChecked(settings_.loop);
    loop_->setToolTip(QStringLiteral("Play again and again until stopped, starting again at the cursor when it moves"));
    // A play already going keeps the loop value of its own plan. windowChanged reads the new
    // setting.
    connect(loop_, &QAction::toggled, this, [this](bool on) {
        settings_.loop = on;
        saveSettings();
    });
    stop_ = menu->addAction(QStringLiteral("&Stop"));
    stop_->setObjectName("stop");
    stop_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    stop_->setShortcutContext(Qt::ApplicationShortcut);
    stop_->setToolTip(QStringLiteral("Ctrl+0, or Escape while something plays"));
    connect(stop_, &QAction::triggered, this, &Player::stop);
    menu->addSeparator();

    // The volume: a slider in the menu.
    auto* volume = new QWidgetAction(menu);
    volume->setObjectName("volume");
    auto* box = new QWidget(menu);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(24, 2, 12, 2);
    row->addWidget(new QLabel(QStringLiteral("Volume"), box));
    volumeSlider_ = new QSlider(Qt::Horizontal, box);
    volumeSlider_->setObjectName("volumeSlider");
    volumeSlider_->setRange(0, 100);
    volumeSlider_->setPageStep(10);
    volumeSlider_->setValue(volume_);
    volumeSlider_->setMinimumWidth(120);
    row->addWidget(volumeSlider_);
    volumeLabel_ = new QLabel(box);
    volumeLabel_->setObjectName("volumeLabel");
    volumeLabel_->setMinimumWidth(QFontMetrics(volumeLabel_->font()).horizontalAdvance(QStringLiteral("100 %")));
    volumeLabel_->setText(QStringLiteral("%1 %").arg(volume_));
    row->addWidget(volumeLabel_);
    volume->setDefaultWidget(box);
    menu->addAction(volume);
    connect(volumeSlider_, &QSlider::valueChanged, this, &Player::setVolume);

    outputMenu_ = menu->addMenu(QStringLiteral("&Output Device"));
    outputMenu_->setObjectName("outputDevice");
    outputMenu_->menuAction()->setObjectName("outputDevice");
    // The list is rebuilt each time the menu opens, so it shows the outputs present at that
    // moment.
    connect(outputMenu_, &QMenu::aboutToShow, this, &Player::fillOutputMenu);

    // Each setting gets a submenu of exclusive choices. Object names follow the value: 0.1 in
    // milliseconds gives "repeat100ms", 3 in seconds gives "around3s", and 0 gives "…Off"
    // captioned "Never". A stored value within 1e-9 of none of the choices leaves every item
    // unchecked.
    const auto choices = [&](const char* name, const char* caption, const QList<double>& values, double current,
                             const char* prefix, bool milliseconds, double PlaySettings::*field) {
        QMenu* sub = menu->addMenu(QString::fromLatin1(caption));
        sub->setObjectName(name);
        sub->menuAction()->setObjectName(name);
        auto* group = new QActionGroup(sub);
        for (double v : values) {
            const QString text = v == 0 ? QStringLiteral("Never") : milliseconds ? seconds(v, 1) : seconds(v, 0);
            QAction* a = sub->addAction(text);
            a->setObjectName(QString::fromLatin1(prefix) +
                             (v == 0 ? QStringLiteral("Off") : QString::number(qRound(v * (milliseconds ? 1000 : 1))) + (milliseconds ? "ms" : "s")));
            a->setCheckable(true);
            a->setChecked(std::abs(v - current) < 1e-9);
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, field, v] {
                settings_.*field = v;
                saveSettings();
            });
        }
    };
    choices("aroundLength", "Around the Cursor Las&ts", {1, 2, 3, 5, 10}, settings_.aroundSeconds, "around", false,
            &PlaySettings::aroundSeconds);
    choices("repeatShort", "&Repeat Shorter Sounds To", {0, 0.1, 0.2, 0.3, 0.5, 1}, settings_.shortestSeconds, "repeat",
            true, &PlaySettings::shortestSeconds);
    updateCommands();
}

void Player::fillOutputMenu()
{
    // clear() deletes the actions the menu owns from the last time it was shown.
    outputMenu_->clear();
    auto* group = new QActionGroup(outputMenu_);
    const auto add = [&](const QString& text, const QByteArray& id, bool checked) {
        QAction* a = outputMenu_->addAction(text);
        a->setCheckable(true);
        a->setChecked(checked);
        a->setData(id);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, id] { chooseOutput(id); });
    };
    const QAudioDevice standard = QMediaDevices::defaultAudioOutput();
    add(standard.isNull() ? QStringLiteral("System &Default")
                          : QStringLiteral("System &Default (%1)").arg(standard.description()),
        {}, outputId_.isEmpty());
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    if (!outputs.isEmpty()) outputMenu_->addSeparator();
    bool found = outputId_.isEmpty();
    for (const QAudioDevice& d : outputs) {
        add(d.description(), d.id(), d.id() == outputId_);
        found |= d.id() == outputId_;
    }
    // found is false only when a particular output was chosen and is not listed now.
    if (!found) {
        // The chosen one is not there now: shown, so that the choice is not lost unseen.
        QAction* gone = outputMenu_->addAction(QStringLiteral("%1 (not there now)").arg(outputName_.isEmpty() ? QString::fromUtf8(outputId_) : outputName_));
        gone->setCheckable(true);
        gone->setChecked(true);
        gone->setEnabled(false);
    }
}

void Player::chooseOutput(const QByteArray& id)
{
    outputId_ = id;
    outputName_.clear();
    // The name is kept so that the menu and notices can still name the output once it is gone. It
    // stays empty if the output is not listed now.
    for (const QAudioDevice& d : QMediaDevices::audioOutputs())
        if (d.id() == id) outputName_ = d.description();
    saveSettings();
    // The next command plays there.
    halt({});
}

void Player::setVolume(int percent)
{
    volume_ = std::clamp(percent, 0, 100);
    // When called other than from the slider, this moves the slider. Its valueChanged then comes
    // back here with an equal value, which stops the loop.
    if (volumeSlider_->value() != volume_) volumeSlider_->setValue(volume_);
    volumeLabel_->setText(QStringLiteral("%1 %").arg(volume_));
    // A play already going takes the new gain too.
    if (sink_) sink_->setVolume(volumegain(volume_));
    saveSettings();
}

void Player::saveSettings() const
{
    QSettings settings;
    settings.setValue(VolumeKey, volume_);
    settings.setValue(OutputKey, outputId_);
    settings.setValue(OutputNameKey, outputName_);
    settings.setValue(AroundKey, settings_.aroundSeconds);
    settings.setValue(ShortestKey, settings_.shortestSeconds);
    settings.setValue(PauseKey, settings_.pauseSeconds);
    settings.setValue(LoopKey, settings_.loop);
}

void Player::updateCommands()
{
    // The play commands need samples and an output. The why-shortcuts take over when there are
    // samples but no output. Stop is enabled only while something plays.
    const bool recording = samplecount(heldsamples(window_.state())) > 0;
    for (QAction* a : commands_) {
        a->setEnabled(recording && unavailable_.isEmpty());
        a->setToolTip(unavailable_.isEmpty() ? QString() : unavailable_);
    }
    for (QShortcut* why : whys_) why->setEnabled(recording && !unavailable_.isEmpty());
    noOutput_->setVisible(!unavailable_.isEmpty());
    stop_->setEnabled(playing());
}

// Commands

void Player::play(PlayCommand command)
{
    // The caption comes from names[int(command)]. Follow::Cursor ties the play to the window, so
    // that windowChanged can restart or stop it.
    static const char* const names[] = {"before the cursor", "after the cursor", "both windows", "around the cursor"};
    const AnalysisState& state = window_.state();
    start(playplan(command, std::int64_t(samplecount(heldsamples(state))), state.Fsamp, state.WinPos, state.WinWidth, settings_),
          QString::fromLatin1(names[int(command)]), Follow::Cursor, command);
}

void Player::playAround(std::int64_t position)
{
    const AnalysisState& state = window_.state();
    // Width 0 plays around any position, not only the cursor. For example, position 44100 at 44100
    // Hz is captioned "around 1.0000 s". Follow::Nothing keeps it playing when the cursor moves.
    start(playplan(PlayCommand::Around, std::int64_t(samplecount(heldsamples(state))), state.Fsamp, position, 0, settings_),
          QStringLiteral("around %1").arg(seconds(state.Fsamp > 0 ? double(position) / state.Fsamp : 0, 4)),
          Follow::Nothing);
}

void Player::playRange(std::int64_t first, std::int64_t count, const QString& what)
{
    const AnalysisState& state = window_.state();
    start(rangeplan(first, count, std::int64_t(samplecount(heldsamples(state))), state.Fsamp, settings_), what,
          Follow::Nothing);
}

void Player::stop() { halt({}); }

void Player::start(Result<PlayPlan> plan, const QString& what, Follow follow, PlayCommand command)
{
    // The old play stops even when the new one then fails.
    halt({});
    if (!plan) {
        window_.setNotice(plan.reason());
        return;
    }
    // Before the deferred first check has run, the outputs are looked at here, so unavailable_ is
    // never read unset.
    if (!outputsKnown_) checkOutputs();
    if (!unavailable_.isEmpty()) {
        window_.setNotice(unavailable_.toStdString());
        return;
    }
    // Looked up again now: Qt 6.4 waits forever for a stream on an output
    // that has gone away.
    QAudioDevice device;
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    for (const QAudioDevice& d : outputs)
        if (!outputId_.isEmpty() && d.id() == outputId_) device = d;
    note_.clear();
    // A chosen output that is missing falls back to the default, and note_ tells of it in the
    // tooltip. A default that is not among the listed outputs leaves device null.
    if (device.isNull()) {
        if (!outputId_.isEmpty())
            note_ = QStringLiteral("“%1” is not there: on the default output").arg(outputName_.isEmpty() ? QString::fromUtf8(outputId_) : outputName_);
        const QByteArray standard = QMediaDevices::defaultAudioOutput().id();
        for (const QAudioDevice& d : outputs)
            if (d.id() == standard) device = d;
    }
    if (device.isNull()) {
        window_.setNotice(NoOutput.toStdString());
        return;
    }

    // The recording's rate in the format that carries its samples best; a
    // rate the output refuses is resampled, the result being floats.
    const SampleView samples = heldsamples(window_.state());
    const bool floats = std::holds_alternative<std::span<const float>>(samples);
    // Mono is tried before stereo, and within each the sample formats in preferredformats order.
    // The first format the device supports wins.
    const auto pick = [&](std::int32_t rate, bool held) -> std::optional<QAudioFormat> {
        for (int channels : {1, 2})
            for (OutputFormat f : preferredformats(held)) {
                QAudioFormat q;
                q.setSampleRate(rate);
                q.setChannelCount(channels);
                q.setSampleFormat(qtformat(f));
                if (device.isFormatSupported(q)) return q;
            }
        return std::nullopt;
    };
    std::optional<QAudioFormat> format = pick(plan->rate, floats);
    if (!format) {
        const auto rate = outputrate(plan->rate, device.minimumSampleRate(), device.maximumSampleRate(),
                                     device.preferredFormat().sampleRate());
        // After resampling, the samples are floats whatever the recording holds, hence true.
        if (rate) format = pick(*rate, true);
    }
    if (!format) {
        window_.setNotice(QStringLiteral("Sorry, “%1” takes no format in which Belvik can play %2 Hz")
                              .arg(device.description())
                              .arg(plan->rate)
                              .toStdString());
        return;
    }
    // Maps the chosen Qt format back to the converter's own. Int16 is the default when none
    // matches.
    OutputFormat outformat = OutputFormat::Int16;
    for (OutputFormat f : preferredformats(false))
        if (qtformat(f) == format->sampleFormat()) outformat = f;

    // Without a parent: Qt 6.4 gives the sink's own backend object the same
    // parent, and deletes it with the sink.
    auto* sink = new QAudioSink(device, *format);
    // Building the stream can throw while making its resampler. The sink has not been started yet,
    // so it is simply deleted.
    try {
        stream_ = new PlayStream(samples, *plan, outformat, format->channelCount(), format->sampleRate());
    } catch (const std::exception& e) {
        delete sink;
        window_.setNotice(QStringLiteral("Sorry, the samples cannot be resampled for the output: %1").arg(QString::fromLocal8Bit(e.what())).toStdString());
        return;
    }
    // As the sink's child, the stream is deleted with the sink. Unbuffered keeps QIODevice from
    // reading ahead on its own.
    stream_->setParent(sink);
    stream_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // For example, 0.5 s at 48000 Hz of stereo Int16 gives 24000 frames × 4 bytes = 96000 bytes.
    sink->setBufferSize(format->bytesForDuration(BufferMicroseconds));
    sink->setVolume(volumegain(volume_));
    sink->start(stream_);
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
        // Deleting the sink deletes the stream too, so only the pointer is cleared.
        delete sink;
        stream_ = nullptr;
        window_.setNotice(QStringLiteral("Sorry, “%1” did not take the samples: the sound server refused the stream")
                              .arg(device.description())
                              .toStdString());
        return;
    }
    sink_ = sink;
    connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // Idle is an underrun, which passes, or the end, which tick() waits out.
        if (state == QAudio::StoppedState && sink_ && sink_->error() != QAudio::NoError)
            halt(QStringLiteral("Playback stopped: the sound server ended the stream"));
    });
    // The state that the status line, stall detection and drain read is reset for this play.
    format_ = *format;
    resampled_ = format->sampleRate() != plan->rate;
    what_ = what;
    device_ = device.description();
    follow_ = follow;
    command_ = command;
    drainedBy_.reset();
    lastHeard_ = -1;
    lastProgress_ = clock_->elapsed();
    // Taken now, so that changing the setting during a play leaves this play's status line
    // unchanged.
    repeatedTo_ = settings_.shortestSeconds;
    // Escape is watched only while something plays. The ticker checks the outputs itself, so the
    // watch rests.
    QCoreApplication::instance()->installEventFilter(this);
    watch_->stop();
    ticker_->start();
    updateCommands();
    showStatus();
}

// Stops what plays, and says why when `message` does.
void Player::halt(const QString& message)
{
    // Returns at once when nothing plays, which lets start() and the setting handlers call it
    // whatever the state.
    if (!sink_) return;
    // Stopping drops what the output holds.
    release();
    ticker_->stop();
    watch_->start();
    QCoreApplication::instance()->removeEventFilter(this);
    if (borrowed_) {
        // The text is given back only if the panel still shows the status. Anything written there
        // since is kept. The tooltip is always given back.
        if (QLabel* p = panel(); p && p->text() == shown_) p->setText(savedText_);
        if (QLabel* p = panel()) p->setToolTip(savedTip_);
        borrowed_ = false;
    }
    updateCommands();
    // -1 tells listeners that nothing plays.
    emit playingAt(-1);
    if (!message.isEmpty()) window_.setNotice(message.toStdString());
}

// The cursor or the width moved: a looped command starts again at once at the
// new place (what the output holds of the old one is dropped); anything else
// tied to the cursor stops, since it no longer plays what the window shows.
void Player::windowChanged()
{
    if (!sink_ || follow_ != Follow::Cursor) return;
    if (!settings_.loop) return halt({});
    // play() halts the old play first and builds a new plan at the new cursor.
    play(command_);
}

std::optional<std::int64_t> Player::playingSample() const
{
    if (!sink_ || !stream_) return std::nullopt;
    // The time processed is turned into output frames. For example, 250000 µs at 48000 Hz gives
    // 12000 frames, which sourceAt then maps to a recording sample.
    const auto heard = std::int64_t(double(sink_->processedUSecs()) * format_.sampleRate() / 1e6);
    // At the end, the last sample until the output has been stopped.
    return stream_->sourceAt(stream_->finished() ? std::min(heard, stream_->framesOut() - 1) : heard);
}

void Player::tick()
{
    // checkOutputs may halt the play, so sink_ is checked after it.
    checkOutputs();
    if (!sink_) return;
    const std::optional<std::int64_t> sample = playingSample();
    emit playingAt(sample.value_or(-1));
    showStatus();
    if (!stream_->finished()) {
        // An output that takes no more samples (a stream the server failed
        // without telling Qt) would otherwise play forever.
        const qint64 heard = sink_->processedUSecs();
        if (heard != lastHeard_) {
            lastHeard_ = heard;
            lastProgress_ = clock_->elapsed();
        } else if (clock_->elapsed() - lastProgress_ > StallMilliseconds) {
            halt(QStringLiteral("Playback stopped: the audio output stopped playing"));
        }
        return;
    }
    // All is with the output, at most its buffer ahead of what is heard.
    // Stopped only once that has surely played: stopping drops what the
    // server holds, and the played time Qt reports runs ahead of it.
    if (!drainedBy_) drainedBy_ = clock_->elapsed() + BufferMicroseconds / 1000 + DrainMargin;
    if (clock_->elapsed() > *drainedBy_) halt({});
}

QString Player::statusText() const
{
    if (!sink_) return {};
    const std::optional<std::int64_t> sample = playingSample();
    const std::int32_t rate = stream_->plan().rate;
    // A pause maps to no sample. For example, "▶ 1.2345 s  before the cursor, looped".
    QString text = sample ? QStringLiteral("▶ %1  ").arg(seconds(double(*sample) / rate, 4)) : QStringLiteral("▶ pause  ");
    text += what_;
    if (stream_->plan().repeated()) text += QStringLiteral(", repeated to %1").arg(seconds(repeatedTo_, 2));
    if (stream_->plan().loop) text += QStringLiteral(", looped");
    if (resampled_) text += QStringLiteral(", resampled to %1 Hz").arg(format_.sampleRate());
    if (stream_->beyond() > 0)
        text += format_.sampleFormat() == QAudioFormat::Float ? QStringLiteral(", %1 samples beyond full scale").arg(stream_->beyond())
                                                               : QStringLiteral(", %1 samples clipped").arg(stream_->beyond());
    return text;
}

void Player::showStatus()
{
    QLabel* p = panel();
    if (!p || !sink_) return;
    // Only the first call of a play saves the panel. Later calls would otherwise save the status
    // text itself.
    if (!borrowed_) {
        savedText_ = p->text();
        savedTip_ = p->toolTip();
        borrowed_ = true;
    }
    shown_ = statusText();
    p->setText(shown_);
    const PlayPlan& plan = stream_->plan();
    const auto [first, end] = plan.span();
    // span()'s end is exclusive, so end - 1 is the last sample played.
    QString tip = QStringLiteral("Playing %1: samples %2 to %3 of the recording").arg(what_).arg(first).arg(end - 1);
    if (plan.repeated())
        tip += QStringLiteral(", a clip shorter than %1 repeated to that length with fades of at most %2 ms at the joins")
                   .arg(seconds(repeatedTo_, 2))
                   .arg(qRound(settings_.fadeSeconds * 1000));
    // The format is named through the same mapping start() used, with Int16 as the default.
    tip += QStringLiteral("; as %1 samples at %2 Hz").arg(QString::fromLatin1(formatname([&] {
               for (OutputFormat f : preferredformats(false))
                   if (qtformat(f) == format_.sampleFormat()) return f;
               return OutputFormat::Int16;
           }()))).arg(format_.sampleRate());
    if (resampled_) tip += QStringLiteral(" (the output refuses %1 Hz)").arg(plan.rate);
    tip += QStringLiteral(" on “%1”, volume %2 %").arg(device_).arg(volume_);
    if (!note_.isEmpty()) tip += QStringLiteral("; ") + note_;
    if (stream_->beyond() > 0)
        tip += format_.sampleFormat() == QAudioFormat::Float
                   ? QStringLiteral("; %1 samples beyond full scale went as they are, which the sound server may clip").arg(stream_->beyond())
                   : QStringLiteral("; %1 samples beyond the output format's full scale were clipped").arg(stream_->beyond());
    p->setToolTip(tip);
}

// The panel is looked up by name each time. When none is found, no status is shown.
QLabel* Player::panel() const { return window_.findChild<QLabel*>(QStringLiteral("Panel1")); }

// Outputs

void Player::checkOutputs()
{
    // A snapshot of the listed ids and names and of the default's id. An equal one returns at
    // once.
    Outputs now;
    for (const QAudioDevice& d : QMediaDevices::audioOutputs()) {
        now.ids << d.id();
        now.names << d.description();
    }
    now.defaultId = QMediaDevices::defaultAudioOutput().id();
    if (outputsKnown_ && now == outputs_) return;
    // The first look has nothing to compare with, so it gives no change text.
    const QString change = outputsKnown_ ? outputsChange(now) : QString();
    outputs_ = now;
    outputsKnown_ = true;
    // Commands are unavailable exactly when no output is listed.
    unavailable_ = now.ids.isEmpty() ? NoOutput : QString();
    // Any change in the outputs while playing stops the play and says what changed.
    if (sink_) halt(QStringLiteral("Playback stopped: %1").arg(change));
    updateCommands();
}

QString Player::outputsChange(const Outputs& now) const
{
    // Reports the first output that went away, else the first one that appeared, else the change
    // of default.
    for (qsizetype i = 0; i < outputs_.ids.size(); ++i)
        if (!now.ids.contains(outputs_.ids[i])) return QStringLiteral("the audio output “%1” went away").arg(outputs_.names[i]);
    for (qsizetype i = 0; i < now.ids.size(); ++i)
        if (!outputs_.ids.contains(now.ids[i])) return QStringLiteral("the audio output “%1” appeared").arg(now.names[i]);
    return QStringLiteral("the default audio output changed");
}

// Escape while something plays stops it, before any other use of the key
// (the scan's stop) sees it; not in a modal dialog, whose own it is.
bool Player::eventFilter(QObject* watched, QEvent* event)
{
    // Accepting the ShortcutOverride keeps Escape from firing any shortcut. The key press that
    // follows then stops the play. Both are consumed, so nothing else sees this Escape.
    if (sink_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !QApplication::activeModalWidget()) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
            } else {
                stop();
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace belvik
