#pragma once

#include "TextSource.h"

#include <QPlainTextEdit>

namespace plumewick {

// The plain-text editor. It is the live holder of the document text: the state
// asks it for the text only when somebody reads it, so a keystroke never copies
// the whole document.
class EditorView : public QPlainTextEdit, public TextSource {
    Q_OBJECT

public:
    explicit EditorView(QWidget* parent = nullptr);

    QString currentText() const override;

    // Replaces the content with a text assigned elsewhere (an open, a new
    // document). Not reported as an edit; the undo history starts afresh.
    void loadText(const QString& text);

signals:
    // The user changed the text (typing, pasting, undo, redo).
    void edited();

protected:
    void changeEvent(QEvent* event) override;

private:
    bool quiet_ = false;
};

} // namespace plumewick
