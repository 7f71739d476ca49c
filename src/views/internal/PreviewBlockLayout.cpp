#include "internal/PreviewBlockLayout.h"

#include "internal/PreviewStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <cmath>

namespace plumewick::views::internal {

namespace {

constexpr int kContainersPerChunk = 32;
constexpr int kBlocksPerChunk = 256;
// A table is made of parts of this many rows: Qt lays a table out as a whole,
// in time that grows faster than its rows, and lays it out again whenever a
// row is added. Parts keep both bounded; they share their column widths.
constexpr int kRowsPerTablePart = 32;
// Room left of a wrapped code line's continuation for the mark the view draws.
constexpr qreal kContinuationIndent = 18;
constexpr qreal kAlertPadding = 8;
constexpr size_t kMaxQuoteTables = 16;

// Heading sizes in pixels for levels 1 to 6 (2, 1.5, 1.25, 1, 0.875, 0.85 em).
constexpr int kHeadingSizes[] = {32, 24, 20, 16, 14, 14};

QFont resolvedFont(const QTextDocument& document, const QTextCharFormat& format) {
    return format.font().resolve(document.defaultFont());
}

QString lowerRoman(int number) {
    static const std::pair<int, const char*> kNumerals[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    if (number <= 0 || number >= 4000)
        return QString::number(number);
    QString text;
    for (const auto& [value, numeral] : kNumerals) {
        while (number >= value) {
            text += QLatin1String(numeral);
            number -= value;
        }
    }
    return text;
}

QString lowerAlpha(int number) {
    if (number <= 0)
        return QString::number(number);
    QString text;
    while (number > 0) {
        number -= 1;
        text.prepend(QChar(u'a' + number % 26));
        number /= 26;
    }
    return text;
}

} // namespace

PreviewBlockLayout::PreviewBlockLayout(QTextDocument& document, const MarkdownTheme& theme,
                                       std::vector<SourceAnchor>& sources)
    : document_(document)
    , theme_(theme)
    , sources_(sources)
    , body_(bodyCharFormat(theme))
    , cursor_(&document)
    , monospace_(monospaceFamilies()) {
    frameListBase_.push_back(0);
    bodyDistance_ = lineDistanceFor(resolvedFont(document, body_), kBodyLineHeight);
    QTextCharFormat code;
    code.setFontFamilies(monospace_);
    code.setFontFixedPitch(true);
    code.setProperty(QTextFormat::FontPixelSize, codeSize(kBodySize));
    // GitHub's code line is 1.45 times 85 % of the body size, whatever the
    // rounded pixel size of the font.
    QFont codeFont = resolvedFont(document, code);
    codeDistance_ =
        lineDistanceFor(codeFont, kCodeLineHeight * kBodySize * kCodePercent / 100.0 / codeFont.pixelSize());
    QTextCharFormat note;
    note.setProperty(QTextFormat::FontPixelSize, int(kFootnoteSize));
    footnoteDistance_ = lineDistanceFor(resolvedFont(document, note), kBodyLineHeight);
    for (int level = 0; level < 6; ++level) {
        QTextCharFormat heading;
        heading.setProperty(QTextFormat::FontPixelSize, kHeadingSizes[level]);
        heading.setFontWeight(QFont::DemiBold);
        headingDistance_[level] = lineDistanceFor(resolvedFont(document, heading), kHeadingLineHeight);
    }
}

int PreviewBlockLayout::listLevel() const {
    return static_cast<int>(lists_.size()) - frameListBase_.back();
}

qreal PreviewBlockLayout::horizontalInset() const {
    return static_cast<qreal>(lists_.size()) * kListIndent + quoteDepth_ * (kQuoteBar + 2 * kQuoteGap);
}

void PreviewBlockLayout::setLineHeight(QTextBlockFormat& format, qreal distance) const {
    format.setLineHeight(distance, QTextBlockFormat::LineDistanceHeight);
}

QTextBlockFormat PreviewBlockLayout::paragraphFormat() const {
    QTextBlockFormat format;
    format.setBottomMargin(kParagraphGap);
    setLineHeight(format, footnoteDepth_ > 0 ? footnoteDistance_ : bodyDistance_);
    if (listLevel() > 0 && lists_.back().tight)
        format.setBottomMargin(0);
    return format;
}

QTextCharFormat PreviewBlockLayout::blockCharFormat() const {
    QTextCharFormat format = body_;
    if (quoteDepth_ > alertDepth_ || footnoteDepth_ > 0)
        format.setForeground(theme_.mutedText);
    if (footnoteDepth_ > 0)
        format.setProperty(QTextFormat::FontPixelSize, int(kFootnoteSize));
    return format;
}

void PreviewBlockLayout::recordSource() {
    if (pendingSourceLine_ <= 0)
        return;
    if (sources_.empty() || sources_.back().line < pendingSourceLine_)
        sources_.push_back({pendingSourceLine_, cursor_.position()});
    pendingSourceLine_ = 0;
}

// Starts a new block, or takes over the empty block the cursor sits in when
// nothing has been written there yet (a new document, cell, frame, or the
// block Qt leaves after a table or frame).
void PreviewBlockLayout::placeBlock(QTextBlockFormat format, const QTextCharFormat& charFormat) {
    ItemContext* item = pendingItem();
    if (listLevel() > 0) {
        format.setLeftMargin(listLevel() * kListIndent);
        if (item) {
            // The marker hangs in the indent, in front of the first line.
            format.setTextIndent(-kListIndent);
            const ListContext& list = lists_.back();
            if (list.itemCount > 0)
                format.setTopMargin(list.tight ? kTightItemGap : kParagraphGap);
        }
    }
    if (fresh_) {
        cursor_.setBlockFormat(format);
        cursor_.setBlockCharFormat(charFormat);
        fresh_ = false;
    } else {
        cursor_.insertBlock(format, charFormat);
    }
    ++chunkBlocks_;
    recordSource();
    if (item) {
        // An item whose first child is a list shares its line with the inner
        // marker; every outer item still waiting is served by this block.
        for (ItemContext& waiting : items_)
            waiting.markerPending = false;
        insertMarker(*item, charFormat);
        lists_.back().itemCount += 1;
    }
}

PreviewBlockLayout::ItemContext* PreviewBlockLayout::pendingItem() {
    if (items_.empty() || !items_.back().markerPending || listLevel() <= 0)
        return nullptr;
    return &items_.back();
}

QString PreviewBlockLayout::markerText(int number) const {
    // Ordered lists count 1., i., a. by how deeply lists nest, as on the web.
    const size_t depth = lists_.size();
    QString text;
    if (lists_.back().footnotes || depth <= 1)
        text = QString::number(number);
    else if (depth == 2)
        text = lowerRoman(number);
    else
        text = lowerAlpha(number);
    return text + QLatin1Char('.');
}

void PreviewBlockLayout::insertMarker(const ItemContext& item, const QTextCharFormat& charFormat) {
    const ListContext& list = lists_.back();
    QTextCharFormat marker = charFormat;
    marker.setObjectType(kMarkerObject);
    marker.setProperty(kObjectColour, charFormat.foreground().color());
    marker.setProperty(kObjectLineColour, theme_.mutedText);
    marker.setProperty(kObjectFillColour, theme_.background);
    MarkerKind kind = MarkerKind::Number;
    if (item.task != TaskState::None) {
        kind = item.task == TaskState::Done ? MarkerKind::TaskDone : MarkerKind::TaskOpen;
    } else if (!list.ordered) {
        static constexpr MarkerKind kBullets[] = {MarkerKind::Disc, MarkerKind::Circle, MarkerKind::Square};
        kind = kBullets[std::min<size_t>(lists_.size(), 3) - 1];
    } else {
        marker.setProperty(kObjectText, markerText(item.number));
    }
    marker.setProperty(kObjectKind, static_cast<int>(kind));
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), marker);
    cursor_.setCharFormat(charFormat);
}

