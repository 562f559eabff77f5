#include "belvik.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "plot_view.h"
#include "result_text.h"
#include "scan_window.h"
#include "spectral_ratio.h"
#include "toolbar_images.h"
#include "wav_reader.h"
#include "window_rules.h"

namespace belvik {

namespace {

QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string localpath(const QString& path) { return QFile::encodeName(path).toStdString(); }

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
};

constexpr ToolbarButton ToolbarButtons[] = {
    {"&Open", 1, true, "Open a .WAV file"},
    {"&Save", 2, false, nullptr},
    {"", 0, false, nullptr},
    {"&Copy", 3, false, nullptr},
    {"&Paste", 4, false, nullptr},
    {"", 0, false, nullptr},
    {"&Help", 5, true, nullptr},
};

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
}

Belvik::~Belvik()
{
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

    QMenu* vi = menu("vi", "&View");
    scan_ = item(vi, "scan", "&Scan", true, &Belvik::scan_Click);
    scan_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    stopScan_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopScan_->setEnabled(false);
    connect(stopScan_, &QShortcut::activated, this, [this] { scanWindow_->requestStop(); });

    QMenu* he = menu("he", "&Help");
    ab_ = item(he, "ab", "&About", true, &Belvik::ab_Click);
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
        auto* action = new QAction(QIcon(toolbarImage(b.image)), QString::fromLatin1(b.caption), toolbar_);
        action->setObjectName(name);
        action->setEnabled(b.enabled);
        if (b.tooltip) action->setToolTip(QString::fromLatin1(b.tooltip));
        toolbar_->addAction(action);
        QWidget* button = toolbar_->widgetForAction(action);
        button->setFixedSize(twips_(708), twips_(588));
        if (!b.tooltip) button->installEventFilter(notooltip);
        connect(action, &QAction::triggered, this, [this, action] { Toolbar1_ButtonClick(action); });
        if (number == 2) buttonSave_ = action;
        if (number == 4) buttonCopy_ = action;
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

    frame1_ = new QGroupBox(QStringLiteral("FFT Window"), client);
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
    slider1_->setRange(0, 10);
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
}

void Belvik::buildStatusBar(QWidget* client)
{
    statusBar1_ = new QStatusBar(client);
    statusBar1_->setObjectName("StatusBar1");
    statusBar1_->setGeometry(twips_.rect(0, 6708, 8520, 252));
    statusBar1_->setSizeGripEnabled(false);
    const auto panel = [this](const char* name, int width) {
        auto* label = new QLabel(statusBar1_);
        label->setObjectName(name);
        label->setFixedWidth(twips_(width));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar1_->addWidget(label);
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

void Belvik::setWindowControlsEnabled(bool enabled)
{
    slider1_->setEnabled(enabled);
    vscroll1_->setEnabled(enabled);
}

void Belvik::setWidthLabels(std::string_view points, std::string_view msec)
{
    wpoints_->setText(fromUtf8(points));
    wmsec_->setText(fromUtf8(msec));
}

void Belvik::setExportsEnabled(bool enabled)
{
    savetxt_->setEnabled(enabled);
    copy_->setEnabled(enabled);
    buttonSave_->setEnabled(enabled);
    buttonCopy_->setEnabled(enabled);
}

void Belvik::yieldForPaint() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

PlotView& Belvik::waveformView() { return *picture1_; }

PlotView& Belvik::spectrumView() { return *picture2_; }

// Commands

void Belvik::openwav_Click()
{
    const auto path = dialogs_->openFile(
        this, {QStringLiteral("Load a .WAV File"), QStringLiteral("Windows PCM Waveform (*.wav)"), QStringLiteral("*.WAV")});
    if (!path) return;
    openFile(*path);
}

void Belvik::openFile(const QString& path)
{
    setWindowTitle(QStringLiteral("BELVIK - ") + path);
    // The scan reads the samples the load replaces.
    if (scanWindow_) {
        scanWindow_->discard();
        stopScan_->setEnabled(false);
    }
    loadwav(state_, *this, localpath(path));
}

void Belvik::savetxt_Click()
{
    yieldForPaint();
    if (!state_.FftDone) return;
    const auto path = dialogs_->saveFile(
        this, {QStringLiteral("Save a .TXT File"), QStringLiteral("ASCII files (*.txt)"), QStringLiteral("*.txt")});
    if (!path) return;
    const SaveResult result = savet(state_, localpath(*path));
    if (!result.ok)
        dialogs_->message(this,
                          QStringLiteral("Sorry, the table could not be saved to\n%1\n%2.")
                              .arg(*path, fromUtf8(result.reason)),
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
                                     "spectrum of the stretch just before it."),
                      QStringLiteral("About"), MessageIcon::Information);
}

void Belvik::ex_Click()
{
    close();
    QCoreApplication::quit();
}

void Belvik::Toolbar1_ButtonClick(const QAction* button)
{
    const QString caption = button ? button->text() : QString();
    if (caption == QLatin1String("&Open"))
        openwav_Click();
    else if (caption == QLatin1String("&Save"))
        savetxt_Click();
    else if (caption == QLatin1String("&Copy"))
        copy_Click();
    else if (caption == QLatin1String("&Paste"))
        paste_Click();
    else if (caption == QLatin1String("&Help"))
        ab_Click();
}

void Belvik::Picture2_Click() { computefft(state_, *this); }

void Belvik::Slider1_Change(int value) { belvik::Slider1_Change(state_, *this, value); }

void Belvik::VScroll1_Change(int value) { belvik::VScroll1_Change(state_, *this, value); }

void Belvik::scan_Click()
{
    if (state_.Npoints <= 0 || state_.Samples.size() != static_cast<std::size_t>(state_.Npoints)) {
        setNotice("Load a mono .WAV file first");
        return;
    }
    if (state_.WinWidth < 1 || state_.WinWidth > FftSize) {
        setNotice("The window must be 1 to 2048 samples wide");
        return;
    }
    if (scanpositions(state_.Npoints, state_.WinWidth, state_.WinWidth) == 0) {
        setNotice("The window reaches outside the recording");
        return;
    }
    if (!scanWindow_) {
        scanWindow_ = new ScanWindow(this);
        scanWindow_->cursorPosition = [this] { return std::int64_t{state_.WinPos}; };
        // The position rule runs from the slider's change notification.
        connect(scanWindow_, &ScanWindow::positionChosen, this,
                [this](std::int64_t position) { slider1_->setValue(static_cast<int>(position)); });
        connect(scanWindow_, &ScanWindow::status, this, [this](const QString& text) {
            setNotice(text.toStdString());
            stopScan_->setEnabled(scanWindow_->running());
        });
    }
    scanWindow_->start({state_.Samples.data(), state_.Samples.size()}, state_.Fsamp, state_.WinWidth);
    stopScan_->setEnabled(true);
    scanWindow_->show();
    scanWindow_->raise();
}

}  // namespace belvik
