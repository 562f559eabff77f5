// Go To: the cursor and the width typed, as samples or times, applied
// together through the window rules.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "result.h"

class QLabel;
class QLineEdit;

namespace belvik {

class GoToDialog final : public QDialog {
    Q_OBJECT
public:
    // Sets the window to a position and a width, or says why not.
    using Apply = std::function<Status(std::int64_t position, std::int64_t width)>;
    GoToDialog(QWidget* parent, Apply apply);

    // Fills the fields with the window as it is, for a recording at `rate`
    // (none loaded: rate 0), and shows the dialog.
    void start(std::int64_t position, std::int64_t width, std::int32_t rate, bool loaded);

    QLineEdit* positionField() const { return position_; }
    QLineEdit* widthField() const { return width_; }
    // Why the last Enter changed nothing; empty after one that did.
    QString error() const;

public slots:
    // Both fields read, then applied, width first; the dialog stays open with
    // the reason when either is malformed or refused.
    void accept() override;

private:
    void interpret();

    Apply apply_;
    std::int32_t rate_ = 0;
    QLineEdit* position_ = nullptr;
    QLineEdit* width_ = nullptr;
    QLabel* positionMeaning_ = nullptr;
    QLabel* widthMeaning_ = nullptr;
    QLabel* error_ = nullptr;
};

}  // namespace belvik