// The empty block Qt keeps in front of or behind a table or frame cannot be
// removed; it is flattened so that it adds no visible gap, and marked so that
// copying leaves it out.
void PreviewBlockLayout::collapseFreshBlock() {
    if (!fresh_)
        return;
    QTextBlockFormat format;
    format.setLineHeight(0, QTextBlockFormat::FixedHeight);
    format.setProperty(kStructuralBlock, true);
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
// content goes into plain frames of a bounded size; bounded also because Qt
// lays out a frame as a whole and relays out the one that grows.
void PreviewBlockLayout::startChunkIfFull() {
    if (chunk_ && chunkContainers_ < kContainersPerChunk && chunkBlocks_ < kBlocksPerChunk) {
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
    chunkBlocks_ = 0;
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
    // The first block of the preview has no gap above it.
    const bool first = fresh_ && cursor_.position() == 0;
    block.setTopMargin(first ? 0 : 24);
    block.setBottomMargin(level <= 2 ? 0 : 16);
    setLineHeight(block, headingDistance_[level - 1]);
    QTextCharFormat format = blockCharFormat();
    format.setProperty(QTextFormat::FontPixelSize, kHeadingSizes[level - 1]);
    format.setFontWeight(QFont::DemiBold);
    if (level == 6)
        format.setForeground(theme_.mutedText);
    placeBlock(block, format);
    return format;
}

void PreviewBlockLayout::nameAnchor(const QString& name) {
    QTextCursor block = cursor_;
    block.movePosition(QTextCursor::StartOfBlock);
    block.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat anchor;
    anchor.setAnchorNames({name});
    if (block.hasSelection()) {
        block.mergeCharFormat(anchor);
    } else {
        cursor_.mergeBlockCharFormat(anchor);
        cursor_.insertText(QString(), cursor_.blockCharFormat());
    }
}

QString PreviewBlockLayout::blockText() const {
    return cursor_.block().text().remove(QChar::ObjectReplacementCharacter);
}

int PreviewBlockLayout::blockPosition() const {
    return cursor_.block().position();
}

void PreviewBlockLayout::exitHeading(int level) {
    if (level > 2)
        return;
    // A hairline under the two top levels, as on the web: 0.3 em below the
    // text, in the border colour, 16 px above what follows. A frame of fixed
    // height draws exactly one pixel, but Qt ignores its margins and the
    // margin of the block in front of it, so the gaps are blocks of their own.
    insertBlankBlock(kHeadingSizes[level - 1] * 0.3, QColor());
    prepareContainer();
    QTextFrameFormat format;
    format.setHeight(QTextLength(QTextLength::FixedLength, 1));
    format.setBackground(theme_.border);
    format.setBorder(0);
    format.setPadding(0);
    format.setMargin(0);
    format.setLeftMargin(listLevel() * kListIndent);
    QTextFrame* frame = cursor_.insertFrame(format);
    fresh_ = true;
    collapseFreshBlock();
    continueAfter(frame);
    // Qt also ignores the top margin of the block right behind a frame: the
    // flat block there carries the gap, which collapses with what follows.
    collapseFreshBlock();
    fresh_ = false;
    lastBlockMargin(16);
}

// An empty block of the given height, filled with the colour when it is valid.
void PreviewBlockLayout::insertBlankBlock(qreal height, const QColor& colour, qreal topMargin,
                                          qreal bottomMargin) {
    if (fresh_) {
        // Qt places the block right behind a table or frame oddly for this.
        collapseFreshBlock();
        fresh_ = false;
    }
    QTextBlockFormat format;
    format.setLineHeight(height, QTextBlockFormat::FixedHeight);
    format.setTopMargin(topMargin);
    format.setBottomMargin(bottomMargin);
    format.setLeftMargin(listLevel() * kListIndent);
    format.setProperty(kStructuralBlock, true);
    if (colour.isValid())
        format.setBackground(colour);
    QTextCharFormat tiny;
    tiny.setProperty(QTextFormat::FontPixelSize, 1);
    cursor_.insertBlock(format, tiny);
    ++chunkBlocks_;
}

void PreviewBlockLayout::insertThematicBreak() {
    if (pendingItem())
        placeBlock(paragraphFormat(), blockCharFormat());
    // GitHub's rule is a 4 px bar in the border colour. Qt's own rules are
    // painted in the palette's Dark colour, whatever the theme.
    insertBlankBlock(kRuleHeight, theme_.border, kRuleMargin, kRuleMargin);
}

void PreviewBlockLayout::insertCodeBlock(QString code) {
    const qreal topMargin = prepareContainer();
    QTextFrameFormat frameFormat;
    frameFormat.setTopMargin(topMargin);
    frameFormat.setBackground(theme_.secondaryBackground);
    frameFormat.setPadding(kCodePadding);
    frameFormat.setBorder(0);
    frameFormat.setBottomMargin(kParagraphGap);
    frameFormat.setLeftMargin(listLevel() * kListIndent);
    QTextFrame* frame = cursor_.insertFrame(frameFormat);
    recordSource();

    QTextCharFormat format = blockCharFormat();
    format.setFontFamilies(monospace_);
    format.setFontFixedPitch(true);
    format.setProperty(QTextFormat::FontPixelSize, codeSize(kBodySize));
    if (quoteDepth_ == alertDepth_)
        format.setForeground(theme_.text);
    QTextBlockFormat block;
    setLineHeight(block, codeDistance_);
    // A wrapped line continues indented, behind a mark the view draws there.
    block.setLeftMargin(kContinuationIndent);
    block.setTextIndent(-kContinuationIndent);
    block.setProperty(kCodeLineBlock, true);
    cursor_.setBlockFormat(block);
    cursor_.setBlockCharFormat(format);
    if (code.endsWith(QLatin1Char('\n')))
        code.chop(1);
    // Each source line becomes its own block, so line breaks are kept as written.
    cursor_.insertText(code, format);
    chunkBlocks_ += 1 + static_cast<int>(code.count(QLatin1Char('\n')));
    continueAfter(frame);
}

// A three-column table: a narrow coloured column draws the bar at the leading
// edge, a gap column follows (cell padding is not honoured there), the third
// holds the quoted blocks.
QTextTable* PreviewBlockLayout::enterBarredContainer(const QColor& bar, qreal verticalPadding) {
    const qreal topMargin = prepareContainer();
    QTextTableFormat tableFormat;
    tableFormat.setBorder(0);
    tableFormat.setCellSpacing(0);
    tableFormat.setCellPadding(0);
    tableFormat.setTopMargin(topMargin);
    tableFormat.setBottomMargin(kParagraphGap);
    tableFormat.setLeftMargin(listLevel() * kListIndent);
    tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tableFormat.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, kQuoteBar),
                                           QTextLength(QTextLength::FixedLength, kQuoteGap),
                                           QTextLength(QTextLength::VariableLength, 0)});
    QTextTable* table = cursor_.insertTable(1, 3, tableFormat);
    for (int column : {0, 1}) {
        // These cells stay empty; their blocks must not make the row taller.
        QTextCursor empty = table->cellAt(0, column).firstCursorPosition();
        QTextBlockFormat flat;
        flat.setLineHeight(0, QTextBlockFormat::FixedHeight);
        flat.setProperty(kStructuralBlock, true);
        empty.setBlockFormat(flat);
    }
    QTextTableCellFormat barFormat;
    barFormat.setBackground(bar);
    table->cellAt(0, 0).setFormat(barFormat);
    QTextTableCellFormat content;
    content.setRightPadding(kQuoteGap);
    content.setTopPadding(verticalPadding);
    content.setBottomPadding(verticalPadding);
    table->cellAt(0, 2).setFormat(content);
    quotes_.push_back(table);
    quoteDepth_ += 1;
    containerDepth_ += 1;
    frameListBase_.push_back(static_cast<int>(lists_.size()));
    cursor_ = table->cellAt(0, 2).firstCursorPosition();
    fresh_ = true;
    return table;
}

