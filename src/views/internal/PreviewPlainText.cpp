// SPDX-License-Identifier: Apache-2.0
#include "internal/PreviewPlainText.h"

#include "internal/PreviewObjects.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace plumewick::views::internal {

namespace {

// Returns the part of a fragment between start and end, end excluded. For a fragment at 10 of
// length 5 and a range of 12 to 20, that is the 3 characters from offset 2.
QString fragmentText(const QTextFragment& fragment, int start, int end) {
    const int from = std::max(start, fragment.position());
    const int to = std::min(end, fragment.position() + fragment.length());
    if (from >= to)
        return {};
    const QTextCharFormat format = fragment.charFormat();
    if (format.boolProperty(kStructuralBlock))
        return {};
    // One character in the document yields the whole alternative text. This must precede the next
    // test, which drops every other object.
    if (format.objectType() == kPlaceholderObject)
        return format.stringProperty(kObjectText);
    if (format.isImageFormat() || format.objectType() != QTextFormat::NoObject)
        return {};
    QString text = fragment.text().mid(from - fragment.position(), to - from);
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

// The data table holding a block, if any; block quotes are tables too, but
// theirs are not data tables.
QTextTable* dataTableOf(const QTextBlock& block) {
    // The cursor gives the innermost table, so a data table inside a block quote is still found.
    QTextTable* table = QTextCursor(block).currentTable();
    return table && table->format().boolProperty(kStructuralBlock) ? table : nullptr;
}

} // namespace

QString previewPlainText(const QTextDocument& document, int start, int end) {
    QString text;
    bool first = true;
    QTextTable* previousTable = nullptr;
    int previousRow = -1;
    // The first block is the one containing start, which may lie in its middle; fragmentText does
    // the clipping.
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        // Skipped before the separator is added, so scaffolding leaves no blank line behind.
        if (block.blockFormat().boolProperty(kStructuralBlock))
            continue;
        QTextTable* table = dataTableOf(block);
        const int row = table ? table->cellAt(block.position()).row() : -1;
        // Blocks in the same row of the same table are joined by a tab, others by a line feed: a
        // table of two by two gives "a", tab, "b", line feed, "c", tab, "d".
        if (!first)
            text +=
                table && table == previousTable && row == previousRow ? QLatin1Char('\t') : QLatin1Char('\n');
        first = false;
        previousTable = table;
        previousRow = row;
        QString line;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            line += fragmentText(it.fragment(), start, end);
        // A table row written as one line starts with the first cell's tab stop.
        if (block.blockFormat().hasProperty(kTableColumns) && start <= block.position() &&
            line.startsWith(QLatin1Char('\t')))
            line.remove(0, 1);
        // An empty block still adds its separator, so it is copied as an empty line or cell.
        text += line;
    }
    return text;
}

} // namespace plumewick::views::internal
