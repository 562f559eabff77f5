// Where the program's windows open: beside the main window, on its screen,
// and never larger than that screen.
#pragma once

class QScreen;
class QWidget;

namespace belvik {

// Moves a top-level window beside `anchor`: to its right when there is room
// on the anchor's screen, else to its left, else below it, else as far to
// the right as the screen allows; first shrunk to fit that screen.
void placebeside(QWidget* window, const QWidget* anchor);

// Shrinks a top-level window to its screen's available area and moves it
// inside; the anchor's screen and frame stand in for the window's own until
// it has been framed.
void fitscreen(QWidget* window, const QWidget* anchor = nullptr);

}  // namespace belvik
