#include "belvik.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <qdrawutil.h>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include "player.h"
#include "navigation.h"
#include "plot_view.h"
#include "printable_name.h"
#include "ratio_plot_window.h"
#include "scan_window.h"
#include "spectral_ratio.h"
#include "table_exports.h"
#include "toolbar_images.h"
#include "wav_reader.h"
#include "window_moves.h"
#include "window_placement.h"
#include "window_rules.h"

namespace belvik {

namespace {

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string localpath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A path as titles and messages show it, control characters escaped.
QString shownpath(const QString& path) { return fromUtf8(printablename(path.toStdString())); }

// The largest size of the font in which `lines` lines of text fit into
// `height` pixels; the font itself when they fit already.
QFont fitting(QFont font, int lines, int height)
{
    if (font.pixelSize() <= 0) font.setPixelSize(QFontInfo(font).pixelSize());
    while (font.pixelSize() > 6 && QFontMetrics(font).lineSpacing() * lines > height)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

// A toolbar button shows the tooltip of its action, which Qt makes up from
// the caption when none is given; only button 1 has one.
class NoTooltip final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return event->type() == QEvent::ToolTip || QObject::eventFilter(watched, event);
    }
};

struct ToolbarButton {
    const char* caption;  // empty for a separator
    int image;
    bool enabled;
    const char* tooltip;
    void (Belvik::*run)();
    bool exports;  // enabled with Save Txt and Copy
};

constexpr ToolbarButton ToolbarButtons[] = {
    {"&Open", 1, true, "Open a .WAV file", &Belvik::openwav_Click, false},
    {"&Save", 2, false, nullptr, &Belvik::savetxt_Click, true},
    {"", 0, false, nullptr, nullptr, false},
    {"&Copy", 3, false, nullptr, &Belvik::copy_Click, true},
    {"&Paste", 4, false, nullptr, &Belvik::paste_Click, false},
    {"", 0, false, nullptr, nullptr, false},
    {"&Help", 5, true, nullptr, &Belvik::ab_Click, false},
};

// While a load yields, user input is dropped, so that no command runs inside
// the load; Escape is taken as the request to stop it.
class InputDuringLoad final : public QObject {
public:
    explicit InputDuringLoad(bool& stop) : stop_(stop) { QCoreApplication::instance()->installEventFilter(this); }
    ~InputDuringLoad() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) stop_ = true;
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Shortcut:
            return true;
        default:
            return dynamic_cast<QInputEvent*>(event) != nullptr;
        }
    }

private:
    bool& stop_;
};

// A group frame whose border runs through the middle of its caption, so
// that the controls placed below the caption lie inside the border.
class GroupFrame final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const QRect caption(8, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
        // Etched: a dark line with a light one inside it, broken by the
        // caption. Nothing else is filled: the frame's top row lies over the
        // waveform view's bottom row.
        painter.setClipRegion(QRegion(rect()) - caption);
        qDrawShadeRect(&painter, rect().adjusted(0, metrics.height() / 2, 0, 0), palette(), true, 1, 0);
        painter.setClipping(false);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(caption, Qt::AlignCenter | Qt::TextShowMnemonic, title());
    }
};

// Whether a plain file begins as a WAV file does: RIFF, RF64 or BW64, then
// WAVE. Anything else, such as a file that cannot be read, is the load's to judge.
bool notWav(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(12);
    const QByteArray form = head.left(4);
    return head.size() < 12 || (form != "RIFF" && form != "RF64" && form != "BW64") || head.mid(8, 4) != "WAVE";
}

// The one local file of a drop, or nothing.
std::optional<QString> droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile()) return {};
    return data->urls().first().toLocalFile();
}

}  // namespace

int Twips::operator()(int twips) const { return qRound(twips * dpi / 1440.0); }

QRect Twips::rect(int left, int top, int width, int height) const
{
    const int x0 = (*this)(left), y0 = (*this)(top);
    return {x0, y0, (*this)(left + width) - x0, (*this)(top + height) - y0};
}

