// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "PlainText.h"
#include "TextSource.h"

#include <QPlainTextEdit>

namespace plumewick {

class SlicedTextLoader;

// The plain-text editor. It is the live holder of the document text: the state
// asks it for the text only when somebody reads it, so a keystroke never copies
// the whole document.
//
// What is loaded, typed or pasted is what currentText() gives back, character
// for character: it reads the document's raw text rather than toPlainText(),
// which turns a no-break space into a space and U+2028 into a line break. The
// line break kind is the loaded text's (see document::LineBreak) and every
// line break comes back as that kind. Two things the widget cannot hold are
// changed on the way in: a lone surrogate becomes U+FFFD (it has no UTF-8 form,
// and the window must show what the file will hold), and a U+2029 becomes a
// line break (QTextDocument's own block separator). See EditorText.h.
class EditorView : public QPlainTextEdit, public TextSource {
    Q_OBJECT

public:
    explicit EditorView(QWidget* parent = nullptr);
    ~EditorView() override;

    // The text, with the line break kind it was loaded with. Finishes a load
    // under way first, so that it never gives a part of the text.
    QString currentText() const override;
    // The same text a slice at a time, without a copy of the whole: a line at
    // a time, a long line in parts. Not ready while a load is under way.
    std::unique_ptr<TextReader> readText() const override;
    document::LineBreak lineBreak() const { return lineBreak_; }

    // Replaces the content with a text assigned elsewhere (an open, a new
    // document). Not reported as an edit; the undo history of the previous text
    // is dropped with it. A long text shows its first screen at once and comes
    // in over later turns of the event loop; meanwhile the editor is read-only.
    void loadText(const QString& text);
    bool isLoading() const;
    double loadProgress() const;

signals:
    // The user changed the text (typing, pasting, undo, redo).
    void edited();
    // A load that did not fit in its first slice began or ended.
    void loadingChanged(bool loading);
    void loadProgressed(double fraction);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    class Reader;

    void endLoad();

    SlicedTextLoader* loader_ = nullptr;
    document::LineBreak lineBreak_ = document::LineBreak::Lf;
    bool quiet_ = false;
};

} // namespace plumewick
