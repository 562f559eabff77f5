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
// At a scale above 1 the picture has that many device pixels per pixel.
QPixmap toolbarImage(int number, qreal scale = 1);

// The same picture before the mask is applied, for checking the art.
QPixmap toolbarImageUnmasked(int number, qreal scale = 1);

// The picture as it is and drawn anew at the screen's scale.
QIcon toolbarIcon(int number, qreal screenScale);

QIcon belvikIcon();

}  // namespace belvik
