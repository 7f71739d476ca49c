#include "EditorView.h"

#include "EditorText.h"
#include "SlicedTextLoader.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

namespace plumewick {

namespace {

constexpr int kEditorPixelSize = 14;

// More than a screen of text on any display; it goes in at once, under 10 ms.
constexpr qsizetype kFirstSliceUnits = 128 * 1024;

// Whether a text from outside would change on its way into the document.
bool needsConversion(QStringView text) {
    for (const QChar unit : text) {
        if (unit.isSurrogate() || unit.unicode() == 0xFDD0 || unit.unicode() == 0xFDD1)
            return true;
    }
    return false;
}

} // namespace

EditorView::EditorView(QWidget* parent)
    : QPlainTextEdit(parent)
    , loader_(new SlicedTextLoader(*document(), this)) {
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
        if (!quiet_ && !loader_->isInserting() && (removed > 0 || added > 0))
            emit edited();
    });
    connect(loader_, &SlicedTextLoader::progressed, this, &EditorView::loadProgressed);
    connect(loader_, &SlicedTextLoader::finished, this, &EditorView::endLoad);
}

EditorView::~EditorView() {
    loader_->cancel();
}

QString EditorView::currentText() const {
    loader_->finish();
    return editortext::fileText(document()->toRawText(), lineBreak_);
}

void EditorView::loadText(const QString& text) {
    const bool wasLoading = isLoading();
    loader_->cancel();
    quiet_ = true;
    // Off until the text is in: the previous text's undo history goes with it,
    // and the load adds none.
    document()->setUndoRedoEnabled(false);
    document()->clear();
    lineBreak_ = document::firstLineBreak(text);
    loader_->start(text, kFirstSliceUnits);
    // The load's own cursor has pushed the view's along; the text starts at its top.
    setTextCursor(QTextCursor(document()));
    verticalScrollBar()->setValue(0);
    quiet_ = false;
    if (loader_->isLoading()) {
        setReadOnly(true);
        if (!wasLoading)
            emit loadingChanged(true);
        emit loadProgressed(loader_->progress());
        return;
    }
    document()->setUndoRedoEnabled(true);
    // A load cut short by this text, which fitted in its first slice.
    if (wasLoading)
        endLoad();
}

bool EditorView::isLoading() const {
    return loader_->isLoading();
}

double EditorView::loadProgress() const {
    return loader_->progress();
}

// Runs once the whole text of a long load is in, or when a short text cut it
// short: the document starts its undo history and takes edits again.
void EditorView::endLoad() {
    setReadOnly(false);
    document()->setUndoRedoEnabled(true);
    emit loadingChanged(false);
}

void EditorView::changeEvent(QEvent* event) {
    const bool wasQuiet = quiet_;
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        quiet_ = true;
    QPlainTextEdit::changeEvent(event);
    quiet_ = wasQuiet;
}

// Typed text reaches the document as any other: a key whose text holds a lone
// surrogate (a platform or a tool may send one) types U+FFFD.
void EditorView::keyPressEvent(QKeyEvent* event) {
    QString text = event->text();
    if (!needsConversion(text)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    editortext::toDocumentText(text);
    QKeyEvent converted(event->type(), event->key(), event->modifiers(), text, event->isAutoRepeat(),
                        ushort(event->count()));
    QPlainTextEdit::keyPressEvent(&converted);
    event->setAccepted(converted.isAccepted());
}

void EditorView::inputMethodEvent(QInputMethodEvent* event) {
    QString commit = event->commitString();
    if (!needsConversion(commit)) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    editortext::toDocumentText(commit);
    QInputMethodEvent converted(event->preeditString(), event->attributes());
    converted.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&converted);
    event->setAccepted(converted.isAccepted());
}

// Plain text only, as the file would hold it with LF breaks: Qt's own copy goes
// through toPlainText() and would turn a no-break space into a space.
QMimeData* EditorView::createMimeDataFromSelection() const {
    QString text;
    editortext::appendFileText(textCursor().selectedText(), document::LineBreak::Lf, text);
    auto* mime = new QMimeData;
    mime->setText(text);
    return mime;
}

void EditorView::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || source == nullptr || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    editortext::toDocumentText(text);
    insertPlainText(text);
}

} // namespace plumewick
