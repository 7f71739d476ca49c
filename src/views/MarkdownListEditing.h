// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>

class QPlainTextEdit;

namespace plumewick {

// Markdown list editing for a plain-text editor, added from outside through an
// event filter so that the editor itself knows nothing of it:
//  - Return at the end of a list item starts the next item with the same
//    indentation, quote markers and bullet, the number one higher (the items
//    after it renumbered), and an unchecked box for a task item;
//  - Return on an item with nothing after its marker ends the list: the marker
//    goes, the quote markers stay;
//  - Tab and Shift+Tab on list items (every line of a selection must be one)
//    indent and outdent them by the list's own step: the width of the marker
//    and gap of the item above on the same level, or back to the parent's.
// Each is one undo step. Anywhere else these keys do what the editor does.
class MarkdownListEditing : public QObject {
    Q_OBJECT

public:
    // Installs the list editing on the editor (once, however often it is
    // called); it belongs to the editor and goes with it.
    static MarkdownListEditing* attach(QPlainTextEdit& editor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MarkdownListEditing(QPlainTextEdit& editor);

    bool pressReturn();
    bool shiftItems(bool outdent);

    QPlainTextEdit& editor_;
};

} // namespace plumewick
