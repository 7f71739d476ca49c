// SPDX-License-Identifier: Apache-2.0
#include "internal/PreviewObjects.h"

#include "internal/PreviewStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QUrl>
#include <cmath>

namespace plumewick::views::internal {

namespace {

// Space left between a marker and the right edge of its box, where the item's text begins.
constexpr qreal kMarkerGap = 6;
constexpr qreal kTaskBox = 13;
constexpr qreal kPlaceholderPadding = 6;
constexpr qreal kPlaceholderMaxWidth = 320;
constexpr qreal kAlertIcon = 16;
constexpr qreal kAlertIconGap = 8;

// A character format may set only some font attributes; resolving fills the rest from the
// document's default font. Sizing and drawing both take their font from here, so a text is drawn
// with the metrics it was measured with.
QFont fontOf(const QTextDocument* document, const QTextFormat& format) {
    return format.toCharFormat().font().resolve(document->defaultFont());
}

// A property that is absent or holds no colour gives an invalid QColor.
QColor colourOf(const QTextFormat& format, int property) {
    return format.colorProperty(property);
}

} // namespace

// Everything is placed from the box's right edge, so the box's width does not move the marker.
// Dots and checkboxes are centred half an x-height above the baseline, which lines them up with
// the middle of the lower-case letters. A format without kObjectKind reads as 0 and so draws a
// disc.
void drawListMarker(QPainter& painterRef, const QRectF& rect, const QFont& font, const QTextFormat& format) {
    QPainter* painter = &painterRef;
    const QFontMetricsF metrics(font);
    const qreal baseline = rect.bottom();
    const qreal middle = baseline - metrics.xHeight() / 2;
    const QColor colour = colourOf(format, kObjectColour);
    const auto kind = static_cast<MarkerKind>(format.intProperty(kObjectKind));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The dot follows the font but stays at least 4 px wide: an x-height of 8 gives 4.4, while 6
    // would give 3.3 and is raised to 4.
    const qreal dot = std::max<qreal>(4, metrics.xHeight() * 0.55);
    // The dot ends one space plus the gap before the edge. With the edge at 32, a 4 px space and a
    // dot of 4.4 the centre is at 32 - 6 - 4 - 2.2 = 19.8 and the dot ends at 22.
    const QPointF centre(rect.right() - kMarkerGap - metrics.horizontalAdvance(QLatin1Char(' ')) - dot / 2,
                         middle);
    switch (kind) {
    case MarkerKind::Disc:
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawEllipse(centre, dot / 2, dot / 2);
        break;
    case MarkerKind::Circle:
        painter->setPen(QPen(colour, 1));
        painter->setBrush(Qt::NoBrush);
        // The pen is centred on the outline and adds half a pixel outside it, so the radius is cut
        // by that much to keep the circle as large as the disc.
        painter->drawEllipse(centre, dot / 2 - 0.5, dot / 2 - 0.5);
        break;
    case MarkerKind::Square:
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawRect(QRectF(centre.x() - dot / 2, centre.y() - dot / 2, dot, dot));
        break;
    case MarkerKind::Number: {
        painter->setFont(font);
        painter->setPen(colour);
        const QString text = format.stringProperty(kObjectText);
        // Right-aligned, so "9." and "10." end at the same place.
        const qreal width = metrics.horizontalAdvance(text);
        // Text drawn at a point has its baseline there, so the number shares the baseline of the
        // item's first line instead of being centred like the dots.
        painter->drawText(QPointF(rect.right() - kMarkerGap - width, baseline), text);
        break;
    }
    case MarkerKind::TaskOpen:
    case MarkerKind::TaskDone: {
        // A disabled checkbox: muted outline, and a muted fill when checked.
        const QRectF box(rect.right() - kMarkerGap - kTaskBox - 3, middle - kTaskBox / 2, kTaskBox, kTaskBox);
        const QColor line = colourOf(format, kObjectLineColour);
        const QColor fill = colourOf(format, kObjectFillColour);
        painter->setPen(QPen(line, 1));
        // The two colours swap roles when the task is done: the outline colour fills the box and
        // the fill colour draws the tick, which keeps the tick visible.
        painter->setBrush(kind == MarkerKind::TaskDone ? line : fill);
        // Moving the edges in by half a pixel keeps the whole 1 px outline inside the box.
        painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
        if (kind == MarkerKind::TaskDone) {
            QPainterPath tick;
            // Within the 13 px box the tick runs from (3, 6.5) down to (5.5, 9.5) and up to (10,
            // 3.5).
            tick.moveTo(box.left() + 3, box.center().y());
            tick.lineTo(box.left() + 5.5, box.bottom() - 3.5);
            tick.lineTo(box.right() - 3, box.top() + 3.5);
            painter->setPen(QPen(fill, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        }
        break;
    }
    }
    painter->restore();
}

namespace {

// Gives the alternative text, cut with an ellipsis at 308 px, and through width the frame's width
// with padding on both sides, so about 320 px at most. An empty text leaves a frame of 12 px.
// Measuring and drawing both call this, so the text drawn is the one the frame was sized for.
QString placeholderText(const QTextDocument* document, const QTextFormat& format, qreal* width) {
    const QFontMetricsF metrics(fontOf(document, format));
    const QString text = metrics.elidedText(format.stringProperty(kObjectText), Qt::ElideRight,
                                            kPlaceholderMaxWidth - 2 * kPlaceholderPadding);
    *width = metrics.horizontalAdvance(text) + 2 * kPlaceholderPadding;
    return text;
}

QSizeF placeholderSize(const QTextDocument* document, const QTextFormat& format) {
    qreal width = 0;
    placeholderText(document, format, &width);
    // The 6 px leave 3 above and below the text, which is centred vertically when drawn.
    return {width, QFontMetricsF(fontOf(document, format)).height() + 6};
}

void drawPlaceholder(QPainter* painter, const QRectF& rect, const QTextDocument* document,
                     const QTextFormat& format) {
    qreal width = 0;
    const QString text = placeholderText(document, format, &width);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colourOf(format, kObjectLineColour), 1));
    painter->setBrush(colourOf(format, kObjectFillColour));
    painter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter->setFont(fontOf(document, format));
    painter->setPen(colourOf(format, kObjectColour));
    painter->drawText(rect.adjusted(kPlaceholderPadding, 0, -kPlaceholderPadding, 0), Qt::AlignCenter, text);
    painter->restore();
}

// The caller sets the pen first: the dot is a single point, and shows as a round spot of the pen's
// width because of the round cap. With a length of 3.5 the dot lies 5.7 below the top.
void drawExclamation(QPainter* painter, const QPointF& top, qreal length) {
    painter->drawLine(top, top + QPointF(0, length));
    painter->drawPoint(top + QPointF(0, length + 2.2));
}

// Outlines after the alert icons on the web (info, light bulb, speech bubble,
// triangle, octagon), drawn with the pen so that they follow the theme.
void drawAlertIcon(QPainter* painter, const QRectF& rect, const QTextFormat& format) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colourOf(format, kObjectColour), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    // The rect also includes the gap before the title, so the icon is confined to the 16 px square
    // at its top left. One pixel is taken off each side because the 1.5 px pen reaches 0.75 beyond
    // the shape.
    const QRectF box = QRectF(rect.topLeft(), QSizeF(kAlertIcon, kAlertIcon)).adjusted(1, 1, -1, -1);
    const QPointF c = box.center();
    switch (static_cast<AlertKind>(format.intProperty(kObjectKind))) {
    case AlertKind::Note:
        painter->drawEllipse(box);
        painter->drawLine(QPointF(c.x(), c.y() - 0.5), QPointF(c.x(), c.y() + 3.5));
        painter->drawPoint(QPointF(c.x(), c.y() - 3.5));
        break;
    case AlertKind::Tip: {
        const QRectF bulb(box.left() + 2, box.top(), box.width() - 4, box.width() - 4);
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arc runs
        // from -30 to 210 degrees and leaves the lowest 120 open for the two lines of the neck.
        painter->drawArc(bulb, -30 * 16, 240 * 16);
        painter->drawLine(QPointF(c.x() - 2.5, bulb.bottom() - 0.5), QPointF(c.x() - 2.5, box.bottom() - 2));
        painter->drawLine(QPointF(c.x() + 2.5, bulb.bottom() - 0.5), QPointF(c.x() + 2.5, box.bottom() - 2));
        painter->drawLine(QPointF(c.x() - 2.5, box.bottom()), QPointF(c.x() + 2.5, box.bottom()));
        break;
    }
    case AlertKind::Important: {
        QPainterPath bubble;
        // The bubble stops 3 px above the bottom to leave room for the tail, drawn by the two
        // lines below.
        bubble.addRoundedRect(QRectF(box.left(), box.top(), box.width(), box.height() - 3), 2, 2);
        painter->drawPath(bubble);
        painter->drawLine(QPointF(box.left() + 3, box.bottom() - 3), QPointF(box.left() + 3, box.bottom()));
        painter->drawLine(QPointF(box.left() + 3, box.bottom()), QPointF(box.left() + 6, box.bottom() - 3));
        drawExclamation(painter, QPointF(c.x(), box.top() + 2.5), 3.5);
        break;
    }
    case AlertKind::Warning: {
        const QPolygonF triangle({QPointF(c.x(), box.top()), box.bottomRight(), box.bottomLeft()});
        painter->drawPolygon(triangle);
        drawExclamation(painter, QPointF(c.x(), box.top() + 5), 3.5);
        break;
    }
    case AlertKind::Caution: {
        QPolygonF octagon;
        for (int corner = 0; corner < 8; ++corner) {
            // Starting at 22.5 degrees puts sides rather than corners at the top, bottom, left and
            // right. The corners lie on a circle of radius 7, half the box's width.
            const qreal angle = (22.5 + corner * 45) * M_PI / 180;
            octagon << c + QPointF(std::cos(angle), std::sin(angle)) * box.width() / 2;
        }
        painter->drawPolygon(octagon);
        drawExclamation(painter, QPointF(c.x(), c.y() - 3.5), 3.5);
        break;
    }
    }
    painter->restore();
}

// The layout asks for a size when it sets a line and calls drawObject when it paints; both choose
// by the format's object type, so a new type needs a case in each and a registration below.
// Q_INTERFACES lets the layout find the interface on the QObject it is given.
class PreviewObjectHandler final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument* document, int, const QTextFormat& format) override {
        switch (format.objectType()) {
        case kPlaceholderObject:
            return placeholderSize(document, format);
        case kAlertIconObject:
            // The gap to the title word is part of the icon: copying gives the word alone.
            return {kAlertIcon + kAlertIconGap, kAlertIcon};
        default:
            return {};
        }
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                    const QTextFormat& format) override {
        switch (format.objectType()) {
        case kPlaceholderObject:
            drawPlaceholder(painter, rect, document, format);
            break;
        case kAlertIconObject:
            drawAlertIcon(painter, rect, format);
            break;
        default:
            break;
        }
    }
};

