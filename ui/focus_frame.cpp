/*
 * Keeps a highlight ring around one control: the frame is a sibling of the target, Margin pixels
 * larger on every side and masked to its outer Thickness pixels. An event filter on the target
 * moves, resizes, shows and hides the frame as the target does; mouse events pass through it and
 * it never takes focus.
 */
#include "focus_frame.h"

#include <QEvent>
#include <QPainter>

namespace belvik {

FocusFrame::FocusFrame(QWidget* target) : QWidget(target->parentWidget()), target_(target)
{
    setObjectName(target->objectName() + QStringLiteral("Focus"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
}

void FocusFrame::follow()
{
    const QRect outer = target_->geometry().adjusted(-Margin, -Margin, Margin, Margin);
    setGeometry(outer);
    // Only the ring is the frame's: nothing of the control lies under it.
    const QRect all(QPoint(0, 0), outer.size());
    // With Margin 3 and Thickness 2 the hole is one pixel larger than the control on each side,
    // leaving the pixel's gap.
    setMask(QRegion(all) - QRegion(all.adjusted(Thickness, Thickness, -Thickness, -Thickness)));
    setVisible(target_->hasFocus() && target_->isVisible());
    // Raised on each update so that siblings stacked later do not cover it.
    raise();
}

bool FocusFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: follow(); break;
        default: break;
        }
    }
    // The base result is returned, so the target still receives every event.
    return QWidget::eventFilter(watched, event);
}

void FocusFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
    const QRect all = rect();
    for (const QRect& side : QRegion(all).subtracted(all.adjusted(Thickness, Thickness, -Thickness, -Thickness)))
        painter.fillRect(side, colour);
}

}  // namespace belvik
