// A seeded random run of a few thousand user actions on the real main window:
// good, short and malformed files opened, the slider and the spin moved, the
// spectrum view clicked, the table copied and saved, About. After every
// action the export elements, the window boxes and the controls are checked
// against the analysis state. BELVIK_SOAK_SEED replays a run and
// BELVIK_SOAK_ACTIONS makes one longer.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolBar>
#include <cmath>
#include <deque>
#include <map>
#include <random>

#include "corpus_cases.h"
#include "number_forms.h"
#include "raster.h"
#include "table_exports.h"
#include "wav_fixture.h"
#include "window_fixture.h"

using namespace belvik;
using belvik::testing::Window;

namespace {

// Used when BELVIK_SOAK_SEED is unset or not a number; a fixed seed makes every default run repeat
// the same actions.
constexpr std::uint64_t DefaultSeed = 20240605;
constexpr std::uint64_t DefaultActions = 4000;

// Base 0 lets toULongLong take decimal, 0x hexadecimal or leading-0 octal; an unset or unparsable
// variable leaves ok false and gives the fallback.
std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback)
{
    bool ok = false;
    const qulonglong value = qgetenv(name).toULongLong(&ok, 0);
    return ok ? value : fallback;
}

// A file the soak opens, with what its load must give.
struct File {
    // The path given to the Open dialog's answer; for the vanished case no file exists there.
    QString path;
    QString refusal;  // the message of a refused file, "*" for any; empty when it loads
    std::vector<float> samples;  // on the ±32768 scale
    // Compared with Fsamp after a good load; 0 for refused files, where it is never read.
    std::int32_t rate = 0;
};

// Packs a colour as an opaque 32-bit pixel with alpha 0xFF; red (255, 0, 0), for example, gives
// 0xFFFF0000.
std::uint32_t pixelOf(Rgb c) { return 0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

raster::Surface surfaceOf(QImage& image)
{
    // Shares the image's own buffer, so drawing on the surface changes the image. The stride is
    // bytesPerLine / 4 pixels, which holds only for 32-bit formats.
    return {reinterpret_cast<std::uint32_t*>(image.bits()), image.bytesPerLine() / 4, image.width(), image.height()};
}

// The waveform view's coordinate system for a recording of n samples.
raster::Mapping waveformMapping(QSize size, std::int32_t n)
{
    // Maps samples 0 to n across the width, and values from 32768 down a span of 65536 over the
    // height, as the waveform view does.
    return raster::Mapping::scale(size.width(), size.height(), 0, 32768, n, -65536);
}

// The boxes exactly as the window draws them.
void drawBoxes(const raster::Surface& s, const raster::Mapping& m, std::int32_t pos, std::int32_t width)
{
    // The red box covers the width samples before pos and the blue one the width samples from pos
    // on: at pos 100 and width 32, samples 68 to 99 and 100 to 131. Xor makes a second drawing
    // restore the pixels underneath.
    raster::box(s, m, double(pos) - width, -32768, double(pos) - 1, 32768, pixelOf(Red), raster::Mode::Xor);
    raster::box(s, m, pos, -32768, double(pos) + width - 1, 32768, pixelOf(Blue), raster::Mode::Xor);
}

int differing(const QImage& a, const QImage& b)
{
    // Images of different sizes count as more pixels differing than there are, so they never
    // compare as equal.
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const std::uint32_t*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const std::uint32_t*>(b.constScanLine(y));
        // Only the colour bytes are compared; the alpha byte is masked off.
        for (int x = 0; x < a.width(); ++x) n += ((p[x] ^ q[x]) & 0xFFFFFFu) != 0 ? 1 : 0;
    }
    return n;
}

// Reads little-endian signed 16-bit words. The cast wraps values above 32767 into negatives, so
// bytes FF FF give -1. The bytes must reach offset + 2 * count.
std::vector<std::int16_t> le16At(const testing::Bytes& bytes, std::uint64_t offset, std::int32_t count)
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::size_t at = offset + 2 * i;
        s[i] = static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
    }
    return s;
}

