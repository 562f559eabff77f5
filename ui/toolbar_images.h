// The five pictures of `ImageList1` and the window's icon, drawn in code.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace belvik {

constexpr int ToolbarImageWidth = 24;
constexpr int ToolbarImageHeight = 23;
// Shows as transparent in the toolbar images.
inline const QColor MaskColour{192, 192, 192};

// Image 1 to 5: opening folder with a curved arrow, diskette, two written
// pages, clipboard with a written page, arrow pointer with a question mark.
// The mask colour is already made transparent.
QPixmap toolbarImage(int number);

// The same picture before the mask is applied, for checking the art.
QPixmap toolbarImageUnmasked(int number);

QIcon belvikIcon();

}  // namespace belvik
