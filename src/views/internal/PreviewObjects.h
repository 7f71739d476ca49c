// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the views: the pieces of the preview that are drawn rather than
// typeset. Each is one object character in the document whose format carries
// everything needed to draw it, so the handlers hold no state of their own.

#include <QColor>
#include <QList>
#include <QObject>
#include <QTextFormat>
#include <QTextObjectInterface>

class QPainter;

class QTextDocument;

namespace plumewick::views::internal {

enum PreviewObjectType {
    // A remote picture, never fetched: a small frame with its alternative text.
    kPlaceholderObject = QTextFormat::UserObject + 1,
    // The icon in front of an alert's title.
    kAlertIconObject,
    // Follows each picture and carries its height: the picture itself is
    // given no height. Qt gives a line the height of an object it tried and
    // moved to the next line, so a picture that wraps would otherwise open a
    // gap of its height around the line before it.
    kImageStrutObject,
};

enum PreviewProperty {
    kObjectKind = QTextFormat::UserProperty + 1,
    kObjectText,
    kObjectColour,
    kObjectLineColour,
    kObjectFillColour,
    // Horizontal space taken by the containers around a picture (and its strut).
    kImageInset,
    // A code line, marked by the view where it wraps.
    kCodeLineBlock,
    // Scaffolding that shows no text of the document: flattened blocks and
    // bars. On a table's format: a data table, copied as tab-separated rows.
    kStructuralBlock,
    // The rest are drawn by the view under the text, from the blocks' formats
    // (see PreviewDecorations.h): Qt would need a frame for each of them, and
    // every frame added makes it scan the whole document again.
    // On a code line: BlockEdges of its code block; the background's left edge
    // (from the text area's left) and its gap to the right edge.
    kCodeEdges,
    kCodeLeft,
    kCodeRight,
    // On each block inside block quotes: QList<QuoteBar>, outermost first.
    kQuoteBars,
    // On a table row written as one line: the column boundaries from the
    // table's left edge (QList<qreal>), BlockEdges (first and last row), and
    // whether the row is shaded; the line colour and the shade.
    kTableColumns,
    kTableEdges,
    kTableShaded,
    // On a list item's first block: it shows the item's marker (kind in
    // kObjectKind, a number's text in kObjectText, colours in kObjectColour,
    // kObjectLineColour and kObjectFillColour) in the indent before its first line.
    kListMarker,
    // On a heading: the colour of the rule under it, and its distance below
    // the text.
    kUnderlineColour,
    kUnderlineOffset,
    // Colours of the drawn pieces above.
    kDecorationColour,
    kDecorationFill,
    // On the characters of a code span: the fill of the rounded box drawn
    // under them, reaching a little past them (Qt's background is square and
    // as tight as the text); its outline in kObjectLineColour.
    kInlineCodeFill,
    // On a thematic break or the line above the footnotes: its thickness,
    // drawn from the block's top in kDecorationColour (Qt paints a block's
    // background only over its text's height).
    kRuleThickness,
};

// Which ends of a drawn run of blocks a block is.
enum BlockEdge { kFirstBlock = 1, kLastBlock = 2 };

// A block quote's bar beside one block: where it is (from the text area's
// left), which quote it belongs to (a bar joins the blocks of one quote
// only), its colour, and how far it reaches past the quote's first and last
// blocks.
struct QuoteBar {
    qreal x = 0;
    int quote = 0;
    QRgb colour = 0;
    qreal padding = 0;
    friend bool operator==(const QuoteBar&, const QuoteBar&) = default;
};

enum class MarkerKind { Disc, Circle, Square, Number, TaskOpen, TaskDone };
enum class AlertKind { Note, Tip, Important, Warning, Caution };

// Draws a list item's marker into the indent box in front of a first line,
// whose bottom is the line's baseline.
void drawListMarker(QPainter& painter, const QRectF& box, const QFont& font, const QTextFormat& format);

// Installs the handlers for the objects above, and one for pictures that
// scales a picture wider than the text down to the text width.
void registerPreviewObjects(QTextDocument& document);

} // namespace plumewick::views::internal

Q_DECLARE_METATYPE(plumewick::views::internal::QuoteBar)
