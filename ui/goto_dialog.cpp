/*
 * Lets the user type a cursor position and a width as samples or times. Each keystroke parses both
 * fields with the rate given to start and shows what they mean below them. Go parses them again
 * and passes both to the apply function; a malformed field or a refusal shows the reason in a red
 * label and keeps the dialog open.
 */
#include "goto_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "number_forms.h"
#include "time_text.h"

namespace belvik {

namespace {

// The length is taken from the string, so the whole text is converted even past a zero byte.
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Passed to each parse as the name of the field it reads.
constexpr std::string_view CursorName = "the cursor";
constexpr std::string_view WidthName = "the width";

}  // namespace

GoToDialog::GoToDialog(QWidget* parent, Apply apply) : QDialog(parent), apply_(std::move(apply))
{
    setObjectName("GoTo");
    setWindowTitle(QStringLiteral("Go To - BELVIK"));
    setModal(true);

    position_ = new QLineEdit(this);
    position_->setObjectName("gotoPosition");
    position_->setToolTip(QStringLiteral("A sample number (48000), seconds (12.5 s), milliseconds (750 ms) or a clock "
                                         "time (1:02:03.25)"));
    width_ = new QLineEdit(this);
    width_->setObjectName("gotoWidth");
    width_->setToolTip(QStringLiteral("Samples (1024) or a time (10 ms), 1 to 2048 samples"));
    // The meaning labels are disabled, so they draw in the palette's disabled colours, apart from
    // the editable fields.
    const auto meaning = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setEnabled(false);
        return label;
    };
    positionMeaning_ = meaning("gotoPositionMeaning");
    widthMeaning_ = meaning("gotoWidthMeaning");
    error_ = new QLabel(this);
    error_->setObjectName("gotoError");
    error_->setWordWrap(true);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(176, 0, 0));
    error_->setPalette(red);
    error_->hide();

    auto* form = new QFormLayout;
    auto* positionLabel = new QLabel(QStringLiteral("&Cursor:"), this);
    positionLabel->setBuddy(position_);
    auto* widthLabel = new QLabel(QStringLiteral("&Width:"), this);
    widthLabel->setBuddy(width_);
    form->addRow(positionLabel, position_);
    form->addRow(QString(), positionMeaning_);
    form->addRow(widthLabel, width_);
    form->addRow(QString(), widthMeaning_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Go"));
    connect(buttons, &QDialogButtonBox::accepted, this, &GoToDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &GoToDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(error_);
    column->addWidget(buttons);
    // Wide enough for a long clock time plus 16 pixels.
    position_->setMinimumWidth(position_->fontMetrics().horizontalAdvance(QStringLiteral("0:00:00.000000 s")) + 16);
    // As large as what it shows, the reason of a refusal included.
    error_->setMinimumWidth(position_->minimumWidth() + positionLabel->sizeHint().width() + 40);
    // The dialog takes its layout's size, so it grows when the error label appears and shrinks
    // when it hides.
    column->setSizeConstraint(QLayout::SetFixedSize);
    connect(position_, &QLineEdit::textChanged, this, &GoToDialog::interpret);
    connect(width_, &QLineEdit::textChanged, this, &GoToDialog::interpret);
}

void GoToDialog::start(std::int64_t position, std::int64_t width, std::int32_t rate, bool loaded)
{
    rate_ = rate;
    // With no recording both fields start empty rather than showing numbers that mean nothing.
    position_->setText(loaded ? QString::number(position) : QString());
    width_->setText(loaded ? QString::number(width) : QString());
    error_->clear();
    error_->hide();
    // Called even though setText signals textChanged: unchanged text emits nothing, while the rate
    // may have changed.
    interpret();
    // Selected and focused so that typing replaces the old position at once.
    position_->selectAll();
    position_->setFocus(Qt::OtherFocusReason);
    show();
    raise();
    activateWindow();
}

QString GoToDialog::error() const { return error_->text(); }

// What each field means, as the user types: the sample and the time.
void GoToDialog::interpret()
{
    // A field that does not parse leaves its meaning empty.
    const Result<std::int64_t> position = parsesamples(position_->text().toStdString(), rate_, CursorName);
    positionMeaning_->setText(position ? QStringLiteral("sample %1 at %2")
                                             .arg(*position)
                                             .arg(fromUtf8(clocktext(*position, rate_)))
                                       : QString());
    const Result<std::int64_t> width = parsesamples(width_->text().toStdString(), rate_, WidthName);
    // The rate check keeps the division from being by zero; 480 samples at 48000 per second show
    // as 10.00 ms.
    widthMeaning_->setText(width && rate_ > 0 ? QStringLiteral("%1 samples, %2")
                                                    .arg(*width)
                                                    .arg(fromUtf8(fmtmask(double(*width) / rate_ * 1000, "###0.00 ms")))
                                              : QString());
}

void GoToDialog::accept()
{
    // Shows the reason and, for a malformed field, focuses that field with its text selected so
    // retyping replaces it; a refusal from apply passes no field and leaves focus where it is.
    const auto fail = [this](const std::string& reason, QLineEdit* field) {
        error_->setText(fromUtf8(reason));
        error_->show();
        if (field) field->setFocus(Qt::OtherFocusReason), field->selectAll();
    };
    const Result<std::int64_t> position = parsesamples(position_->text().toStdString(), rate_, CursorName);
    // The position is checked before the width, so when both are malformed the position's reason
    // is the one shown.
    if (!position) return fail(position.reason(), position_);
    const Result<std::int64_t> width = parsesamples(width_->text().toStdString(), rate_, WidthName);
    if (!width) return fail(width.reason(), width_);
    // Both values reach apply together; only its success lets the dialog close.
    if (const Status applied = apply_(*position, *width); !applied) return fail(applied.reason(), nullptr);
    // Cleared before closing so that error() is empty after a change that went through.
    error_->clear();
    error_->hide();
    QDialog::accept();
}

}  // namespace belvik
