#include "internal/PreviewBlockLayout.h"

#include "internal/PreviewStyle.h"

#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <algorithm>

namespace plumewick::views::internal {

namespace {

constexpr qreal kTightItemGap = 2;
constexpr qreal kLooseItemGap = 8;
constexpr qreal kCodePadding = 12;
constexpr int kQuoteBar = 4;
constexpr int kQuoteGap = 14;
constexpr int kContainersPerChunk = 32;

// Heading sizes in pixels for levels 1 to 6 (2, 1.5, 1.25, 1, 0.875, 0.85 em).
constexpr int kHeadingSizes[] = {32, 24, 20, 16, 14, 14};

} // namespace

PreviewBlockLayout::PreviewBlockLayout(QTextDocument& document, const MarkdownTheme& theme)
    : theme_(theme)
    , body_(bodyCharFormat(theme))
    , cursor_(&document)
    , monospace_(monospaceFamilies()) {
    frameListBase_.push_back(0);
}

int PreviewBlockLayout::listLevel() const {
    return static_cast<int>(lists_.size()) - frameListBase_.back();
}

QTextBlockFormat PreviewBlockLayout::paragraphFormat() const {
    QTextBlockFormat format;
    qreal gap = kParagraphGap;
    if (!lists_.empty() && listLevel() > 0)
        gap = lists_.back().tight ? kTightItemGap : kLooseItemGap;
    format.setBottomMargin(gap);
    return format;
}

QTextCharFormat PreviewBlockLayout::blockCharFormat() const {
    QTextCharFormat format = body_;
    if (quoteDepth_ > 0)
        format.setForeground(theme_.mutedText);
    return format;
}

// Starts a new block, or takes over the empty block the cursor sits in when
// nothing has been written there yet (a new document, cell, frame, or the
// block Qt leaves after a table or frame).
void PreviewBlockLayout::placeBlock(QTextBlockFormat format, const QTextCharFormat& charFormat) {
    ItemContext* item = pendingItem();
    if (item && item->marker != QTextBlockFormat::MarkerType::NoMarker)
        format.setMarker(item->marker);
    else if (!item && listLevel() > 0)
        format.setIndent(listLevel());
    if (fresh_) {
        cursor_.setBlockFormat(format);
        cursor_.setBlockCharFormat(charFormat);
        fresh_ = false;
    } else {
        cursor_.insertBlock(format, charFormat);
    }
    if (item)
        attachToList(charFormat);
}

PreviewBlockLayout::ItemContext* PreviewBlockLayout::pendingItem() {
    if (items_.empty() || !items_.back().markerPending || listLevel() <= 0)
        return nullptr;
    return &items_.back();
}

void PreviewBlockLayout::attachToList(const QTextCharFormat& charFormat) {
    // An item whose first child is a list shares its line with the inner
    // marker; every outer item still waiting is served by this block.
    for (ItemContext& waiting : items_)
        waiting.markerPending = false;
    ListContext& list = lists_.back();
    const int number = list.start + list.itemCount;
    list.itemCount += 1;
    if (list.ordered && list.start != 1) {
        // QTextList counts from 1 in Qt 6.4; other starts carry their number as text.
        QTextBlockFormat format = cursor_.blockFormat();
        format.setIndent(listLevel());
        cursor_.setBlockFormat(format);
        cursor_.insertText(QString::number(number) + QStringLiteral(". "), charFormat);
        return;
    }
    if (!list.list) {
        QTextListFormat format;
        format.setIndent(listLevel());
        if (list.ordered) {
            format.setStyle(QTextListFormat::ListDecimal);
        } else {
            static constexpr QTextListFormat::Style kBullets[] = {
                QTextListFormat::ListDisc, QTextListFormat::ListCircle, QTextListFormat::ListSquare};
            format.setStyle(kBullets[(listLevel() - 1) % 3]);
        }
        list.list = cursor_.createList(format);
    } else {
        list.list->add(cursor_.block());
    }
}

// The empty block Qt keeps in front of or behind a table or frame cannot be
// removed; it is flattened so that it adds no visible gap.
void PreviewBlockLayout::collapseFreshBlock() {
    if (!fresh_)
        return;
    QTextBlockFormat format;
    format.setLineHeight(0, QTextBlockFormat::FixedHeight);
    QTextCharFormat charFormat;
    charFormat.setProperty(QTextFormat::FontPixelSize, 1);
    cursor_.setBlockFormat(format);
    cursor_.setBlockCharFormat(charFormat);
}

void PreviewBlockLayout::finish() {
    collapseFreshBlock();
}

// Containers such as tables and frames cannot hold a list marker; an item
// that starts with one gets its marker line first.
// Returns the top margin the container needs: Qt drops the bottom margin of
// a block in front of a frame, so the container keeps the gap instead.
qreal PreviewBlockLayout::prepareContainer() {
    if (pendingItem())
        placeBlock(paragraphFormat(), blockCharFormat());
    const qreal gap = fresh_ ? 0 : cursor_.blockFormat().bottomMargin();
    collapseFreshBlock();
    if (containerDepth_ == 0)
        startChunkIfFull();
    return gap;
}

// Qt finds a new frame's place among its siblings one by one, so thousands
// of tables and code blocks side by side cost quadratic time. Top-level
// content goes into plain frames of a bounded number of containers each.
void PreviewBlockLayout::startChunkIfFull() {
    if (chunk_ && chunkContainers_ < kContainersPerChunk) {
        ++chunkContainers_;
        return;
    }
    if (chunk_) {
        continueAfter(chunk_);
        collapseFreshBlock();
    }
    QTextFrameFormat plain;
    plain.setBorder(0);
    plain.setMargin(0);
    plain.setPadding(0);
    chunk_ = cursor_.insertFrame(plain);
    chunkContainers_ = 1;
    fresh_ = true;
    collapseFreshBlock();
}

void PreviewBlockLayout::continueAfter(QTextFrame* frame) {
    cursor_ = frame->lastCursorPosition();
    cursor_.movePosition(QTextCursor::NextBlock);
    fresh_ = true;
}

void PreviewBlockLayout::lastBlockMargin(qreal margin) {
    if (fresh_)
        return;
    QTextBlockFormat format;
    format.setBottomMargin(margin);
    cursor_.mergeBlockFormat(format);
}

QTextCharFormat PreviewBlockLayout::enterParagraph() {
    const QTextCharFormat format = blockCharFormat();
    placeBlock(paragraphFormat(), format);
    return format;
}

QTextCharFormat PreviewBlockLayout::enterHeading(int level) {
    level = std::clamp(level, 1, 6);
    QTextBlockFormat block;
    block.setHeadingLevel(level);
    block.setTopMargin(level <= 2 ? 20 : 16);
    block.setBottomMargin(level <= 2 ? 14 : 10);
    QTextCharFormat format = blockCharFormat();
    format.setProperty(QTextFormat::FontPixelSize, kHeadingSizes[level - 1]);
    format.setFontWeight(QFont::DemiBold);
    if (level == 6)
        format.setForeground(theme_.mutedText);
    placeBlock(block, format);
    if (level <= 2) {
        // A hairline under the two top levels, as on the web.
        QTextBlockFormat rule;
        rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                         QTextLength(QTextLength::PercentageLength, 100));
        cursor_.mergeBlockFormat(rule);
    }
    return format;
}

