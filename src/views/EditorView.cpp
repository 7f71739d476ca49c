#include "EditorView.h"

#include <QEvent>
#include <QGuiApplication>

namespace plumewick {

namespace {

constexpr int kEditorPixelSize = 14;

} // namespace

EditorView::EditorView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("editor"));
    setFrameShape(QFrame::NoFrame);
    QFont font = QGuiApplication::font();
    font.setPixelSize(kEditorPixelSize);
    font.setFixedPitch(false);
    setFont(font);
    document()->setDocumentMargin(8);
    // Every change of the content that the user makes passes through here.
    // Loads and font changes also touch the document; they are not edits.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (!quiet_ && (removed > 0 || added > 0))
            emit edited();
    });
}

QString EditorView::currentText() const
{
    return toPlainText();
}

void EditorView::loadText(const QString& text)
{
    quiet_ = true;
    setPlainText(text);
    quiet_ = false;
}

void EditorView::changeEvent(QEvent* event)
{
    const bool wasQuiet = quiet_;
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        quiet_ = true;
    QPlainTextEdit::changeEvent(event);
    quiet_ = wasQuiet;
}

} // namespace plumewick