Belvik::Belvik(std::unique_ptr<Dialogs> dialogs, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>())
{
    if (const QScreen* s = screen()) twips_.dpi = s->logicalDotsPerInch();
    setObjectName("Belvik");
    setWindowTitle("BELVIK");
    setWindowIcon(belvikIcon());

    buildMenus();
    // The client area below the menu bar; every control has its fixed place in it.
    auto* client = new QWidget(this);
    client->setObjectName("client");
    client->setFixedSize(twips_(8520), twips_(6960));
    setCentralWidget(client);
    // Created in this order, so that each lies above the ones before it:
    // the views over the toolbar's bottom edge, `VScroll1` over `Frame1`.
    buildToolbar(client);
    buildControls(client);
    buildStatusBar(client);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    buildShortcuts();
    setAcceptDrops(true);
    ratioPlot_ = new RatioPlotWindow(*dialogs_, this);
    navigation_ = new Navigation(*this);
}

Belvik::~Belvik()
{
    // The output reads the samples as it plays.
    delete player_;
    // The scan reads the samples, which go before the child windows do.
    if (scanWindow_) scanWindow_->discard();
    if (waitCursor_) QApplication::restoreOverrideCursor();
}

void Belvik::buildMenus()
{
    const auto item = [this](QMenu* menu, const char* name, const char* caption, bool enabled, void (Belvik::*run)()) {
        QAction* action = menu->addAction(QString::fromLatin1(caption));
        action->setObjectName(name);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    const auto menu = [this](const char* name, const char* caption) {
        QMenu* m = menuBar()->addMenu(QString::fromLatin1(caption));
        m->setObjectName(name);
        m->menuAction()->setObjectName(name);
        return m;
    };

    QMenu* f = menu("f", "&File");
    openwav_ = item(f, "openwav", "&Open Wav", true, &Belvik::openwav_Click);
    savetxt_ = item(f, "savetxt", "&Save Txt", false, &Belvik::savetxt_Click);
    f->addSeparator()->setObjectName("sep1");
    ex_ = item(f, "ex", "E&xit", true, &Belvik::ex_Click);

    QMenu* ed = menu("ed", "&Edit");
    copy_ = item(ed, "copy", "&Copy", true, &Belvik::copy_Click);
    paste_ = item(ed, "paste", "&Paste", false, &Belvik::paste_Click);

    vw_ = menu("vw", "&View");
    rp_ = item(vw_, "rp", "&Ratio Plot", true, &Belvik::rp_Click);
    rp_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    scan_ = item(vw_, "scan", "&Scan", true, &Belvik::scan_Click);
    scan_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    stopScan_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopScan_->setEnabled(false);
    connect(stopScan_, &QShortcut::activated, this, [this] { scanWindow_->requestStop(); });

    buildPlayMenu();

    QMenu* he = menu("he", "&Help");
    ab_ = item(he, "ab", "&About", true, &Belvik::ab_Click);
}

// Kept apart from the menu items, whose captions and settings stay as they
// are; a shortcut does nothing while its command is disabled.
void Belvik::buildShortcuts()
{
    const std::pair<QKeySequence, QAction*> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), openwav_}, {QKeySequence(Qt::CTRL | Qt::Key_S), savetxt_},
        {QKeySequence(Qt::CTRL | Qt::Key_C), copy_},    {QKeySequence(Qt::CTRL | Qt::Key_Q), ex_},
        {QKeySequence(Qt::Key_F1), ab_},
    };
    for (const auto& entry : keys) {
        QAction* action = entry.second;
        auto* shortcut = new QShortcut(entry.first, this);
        shortcut->setObjectName(QStringLiteral("key_") + action->objectName());
        connect(shortcut, &QShortcut::activated, action, [action] {
            if (action->isEnabled()) action->trigger();
        });
    }
}