// Pictures keep their size unless they are wider than the text, and then
// shrink to its width with their proportions; they are never enlarged. The
// picture takes its width in the line and the strut behind it its height.
class ScaledImageHandler final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument* document, int, const QTextFormat& format) override {
        const QSizeF size = shownSize(document, format);
        // An 800 by 400 picture with 600 px available reports 600 by 0, and its strut 0 by 300.
        // Both compute this from their own format, so the two formats must carry the same image
        // name and inset, or the space opened would not match the picture drawn.
        if (format.objectType() == kImageStrutObject)
            return {0, size.height()};
        return {size.width(), 0};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                    const QTextFormat& format) override {
        if (format.objectType() == kImageStrutObject)
            return;
        const QImage picture = image(document, format);
        if (picture.isNull())
            return;
        // The picture's box has no height: it stands on the baseline.
        const QSizeF size = shownSize(document, format);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(QPointF(rect.left(), rect.bottom() - size.height()), size), picture);
        painter->restore();
    }

private:
    static QSizeF shownSize(QTextDocument* document, const QTextFormat& format) {
        const QImage picture = image(document, format);
        if (picture.isNull())
            return {};
        QSizeF size = picture.size();
        // What remains of the page between the margins, less the containers' inset: a page of 800
        // with margins of 32 and an inset of 20 leaves 716, and a picture of 1432 by 600 becomes
        // 716 by 300.
        const qreal available = document->pageSize().width() - 2 * document->documentMargin() -
                                format.doubleProperty(kImageInset);
        // Without a positive page width or any room left there is nothing to scale to, and the
        // picture keeps its own size.
        if (document->pageSize().width() > 0 && available > 0 && size.width() > available)
            size = QSizeF(available, size.height() * available / size.width());
        return size;
    }

    // Looks the picture up by the name in the format. A null result is not stored, so a picture
    // that could not be loaded is asked for again at the next measuring or painting.
    static QImage image(QTextDocument* document, const QTextFormat& format) {
        const QUrl name(format.stringProperty(QTextFormat::ImageName));
        QVariant resource = document->resource(QTextDocument::ImageResource, name);
        QImage picture = resource.value<QImage>();
        // Kept in the document, so that a picture is read from its file once.
        if (!picture.isNull())
            document->addResource(QTextDocument::ImageResource, name, picture);
        return picture;
    }
};

} // namespace

// The handlers belong to the document's present layout, so this must run again if the document is
// given another one. The document is their parent and deletes them.
void registerPreviewObjects(QTextDocument& document) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    auto* objects = new PreviewObjectHandler(&document);
    for (int type : {kPlaceholderObject, kAlertIconObject})
        layout->registerHandler(type, objects);
    auto* images = new ScaledImageHandler(&document);
    // Registering for ImageObject replaces Qt's own image handling; the strut shares the handler
    // because its height comes from the same scaling.
    for (int type : {int(QTextFormat::ImageObject), int(kImageStrutObject)})
        layout->registerHandler(type, images);
}

} // namespace plumewick::views::internal

#include "PreviewObjects.moc"