void PreviewBlockLayout::enterQuote() {
    if (quotes_.size() >= kMaxQuoteTables) {
        // Deeper quotes go on in the innermost one: Qt lays nested tables out
        // recursively, and a hostile text nests thousands deep.
        quotes_.push_back(nullptr);
        quoteDepth_ += 1;
        return;
    }
    enterBarredContainer(theme_.border, 0);
}

QTextCharFormat PreviewBlockLayout::enterAlert(AlertKind kind, const QString& title) {
    const QColor accent = alertColour(kind, theme_.dark);
    enterBarredContainer(accent, kAlertPadding);
    alertDepth_ += 1;
    QTextCharFormat titleFormat = blockCharFormat();
    titleFormat.setForeground(accent);
    titleFormat.setFontWeight(QFont::Medium);
    QTextBlockFormat block = paragraphFormat();
    placeBlock(block, titleFormat);
    QTextCharFormat icon = titleFormat;
    icon.setObjectType(kAlertIconObject);
    icon.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    icon.setProperty(kObjectKind, static_cast<int>(kind));
    icon.setProperty(kObjectColour, accent);
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), icon);
    cursor_.insertText(title, titleFormat);
    return blockCharFormat();
}

void PreviewBlockLayout::exitQuote() {
    if (!quotes_.back()) {
        quotes_.pop_back();
        quoteDepth_ -= 1;
        return;
    }
    lastBlockMargin(0);
    collapseFreshBlock();
    frameListBase_.pop_back();
    if (alertDepth_ == quoteDepth_)
        alertDepth_ -= 1;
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

void PreviewBlockLayout::enterItem(TaskState task) {
    ItemContext item;
    item.task = task;
    const ListContext& list = lists_.back();
    item.number = list.start + list.itemCount;
    items_.push_back(item);
}

void PreviewBlockLayout::exitItem() {
    if (items_.back().markerPending)
        placeBlock(paragraphFormat(), blockCharFormat()); // an empty item still shows its marker
    items_.pop_back();
}

void PreviewBlockLayout::enterFootnotes() {
    insertBlankBlock(1, theme_.border, kParagraphGap, kParagraphGap);
    ListContext notes;
    notes.ordered = true;
    notes.tight = false;
    notes.footnotes = true;
    lists_.push_back(notes);
    footnoteDepth_ += 1;
}

void PreviewBlockLayout::enterFootnote(int number) {
    ListContext& notes = lists_.back();
    notes.start = number - notes.itemCount;
    enterItem(TaskState::None);
}

void PreviewBlockLayout::exitFootnote(int number, int references) {
    // Links back to each place that refers to the note, as on the web.
    for (int reference = 1; reference <= references; ++reference) {
        QTextCharFormat back = blockCharFormat();
        back.setAnchor(true);
        back.setAnchorHref(QStringLiteral("#fnref-%1").arg(number) +
                           (reference > 1 ? QStringLiteral("-%1").arg(reference) : QString()));
        back.setForeground(theme_.link);
        QTextCursor& cursor = inlineCursor();
        cursor.insertText(QStringLiteral(" "), blockCharFormat());
        cursor.insertText(QStringLiteral("\u21a9"), back);
        if (reference > 1) {
            back.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
            cursor.insertText(QString::number(reference), back);
        }
    }
    exitItem();
}

void PreviewBlockLayout::exitFootnotes() {
    lists_.pop_back();
    footnoteDepth_ -= 1;
}

void PreviewBlockLayout::enterTable(int rows, std::vector<std::optional<Qt::Alignment>> alignments,
                                    std::vector<qreal> columnWidths) {
    TableContext context;
    context.rows = std::max(rows, 1);
    context.alignments = std::move(alignments);
    context.columnWidths = std::move(columnWidths);
    tables_.push_back(std::move(context));
    containerDepth_ += 1;
    startTableChunk();
}

void PreviewBlockLayout::startTableChunk() {
    TableContext& context = tables_.back();
    const bool firstPart = context.chunk == nullptr;
    qreal topMargin = 0;
    if (firstPart) {
        containerDepth_ -= 1; // the table itself is a top-level container
        topMargin = prepareContainer();
        containerDepth_ += 1;
    } else {
        continueAfter(context.chunk);
        collapseFreshBlock();
        if (containerDepth_ == 1) {
            containerDepth_ = 0;
            startChunkIfFull();
            containerDepth_ = 1;
        }
    }
    const int columns = static_cast<int>(std::max<size_t>(context.alignments.size(), 1));
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderCollapse(true);
    format.setBorderBrush(theme_.border);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setCellSpacing(0);
    format.setCellPadding(kCellPaddingY);
    format.setLeftMargin(listLevel() * kListIndent);
    format.setProperty(kStructuralBlock, true); // a data table: copied as tab-separated rows
    if (firstPart) {
        format.setHeaderRowCount(1);
        format.setTopMargin(topMargin);
    } else {
        // The parts touch, so that their borders make one line.
        format.setTopMargin(-1);
    }
    if (!context.columnWidths.empty()) {
        QList<QTextLength> widths;
        for (qreal width : context.columnWidths)
            widths.append(QTextLength(QTextLength::FixedLength, width));
        format.setColumnWidthConstraints(widths);
    }
    const int remaining = context.rows - (context.row + 1);
    const bool last = remaining <= kRowsPerTablePart;
    format.setBottomMargin(last ? kParagraphGap : 0);
    context.chunk = cursor_.insertTable(std::min(remaining, kRowsPerTablePart), columns, format);
    if (firstPart)
        context.first = context.chunk;
    context.chunkRow = -1;
    context.finished = false;
}

void PreviewBlockLayout::enterTableRow(bool header) {
    TableContext& context = tables_.back();
    if (context.chunkRow + 1 >= context.chunk->rows())
        startTableChunk();
    context.row += 1;
    context.chunkRow += 1;
    context.column = -1;
    context.headerRow = header;
}

QTextCharFormat PreviewBlockLayout::enterTableCell() {
    TableContext& context = tables_.back();
    context.column += 1;
    const int column = context.column;
    QTextTableCell cell = context.chunk->cellAt(context.chunkRow, column);
    if (!cell.isValid())
        return blockCharFormat();
    cursor_ = cell.firstCursorPosition();
    if (column == 0)
        recordSource();
    QTextBlockFormat block;
    setLineHeight(block, bodyDistance_);
    const auto alignment = static_cast<size_t>(column) < context.alignments.size()
                               ? context.alignments[size_t(column)]
                               : std::nullopt;
    // Header cells are centred, as browsers show them, unless the column says otherwise.
    block.setAlignment(alignment.value_or(context.headerRow ? Qt::AlignHCenter : Qt::AlignLeft));
    QTextCharFormat format = blockCharFormat();
    if (context.headerRow)
        format.setFontWeight(QFont::DemiBold);
    // Cells hold inline content directly; they are not list items.
    cursor_.setBlockFormat(block);
    cursor_.setBlockCharFormat(format);
    fresh_ = false;
    // The cell's format last: setting its first block's character format
    // replaces the cell format set before it (zebra rows and padding lost).
    QTextTableCellFormat cellFormat;
    if (!context.headerRow && context.row % 2 == 0)
        cellFormat.setBackground(theme_.secondaryBackground);
    cellFormat.setLeftPadding(kCellPaddingX);
    cellFormat.setRightPadding(kCellPaddingX);
    cellFormat.setTopPadding(kCellPaddingY);
    cellFormat.setBottomPadding(kCellPaddingY);
    cell.setFormat(cellFormat);
    return format;
}

qreal PreviewBlockLayout::availableTableWidth() const {
    const qreal page = document_.pageSize().width();
    if (page <= 0)
        return 0;
    return std::max<qreal>(0, page - 2 * document_.documentMargin() - horizontalInset());
}

void PreviewBlockLayout::exitTableRow() {
    TableContext& context = tables_.back();
    if (context.chunkRow + 1 >= context.chunk->rows())
        finishTableChunk();
}

void PreviewBlockLayout::finishTableChunk() {
    tables_.back().finished = true;
}

void PreviewBlockLayout::exitTable() {
    if (!tables_.back().finished)
        finishTableChunk();
    continueAfter(tables_.back().chunk);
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