void Belvik::buildToolbar(QWidget* client)
{
    toolbar_ = new QToolBar(client);
    toolbar_->setObjectName("Toolbar1");
    toolbar_->setGeometry(twips_.rect(0, 0, 8520, 636));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(ToolbarImageWidth, ToolbarImageHeight));
    // The caption under the image within the button's height.
    const int captionHeight = twips_(588) - ToolbarImageHeight - 6;
    if (QFontMetrics(toolbar_->font()).lineSpacing() > captionHeight)
        toolbar_->setFont(fitting(toolbar_->font(), 1, captionHeight));
    auto* notooltip = new NoTooltip(this);

    int number = 0;
    for (const ToolbarButton& b : ToolbarButtons) {
        ++number;
        const QString name = QStringLiteral("Button%1").arg(number);
        if (!*b.caption) {
            toolbar_->addSeparator()->setObjectName(name);
            continue;
        }
        auto* action = new QAction(toolbarIcon(b.image, devicePixelRatioF()), QString::fromLatin1(b.caption), toolbar_);
        action->setObjectName(name);
        action->setEnabled(b.enabled);
        if (b.tooltip) action->setToolTip(QString::fromLatin1(b.tooltip));
        toolbar_->addAction(action);
        QWidget* button = toolbar_->widgetForAction(action);
        button->setFixedSize(twips_(708), twips_(588));
        if (!b.tooltip) button->installEventFilter(notooltip);
        connect(action, &QAction::triggered, this, [this, action] { Toolbar1_ButtonClick(action); });
        if (b.exports) exportButtons_ << action;
    }
}

void Belvik::buildControls(QWidget* client)
{
    const QRect view1 = twips_.rect(120, 600, 8292, 2532);
    picture1_ = new PlotWidget(view1.size(), Grey, client);
    picture1_->setObjectName("Picture1");
    picture1_->move(view1.topLeft());
    // The twelve lines of a header dump stay inside the view.
    if (QFontMetrics(picture1_->font()).lineSpacing() * 12 > view1.height())
        picture1_->setFont(fitting(picture1_->font(), 12, view1.height()));

    frame1_ = new GroupFrame(QStringLiteral("FFT Window"), client);
    frame1_->setObjectName("Frame1");
    frame1_->setGeometry(twips_.rect(120, 3120, 8292, 852));

    auto* label1 = new QLabel(QStringLiteral("Width :"), frame1_);
    label1->setObjectName("Label1");
    label1->setGeometry(twips_.rect(240, 360, 732, 252));

    const auto valuelabel = [this](const char* name, int top) {
        auto* label = new QLabel(QStringLiteral("0"), frame1_);
        label->setObjectName(name);
        label->setGeometry(twips_.rect(1080, top, 1212, 252));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Light));
        label->setPalette(palette);
        return label;
    };
    wpoints_ = valuelabel("wpoints", 240);
    wmsec_ = valuelabel("wmsec", 480);

    slider1_ = new QSlider(Qt::Horizontal, frame1_);
    slider1_->setObjectName("Slider1");
    slider1_->setGeometry(twips_.rect(2760, 240, 5412, 492));
    slider1_->setTickPosition(QSlider::TicksBelow);
    resetSlider();
    slider1_->setEnabled(false);
    connect(slider1_, &QSlider::valueChanged, this, &Belvik::Slider1_Change);

    // Used as a spin control: its up arrow lowers the value, which the width
    // rule reads as one sample wider.
    vscroll1_ = new QScrollBar(Qt::Vertical, client);
    vscroll1_->setObjectName("VScroll1");
    vscroll1_->setGeometry(twips_.rect(2400, 3360, 372, 492));
    vscroll1_->setRange(0, SpinBase);
    vscroll1_->setSingleStep(1);
    vscroll1_->setPageStep(1);
    vscroll1_->setValue(SpinStart);
    vscroll1_->setEnabled(false);
    connect(vscroll1_, &QScrollBar::valueChanged, this, &Belvik::VScroll1_Change);

    const QRect view2 = twips_.rect(120, 4080, 8292, 2532);
    picture2_ = new PlotWidget(view2.size(), White, client);
    picture2_->setObjectName("Picture2");
    picture2_->move(view2.topLeft());
    connect(picture2_, &PlotWidget::clicked, this, &Belvik::Picture2_Click);

    // From the slider, Tab reaches the width spin, then the spectrum view.
    vscroll1_->setFocusPolicy(Qt::StrongFocus);
    picture2_->setFocusPolicy(Qt::StrongFocus);
    setTabOrder(slider1_, vscroll1_);
    setTabOrder(vscroll1_, picture2_);
    for (PlotWidget* view : {picture1_, picture2_}) {
        view->setMouseTracking(true);
        view->installEventFilter(this);
    }
}

