// SPDX-License-Identifier: Apache-2.0
#include "EditorView.h"

#include "EditorText.h"
#include "SecretString.h"
#include "SlicedTextLoader.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>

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

// Reads the document a block (a line) at a time, or a long block in parts,
// with the position of the next unit to read kept beside the block it lies
// in. QTextBlock::text() costs a few look-ups in the document's trees, about
// as much as copying a line; QTextDocument::toRawText() is faster but copies
// the whole text at once, which is what a save must not do.
class EditorView::Reader final : public TextReader {
public:
    explicit Reader(const EditorView& editor)
        : editor_(editor) {
        connection_ =
            connect(editor.document(), &QTextDocument::contentsChange, editor.document(),
                    [this](int position, int removed, int added) { noticeChange(position, removed, added); });
    }
    ~Reader() override { disconnect(connection_); }

    bool isReady() const override { return !editor_.isLoading(); }
    void makeReady() override { editor_.loader_->finish(); }
    bool isStale() const override { return stale_; }
    void restart() override {
        position_ = 0;
        stale_ = false;
        relocate_ = true;
    }

    bool readPiece(QString& out, qsizetype maxUnits) override {
        const QTextDocument& document = *editor_.document();
        // The last block's separator is the document's own, not the text's.
        const int end = document.characterCount() - 1;
        if (position_ >= end)
            return false;
        if (relocate_) {
            block_ = document.findBlock(position_);
            blockStart_ = block_.position();
            relocate_ = false;
        }
        const QLatin1String lineBreak = document::lineBreakCharacters(editor_.lineBreak_);
        // Whole lines go in as the block holds them, and their stand-ins are
        // mapped back in one pass over the piece: one scan, not one per line.
        const qsizetype pieceStart = out.size();
        const auto mapStandIns =
            qScopeGuard([&out, pieceStart] { editortext::restoreFrameCharacters(out, pieceStart); });
        qsizetype appended = 0;
        while (appended < maxUnits && position_ < end) {
            const int blockEnd = blockStart_ + block_.length() - 1;
            if (position_ == blockStart_ && blockEnd - blockStart_ <= maxUnits) {
                QString line = block_.text();
                out.append(line);
                appended += line.size();
                document::wipeSecret(line);
                position_ = blockEnd;
            } else {
                appended += readPart(document, std::min<qsizetype>(blockEnd - position_, maxUnits), out);
                if (position_ < blockEnd)
                    return true;
            }
            if (position_ < end) {
                out.append(lineBreak);
                appended += lineBreak.size();
                ++position_;
                blockStart_ = position_;
                block_ = block_.next();
            }
        }
        return true;
    }

private:
    // A part of a long line, never ending between the halves of a surrogate pair.
    qsizetype readPart(const QTextDocument& document, qsizetype units, QString& out) {
        const int from = position_;
        int stop = position_ + int(units);
        if (document.characterAt(stop - 1).isHighSurrogate())
            ++stop;
        QTextCursor cursor(const_cast<QTextDocument*>(&document));
        cursor.setPosition(position_);
        cursor.setPosition(stop, QTextCursor::KeepAnchor);
        QString part = cursor.selectedText();
        editortext::appendFileText(part, editor_.lineBreak_, out);
        document::wipeSecret(part);
        position_ = stop;
        return stop - from;
    }

    void noticeChange(int position, int removed, int added) {
        if (removed == 0 && added == 0)
            return;
        // A font or style change touches no character (see changeEvent).
        if (!editor_.quiet_ && position < position_)
            stale_ = true;
        relocate_ = true;
    }

    const EditorView& editor_;
    QMetaObject::Connection connection_;
    int position_ = 0; // of the next unit to read
    QTextBlock block_; // the block holding it, starting at blockStart_, unless relocate_
    int blockStart_ = 0;
    bool relocate_ = true;
    bool stale_ = false;
};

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

std::unique_ptr<TextReader> EditorView::readText() const {
    return std::make_unique<Reader>(*this);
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
