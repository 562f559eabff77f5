// A frame a user can see around a control while it has the keyboard focus,
// drawn just outside the control, so that the control's own drawing stays as
// it is, every pixel of it.
#pragma once

#include <QWidget>

namespace belvik {

class FocusFrame final : public QWidget {
    Q_OBJECT
public:
    // Lies around `target`, in the same parent, above its neighbours.
    explicit FocusFrame(QWidget* target);
    QWidget* target() const { return target_; }
    static constexpr int Thickness = 2;
    // From the control's edge to the frame's outer edge: a pixel's gap, then the frame.
    static constexpr int Margin = Thickness + 1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    QWidget* target_;
};

}  // namespace belvik