void Belvik::buildStatusBar(QWidget* client)
{
    statusBar1_ = new QStatusBar(client);
    statusBar1_->setObjectName("StatusBar1");
    statusBar1_->setGeometry(twips_.rect(0, 6708, 8520, 252));
    statusBar1_->setSizeGripEnabled(false);
    // Placed by hand over the bar's full height: its own layout keeps a
    // margin above the panels that leaves too little room for a line of text.
    const int height = statusBar1_->height();
    int left = 0;
    const auto panel = [&](const char* name, int width) {
        auto* label = new QLabel(statusBar1_);
        label->setObjectName(name);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setGeometry(left, 0, twips_(width), height);
        left += label->width() + 2;
        const int room = label->contentsRect().height();
        if (QFontMetrics(label->font()).height() > room) label->setFont(fitting(label->font(), 1, room));
        return label;
    };
    panel1_ = panel("Panel1", 7044);
    panel2_ = panel("Panel2", 1440);
}

// WindowRequests

void Belvik::setWaitCursor(bool on)
{
    if (on == waitCursor_) return;
    waitCursor_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Belvik::setTitle(std::string_view title) { setWindowTitle(fromUtf8(title)); }

void Belvik::setStatusText(std::string_view text) { panel1_->setText(fromUtf8(text)); }

void Belvik::setNotice(std::string_view text)
{
    // The panel is narrow; the whole reason shows as its tooltip.
    panel2_->setText(fromUtf8(text));
    panel2_->setToolTip(fromUtf8(text));
}

void Belvik::messageBox(std::string_view text, std::string_view title, MessageIcon icon)
{
    dialogs_->message(this, fromUtf8(text), fromUtf8(title), icon);
}

void Belvik::setSlider(std::int32_t maximum, std::int32_t tickSpacing, std::int32_t value)
{
    const QSignalBlocker quiet(slider1_);
    slider1_->setRange(0, maximum);
    slider1_->setTickInterval(tickSpacing);
    // A click beside the handle moves one tick.
    slider1_->setPageStep(std::max(1, tickSpacing));
    slider1_->setValue(value);
}

void Belvik::setWidthSpin(std::int32_t scrollValue)
{
    const QSignalBlocker quiet(vscroll1_);
    vscroll1_->setValue(scrollValue);
}

// As at start: a disabled slider shows nothing of an earlier recording.
void Belvik::resetSlider()
{
    const QSignalBlocker quiet(slider1_);
    slider1_->setRange(0, 10);
    slider1_->setTickInterval(0);
    slider1_->setPageStep(10);
    slider1_->setValue(0);
}

void Belvik::setWindowControlsEnabled(bool enabled)
{
    if (!enabled) resetSlider();
    slider1_->setEnabled(enabled);
    vscroll1_->setEnabled(enabled);
}

void Belvik::setWidthLabels(std::string_view points, std::string_view msec)
{
    wpoints_->setText(fromUtf8(points));
    wmsec_->setText(fromUtf8(msec));
    // The core rewrites the labels at every refresh of the window, and only then.
    emit analysisWindowChanged();
}

void Belvik::setExportsEnabled(bool enabled)
{
    // Disabled exactly when the result stops being current.
    if (!enabled) ratioPlot_->markStale();
    savetxt_->setEnabled(enabled);
    copy_->setEnabled(enabled);
    for (QAction* button : exportButtons_) button->setEnabled(enabled);
}

void Belvik::yieldForPaint()
{
    if (!loading_) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    const InputDuringLoad filter(stopRequested_);
    QCoreApplication::processEvents();
}

PlotView& Belvik::waveformView() { return *picture1_; }

PlotView& Belvik::spectrumView() { return *picture2_; }

// Commands

void Belvik::openwav_Click()
{
    const auto path = dialogs_->openFile(this, {QStringLiteral("Load a .WAV File"),
                                                QStringLiteral("Windows PCM Waveform (*.wav)"), QStringLiteral("*.WAV"),
                                                lastFolder()});
    if (!path) return;
    rememberFolder(*path);
    openFile(*path);
}

void Belvik::openFile(const QString& path) { openLocalFile(localpath(path)); }

void Belvik::openLocalFile(const std::string& path, std::uint16_t channel)
{
    const QString shown = QFile::decodeName(QByteArray::fromStdString(path));
    setWindowTitle(QStringLiteral("BELVIK - ") + shownpath(shown));
    // The output reads the samples the load replaces.
    player_->stop();
    // The scan reads the samples the load replaces.
    if (scanWindow_) {
        scanWindow_->discard();
        stopScan_->setEnabled(false);
    }
    file_ = shown;
    loading_ = true;
    stopRequested_ = false;
    const bool accepted = loadwav(state_, *this, path, channel);
    loading_ = false;
    channel_ = accepted ? channel : 0;
    if (accepted && channel > 0)
        setWindowTitle(windowTitle() + QStringLiteral(" [channel %1 of %2]").arg(channel).arg(std::uint16_t(state_.Nchann)));
    // A refused file leaves no recording loaded.
    recording_ = accepted ? fileidentity(path) : std::nullopt;
    if (accepted) slider1_->setFocus(Qt::OtherFocusReason);
    emit recordingChanged();
}

void Belvik::moveCursor(std::int64_t position)
{
    // The position rule runs from the slider's change notification.
    slider1_->setValue(static_cast<int>(std::clamp<std::int64_t>(position, slider1_->minimum(), slider1_->maximum())));
}

Status Belvik::goToWindow(std::int64_t position, std::int64_t width)
{
    return gotowindow(state_, *this, position, width);
}

Status Belvik::setWindowWidth(std::int64_t width) { return setwidth(state_, *this, width); }

QString Belvik::shownName() const
{
    const QString name = QFileInfo(file_).fileName();
    if (channel_ == 0) return name;
    return name + QStringLiteral(" [channel %1 of %2]").arg(channel_).arg(std::uint16_t(state_.Nchann));
}

void Belvik::centreOnScreen()
{
    const QScreen* s = screen();
    if (!s) return;
    QRect frame = frameGeometry();
    centreWithFrame_ = frame.size() == size();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
}

bool Belvik::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (centreWithFrame_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        frameGeometry().size() != size())
        centreOnScreen();
    return handled;
}

