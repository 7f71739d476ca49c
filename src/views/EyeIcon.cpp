// SPDX-License-Identifier: Apache-2.0
#include "EyeIcon.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace plumewick {

namespace {

// Draws an eye, optionally crossed by a diagonal stroke, once for each of five pixel sizes and
// gathers the pixmaps in one icon. Coordinates are fractions of the side, so the shape scales with
// it, and each size is drawn afresh rather than scaled from another.
QPixmap drawEye(int side, bool struckThrough, const QColor& colour) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    QPen pen(colour, qMax<qreal>(1.0, s / 14));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);

    QPainterPath outline;
    outline.moveTo(0.08 * s, 0.5 * s);
    // A quadratic curve goes only halfway to its control point, so the lids peak at 0.275 and
    // 0.725 of the height.
    outline.quadTo(0.5 * s, 0.05 * s, 0.92 * s, 0.5 * s);
    outline.quadTo(0.5 * s, 0.95 * s, 0.08 * s, 0.5 * s);
    painter.drawPath(outline);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.13 * s, 0.13 * s);

    if (struckThrough) {
        // A gap in the background's place around the stroke keeps it legible
        // where it crosses the outline.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // Three pen widths cleared, with the stroke over the middle one, leave a gap one width
        // wide on either side.
        QPen gap(Qt::transparent, pen.widthF() * 3);
        gap.setCapStyle(Qt::RoundCap);
        painter.setPen(gap);
        painter.drawLine(QPointF(0.18 * s, 0.86 * s), QPointF(0.82 * s, 0.14 * s));
        // Without this the stroke would erase too.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(pen);
        painter.drawLine(QPointF(0.18 * s, 0.86 * s), QPointF(0.82 * s, 0.14 * s));
    }
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

QIcon eyeIcon(bool struckThrough, const QColor& colour) {
    QIcon icon;
    // The field's small icon size at the usual device pixel ratios.
    for (const int side : {16, 24, 32, 48, 64})
        icon.addPixmap(drawEye(side, struckThrough, colour));
    return icon;
}

} // namespace plumewick
