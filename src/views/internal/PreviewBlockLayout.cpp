// SPDX-License-Identifier: Apache-2.0
#include "internal/PreviewBlockLayout.h"

#include "internal/PreviewStyle.h"

#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <cmath>

namespace plumewick::views::internal {

namespace {

// A table whose cells must wrap is made of Qt tables of this many rows: Qt
// lays a table out as a whole, in time that grows with its rows, and again
// whenever it changes. Parts keep that bounded; they share their columns.
constexpr int kRowsPerTablePart = 48;
// Code lines written in one insertion; the deadline is checked between insertions.
constexpr int kCodeLinesPerStep = 64;
// Room left of a wrapped code line's continuation for the mark the view draws.
constexpr qreal kContinuationIndent = 18;
constexpr qreal kAlertPadding = 8;
// Deeper quotes go on inside the innermost one: a hostile text nests
// thousands deep, and every block would carry every bar.
constexpr qsizetype kMaxQuoteBars = 16;
constexpr qreal kCellRule = 1;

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
    bodyDistance_ = lineDistanceFor(resolvedFont(document, body_), kBodyLineHeight);
    code_.setFontFamilies(monospace_);
    code_.setFontFixedPitch(true);
    code_.setProperty(QTextFormat::FontPixelSize, codeSize(kBodySize));
    // GitHub's code line is 1.45 times 85 % of the body size, whatever the
    // rounded pixel size of the font.
    QFont codeFont = resolvedFont(document, code_);
    codeDistance_ =
        lineDistanceFor(codeFont, kCodeLineHeight * kBodySize * kCodePercent / 100.0 / codeFont.pixelSize());
    QTextCharFormat title = body_;
    title.setFontWeight(QFont::Medium);
    // An alert's title line is as high as its text (GitHub: line-height 1).
    alertTitleDistance_ = lineDistanceFor(resolvedFont(document, title), 1);
    QTextCharFormat note;
    note.setProperty(QTextFormat::FontPixelSize, int(kFootnoteSize));
    footnoteDistance_ = lineDistanceFor(resolvedFont(document, note), kBodyLineHeight);
    quotedText_ = body_;
    quotedText_.setForeground(theme.mutedText);
    footnoteText_ = quotedText_;
    footnoteText_.setProperty(QTextFormat::FontPixelSize, int(kFootnoteSize));
    for (int footnote = 0; footnote < 2; ++footnote) {
        for (int tight = 0; tight < 2; ++tight) {
            QTextBlockFormat& format = paragraphFormats_[footnote][tight];
            format.setLayoutDirection(Qt::LeftToRight);
            format.setBottomMargin(tight ? 0 : kParagraphGap);
            setLineHeight(format, footnote ? footnoteDistance_ : bodyDistance_);
        }
    }
    for (int level = 0; level < 6; ++level) {
        QTextCharFormat heading;
        heading.setProperty(QTextFormat::FontPixelSize, kHeadingSizes[level]);
        heading.setFontWeight(QFont::DemiBold);
        headingDistance_[level] = lineDistanceFor(resolvedFont(document, heading), kHeadingLineHeight);
    }
}

qreal PreviewBlockLayout::horizontalInset() const {
    return static_cast<qreal>(lists_.size()) * kListIndent +
           static_cast<qreal>(bars_.size()) * (kQuoteBar + kQuoteGap);
}

qreal PreviewBlockLayout::textInset() const {
    return horizontalInset() + kQuoteGap * static_cast<qreal>(bars_.size());
}

void PreviewBlockLayout::setLineHeight(QTextBlockFormat& format, qreal distance) const {
    format.setLineHeight(distance, QTextBlockFormat::LineDistanceHeight);
}

void PreviewBlockLayout::decorate(QTextBlockFormat& format) const {
    if (const qreal inset = horizontalInset(); inset > 0)
        format.setLeftMargin(format.leftMargin() + inset);
    if (bars_.isEmpty())
        return;
    // GitHub pads a quote on both sides.
    format.setRightMargin(format.rightMargin() + kQuoteGap * static_cast<qreal>(bars_.size()));
    format.setProperty(kQuoteBars, QVariant::fromValue(bars_));
}

// The formats are made once and copied: Qt looks every format up in the
// document's collection, and a copy keeps the hash its original computed.
QTextBlockFormat PreviewBlockLayout::paragraphFormat() const {
    return paragraphFormats_[footnoteDepth_ > 0 ? 1 : 0][listLevel() > 0 && lists_.back().tight ? 1 : 0];
}

QTextCharFormat PreviewBlockLayout::blockCharFormat() const {
    if (footnoteDepth_ > 0)
        return footnoteText_;
    if (quotes_.size() > size_t(alertDepth_))
        return quotedText_;
    return body_;
}

void PreviewBlockLayout::recordSource() {
    if (pendingSourceLine_ <= 0)
        return;
    if (sources_.empty() || sources_.back().line < pendingSourceLine_)
        sources_.push_back({pendingSourceLine_, cursor_.block().position()});
    pendingSourceLine_ = 0;
}

// Starts a new block, or takes over the empty block the cursor sits in when
// nothing has been written there yet (a new document, a cell, or the block Qt
// leaves after a table).
void PreviewBlockLayout::placeBlock(QTextBlockFormat format, const QTextCharFormat& charFormat,
                                    bool paragraph) {
    ItemContext* item = pendingItem();
    if (item) {
        ListContext& list = lists_.back();
        // The items of a list that start with a paragraph share a few formats
        // unless they are numbered.
        std::optional<QTextBlockFormat>* shared = nullptr;
        if (paragraph && (!list.ordered || item->task != TaskState::None))
            shared = &list.paragraphItems[list.itemCount > 0 ? 1 : 0][static_cast<int>(item->task)];
        // An item whose first child is a list shares its line with the inner
        // marker; every outer item still waiting is served by this block.
        for (ItemContext& waiting : items_)
            waiting.markerPending = false;
        list.itemCount += 1;
        if (shared && *shared) {
            startBlock(**shared, charFormat);
            return;
        }
        if (list.itemCount > 1)
            format.setTopMargin(std::max(format.topMargin(), list.tight ? kTightItemGap : kParagraphGap));
        setMarker(format, *item, charFormat);
        decorate(format);
        if (shared)
            *shared = format;
        startBlock(format, charFormat);
        return;
    }
    decorate(format);
    startBlock(format, charFormat);
}

void PreviewBlockLayout::startBlock(const QTextBlockFormat& given, const QTextCharFormat& charFormat) {
    flushText();
    const QTextBlockFormat format = clearPaddingBelow(given);
    // Table rows and code run left to right; other text as its first strong character says.
    directionPending_ = !format.hasProperty(kTableColumns) && !format.hasProperty(kCodeLineBlock);
    if (fresh_) {
        cursor_.setBlockFormat(format);
        cursor_.setBlockCharFormat(charFormat);
        fresh_ = false;
    } else {
        cursor_.insertBlock(format, charFormat);
    }
    recordSource();
}

// Qt collapses a block's top margin with the bottom margin above it, as CSS
// collapses margins; but CSS never collapses padding or a rule, and here they
// lie in the margin. The block below gets them added to its own margin.
QTextBlockFormat PreviewBlockLayout::clearPaddingBelow(QTextBlockFormat format) {
    if (paddingBelow_ > 0 && format.topMargin() > 0)
        format.setTopMargin(format.topMargin() + paddingBelow_);
    paddingBelow_ = 0;
    return format;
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

// The view draws the marker in the indent in front of the first line, so
// that it is neither selected nor copied with the text.
void PreviewBlockLayout::setMarker(QTextBlockFormat& format, const ItemContext& item,
                                   const QTextCharFormat& charFormat) const {
    const ListContext& list = lists_.back();
    format.setProperty(kListMarker, true);
    format.setProperty(kObjectColour, charFormat.foreground().color());
    format.setProperty(kObjectLineColour, theme_.mutedText);
    format.setProperty(kObjectFillColour, theme_.background);
    MarkerKind kind = MarkerKind::Number;
    if (item.task != TaskState::None) {
        kind = item.task == TaskState::Done ? MarkerKind::TaskDone : MarkerKind::TaskOpen;
    } else if (!list.ordered) {
        static constexpr MarkerKind kBullets[] = {MarkerKind::Disc, MarkerKind::Circle, MarkerKind::Square};
        kind = kBullets[std::min<size_t>(lists_.size(), 3) - 1];
    } else {
        format.setProperty(kObjectText, markerText(item.number));
    }
    format.setProperty(kObjectKind, static_cast<int>(kind));
}

// The empty block Qt keeps in front of or behind a table cannot be removed;
// it is flattened so that it adds no visible gap, and marked so that copying
// leaves it out.
void PreviewBlockLayout::collapseFreshBlock() {
    if (!fresh_)
        return;
    flushText();
    QTextBlockFormat format;
    format.setLayoutDirection(Qt::LeftToRight);
    format.setLineHeight(0, QTextBlockFormat::FixedHeight);
    format.setProperty(kStructuralBlock, true);
    QTextCharFormat charFormat;
    charFormat.setProperty(QTextFormat::FontPixelSize, 1);
    cursor_.setBlockFormat(format);
    cursor_.setBlockCharFormat(charFormat);
}

void PreviewBlockLayout::finish() {
    flushText();
    collapseFreshBlock();
}

// Some blocks (a code block, a quote, a table) cannot carry a list marker on
// their first line; an item that starts with one gets its marker line first.
// Returns the gap above the block: its margin must hold the padding as well,
// which the gap would otherwise swallow.
qreal PreviewBlockLayout::prepareContainer() {
    if (pendingItem())
        placeBlock(paragraphFormat(), blockCharFormat());
    // The gap holds the padding below the block above.
    paddingBelow_ = 0;
    return fresh_ ? 0 : cursor_.blockFormat().bottomMargin();
}

void PreviewBlockLayout::continueAfter(QTextFrame* frame) {
    flushText();
    cursor_ = frame->lastCursorPosition();
    cursor_.movePosition(QTextCursor::NextBlock);
    fresh_ = true;
}

void PreviewBlockLayout::lastBlockMargin(qreal margin) {
    if (fresh_)
        return;
    QTextBlockFormat format;
    format.setBottomMargin(paddingBelow_ + margin);
    mergeBlockFormat(format);
}

QTextCharFormat PreviewBlockLayout::enterParagraph() {
    const QTextCharFormat format = blockCharFormat();
    placeBlock(paragraphFormat(), format, true);
    return format;
}

QTextCharFormat PreviewBlockLayout::enterHeading(int level, const QString& anchor) {
    level = std::clamp(level, 1, 6);
    QTextBlockFormat block;
    block.setLayoutDirection(Qt::LeftToRight);
    block.setHeadingLevel(level);
    // The first block of the preview has no gap above it.
    const bool first = fresh_ && cursor_.position() == 0;
    block.setTopMargin(first ? 0 : 24);
    block.setBottomMargin(16);
    // A hairline under the two top levels, as on the web: 0.3 em below the
    // text, in the border colour, 16 px above what follows.
    const qreal padding = level <= 2 ? std::round(kHeadingSizes[level - 1] * 0.3) : 0;
    if (level <= 2) {
        block.setBottomMargin(padding + 1 + 16);
        block.setProperty(kUnderlineColour, theme_.border);
        block.setProperty(kUnderlineOffset, padding);
    }
    setLineHeight(block, headingDistance_[level - 1]);
    QTextCharFormat format = blockCharFormat();
    format.setProperty(QTextFormat::FontPixelSize, kHeadingSizes[level - 1]);
    format.setFontWeight(QFont::DemiBold);
    if (level == 6)
        format.setForeground(theme_.mutedText);
    if (!anchor.isEmpty())
        format.setAnchorNames({anchor});
    placeBlock(block, format);
    paddingBelow_ = level <= 2 ? padding + 1 : 0;
    return format;
}

int PreviewBlockLayout::blockPosition() {
    flushText();
    return cursor_.block().position();
}

// An empty block of the given height, drawn by the view in the colour.
void PreviewBlockLayout::insertRule(qreal height, const QColor& colour, qreal topMargin, qreal bottomMargin) {
    if (pendingItem())
        placeBlock(paragraphFormat(), blockCharFormat());
    collapseFreshBlock();
    fresh_ = false;
    QTextBlockFormat format;
    format.setLayoutDirection(Qt::LeftToRight);
    format.setLineHeight(height, QTextBlockFormat::FixedHeight);
    format.setTopMargin(topMargin);
    format = clearPaddingBelow(format);
    format.setBottomMargin(bottomMargin);
    format.setProperty(kStructuralBlock, true);
    format.setProperty(kRuleThickness, height);
    format.setProperty(kDecorationColour, colour);
    decorate(format);
    QTextCharFormat tiny;
    tiny.setProperty(QTextFormat::FontPixelSize, 1);
    flushText();
    cursor_.insertBlock(format, tiny);
}

void PreviewBlockLayout::insertThematicBreak() {
    // GitHub's rule is a 4 px bar in the border colour. Qt's own rules are
    // painted in the palette's Dark colour, whatever the theme, and a block's
    // background only over the height of its (here 1 px) text.
    insertRule(kRuleHeight, theme_.border, kRuleMargin, kRuleMargin);
}

void PreviewBlockLayout::enterCodeBlock(QString code) {
    const qreal gap = prepareContainer();
    if (code.endsWith(QLatin1Char('\n')))
        code.chop(1);
    QTextBlockFormat line;
    line.setLayoutDirection(Qt::LeftToRight);
    setLineHeight(line, codeDistance_);
    // A wrapped line continues indented, behind a mark the view draws there.
    line.setLeftMargin(kCodePadding + kContinuationIndent);
    line.setTextIndent(-kContinuationIndent);
    line.setRightMargin(kCodePadding);
    line.setProperty(kCodeLineBlock, true);
    line.setProperty(kCodeLeft, horizontalInset());
    line.setProperty(kCodeRight, kQuoteGap * static_cast<qreal>(bars_.size()));
    line.setProperty(kDecorationFill, theme_.secondaryBackground);
    decorate(line);
    // The padding lies in the margins of the first and the last line, where
    // the view draws the background too.
    for (int edges = 0; edges < 4; ++edges) {
        QTextBlockFormat& format = codeFormats_[edges];
        format = line;
        format.setProperty(kCodeEdges, edges);
        if (edges & kFirstBlock)
            format.setTopMargin(gap + kCodePadding);
        if (edges & kLastBlock)
            format.setBottomMargin(kCodePadding + kParagraphGap);
    }
    pendingCode_ = std::move(code);
    codeLine_ = 0;
}

bool PreviewBlockLayout::continueCodeBlock(Clock::time_point deadline) {
    QTextCharFormat format = blockCharFormat();
    format.merge(code_);
    if (bars_.size() == qsizetype(alertDepth_))
        format.setForeground(theme_.text);
    // Each source line becomes its own block, so line breaks are kept as
    // written. The lines between the first and the last share one format,
    // and Qt makes a block of each line of a text written in one go.
    while (codeLine_ >= 0) {
        const qsizetype lastLine = pendingCode_.lastIndexOf(QLatin1Char('\n')) + 1;
        if (codeLine_ == 0) {
            const qsizetype end = pendingCode_.indexOf(QLatin1Char('\n'));
            startBlock(codeFormats_[kFirstBlock | (end < 0 ? kLastBlock : 0)], format);
            cursor_.insertText(pendingCode_.left(end < 0 ? pendingCode_.size() : end), format);
            codeLine_ = end < 0 ? -1 : end + 1;
        } else if (codeLine_ < lastLine) {
            qsizetype stop = codeLine_;
            for (int lines = 0; lines < kCodeLinesPerStep && stop < lastLine; ++lines)
                stop = pendingCode_.indexOf(QLatin1Char('\n'), stop) + 1;
            cursor_.insertBlock(codeFormats_[0], format);
            cursor_.insertText(pendingCode_.mid(codeLine_, stop - 1 - codeLine_), format);
            codeLine_ = stop;
        } else {
            cursor_.insertBlock(codeFormats_[kLastBlock], format);
            cursor_.insertText(pendingCode_.mid(codeLine_), format);
            codeLine_ = -1;
        }
        if (codeLine_ < 0)
            paddingBelow_ = kCodePadding;
        else if (Clock::now() >= deadline)
            return false;
    }
    pendingCode_.clear();
    return true;
}

void PreviewBlockLayout::pushQuote(const QColor& bar, qreal padding) {
    QuoteContext quote;
    quote.padding = padding;
    if (bars_.size() < kMaxQuoteBars) {
        QuoteBar drawn;
        drawn.x = horizontalInset();
        drawn.quote = ++quoteSerial_;
        drawn.colour = bar.rgba();
        drawn.padding = padding;
        bars_.append(drawn);
        quote.drawn = true;
    }
    quotes_.push_back(quote);
}

void PreviewBlockLayout::enterQuote() {
    prepareContainer();
    pushQuote(theme_.border, 0);
}

QTextCharFormat PreviewBlockLayout::enterAlert(AlertKind kind, const QString& title) {
    const QColor accent = alertColour(kind, theme_.dark);
    const qreal gap = prepareContainer();
    pushQuote(accent, kAlertPadding);
    alertDepth_ += 1;
    QTextCharFormat titleFormat = blockCharFormat();
    titleFormat.setForeground(accent);
    titleFormat.setFontWeight(QFont::Medium);
    QTextBlockFormat block = paragraphFormat();
    setLineHeight(block, alertTitleDistance_);
    block.setTopMargin(gap + kAlertPadding);
    placeBlock(block, titleFormat);
    QTextCharFormat icon = titleFormat;
    icon.setObjectType(kAlertIconObject);
    // Standing on the text's descent, the icon is centred on its x-height
    // and leaves the line as high as the text; Qt's AlignMiddle would make
    // it deeper.
    icon.setVerticalAlignment(QTextCharFormat::AlignBottom);
    icon.setProperty(kObjectKind, static_cast<int>(kind));
    icon.setProperty(kObjectColour, accent);
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), icon);
    cursor_.insertText(title, titleFormat);
    return blockCharFormat();
}