void Belvik::rp_Click()
{
    ratioPlot_->show();
    ratioPlot_->raise();
    ratioPlot_->activateWindow();
}

void Belvik::closeEvent(QCloseEvent* event)
{
    // A load in progress stops at its next yield; the program ends after it.
    if (loading_) stopRequested_ = true;
    ratioPlot_->close();
    QMainWindow::closeEvent(event);
}

// A drop only ever copies: the file stays where it was.
void Belvik::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFile(event->mimeData()) || !(event->possibleActions() & Qt::CopyAction)) return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void Belvik::dropEvent(QDropEvent* event)
{
    const auto path = droppedFile(event->mimeData());
    if (!path || loading_ || !(event->possibleActions() & Qt::CopyAction)) return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (notWav(*path)) {
        setNotice("Not a WAV file: " + shownpath(QFileInfo(*path).fileName()).toStdString());
        return;
    }
    rememberFolder(*path);
    openFile(QFileInfo(*path).absoluteFilePath());
}

QString Belvik::waveformReadout(QPoint at) const
{
    const std::int32_t n = state_.Npoints;
    const SampleView samples = heldsamples(state_);
    if (samplecount(samples) == 0 || !picture1_->rect().contains(at)) return {};
    // The sample nearest the middle of the pixel column.
    const auto i = std::clamp<std::int32_t>(std::int32_t(std::lround((at.x() + 0.5) * n / picture1_->width())), 0, n - 1);
    const double seconds = state_.Fsamp > 0 ? double(i) / state_.Fsamp : 0;
    return QStringLiteral("sample %1\n%2 s\nvalue %3").arg(i).arg(seconds, 0, 'f', 4).arg(samplevalue(samples, std::size_t(i)));
}

QString Belvik::spectrumReadout(QPoint at) const
{
    if (!state_.FftDone || !picture2_->rect().contains(at)) return {};
    const auto k = std::clamp(int(std::lround((at.x() + 0.5) * Nbins / picture2_->width())), 0, Nbins - 1);
    return QStringLiteral("%1 Hz\nratio %2").arg(double(k) / FftSize * state_.Fsamp, 0, 'f', 2).arg(state_.R2[k], 0, 'g', 6);
}

