#pragma once

// Internal to the views: what the preview draws under its text.

class QPainter;
class QRectF;
class QTextDocument;

namespace plumewick::views::internal {

// Paints what the blocks of a preview document ask for in their formats
// (PreviewObjects.h): code backgrounds, quote and alert bars, the rules and
// shading of one-line table rows, the rules under headings. The painter is
// in document coordinates; visible is the part of the document to paint.
void paintPreviewDecorations(QPainter& painter, const QTextDocument& document, const QRectF& visible);

} // namespace plumewick::views::internal
