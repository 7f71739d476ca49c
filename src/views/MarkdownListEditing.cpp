// SPDX-License-Identifier: Apache-2.0
#include "MarkdownListEditing.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <optional>

namespace plumewick {

namespace {

// How far up the list editing looks for the item above: a list longer than
// this still works, only its step is taken from nearer items.
constexpr int kLinesLookedBack = 500;

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// One line of a list item, split into its parts:
//   "  > - [ ] text" -> quote "  > ", indent "", marker "-", gap " ", box "[ ] "
struct ListLine {
    qsizetype quoteEnd = 0;    // leading blanks and quote markers ("> > ")
    qsizetype markerStart = 0; // after the indentation
    qsizetype markerEnd = 0;
    qsizetype gapEnd = 0;       // the blanks after the marker
    qsizetype contentStart = 0; // after the task box and its blanks, if any
    int quoteDepth = 0;
    bool ordered = false;
    bool task = false;
    qsizetype number = 0;
    bool hasContent = false;

    qsizetype indentWidth() const { return markerStart - quoteEnd; }
    // What nests an item under this one: the marker and its gap.
    qsizetype step() const { return gapEnd - markerStart; }
};

// The quote markers and leading blanks: ">" each with one optional blank after
// it; blanks after the last marker are indentation, and so are all leading
// blanks of a line without quote markers.
std::pair<qsizetype, int> quotePrefix(QStringView line) {
    qsizetype end = 0;
    int depth = 0;
    for (qsizetype i = 0;;) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i >= line.size() || line[i] != u'>')
            break;
        ++i;
        if (i < line.size() && line[i] == u' ')
            ++i;
        end = i;
        ++depth;
    }
    return {end, depth};
}

// "* * *", "- - -", "___": a rule, not a list of bullets.
bool isThematicBreak(QStringView rest) {
    QChar mark;
    int marks = 0;
    for (const QChar c : rest) {
        if (isBlank(c))
            continue;
        if (marks == 0 && (c == u'-' || c == u'*' || c == u'_'))
            mark = c;
        else if (c != mark)
            return false;
        ++marks;
    }
    return marks >= 3;
}

std::optional<ListLine> parseListLine(QStringView line) {
    ListLine item;
    std::tie(item.quoteEnd, item.quoteDepth) = quotePrefix(line);
    qsizetype i = item.quoteEnd;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (isThematicBreak(line.mid(i)))
        return std::nullopt;
    item.markerStart = i;
    if (i < line.size() && (line[i] == u'-' || line[i] == u'*' || line[i] == u'+')) {
        ++i;
    } else {
        // An ordered marker: one to nine digits, then "." or ")".
        while (i < line.size() && i - item.markerStart < 9 && line[i].isDigit() && line[i].unicode() < 0x80)
            ++i;
        if (i == item.markerStart || i >= line.size() || (line[i] != u'.' && line[i] != u')'))
            return std::nullopt;
        item.ordered = true;
        item.number = line.mid(item.markerStart, i - item.markerStart).toLongLong();
        ++i;
    }
    item.markerEnd = i;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == item.markerEnd)
        return std::nullopt; // "-word" or "1.5" is text
    item.gapEnd = i;
    const QStringView rest = line.mid(i);
    if (rest.size() >= 3 && rest[0] == u'[' && rest[2] == u']' &&
        (rest[1] == u' ' || rest[1] == u'x' || rest[1] == u'X') && (rest.size() == 3 || isBlank(rest[3]))) {
        item.task = true;
        i += 3;
        while (i < line.size() && isBlank(line[i]))
            ++i;
    }
    item.contentStart = i;
    item.hasContent = i < line.size();
    return item;
}

struct Sibling {
    QTextBlock block;
    ListLine item;
};

// The nearest item above on the same quote depth whose indentation is at most
// `width`: a sibling when equal, the parent when smaller. Deeper items are
// skipped, as are blank lines and an item's continuation lines; a paragraph at
// the left margin ends the list.
std::optional<Sibling> itemAbove(QTextBlock block, int quoteDepth, qsizetype width) {
    block = block.previous();
    for (int looked = 0; block.isValid() && looked < kLinesLookedBack; block = block.previous(), ++looked) {
        const QString text = block.text();
        const auto [quoteEnd, depth] = quotePrefix(text);
        if (depth != quoteDepth)
            return std::nullopt;
        if (const std::optional<ListLine> item = parseListLine(text)) {
            if (item->indentWidth() <= width)
                return Sibling{block, *item};
            continue;
        }
        const QStringView rest = QStringView(text).mid(quoteEnd);
        const bool blank = rest.trimmed().isEmpty();
        if (!blank && !isBlank(rest[0]))
            return std::nullopt;
    }
    return std::nullopt;
}

bool isReturn(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

MarkdownListEditing* MarkdownListEditing::attach(QPlainTextEdit& editor) {
    // Once is enough: a second filter would only ever see what the first let by.
    if (auto* attached = editor.findChild<MarkdownListEditing*>(QString(), Qt::FindDirectChildrenOnly))
        return attached;
    return new MarkdownListEditing(editor);
}

MarkdownListEditing::MarkdownListEditing(QPlainTextEdit& editor)
    : QObject(&editor)
    , editor_(editor) {
    setObjectName(QStringLiteral("markdownListEditing"));
    editor.installEventFilter(this);
}

bool MarkdownListEditing::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &editor_ || event->type() != QEvent::KeyPress || editor_.isReadOnly())
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    bool handled = false;
    if (isReturn(*key))
        handled = pressReturn();
    else if (key->key() == Qt::Key_Tab && modifiers == Qt::NoModifier)
        handled = shiftItems(false);
    else if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier))
        handled = shiftItems(true);
    return handled || QObject::eventFilter(watched, event);
}

