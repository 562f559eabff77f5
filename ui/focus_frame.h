// A frame a user can see around a control while it has the keyboard focus,
// drawn over the control's edge so that the control's own drawing stays as
// it is.
#pragma once

#include <QWidget>

namespace belvik {

class FocusFrame final : public QWidget {
    Q_OBJECT
public:
    // Lies over `target`, in the same parent, above it.
    explicit FocusFrame(QWidget* target);
    QWidget* target() const { return target_; }
    static constexpr int Thickness = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    QWidget* target_;
};

}  // namespace belvik