void PreviewBlockLayout::insertThematicBreak() {
    // Qt positions the block right behind a table oddly for a rule; the
    // rule gets a block of its own.
    if (pendingItem())
        placeBlock(paragraphFormat(), blockCharFormat());
    if (fresh_) {
        collapseFreshBlock();
        fresh_ = false;
    }
    QTextBlockFormat block = paragraphFormat();
    block.setTopMargin(8);
    block.setBottomMargin(kParagraphGap + 8);
    block.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                      QTextLength(QTextLength::PercentageLength, 100));
    QTextCharFormat format = blockCharFormat();
    format.setProperty(QTextFormat::FontPixelSize, 8);
    placeBlock(block, format);
}

void PreviewBlockLayout::insertCodeBlock(QString code) {
    const qreal topMargin = prepareContainer();
    QTextFrameFormat frameFormat;
    frameFormat.setTopMargin(topMargin);
    frameFormat.setBackground(theme_.secondaryBackground);
    frameFormat.setPadding(kCodePadding);
    frameFormat.setBorder(0);
    frameFormat.setBottomMargin(kParagraphGap + 4);
    frameFormat.setLeftMargin(listLevel() * kIndentWidth);
    QTextFrame* frame = cursor_.insertFrame(frameFormat);

    QTextCharFormat format = blockCharFormat();
    format.setFontFamilies(monospace_);
    format.setFontFixedPitch(true);
    format.setProperty(QTextFormat::FontPixelSize, codeSize(kBodySize));
    if (quoteDepth_ == 0)
        format.setForeground(theme_.text);
    QTextBlockFormat block;
    block.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
    cursor_.setBlockFormat(block);
    cursor_.setBlockCharFormat(format);
    if (code.endsWith(QLatin1Char('\n')))
        code.chop(1);
    // Each source line becomes its own block, so line breaks are kept as written.
    cursor_.insertText(code, format);
    continueAfter(frame);
}

