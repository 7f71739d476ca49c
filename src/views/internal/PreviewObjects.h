#pragma once

// Internal to the views: the pieces of the preview that are drawn rather than
// typeset. Each is one object character in the document whose format carries
// everything needed to draw it, so the handlers hold no state of their own.

#include <QObject>
#include <QTextFormat>
#include <QTextObjectInterface>

class QTextDocument;

namespace plumewick::views::internal {

enum PreviewObjectType {
    // A list item's bullet, number or task box, hanging in the indent.
    kMarkerObject = QTextFormat::UserObject + 1,
    // A remote picture, never fetched: a small frame with its alternative text.
    kPlaceholderObject,
    // The icon in front of an alert's title.
    kAlertIconObject,
};

enum PreviewProperty {
    kObjectKind = QTextFormat::UserProperty + 1,
    kObjectText,
    kObjectColour,
    kObjectLineColour,
    kObjectFillColour,
    // Horizontal space taken by the containers around a picture.
    kImageInset,
    // A code line, marked by the view where it wraps.
    kCodeLineBlock,
    // Scaffolding that shows no text of the document: flattened blocks and
    // bars. On a table's format: a data table, copied as tab-separated rows.
    kStructuralBlock,
};

enum class MarkerKind { Disc, Circle, Square, Number, TaskOpen, TaskDone };
enum class AlertKind { Note, Tip, Important, Warning, Caution };

// Installs the handlers for the objects above, and one for pictures that
// scales a picture wider than the text down to the text width.
void registerPreviewObjects(QTextDocument& document);

} // namespace plumewick::views::internal