bool MarkdownListEditing::pressReturn() {
    QTextCursor cursor = editor_.textCursor();
    if (cursor.hasSelection() || !cursor.atBlockEnd())
        return false;
    const QTextBlock block = cursor.block();
    const QString text = block.text();
    const std::optional<ListLine> item = parseListLine(text);
    if (!item)
        return false;

    cursor.beginEditBlock();
    if (!item->hasContent) {
        // An empty item ends the list; the line stays in its quote.
        cursor.setPosition(block.position() + static_cast<int>(item->quoteEnd));
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
        editor_.setTextCursor(cursor);
        return true;
    }

    const QStringView line(text);
    QString next = line.left(item->markerStart).toString();
    if (item->ordered) {
        next += QString::number(item->number + 1) + line[item->markerEnd - 1];
    } else {
        next += line[item->markerStart];
    }
    next += line.mid(item->markerEnd, item->gapEnd - item->markerEnd);
    if (item->task) {
        next += u"[ ]"_qs;
        next += line.mid(item->gapEnd + 3, item->contentStart - item->gapEnd - 3);
    }
    cursor.insertBlock();
    cursor.insertText(next);

    if (item->ordered) {
        // The items after it on the same level move up by one, as long as
        // they were numbered one after another.
        qsizetype expected = item->number + 1;
        for (QTextBlock after = cursor.block().next(); after.isValid(); after = after.next()) {
            const QString afterText = after.text();
            const std::optional<ListLine> sibling = parseListLine(afterText);
            const auto [quoteEnd, depth] = quotePrefix(afterText);
            if (depth != item->quoteDepth)
                break;
            if (!sibling) {
                const QStringView rest = QStringView(afterText).mid(quoteEnd);
                if (rest.trimmed().isEmpty() || isBlank(rest[0]))
                    continue;
                break;
            }
            if (sibling->indentWidth() > item->indentWidth())
                continue;
            if (sibling->indentWidth() < item->indentWidth() || !sibling->ordered ||
                sibling->number != expected || afterText[sibling->markerEnd - 1] != line[item->markerEnd - 1])
                break;
            QTextCursor number(after);
            number.setPosition(after.position() + static_cast<int>(sibling->markerStart));
            number.setPosition(after.position() + static_cast<int>(sibling->markerEnd - 1),
                               QTextCursor::KeepAnchor);
            number.insertText(QString::number(++expected));
        }
    }
    cursor.endEditBlock();
    editor_.setTextCursor(cursor);
    editor_.ensureCursorVisible();
    return true;
}

bool MarkdownListEditing::shiftItems(bool outdent) {
    const QTextCursor selection = editor_.textCursor();
    QTextDocument* document = editor_.document();
    const QTextBlock first = document->findBlock(selection.selectionStart());
    QTextBlock last = document->findBlock(selection.selectionEnd());
    // A selection that ends at the start of a line leaves that line alone.
    if (selection.hasSelection() && last != first && selection.selectionEnd() == last.position())
        last = last.previous();
    for (QTextBlock block = first;; block = block.next()) {
        if (!parseListLine(block.text()))
            return false;
        if (block == last)
            break;
    }

    QTextCursor edit(document);
    edit.beginEditBlock();
    for (QTextBlock block = first;; block = block.next()) {
        const QString text = block.text();
        const ListLine item = *parseListLine(text);
        const QStringView indent = QStringView(text).mid(item.quoteEnd, item.indentWidth());
        const std::optional<Sibling> above = itemAbove(block, item.quoteDepth, item.indentWidth());
        const int indentStart = block.position() + static_cast<int>(item.quoteEnd);
        if (!outdent) {
            qsizetype step = item.step();
            if (above && above->item.indentWidth() == item.indentWidth())
                step = above->item.step();
            edit.setPosition(indentStart + static_cast<int>(indent.size()));
            edit.insertText(indent.contains(u'\t') ? u"\t"_qs : QString(step, u' '));
        } else if (!indent.isEmpty()) {
            // Back to the parent's indentation; without a parent, by one step.
            std::optional<Sibling> parent = above;
            if (parent && parent->item.indentWidth() == item.indentWidth())
                parent = itemAbove(parent->block, item.quoteDepth, item.indentWidth() - 1);
            qsizetype kept = 0;
            if (parent)
                kept = parent->item.indentWidth();
            else if (!indent.endsWith(u'\t'))
                kept = std::max<qsizetype>(0, indent.size() - item.step());
            else
                kept = indent.size() - 1;
            edit.setPosition(indentStart + static_cast<int>(kept));
            edit.setPosition(indentStart + static_cast<int>(indent.size()), QTextCursor::KeepAnchor);
            edit.removeSelectedText();
        }
        if (block == last)
            break;
    }
    edit.endEditBlock();
    return true;
}

} // namespace plumewick
