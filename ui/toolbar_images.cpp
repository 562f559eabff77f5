/*
 * Draws the five toolbar pictures in code on a 24 by 23 grid at any scale, plus the program's own
 * icon. Each picture starts filled with MaskColour, so any pixel the drawing leaves alone can be
 * made transparent. `toolbarImage` applies that mask, and `toolbarIcon` combines the scale-1
 * picture with one redrawn at the screen's scale.
 */
#include "toolbar_images.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <cmath>

namespace belvik {

namespace {

const QColor Ink{0, 0, 0};
const QColor Paper{255, 255, 255};
const QColor Navy{0, 0, 128};
const QColor Yellow{255, 255, 0};
const QColor DarkYellow{128, 128, 0};
const QColor DarkGrey{128, 128, 128};
const QColor Brown{128, 64, 0};

// Outlined rectangle covering the pixels x0..x1, y0..y1.
void panel(QPainter& p, int x0, int y0, int x1, int y1, const QColor& fill, const QColor& edge = Ink)
{
    // The edge colour fills the whole rectangle, then the fill colour goes one pixel inside it,
    // leaving a one-pixel border. For example, panel(2, 6, 8, 9) paints a 7 by 4 edge at (2, 6),
    // then a 5 by 2 fill at (3, 7).
    p.fillRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1, edge);
    p.fillRect(x0 + 1, y0 + 1, x1 - x0 - 1, y1 - y0 - 1, fill);
}

void writtenlines(QPainter& p, int x0, int x1, int y0, int y1)
{
    p.setPen(Navy);
    // Draws a line on every second row from y0. Only a row that lands exactly on y1 stops at the
    // midpoint, like a short last line. For writtenlines(7, 16, 14, 18), rows 14 and 16 are full
    // and row 18 ends at x = 11; when y1 - y0 is odd, every line is full.
    for (int y = y0; y <= y1; y += 2) p.drawLine(x0, y, y == y1 ? (x0 + x1) / 2 : x1, y);
}

void polygon(QPainter& p, std::initializer_list<QPoint> points, const QColor& fill, const QColor& edge)
{
    p.setPen(edge);
    p.setBrush(fill);
    p.drawPolygon(QPolygon(QList<QPoint>(points)));
    // Resetting the brush keeps later shapes drawn with this painter unfilled.
    p.setBrush(Qt::NoBrush);
}

void openfolder(QPainter& p)
{
    // Back of the folder with its tab, the front flap swung open.
    panel(p, 2, 6, 8, 9, Yellow);
    panel(p, 1, 8, 15, 20, DarkYellow);
    polygon(p, {{4, 12}, {22, 12}, {18, 20}, {1, 20}}, Yellow, Ink);
    // Curved arrow rising out of it and turning down to the right.
    p.setPen(Ink);
    p.drawLine(11, 8, 12, 5);
    p.drawLine(12, 5, 14, 3);
    p.drawLine(14, 3, 17, 2);
    p.drawLine(17, 2, 19, 3);
    p.drawLine(19, 3, 20, 5);
    polygon(p, {{17, 6}, {23, 6}, {20, 9}}, Ink, Ink);
}

void diskette(QPainter& p)
{
    panel(p, 2, 1, 21, 21, Navy);
    // Metal shutter with its window, and the label.
    panel(p, 7, 1, 17, 8, DarkGrey);
    p.fillRect(13, 3, 2, 4, Navy);
    panel(p, 5, 12, 18, 21, Paper);
    writtenlines(p, 7, 16, 14, 18);
    // Notched corner.
    p.fillRect(21, 1, 1, 1, MaskColour);
}

void twopages(QPainter& p)
{
    panel(p, 2, 1, 13, 15, Paper);
    writtenlines(p, 4, 11, 4, 12);
    panel(p, 9, 7, 21, 21, Paper);
    writtenlines(p, 11, 19, 10, 18);
}

void clipboard(QPainter& p)
{
    panel(p, 2, 3, 16, 21, Brown);
    panel(p, 6, 1, 12, 5, DarkGrey);
    p.fillRect(8, 2, 3, 1, Ink);
    panel(p, 9, 8, 21, 22, Paper);
    writtenlines(p, 11, 19, 11, 19);
}

void helparrow(QPainter& p)
{
    polygon(p, {{2, 2}, {2, 17}, {6, 13}, {9, 20}, {11, 19}, {8, 12}, {13, 12}}, Ink, Ink);
    // Question mark in a two-pixel stroke.
    QPen pen(Navy);
    pen.setWidth(2);
    p.setPen(pen);
    p.drawPolyline(QPolygon(QList<QPoint>{{15, 6}, {16, 3}, {18, 2}, {20, 3}, {21, 6}, {19, 9}, {18, 11}, {18, 13}}));
    p.fillRect(17, 16, 2, 2, Navy);
}

}  // namespace

QPixmap toolbarImageUnmasked(int number, qreal scale)
{
    // Drawn at the device's own pixels, not enlarged from the small picture.
    QPixmap pixmap(qRound(ToolbarImageWidth * scale), qRound(ToolbarImageHeight * scale));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(MaskColour);
    QPainter painter(&pixmap);
    // With antialiasing on, blended edge pixels would not equal MaskColour exactly. They would
    // stay opaque as grey fringes.
    painter.setRenderHint(QPainter::Antialiasing, false);
    switch (number) {
    case 1: openfolder(painter); break;
    case 2: diskette(painter); break;
    case 3: twopages(painter); break;
    case 4: clipboard(painter); break;
    case 5: helparrow(painter); break;
    // An unknown number leaves the picture all MaskColour, which `toolbarImage` turns fully
    // transparent.
    default: break;
    }
    return pixmap;
}

QPixmap toolbarImage(int number, qreal scale)
{
    QPixmap pixmap = toolbarImageUnmasked(number, scale);
    pixmap.setMask(pixmap.createMaskFromColor(MaskColour, Qt::MaskInColor));
    return pixmap;
}

QIcon toolbarIcon(int number, qreal screenScale)
{
    QIcon icon(toolbarImage(number));
    // At scale 1 the icon holds only one pixmap; otherwise a sharp copy drawn at the screen's
    // scale is added beside it.
    if (screenScale != 1) icon.addPixmap(toolbarImage(number, screenScale));
    return icon;
}

QIcon belvikIcon()
{
    // A waveform between a red and a blue window, as the program shows it.
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::black);
        QPainter p(&pixmap);
        // The layout is written for 32 pixels and scaled by k. At size 16 (k = 0.5) the red band
        // covers x 4.5 to 8 and the blue band 8 to 11.5.
        const double k = size / 32.0;
        p.fillRect(QRectF(9 * k, 0, 7 * k, size), QColor(255, 0, 0));
        p.fillRect(QRectF(16 * k, 0, 7 * k, size), QColor(0, 0, 255));
        p.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(QColor(0, 255, 0));
        // Keeps the stroke at least one pixel wide: at size 16, 2·k would give exactly 1.
        pen.setWidthF(std::max(1.0, 2 * k));
        p.setPen(pen);
        QPainterPath path;
        for (int x = 0; x <= size; ++x) {
            // Draws two full sine periods across the width. The amplitude is 0.35·size, scaled
            // from 0.4 at the left edge to 1.0 at the right, so at size 32 the wave ends at most
            // 11.2 pixels from the middle.
            const double y = size / 2.0 - size * 0.35 * std::sin(x / double(size) * 2 * 3.14159265358979 * 2) *
                                              (0.4 + 0.6 * x / size);
            x == 0 ? path.moveTo(x, y) : path.lineTo(x, y);
        }
        p.drawPath(path);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace belvik