bool Belvik::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && (watched == picture1_ || watched == picture2_)) {
        auto* view = static_cast<PlotWidget*>(watched);
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QString text = view == picture1_ ? waveformReadout(at) : spectrumReadout(at);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(view->mapToGlobal(at + QPoint(16, 16)), text, view);
    } else if (event->type() == QEvent::Leave && (watched == picture1_ || watched == picture2_)) {
        QToolTip::hideText();
    }
    return QMainWindow::eventFilter(watched, event);
}

void Belvik::savetxt_Click()
{
    yieldForPaint();
    if (!state_.FftDone) return;
    const auto path = dialogs_->saveFile(this, {QStringLiteral("Save a .TXT File"),
                                                QStringLiteral("ASCII files (*.txt)"), QStringLiteral("*.txt"),
                                                lastFolder()});
    if (!path) return;
    rememberFolder(*path);
    const Status result = savet(state_, localpath(*path), recording_);
    if (!result)
        dialogs_->message(this,
                          QStringLiteral("Sorry, the table could not be saved to\n%1\n%2.")
                              .arg(shownpath(*path), fromUtf8(result.reason())),
                          QStringLiteral("Warning!"), MessageIcon::Critical);
}

void Belvik::copy_Click()
{
    yieldForPaint();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(fromUtf8(cliptext(state_)));
}

void Belvik::paste_Click() { yieldForPaint(); }

void Belvik::ab_Click()
{
    yieldForPaint();
    dialogs_->message(this,
                      QStringLiteral("Belvik\n\nCompares the spectrum of a stretch of a mono recording with the "
                                     "spectrum of the stretch just before it.\n\nVersion " BELVIK_VERSION),
                      QStringLiteral("About"), MessageIcon::Information);
}

void Belvik::ex_Click()
{
    close();
    QCoreApplication::quit();
}

void Belvik::Toolbar1_ButtonClick(const QAction* button)
{
    if (!button) return;
    for (const ToolbarButton& b : ToolbarButtons)
        if (b.run && button->text() == QLatin1String(b.caption)) return (this->*b.run)();
}

void Belvik::Picture2_Click()
{
    const Result<RatioResult> result = computefft(state_, *this);
    if (result)
        ratioPlot_->showResult(*result, shownName(), recording_);
    else
        emit computationRefused(fromUtf8(result.reason()));
    picture2_->flushGathered();
}

void Belvik::Slider1_Change(int value) { belvik::Slider1_Change(state_, *this, value); }

void Belvik::VScroll1_Change(int value) { belvik::VScroll1_Change(state_, *this, value); }

void Belvik::scan_Click()
{
    if (samplecount(heldsamples(state_)) == 0) {
        setNotice("Load a mono .WAV file first");
        return;
    }
    // The scan's first window must fit, wherever the cursor is.
    if (const Status fits = windowfits(state_.Npoints, state_.WinWidth, state_.WinWidth); !fits) {
        setNotice(fits.reason());
        return;
    }
    if (!scanWindow_) {
        scanWindow_ = new ScanWindow(this);
        scanWindow_->cursorPosition = [this] { return std::int64_t{state_.WinPos}; };
        connect(scanWindow_, &ScanWindow::positionChosen, this, &Belvik::moveCursor);
        connect(this, &Belvik::analysisWindowChanged, scanWindow_, [this] { scanWindow_->cursorMoved(state_.WinPos); });
        connect(scanWindow_, &ScanWindow::playRequested, player_, &Player::playAround);
        connect(player_, &Player::playingAt, scanWindow_, &ScanWindow::showPlaying);
        connect(scanWindow_, &ScanWindow::status, this, [this](const QString& text) {
            setNotice(text.toStdString());
            stopScan_->setEnabled(scanWindow_->running());
        });
        placebeside(scanWindow_, this);
    }
    scanWindow_->start(heldsamples(state_), state_.Fsamp, state_.WinWidth);
    scanWindow_->cursorMoved(state_.WinPos);
    stopScan_->setEnabled(scanWindow_->running());
    scanWindow_->show();
    scanWindow_->raise();
}

// Playback

// Between View and Help.
void Belvik::buildPlayMenu()
{
    QMenu* play = menuBar()->addMenu(QStringLiteral("&Play"));
    play->setObjectName("pl");
    play->menuAction()->setObjectName("pl");
    player_ = new Player(*this, play);
}

}  // namespace belvik
