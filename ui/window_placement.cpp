/*
 * Places top-level windows inside a screen's available area. Both functions first shrink the
 * window's contents so that contents plus frame fit the area, but never below the window's minimum
 * size. They then clamp the frame's top-left corner into the area. `placebeside` first picks a
 * spot next to the anchor. Until the window has been framed, the anchor's frame margins and screen
 * are used instead of its own.
 */
#include "window_placement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace belvik {

namespace {

// The frame around a window's contents: its own once framed, else the
// anchor's, as the window manager frames them alike.
QMargins framemargins(const QWidget* window, const QWidget* anchor)
{
    // The margins are the gap between the outer frame and the contents on each side; they are all
    // zero before the window manager frames the window.
    const auto of = [](const QWidget* w) {
        const QRect outer = w->frameGeometry(), inner = w->geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    };
    const QMargins own = of(window);
    if (!own.isNull() || !anchor) return own;
    return of(anchor);
}

QScreen* screenof(const QWidget* window, const QWidget* anchor)
{
    if (anchor && anchor->screen()) return anchor->screen();
    return window->screen();
}

// Shrinks the window's contents so that contents and frame fit `area`.
QSize fitting(QWidget* window, const QRect& area, const QMargins& frame)
{
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    // The minimum size is applied last, so it wins over the room: a window whose minimum exceeds
    // the area stays larger than the area.
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size()) window->resize(size);
    // Returns the outer size, frame included, which is what the placement math needs.
    return window->size().grownBy(frame);
}

}  // namespace

void fitscreen(QWidget* window, const QWidget* anchor)
{
    const QScreen* screen = screenof(window, anchor);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize outer = fitting(window, area, framemargins(window, anchor));
    const QPoint at = window->frameGeometry().topLeft();
    // The max keeps std::clamp's upper bound no lower than its lower bound when the window is
    // wider than the area. For an area spanning 0 to 1919 and an outer width of 2000, the bound is
    // max(0, -80) = 0, so x = 0.
    const int x = std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != at) window->move(x, y);
}

void placebeside(QWidget* window, const QWidget* anchor)
{
    const QScreen* screen = screenof(window, anchor);
    // Without an anchor or a screen, the window is only fitted to a screen where it stands.
    if (!screen || !anchor) return fitscreen(window, anchor);
    const QRect area = screen->availableGeometry();
    const QSize outer = fitting(window, area, framemargins(window, anchor));
    const QRect beside = anchor->frameGeometry();
    constexpr int Gap = 8;
    int x, y = beside.top();
    // Right edges are inclusive, hence the +1. For an area ending at 1919, an anchor ending at 999
    // and an outer width of 900: 999 + 8 + 900 = 1907 ≤ 1920, so x = 1008.
    if (beside.right() + Gap + outer.width() <= area.right() + 1) {
        x = beside.right() + 1 + Gap;
    } else if (beside.left() - Gap - outer.width() >= area.left()) {
        x = beside.left() - Gap - outer.width();
    } else if (beside.bottom() + Gap + outer.height() <= area.bottom() + 1) {
        x = beside.left();
        y = beside.bottom() + 1 + Gap;
    } else {
        // As a last resort the window sits flush with the area's right edge, level with the
        // anchor's top, and may overlap the anchor.
        x = area.right() + 1 - outer.width();
    }
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    window->move(x, y);
}

}  // namespace belvik