// Hidden files are included; an unreadable file is kept under a marker, so a later comparison
// still sees it.
QMap<QString, QByteArray> folderContents(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile f(QDir(folder).filePath(name));
        contents[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    return contents;
}

// What a user sees of the analysis, for the commands that must change none of it.
struct Snapshot {
    // The window's position and width as state, and the position and width of the boxes last
    // drawn.
    std::int32_t npoints, pos, width, oldpos, oldwidth;
    Flag16 done;
    const void* samples;  // the array of the recording
    QString title;
    QImage picture1, picture2;
    friend bool operator==(const Snapshot& a, const Snapshot& b)
    {
        // Done is compared by truth value, the recording by its buffer's address, so a reload into
        // new storage differs even with equal samples; the pictures are compared pixel by pixel,
        // ignoring alpha.
        return a.npoints == b.npoints && a.pos == b.pos && a.width == b.width && a.oldpos == b.oldpos &&
               a.oldwidth == b.oldwidth && bool(a.done) == bool(b.done) && a.samples == b.samples &&
               a.title == b.title && differing(a.picture1, b.picture1) == 0 && differing(a.picture2, b.picture2) == 0;
    }
};

class Soak {
public:
    // Keeps references to the window, its live analysis state and both file lists, which must
    // outlive the Soak.
    Soak(Window& win, const std::vector<File>& good, const std::vector<File>& bad, const QString& saves,
         std::uint64_t seed)
        : win_(win), s_(win.w->state()), good_(good), bad_(bad), saves_(saves), rng_(seed)
    {
        // Maps each toolbar button's caption to its widget, so command() can click it as a user
        // would.
        auto* bar = win.get<QToolBar>("Toolbar1");
        for (QAction* a : bar->actions())
            if (!a->isSeparator()) buttons_[a->text()] = bar->widgetForAction(a);
        // Weights: how often a user does each.
        actions_ = {
            {10, [this] { return openGood(); }},      {8, [this] { return openBad(); }},
            {2, [this] { return openCancelled(); }},  {20, [this] { return moveSlider(); }},
            {25, [this] { return clickSpin(); }},     {2, [this] { return dragSpin(); }},
            {15, [this] { return clickSpectrum(); }}, {6, [this] { return copy(); }},
            {7, [this] { return save(); }},           {2, [this] { return about(); }},
            {1, [this] { return paste(); }},
        };
        // The weights above sum to 98, the range that step() draws from.
        for (const auto& a : actions_) totalWeight_ += a.weight;
    }

    // One random action and the checks after it; what went wrong, or nothing.
    QString step(std::uint64_t number)
    {
        // Walks the list, subtracting each weight until the pick falls inside one: a pick of 20
        // passes Open good (10), Open malformed (8) and Open cancelled (2), leaves 0 and chooses
        // the slider.
        int pick = std::uniform_int_distribution<int>(0, totalWeight_ - 1)(rng_);
        const Action* action = &actions_.front();
        for (const auto& a : actions_) {
            if (pick < a.weight) {
                action = &a;
                break;
            }
            pick -= a.weight;
        }
        // The fake dialogs' records start empty, so each check sees only this action's requests
        // and answers.
        win_.dialogs->requests.clear();
        win_.dialogs->answers.clear();
        what_.clear();
        // An arrow held down clicks on until it is let go.
        QString problem = held_ > 0 ? clickSpin() : action->run();
        // What the event loop does before the user's next action.
        QCoreApplication::processEvents();
        // The checks run in order and stop at the first problem, so the message names the earliest
        // fault.
        if (problem.isEmpty()) problem = invariants();
        if (problem.isEmpty()) problem = screen();
        // Kept even for a failing action, so the failure report ends with the action that failed.
        remember(QString("#%1 %2 -> Npoints %3, WinPos %4, WinWidth %5, FftDone %6")
                     .arg(number)
                     .arg(what_)
                     .arg(s_.Npoints)
                     .arg(s_.WinPos)
                     .arg(s_.WinWidth)
                     .arg(s_.FftDone));
        return problem;
    }

    // At most the last 12 action lines, oldest first.
    QStringList recent() const { return QStringList(recent_.begin(), recent_.end()); }
    // How often each kind of action and each edge case was reached, for the summary at the end.
    const std::map<QString, int>& counts() const { return counts_; }

private:
    struct Action {
        int weight;
        std::function<QString()> run;
    };

    void remember(const QString& line)
    {
        recent_.push_back(line);
        // Bounded at 12 lines, so a long run keeps a short history.
        if (recent_.size() > 12) recent_.pop_front();
    }
    // Sets the line describing this action and counts its kind.
    void did(const QString& what, const QString& kind)
    {
        what_ = what;
        ++counts_[kind];
    }
    // Both ends are included.
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    // The pictures are deep copies, so later drawing cannot alter a snapshot taken before an
    // action.
    Snapshot snapshot() const
    {
        return {s_.Npoints,
                s_.WinPos,
                s_.WinWidth,
                s_.OldPos,
                s_.OldWidth,
                s_.FftDone,
                s_.FloatSamples.empty() ? static_cast<const void*>(s_.Samples.data()) : s_.FloatSamples.data(),
                win_.w->windowTitle(),
                win_.picture1().copy(),
                win_.picture2().copy()};
    }

    // A command from its menu item or its toolbar button, as a user would
    // choose it; a disabled one does nothing.
    QString command(const char* item, const char* caption)
    {
        // Half of the time the menu item, else the toolbar button; returns the words for the
        // action log.
        if (chance(0.5)) {
            win_.action(item)->trigger();
            return QString("menu %1").arg(item);
        }
        QTest::mouseClick(buttons_.at(caption), Qt::LeftButton);
        return QString("toolbar %1").arg(caption);
    }

    // Queues the file's path as the Open dialog's answer, then checks what the dialogs were asked
    // and, for a good file, the loaded state against the file.
    QString open(const File& file, const QString& kind)
    {
        // Set for refused files too: invariants expects Copy to follow the result once any file
        // has been chosen.
        loadSeen_ = true;
        win_.dialogs->answers.push_back(file.path);
        did(command("openwav", "&Open") + " " + QFileInfo(file.path).fileName(), kind);
        const auto& asked = win_.dialogs->requests;
        // The Open dialog must come first and must have taken the queued answer.
        if (asked.empty() || asked[0].kind != "open") return "the Open dialog was not shown";
        if (!win_.dialogs->answers.empty()) return "the Open dialog's answer was not taken";
        if (!file.refusal.isEmpty()) {
            // A refused file brings exactly one message after the Open dialog; a refusal of "*"
            // takes any text.
            if (asked.size() != 2 || asked[1].kind != "message") return "a refused file showed no single message";
            if (file.refusal != "*" && asked[1].text != file.refusal)
                return "refused with \"" + asked[1].text + "\" instead of \"" + file.refusal + "\"";
            if (asked[1].title != "Warning!" || asked[1].icon != MessageIcon::Critical)
                return "the refusal is not a critical warning";
            // A refusal leaves the window as with no recording: the bare title, no samples and no
            // result.
            if (win_.w->windowTitle() != "BELVIK") return "title after a refusal: " + win_.w->windowTitle();
            if (s_.Npoints != 0 || s_.FftDone) return "a refused file left a recording or a result";
            return {};
        }
        // A good file brings the Open dialog alone.
        if (asked.size() != 1) return "a good file showed a message: " + asked.back().text;
        const auto n = static_cast<std::int32_t>(file.samples.size());
        if (s_.Npoints != n) return QString("loaded %1 samples instead of %2").arg(s_.Npoints).arg(n);
        // Compares values on the ±32768 scale, for whichever sample buffer holds the recording.
        if (testing::recordingvalues(s_) != file.samples)
            return "the loaded samples are not those of the file";
        if (s_.Fsamp != file.rate) return QString("sampling rate %1 instead of %2").arg(s_.Fsamp).arg(file.rate);
        // The position is n / PosDivisor rounded by nearbyint, which under the default rounding
        // mode sends halves to the even neighbour.
        if (s_.WinWidth != StartWidth || s_.WinPos != std::int32_t(std::nearbyint(double(n) / PosDivisor)))
            return "the load did not start the window at a sixth, 32 wide";
        if (s_.FftDone) return "a result survived the load";
        // Remembered for the title check in invariants.
        loadedPath_ = file.path;
        return {};
    }

    QString openGood() { return open(good_[uniform(0, int(good_.size()) - 1)], "open good"); }
    QString openBad() { return open(bad_[uniform(0, int(bad_.size()) - 1)], "open malformed"); }

    // No answer is queued, so the Open dialog gets none; only the Open request may appear, and
    // nothing a user sees may change.
    QString openCancelled()
    {
        const Snapshot before = snapshot();
        did(command("openwav", "&Open") + " cancelled", "open cancelled");
        if (win_.dialogs->kinds() != QStringList{"open"}) return "Cancel: " + win_.dialogs->kinds().join(",");
        if (!(snapshot() == before)) return "a cancelled Open changed the window";
        return {};
    }

    // Four tenths of the time a value anywhere in range, two tenths an end, else a short move of
    // up to max(2, tickInterval) either way, clamped to the range.
    QString moveSlider()
    {
        QSlider* slider = win_.slider();
        if (!slider->isEnabled()) {
            did("slider, disabled", "slider disabled");
            return {};
        }
        const int lo = slider->minimum(), hi = slider->maximum(), at = slider->value();
        int to;
        const int how = uniform(0, 9);
        if (how < 4)
            to = uniform(lo, hi);
        else if (how < 6)
            to = chance(0.5) ? lo : hi;
        else  // a short drag, which may run into an end
            to = std::clamp(at + uniform(-std::max(2, slider->tickInterval()), std::max(2, slider->tickInterval())), lo,
                            hi);
        // The width is noted so a move of the position can be shown to leave it alone.
        const std::int32_t width = s_.WinWidth;
        // setValue emits its change at once, so the window must have moved WinPos before it
        // returns; a value equal to the old one emits nothing and WinPos must already match.
        slider->setValue(to);
        did(QString("slider %1 -> %2 of %3").arg(at).arg(to).arg(hi), "slider");
        if (s_.WinPos != to) return QString("WinPos %1 after the slider moved to %2").arg(s_.WinPos).arg(to);
        if (s_.WinWidth != width) return "the slider changed the width";
        return {};
    }

    // The width rule on a change of the scroll value: at most one sample,
    // wider only when the spin value passes the width drawn, else narrower.
    QString spinChanged(int valueBefore, std::int32_t widthBefore, std::int32_t posBefore)
    {
        const int value = win_.spin()->value();
        if (s_.WinPos != posBefore) return "the spin moved the cursor";
        // With no change of the scroll value, the width must not change either.
        if (value == valueBefore)
            return s_.WinWidth == widthBefore ? QString() : "the width changed without a spin change";
        const int v = SpinBase - value;
        if (v > widthBefore) {
            const bool wider = s_.WinWidth == widthBefore + 1;
            if (!(wider || s_.WinWidth == widthBefore)) return QString("widening gave %1").arg(s_.WinWidth);
            // A widened window must still fit: with 100 samples, position 50 fits width 50 but not
            // 51.
            if (wider && (s_.WinPos - s_.WinWidth < 0 || s_.WinPos + s_.WinWidth > s_.Npoints))
                return "widened past the recording";
        } else if (s_.WinWidth != std::max(widthBefore - 1, 0)) {
            return QString("narrowing %1 gave %2").arg(widthBefore).arg(s_.WinWidth);
        }
        return {};
    }

    // While held_ is above 0, step() calls this in place of a random action, clicking again in the
    // same direction as a held arrow.
    QString clickSpin()
    {
        QScrollBar* spin = win_.spin();
        if (!spin->isEnabled()) {
            did("spin, disabled", "spin disabled");
            // A disabled spin ends any hold.
            held_ = 0;
            return {};
        }
        const int before = spin->value();
        const std::int32_t width = s_.WinWidth, pos = s_.WinPos;
        if (held_ > 0) {
            --held_;
        } else {
            heldUp_ = chance(0.5);
            // Now and then held down, long enough to narrow a fresh window to nothing.
            if (chance(0.04)) held_ = uniform(5, 100);
        }
        const bool up = heldUp_;  // the upper arrow lowers the scroll value
        spin->triggerAction(up ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
        did(QString("spin %1 arrow, scroll value %2 -> %3").arg(up ? "upper" : "lower").arg(before).arg(spin->value()),
            "spin click");
        // Edge cases counted only for the summary, to show the run reached them.
        if (spin->value() == before) ++counts_["spin at an end of its range"];
        if (s_.WinWidth == 0) ++counts_["spin at width 0"];
        if (SpinBase - spin->value() > width && s_.WinWidth == width) ++counts_["spin widening refused"];
        return spinChanged(before, width, pos);
    }

    // The thumb dragged, to an end of the range now and then.
    QString dragSpin()
    {
        QScrollBar* spin = win_.spin();
        if (!spin->isEnabled()) {
            did("spin drag, disabled", "spin disabled");
            return {};
        }
        const int before = spin->value();
        const std::int32_t width = s_.WinWidth, pos = s_.WinPos;
        const int how = uniform(0, 3);
        // SpinBase minus the width is the scroll value of the current width, so the third choice
        // lands within 3 of it.
        const int to = how == 0   ? 0
                       : how == 1 ? SpinBase
                       : how == 2 ? std::clamp(SpinBase - s_.WinWidth + uniform(-3, 3), 0, int(SpinBase))
                                  : uniform(0, SpinBase);
        spin->setValue(to);
        did(QString("spin dragged %1 -> %2").arg(before).arg(to), "spin drag");
        return spinChanged(before, width, pos);
    }

    // Clicks a random pixel of the spectrum view; the kind counted says whether a result exists
    // afterwards.
    QString clickSpectrum()
    {
        auto* view = win_.get<PlotWidget>("Picture2");
        const QPoint at(uniform(0, view->width() - 1), uniform(0, view->height() - 1));
        const std::int32_t pos = s_.WinPos, width = s_.WinWidth;
        const bool done = s_.FftDone;
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        did(QString("spectrum click at %1,%2").arg(at.x()).arg(at.y()),
            s_.FftDone ? "spectrum computed" : "spectrum refused");
        if (s_.WinPos != pos || s_.WinWidth != width) return "the click moved the window";
        // Once computed, the result must survive a second click on the same window.
        if (done && !s_.FftDone) return "a second click on the same window lost the result";
        // A result may exist only for a width of 1 to FftSize whose samples on both sides of the
        // cursor lie inside the recording.
        if (s_.FftDone && (width < 1 || width > FftSize || pos - width < 0 || pos + width > s_.Npoints))
            return "a result for a window outside the recording";
        if (!win_.dialogs->requests.empty()) return "the click showed a dialog";
        return {};
    }

    QString copy()
    {
        // A fresh marker for each copy, so a clipboard left from an earlier copy cannot pass.
        const QString marker = QString("before copy %1").arg(++copies_);
        QGuiApplication::clipboard()->setText(marker);
        const bool menu = chance(0.5);
        // Read before the click: the menu item and the toolbar button have their own actions.
        const bool enabled = menu ? win_.action("copy")->isEnabled() : win_.action("Button4")->isEnabled();
        if (menu)
            win_.action("copy")->trigger();
        else
            QTest::mouseClick(buttons_.at("&Copy"), Qt::LeftButton);
        did(QString(menu ? "menu copy" : "toolbar &Copy") + (enabled ? "" : ", disabled"), "copy");
        // Enabled, the clipboard must hold the table as UTF-8; disabled, the marker must be
        // untouched.
        const QString expected = enabled ? QString::fromUtf8(cliptext(s_)) : marker;
        if (QGuiApplication::clipboard()->text() != expected)
            return enabled ? "the clipboard does not hold the table" : "a disabled Copy changed the clipboard";
        if (!win_.dialogs->requests.empty()) return "Copy showed a dialog";
        return {};
    }

    QString save()
    {
        // A name without extension and one with an upper-case extension; a name chosen again
        // overwrites its file.
        static const char* const names[] = {"ratio.txt", "second.txt", "table", "ratio.TXT"};
        const QMap<QString, QByteArray> before = folderContents(saves_);
        const bool done = s_.FftDone;
        // A quarter of the saves are cancelled by queueing no answer.
        const bool cancel = chance(0.25);
        const QString name = names[uniform(0, 3)];
        if (!cancel) win_.dialogs->answers.push_back(QDir(saves_).filePath(name));
        did(command("savetxt", "&Save") + (cancel ? " cancelled" : " to " + name) + (done ? "" : ", no result"),
            "save");
        // An answer that no dialog took.
        win_.dialogs->answers.clear();
        // Without a result, Save must do nothing; with one, only the Save dialog comes up, and an
        // accepted save adds or replaces exactly the named file.
        QMap<QString, QByteArray> expected = before;
        if (!done) {
            if (!win_.dialogs->requests.empty()) return "Save Txt without a result showed a dialog";
        } else {
            if (win_.dialogs->kinds() != QStringList{"save"}) return "Save Txt: " + win_.dialogs->kinds().join(",");
            if (!cancel) {
                const std::string text = savetext(s_);
                expected[name] = QByteArray(text.data(), qsizetype(text.size()));
            }
        }
        const QMap<QString, QByteArray> after = folderContents(saves_);
        // Every other file in the folder must be byte for byte as before.
        if (after.keys() != expected.keys())
            return QString("the save folder holds %1 instead of %2")
                .arg(QStringList(after.keys()).join(","), QStringList(expected.keys()).join(","));
        for (const QString& file : after.keys())
            if (after[file] != expected[file]) return file + (file == name ? " is not the table" : " was changed");
        return {};
    }

    // About must show one information message titled About and change nothing the user sees.
    QString about()
    {
        const Snapshot before = snapshot();
        did(command("ab", "&Help"), "about");
        const auto& asked = win_.dialogs->requests;
        if (asked.size() != 1 || asked[0].kind != "message" || asked[0].title != "About" ||
            asked[0].icon != MessageIcon::Information)
            return "About did not show its one message";
        if (!(snapshot() == before)) return "About changed the window";
        return {};
    }

    // invariants requires Paste to stay disabled, so choosing it must show nothing and change
    // nothing.
    QString paste()
    {
        const Snapshot before = snapshot();
        did(command("paste", "&Paste"), "paste");
        if (!win_.dialogs->requests.empty() || !(snapshot() == before)) return "the disabled Paste did something";
        return {};
    }

    // The screen shows the views' images once the window has repainted. Only
    // the offscreen platform grabs from the window's own backing store,
    // without a display server in between.
    QString screen() const
    {
        if (QGuiApplication::platformName() != "offscreen") return {};
        QStringList p;
        for (const char* name : {"Picture1", "Picture2"}) {
            auto* view = win_.get<PlotWidget>(name);
            // The view's rectangle in window coordinates, the region grabbed from the window.
            const QRect r(view->mapTo(win_.w.get(), QPoint(0, 0)), view->size());
            const QImage shown = win_.w->screen()
                                     ->grabWindow(win_.w->winId(), r.x(), r.y(), r.width(), r.height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            // The grab is converted to RGB32 because differing reads every line as 32-bit pixels.
            const int n = differing(shown, view->image());
            if (n) p << QString("%1 on screen: %2 pixels differ from its image").arg(name).arg(n);
        }
        return p.join("; ");
    }

    // Checked after every action.
    QString invariants()
    {
        QStringList p;
        const bool loaded = s_.Npoints > 0;
        // Exactly one of the two sample buffers holds the Npoints samples, and the other is empty.
        const std::size_t held = s_.Samples.size() + s_.FloatSamples.size();
        if (s_.Npoints < 0 || held != static_cast<std::size_t>(s_.Npoints) ||
            (!s_.Samples.empty() && !s_.FloatSamples.empty()))
            p << QString("Samples.size() %1, FloatSamples.size() %2, Npoints %3")
                     .arg(s_.Samples.size())
                     .arg(s_.FloatSamples.size())
                     .arg(s_.Npoints);
        if (s_.WinWidth < 0) p << QString("WinWidth %1").arg(s_.WinWidth);
        // The slider and the spin are enabled exactly while a recording is loaded.
        if (win_.slider()->isEnabled() != loaded || win_.spin()->isEnabled() != loaded)
            p << QString("slider %1, spin %2 with Npoints %3")
                     .arg(win_.slider()->isEnabled() ? "enabled" : "disabled",
                          win_.spin()->isEnabled() ? "enabled" : "disabled")
                     .arg(s_.Npoints);

        // Copy keeps its start state, enabled, until the first load.
        const bool done = s_.FftDone;
        const QList<bool> exports = win_.exports();
        // In the order savetxt, copy, Button2, Button4: all follow the result, except that copy
        // stays enabled until the first Open with an answer.
        const QList<bool> expected{done, loadSeen_ ? done : true, done, done};
        if (exports != expected)
            p << QString("FftDone %1 with savetxt, copy, Button2, Button4 enabled: %2%3%4%5")
                     .arg(s_.FftDone)
                     .arg(exports[0])
                     .arg(exports[1])
                     .arg(exports[2])
                     .arg(exports[3]);
        // Paste is never enabled, while these five commands always are.
        if (win_.action("paste")->isEnabled() || win_.action("Button5")->isEnabled()) p << "Paste enabled";
        for (const char* always : {"openwav", "ex", "ab", "Button1", "Button7"})
            if (!win_.action(always)->isEnabled()) p << QString("%1 disabled").arg(always);

        if (loaded) {
            // After every action, the boxes drawn stand exactly where the window is.
            if (s_.OldPos != s_.WinPos || s_.OldWidth != s_.WinWidth)
                p << QString("the boxes drawn (%1, %2) are not the window (%3, %4)")
                         .arg(s_.OldPos)
                         .arg(s_.OldWidth)
                         .arg(s_.WinPos)
                         .arg(s_.WinWidth);
            // The slider's maximum is Npoints and its value the cursor.
            if (win_.slider()->maximum() != s_.Npoints || win_.slider()->value() != s_.WinPos)
                p << QString("slider at %1 of %2").arg(win_.slider()->value()).arg(win_.slider()->maximum());
            // The labels read the width in samples and in milliseconds: a width of 32 at 8000 Hz
            // is 4 ms.
            const QString points = QString::fromStdString(fmtmask(s_.WinWidth, " ###0 points"));
            const QString msec = QString::fromStdString(fmtmask(double(s_.WinWidth) / s_.Fsamp * 1000, " ###0.00 ms"));
            if (win_.get<QLabel>("wpoints")->text() != points || win_.get<QLabel>("wmsec")->text() != msec)
                p << "width labels read \"" + win_.get<QLabel>("wpoints")->text() + "\", \"" +
                         win_.get<QLabel>("wmsec")->text() + "\"";
        }
        // A loaded recording puts its path in the title; a refusal or no file leaves the bare
        // name.
        const QString title = loaded ? "BELVIK - " + loadedPath_ : "BELVIK";
        if (win_.w->windowTitle() != title) p << "title \"" + win_.w->windowTitle() + "\"";
        const QString status =
            loaded ? QString("Nchan= 1 - Sample Rate = %1 Hz - Npoints = %2").arg(s_.Fsamp).arg(s_.Npoints) : QString();
        if (win_.panel(1) != status) p << "status bar \"" + win_.panel(1) + "\"";
        // What a short file says stays until the window moves; a refusal goes with a result.
        if (s_.FftDone && !win_.panel(2).isEmpty() && !win_.panel(2).startsWith("The file ends early: "))
            p << "a notice beside a result: " + win_.panel(2);
        // An override cursor left on means some action did not restore it.
        if (QApplication::overrideCursor()) p << "the wait cursor is still on";
        const QString waveform = picture1();
        if (!waveform.isEmpty()) p << waveform;
        const QString spectrum = picture2();
        if (!spectrum.isEmpty()) p << spectrum;
        if (!win_.dialogs->answers.empty()) p << "a dialog answer was left over";
        return p.join("; ");
    }

    // The boxes of OldPos and OldWidth erased by drawing them again leave the
    // waveform drawn afresh; with no recording, blank grey.
    QString picture1() const
    {
        QImage seen = win_.picture1().copy();
        QImage expected(seen.size(), QImage::Format_RGB32);
        if (s_.Npoints > 0) {
            const raster::Mapping m = waveformMapping(seen.size(), s_.Npoints);
            if (s_.OldWidth > 0) drawBoxes(surfaceOf(seen), m, s_.OldPos, s_.OldWidth);
            expected.fill(pixelOf(Black));
            if (s_.FloatSamples.empty())
                raster::waveformColumns(surfaceOf(expected), m, {s_.Samples.data(), s_.Samples.size()},
                                        pixelOf(Green), raster::Mode::Copy);
            else
                raster::waveformColumns(surfaceOf(expected), m, {s_.FloatSamples.data(), s_.FloatSamples.size()},
                                        pixelOf(Green), raster::Mode::Copy);
        } else {
            if (s_.OldWidth > 0) return "boxes recorded without a recording";
            expected.fill(pixelOf(Grey));
        }
        const int n = differing(seen, expected);
        if (n == 0) return {};
        // On a mismatch, both images are saved to the temporary folder for inspection; a later
        // failure overwrites them.
        const QString base = QDir::temp().filePath("belvik_soak_picture1");
        seen.save(base + "_erased.png");
        expected.save(base + "_expected.png");
        return QString("Picture1: %1 pixels differ once the boxes of OldPos %2, OldWidth %3 are erased (%4_*.png)")
            .arg(n)
            .arg(s_.OldPos)
            .arg(s_.OldWidth)
            .arg(base);
    }

    // White, with the curve of R2 while the result is current.
    QString picture2() const
    {
        const QImage& seen = win_.picture2();
        QImage expected(seen.size(), QImage::Format_RGB32);
        expected.fill(pixelOf(White));
        if (s_.FftDone) {
            const auto m = raster::Mapping::scale(seen.width(), seen.height(), 0, 1, Nbins, -1);
            for (int k = 0; k + 1 < Nbins; ++k)
                raster::segment(surfaceOf(expected), m, k, s_.R2[k], k + 1, s_.R2[k + 1],
                                pixelOf(PlotWidget::Foreground), raster::Mode::Copy);
        }
        const int n = differing(seen, expected);
        return n == 0
                   ? QString()
                   : QString("Picture2: %1 pixels differ from %2").arg(n).arg(s_.FftDone ? "the curve of R2" : "white");
    }

    Window& win_;
    // The live analysis state, read after every action rather than copied.
    const AnalysisState& s_;
    const std::vector<File>& good_;
    const std::vector<File>& bad_;
    QString saves_;
    std::mt19937_64 rng_;
    std::vector<Action> actions_;
    int totalWeight_ = 0;
    std::map<QString, QWidget*> buttons_;
    // Set by the first Open with an answer and never cleared.
    bool loadSeen_ = false;
    QString loadedPath_;
    // Clicks still to come of a held arrow, and the direction of that hold.
    int held_ = 0;
    bool heldUp_ = false;
    int copies_ = 0;
    // The current action's description, for the log line.
    QString what_;
    std::deque<QString> recent_;
    std::map<QString, int> counts_;
};

}  // namespace

class SoakTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Built once in initTestCase and passed by reference to the Soak.
    std::vector<File> good, bad;

    // A fixture that cannot be written ends the whole run, since every later check would rest on
    // it.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        if (!testing::writeFile(path, bytes)) qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    void addGood(const QString& name, std::vector<std::int16_t> samples, int rate = 8000)
    {
        // The expected samples are the 16-bit values converted to float, on the ±32768 scale.
        good.push_back({write(name, testing::wavBytes(samples, 1, rate)), {}, {samples.begin(), samples.end()}, rate});
    }

private slots:
    void initTestCase();
    void soak();
};

void SoakTest::initTestCase()
{
    QVERIFY(dir.isValid());
    // Lengths around the 189 samples from which the first window fits, down
    // to one sample, and up to a second at 44.1 kHz.
    for (int n : {1, 2, 3, 12, 31, 64, 65, 100, 188, 189, 190, 250, 600, 2048, 4097, 12000, 44100})
        addGood(QString("walk%1.wav").arg(n), testing::randomWalk(std::size_t(n), unsigned(n)), n >= 12000 ? 44100 : 8000);
    addGood("silence.wav", std::vector<std::int16_t>(600, 0));
    addGood("square.wav", testing::square(1000, 7), 22050);
    // A sampling rate of 1 Hz, an extreme the load must still take.
    addGood("sine.wav", testing::sine(3000, 37.5, 30000), 1);

    const QString corpus = dir.filePath("corpus");
    QVERIFY(QDir().mkpath(corpus));
    testing::writecorpus(corpus.toStdString());
    // Every corpus case goes to the malformed list, including those that load; for these, the
    // expected samples are the case's values or, when it has none, the 16-bit words at its data
    // offset.
    for (const testing::CorpusCase& c : testing::corpuscases()) {
        File f{QDir(corpus).filePath(QString::fromStdString(c.name) + ".wav"),
               QString::fromStdString(c.refusal),
               {},
               c.rate};
        if (f.refusal.isEmpty() && c.values.empty()) {
            const auto words = le16At(c.bytes, c.dataoffset, c.npoints);
            f.samples.assign(words.begin(), words.end());
        } else if (f.refusal.isEmpty()) {
            f.samples = c.values;
        }
        QVERIFY2(QFile::exists(f.path), qPrintable(f.path));
        bad.push_back(std::move(f));
    }
    bad.push_back({write("stereo.wav", testing::wavBytes(testing::randomWalk(400, 3), 2, 44100)),
                   "Sorry, this is not a MONO .WAV file!",
                   {},
                   0});
    // Never written, so opening it fails, with whatever message the failure brings.
    bad.push_back({dir.filePath("vanished.wav"), "*", {}, 0});
    QVERIFY(QDir().mkpath(dir.filePath("saves")));
}

void SoakTest::soak()
{
    const std::uint64_t seed = fromEnvironment("BELVIK_SOAK_SEED", DefaultSeed);
    const std::uint64_t actions = fromEnvironment("BELVIK_SOAK_ACTIONS", DefaultActions);
    qInfo("soak: seed %llu, %llu actions (BELVIK_SOAK_SEED, BELVIK_SOAK_ACTIONS)", qulonglong(seed),
          qulonglong(actions));
    Window win;
    Soak soak(win, good, bad, dir.filePath("saves"), seed);
    QElapsedTimer timer;
    timer.start();
    // The first problem ends the run with the seed to replay it and the last actions.
    for (std::uint64_t n = 1; n <= actions; ++n) {
        const QString problem = soak.step(n);
        if (!problem.isEmpty())
            QFAIL(qPrintable(QString("seed %1, action %2: %3\nreplay with BELVIK_SOAK_SEED=%1; the last actions:\n  %4")
                                 .arg(seed)
                                 .arg(n)
                                 .arg(problem, soak.recent().join("\n  "))));
    }
    QStringList counts;
    // The std::map orders the kinds alphabetically in the summary.
    for (const auto& [kind, count] : soak.counts()) counts << QString("%1 %2").arg(kind).arg(count);
    qInfo("soak: %llu actions in %.1f s: %s", qulonglong(actions), double(timer.elapsed()) / 1000,
          qPrintable(counts.join(", ")));
}

QTEST_MAIN(SoakTest)
#include "soak_test.moc"
