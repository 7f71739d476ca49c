// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the views: what the preview draws under its text.

#include <QtGlobal>

class QPainter;
class QRectF;
class QTextBlock;
class QTextDocument;

namespace plumewick::views::internal {

// Paints what the blocks of a preview document ask for in their formats
// (PreviewObjects.h): code backgrounds, quote and alert bars, the rules and
// shading of one-line table rows, the rules under headings. The painter is
// in document coordinates; visible is the part of the document to paint.
void paintPreviewDecorations(QPainter& painter, const QTextDocument& document, const QRectF& visible);

// The first block whose bottom is below y, found by halving: Qt's hitTest
// walks every block when the point lies in no block (in a margin, say).
QTextBlock blockAtHeight(const QTextDocument& document, qreal y);

} // namespace plumewick::views::internal