void PreviewBlockLayout::enterQuote() {
    const qreal topMargin = prepareContainer();
    // A three-column table: a narrow coloured column draws the bar at the
    // leading edge, the second column holds the quoted blocks.
    QTextTableFormat tableFormat;
    tableFormat.setBorder(0);
    tableFormat.setCellSpacing(0);
    tableFormat.setCellPadding(0);
    tableFormat.setTopMargin(topMargin);
    tableFormat.setBottomMargin(kParagraphGap);
    tableFormat.setLeftMargin(listLevel() * kIndentWidth);
    tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    // A gap column follows the bar: cell padding is not honoured here.
    tableFormat.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, kQuoteBar),
                                           QTextLength(QTextLength::FixedLength, kQuoteGap),
                                           QTextLength(QTextLength::VariableLength, 0)});
    QTextTable* table = cursor_.insertTable(1, 3, tableFormat);
    QTextTableCellFormat bar;
    bar.setBackground(theme_.border);
    table->cellAt(0, 0).setFormat(bar);
    for (int column : {0, 1}) {
        // These cells stay empty; their blocks must not make the row taller.
        QTextCursor empty = table->cellAt(0, column).firstCursorPosition();
        QTextBlockFormat flat;
        flat.setLineHeight(0, QTextBlockFormat::FixedHeight);
        empty.setBlockFormat(flat);
    }
    quotes_.push_back(table);
    quoteDepth_ += 1;
    containerDepth_ += 1;
    frameListBase_.push_back(static_cast<int>(lists_.size()));
    cursor_ = table->cellAt(0, 2).firstCursorPosition();
    fresh_ = true;
}

void PreviewBlockLayout::exitQuote() {
    lastBlockMargin(0);
    collapseFreshBlock();
    frameListBase_.pop_back();
    quoteDepth_ -= 1;
    containerDepth_ -= 1;
    continueAfter(quotes_.back());
    quotes_.pop_back();
}

void PreviewBlockLayout::enterList(bool ordered, bool tight, int start) {
    ListContext list;
    list.ordered = ordered;
    list.tight = tight;
    list.start = start;
    lists_.push_back(list);
}

void PreviewBlockLayout::exitList() {
    lists_.pop_back();
    if (listLevel() == 0)
        lastBlockMargin(kParagraphGap);
}

void PreviewBlockLayout::enterItem(QTextBlockFormat::MarkerType marker) {
    ItemContext item;
    item.marker = marker;
    items_.push_back(item);
}

void PreviewBlockLayout::exitItem() {
    if (items_.back().markerPending)
        placeBlock(paragraphFormat(), blockCharFormat()); // an empty item still shows its marker
    items_.pop_back();
}

void PreviewBlockLayout::enterTable(int rows, std::vector<Qt::Alignment> alignments) {
    const qreal topMargin = prepareContainer();
    const int columns = static_cast<int>(alignments.size());
    TableContext context;
    context.alignments = std::move(alignments);
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderCollapse(true);
    format.setBorderBrush(theme_.border);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setCellSpacing(0);
    format.setCellPadding(6);
    format.setHeaderRowCount(1);
    format.setTopMargin(topMargin);
    format.setBottomMargin(kParagraphGap + 4);
    format.setLeftMargin(listLevel() * kIndentWidth);
    context.table = cursor_.insertTable(std::max(rows, 1), std::max(columns, 1), format);
    tables_.push_back(std::move(context));
    containerDepth_ += 1;
}

void PreviewBlockLayout::enterTableRow(bool header) {
    TableContext& context = tables_.back();
    context.row += 1;
    context.column = -1;
    context.headerRow = header;
}

QTextCharFormat PreviewBlockLayout::enterTableCell() {
    TableContext& context = tables_.back();
    context.column += 1;
    const int column = context.column;
    QTextTableCell cell = context.table->cellAt(context.row, column);
    QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
    if (context.headerRow || context.row % 2 == 0)
        cellFormat.setBackground(context.headerRow ? theme_.background : theme_.secondaryBackground);
    cellFormat.setLeftPadding(12);
    cellFormat.setRightPadding(12);
    cell.setFormat(cellFormat);
    cursor_ = cell.firstCursorPosition();
    QTextBlockFormat block;
    if (static_cast<size_t>(column) < context.alignments.size())
        block.setAlignment(context.alignments[static_cast<size_t>(column)]);
    QTextCharFormat format = blockCharFormat();
    if (context.headerRow)
        format.setFontWeight(QFont::DemiBold);
    // Cells hold inline content directly; they are not list items.
    cursor_.setBlockFormat(block);
    cursor_.setBlockCharFormat(format);
    fresh_ = false;
    return format;
}

void PreviewBlockLayout::exitTable() {
    continueAfter(tables_.back().table);
    tables_.pop_back();
    containerDepth_ -= 1;
}

// Inline content outside any paragraph (never produced by cmark-gfm, but a
// builder must not write into a block that is not its own).
QTextCursor& PreviewBlockLayout::inlineCursor() {
    if (fresh_)
        placeBlock(paragraphFormat(), blockCharFormat());
    return cursor_;
}

} // namespace plumewick::views::internal