void PreviewBlockLayout::exitQuote() {
    const QuoteContext quote = quotes_.back();
    quotes_.pop_back();
    if (!quote.drawn)
        return;
    // The quote's bar reaches its padding past the last block, then the gap.
    paddingBelow_ += quote.padding;
    lastBlockMargin(kParagraphGap);
    bars_.pop_back();
    if (qsizetype(alertDepth_) > bars_.size())
        alertDepth_ -= 1;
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
    insertRule(1, theme_.border, kParagraphGap, kParagraphGap);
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

void PreviewBlockLayout::enterTable(TableShape shape, WrappedTable* wrapped) {
    const qreal gap = prepareContainer();
    TableContext context;
    context.shape = std::move(shape);
    context.shape.rows = std::max(context.shape.rows, 1);
    context.wrapped = wrapped;
    if (context.shape.singleLine) {
        prepareTableRows(context, gap);
        tables_.push_back(std::move(context));
        return;
    }
    collapseFreshBlock();
    if (wrapped)
        wrapped->inset = textInset();
    tables_.push_back(std::move(context));
    startTablePart();
    QTextTableFormat format = tables_.back().part->format();
    format.setTopMargin(gap);
    tables_.back().part->setFormat(format);
}

// Rows of one line each, aligned by tab stops: the view draws the rules and
// the shading from the column boundaries each row carries.
void PreviewBlockLayout::prepareTableRows(TableContext& context, qreal gapAbove) {
    const TableShape& shape = context.shape;
    QList<qreal> boundaries{0};
    for (qreal width : shape.widths)
        boundaries.append(boundaries.last() + width);
    for (int kind = 0; kind < 3; ++kind) {
        const bool header = kind == 0;
        QTextBlockFormat format;
        format.setLayoutDirection(Qt::LeftToRight);
        setLineHeight(format, bodyDistance_);
        // Row boxes touch: the padding below one row, the rule and the
        // padding above the next.
        format.setTopMargin(2 * kCellPaddingY + kCellRule);
        format.setNonBreakableLines(true);
        QList<QTextOption::Tab> tabs;
        for (size_t column = 0; column < shape.widths.size(); ++column) {
            const qreal left = boundaries[qsizetype(column)] + kCellRule;
            const qreal right = boundaries[qsizetype(column) + 1];
            const auto alignment = column < shape.alignments.size() ? shape.alignments[column] : std::nullopt;
            // Header cells are centred, as browsers show them, unless the column says otherwise.
            const Qt::Alignment align = alignment.value_or(header ? Qt::AlignHCenter : Qt::AlignLeft);
            if (align & Qt::AlignRight)
                tabs.append(QTextOption::Tab(right - kCellPaddingX, QTextOption::RightTab));
            else if (align & Qt::AlignHCenter)
                tabs.append(QTextOption::Tab((left + right) / 2, QTextOption::CenterTab));
            else
                tabs.append(QTextOption::Tab(left + kCellPaddingX, QTextOption::LeftTab));
        }
        format.setTabPositions(tabs);
        format.setProperty(kTableColumns, QVariant::fromValue(boundaries));
        format.setProperty(kDecorationColour, theme_.border);
        if (kind == 2) {
            format.setProperty(kTableShaded, true);
            format.setProperty(kDecorationFill, theme_.secondaryBackground);
        }
        decorate(format);
        context.rowFormats[kind] = format;
    }
    context.rowFormats[0].setTopMargin(gapAbove + kCellPaddingY + kCellRule);
    context.rowFormats[0].setProperty(kTableEdges, int(kFirstBlock));
}

void PreviewBlockLayout::startTablePart() {
    TableContext& context = tables_.back();
    const bool firstPart = context.part == nullptr;
    if (!firstPart) {
        continueAfter(context.part);
        collapseFreshBlock();
    }
    const int columns = static_cast<int>(std::max<size_t>(context.shape.alignments.size(), 1));
    QTextTableFormat format;
    // Cells draw their own rules (left and top, and the outer ones): Qt's
    // collapsed borders look up neighbouring cells for every cell laid out,
    // in time that grows with the document.
    format.setBorder(0);
    format.setCellSpacing(0);
    format.setCellPadding(kCellPaddingY);
    format.setLeftMargin(horizontalInset());
    format.setProperty(kStructuralBlock, true); // a data table: copied as tab-separated rows
    if (firstPart)
        format.setHeaderRowCount(1);
    QList<QTextLength> widths;
    for (qreal width : context.shape.widths)
        widths.append(QTextLength(QTextLength::FixedLength, width));
    format.setColumnWidthConstraints(widths);
    const int remaining = context.shape.rows - (context.row + 1);
    const bool last = remaining <= kRowsPerTablePart;
    format.setBottomMargin(last ? kParagraphGap : 0);
    flushText();
    context.part = cursor_.insertTable(std::min(remaining, kRowsPerTablePart), columns, format);
    if (context.wrapped)
        context.wrapped->parts.emplace_back(context.part);
    context.partRow = -1;
}

void PreviewBlockLayout::enterTableRow(bool header) {
    TableContext& context = tables_.back();
    if (!context.shape.singleLine && context.partRow + 1 >= context.part->rows())
        startTablePart();
    context.row += 1;
    context.column = -1;
    context.headerRow = header;
    if (context.shape.singleLine) {
        const int kind = header || context.row == 0 ? 0 : (context.row % 2 == 0 ? 2 : 1);
        startBlock(context.rowFormats[kind], blockCharFormat());
        return;
    }
    context.partRow += 1;
}

QTextCharFormat PreviewBlockLayout::enterTableCell() {
    TableContext& context = tables_.back();
    context.column += 1;
    const int column = context.column;
    QTextCharFormat format = blockCharFormat();
    if (context.headerRow)
        format.setFontWeight(QFont::DemiBold);
    if (context.shape.singleLine) {
        flushTab();
        // Each cell starts at its tab stop; the tab goes in with the cell's text.
        pendingTab_ = size_t(column) < context.shape.widths.size();
        return format;
    }
    QTextTableCell cell = context.part->cellAt(context.partRow, column);
    if (!cell.isValid())
        return blockCharFormat();
    flushText();
    cursor_ = cell.firstCursorPosition();
    if (column == 0)
        recordSource();
    QTextBlockFormat block;
    block.setLayoutDirection(Qt::LeftToRight);
    setLineHeight(block, bodyDistance_);
    const auto alignment = static_cast<size_t>(column) < context.shape.alignments.size()
                               ? context.shape.alignments[size_t(column)]
                               : std::nullopt;
    block.setAlignment(alignment.value_or(context.headerRow ? Qt::AlignHCenter : Qt::AlignLeft));
    // Cells hold inline content directly; they are not list items.
    cursor_.setBlockFormat(block);
    cursor_.setBlockCharFormat(format);
    fresh_ = false;
    directionPending_ = true;
    // The cell's format last: setting its first block's character format
    // replaces the cell format set before it (zebra rows and padding lost).
    QTextTableCellFormat cellFormat;
    if (!context.headerRow && context.row % 2 == 0)
        cellFormat.setBackground(theme_.secondaryBackground);
    cellFormat.setLeftPadding(kCellPaddingX);
    cellFormat.setRightPadding(kCellPaddingX);
    // Qt puts a line's extra height below its text, a browser half above it.
    cellFormat.setTopPadding(kCellPaddingY + bodyDistance_ / 2);
    cellFormat.setBottomPadding(kCellPaddingY - bodyDistance_ / 2);
    // A browser's cells are centred vertically.
    cellFormat.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    const auto rule = [&](auto setWidth, auto setStyle, auto setBrush) {
        (cellFormat.*setWidth)(kCellRule);
        (cellFormat.*setStyle)(QTextFrameFormat::BorderStyle_Solid);
        (cellFormat.*setBrush)(theme_.border);
    };
    rule(&QTextTableCellFormat::setLeftBorder, &QTextTableCellFormat::setLeftBorderStyle,
         &QTextTableCellFormat::setLeftBorderBrush);
    rule(&QTextTableCellFormat::setTopBorder, &QTextTableCellFormat::setTopBorderStyle,
         &QTextTableCellFormat::setTopBorderBrush);
    if (size_t(column) + 1 >= context.shape.alignments.size())
        rule(&QTextTableCellFormat::setRightBorder, &QTextTableCellFormat::setRightBorderStyle,
             &QTextTableCellFormat::setRightBorderBrush);
    if (context.row + 1 >= context.shape.rows)
        rule(&QTextTableCellFormat::setBottomBorder, &QTextTableCellFormat::setBottomBorderStyle,
             &QTextTableCellFormat::setBottomBorderBrush);
    cell.setFormat(cellFormat);
    return format;
}

qreal PreviewBlockLayout::availableTableWidth() const {
    const qreal page = document_.pageSize().width();
    if (page <= 0)
        return 0;
    return std::max<qreal>(0, page - 2 * document_.documentMargin() - textInset());
}

bool PreviewBlockLayout::canPause() const {
    if (tables_.empty())
        return true;
    const TableContext& context = tables_.back();
    return context.shape.singleLine || context.partRow + 1 >= context.part->rows();
}

void PreviewBlockLayout::exitTableRow() {
    flushTab();
}

void PreviewBlockLayout::flushTab() {
    if (!pendingTab_)
        return;
    pendingTab_ = false;
    write(QStringLiteral("\t"), blockCharFormat());
}

// Runs of one format are written in one insertion: each costs Qt a lookup
// of its format and of its place in the document.
void PreviewBlockLayout::write(const QString& text, const QTextCharFormat& format) {
    if (directionPending_)
        findDirection(text);
    if (!pendingText_.isEmpty() && format != pendingFormat_)
        flushText();
    if (pendingText_.isEmpty())
        pendingFormat_ = format;
    pendingText_ += text;
}

// Blocks are laid out left to right unless their first strong character is
// right-to-left, as a browser does for dir="auto"; Qt would look for that
// character each time it lays a block out.
void PreviewBlockLayout::findDirection(const QString& text) {
    for (const QChar c : text) {
        const QChar::Direction direction = c.direction();
        if (direction == QChar::DirL) {
            directionPending_ = false;
            return;
        }
        if (direction == QChar::DirR || direction == QChar::DirAL) {
            directionPending_ = false;
            QTextBlockFormat rightToLeft;
            rightToLeft.setLayoutDirection(Qt::RightToLeft);
            mergeBlockFormat(rightToLeft);
            return;
        }
    }
}

void PreviewBlockLayout::flushText() {
    if (pendingText_.isEmpty())
        return;
    cursor_.insertText(pendingText_, pendingFormat_);
    // The buffer is kept for the next run; what it held is wiped at the end.
    pendingText_.resize(0);
}

void PreviewBlockLayout::widenLastCharacter(qreal room) {
    // What was written before the current run is in the document already,
    // under a format that may be shared; only the run held back is widened.
    if (pendingText_.isEmpty())
        return;
    qsizetype last = pendingText_.size() - 1;
    if (last > 0 && pendingText_.at(last).isLowSurrogate() && pendingText_.at(last - 1).isHighSurrogate())
        --last;
    const QChar c = pendingText_.at(last);
    if (c == QChar::LineSeparator || c == QChar::ObjectReplacementCharacter || c == QLatin1Char('\t') ||
        pendingFormat_.isImageFormat() || pendingFormat_.objectType() != QTextFormat::NoObject)
        return;
    // The text before a code span and the span alternate: one kept for each.
    Widened* widened = nullptr;
    for (Widened& kept : widened_) {
        if (kept.room == room && kept.from == pendingFormat_)
            widened = &kept;
    }
    if (!widened) {
        widened = &widened_[nextWidened_];
        nextWidened_ = (nextWidened_ + 1) % std::size(widened_);
        widened->from = pendingFormat_;
        widened->room = room;
        widened->made = pendingFormat_;
        widened->made.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        widened->made.setFontLetterSpacing(room);
    }
    const QString tail = pendingText_.sliced(last);
    pendingText_.truncate(last);
    write(tail, widened->made);
}

void PreviewBlockLayout::insertInline(const QString& text, const QTextCharFormat& format) {
    ensureBlock();
    // A tab that would show the cell's link, line or shading over its gap
    // goes in on its own.
    if (pendingTab_ && !format.isAnchor() && !format.fontStrikeOut() &&
        format.background().style() == Qt::NoBrush && !format.hasProperty(kInlineCodeFill) &&
        format.objectType() == QTextFormat::NoObject) {
        pendingTab_ = false;
        write(QStringLiteral("\t"), format);
        write(text, format);
        return;
    }
    flushTab();
    write(text, format);
}

void PreviewBlockLayout::exitTable() {
    TableContext& context = tables_.back();
    if (context.shape.singleLine) {
        // The last row's padding and rule below it, then the gap.
        paddingBelow_ = kCellPaddingY + kCellRule;
        QTextBlockFormat last;
        last.setBottomMargin(paddingBelow_ + kParagraphGap);
        last.setProperty(kTableEdges, (context.row == 0 ? int(kFirstBlock) : 0) | int(kLastBlock));
        if (!fresh_)
            mergeBlockFormat(last);
    } else {
        continueAfter(context.part);
    }
    tables_.pop_back();
}

// Inline content outside any paragraph (never produced by cmark-gfm, but a
// builder must not write into a block that is not its own).
void PreviewBlockLayout::ensureBlock() {
    if (fresh_)
        placeBlock(paragraphFormat(), blockCharFormat());
}

QTextCursor& PreviewBlockLayout::inlineCursor() {
    ensureBlock();
    flushText();
    return cursor_;
}

void PreviewBlockLayout::mergeBlockFormat(const QTextBlockFormat& format) {
    flushText();
    cursor_.mergeBlockFormat(format);
}

PreviewBlockLayout::~PreviewBlockLayout() {
    pendingText_.fill(QChar(0));
}

} // namespace plumewick::views::internal
