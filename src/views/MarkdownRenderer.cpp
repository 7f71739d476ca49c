#include "MarkdownRenderer.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace plumewick {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBodySize = PreviewDocument::kBodyPixelSize;
constexpr int kCodePercent = 85;
constexpr qreal kParagraphGap = 12;
constexpr qreal kTightItemGap = 2;
constexpr qreal kLooseItemGap = 8;
constexpr int kIndentWidth = 26;
constexpr qreal kCodePadding = 12;
constexpr int kQuoteBar = 4;
constexpr int kQuoteGap = 14;
constexpr int kContainersPerChunk = 32;
// An image bigger than this is not decoded: a hostile file must not make the
// preview allocate gigabytes.
constexpr qint64 kMaxImagePixels = 64LL * 1024 * 1024;

// Heading sizes in pixels for levels 1 to 6 (2, 1.5, 1.25, 1, 0.875, 0.85 em).
constexpr int kHeadingSizes[] = {32, 24, 20, 16, 14, 14};

QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

int codeSize(int surrounding)
{
    return static_cast<int>(std::lround(surrounding * kCodePercent / 100.0));
}

QStringList monospaceFamilies()
{
    return {QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), QStringLiteral("monospace")};
}

int pixelSizeOf(const QTextCharFormat& format)
{
    const int size = format.intProperty(QTextFormat::FontPixelSize);
    return size > 0 ? size : kBodySize;
}

enum class ExtensionKind { None, Table, TableRow, TableCell, Strikethrough };

ExtensionKind extensionKind(cmark_node* node)
{
    const char* name = cmark_node_get_type_string(node);
    if (!name)
        return ExtensionKind::None;
    if (std::strcmp(name, "table") == 0)
        return ExtensionKind::Table;
    if (std::strcmp(name, "table_row") == 0 || std::strcmp(name, "table_header") == 0)
        return ExtensionKind::TableRow;
    if (std::strcmp(name, "table_cell") == 0)
        return ExtensionKind::TableCell;
    if (std::strcmp(name, "strikethrough") == 0)
        return ExtensionKind::Strikethrough;
    return ExtensionKind::None;
}

// Walks cmark-gfm's tree once, with its iterator rather than recursion, so that
// deeply nested input cannot exhaust the stack.
class DocumentBuilder {
public:
    DocumentBuilder(QTextDocument& document, const MarkdownTheme& theme)
        : theme_(theme)
        , cursor_(&document)
        , monospace_(monospaceFamilies())
    {
        QTextCharFormat base;
        base.setProperty(QTextFormat::FontPixelSize, kBodySize);
        base.setForeground(theme.text);
        formats_.push_back(base);
        frameListBase_.push_back(0);
    }

    // Builds until the deadline has passed at the end of a top-level block, or
    // to the end. Returns true once everything is built.
    bool buildUntil(cmark_iter* iter, Clock::time_point deadline)
    {
        cmark_event_type event;
        while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
            cmark_node* node = cmark_iter_get_node(iter);
            if (event == CMARK_EVENT_ENTER)
                enter(iter, node);
            else
                exit(node);
            const bool topLevelDone = cmark_node_get_type(cmark_node_parent(node)) == CMARK_NODE_DOCUMENT
                && (event == CMARK_EVENT_EXIT || cmark_node_first_child(node) == nullptr);
            if (topLevelDone && Clock::now() >= deadline)
                return false;
        }
        collapseFreshBlock();
        return true;
    }

private:
    struct ListContext {
        bool ordered = false;
        bool tight = true;
        int start = 1;
        int itemCount = 0;
        QTextList* list = nullptr;
    };
    struct ItemContext {
        bool markerPending = true;
        QTextBlockFormat::MarkerType marker = QTextBlockFormat::MarkerType::NoMarker;
    };
    struct TableContext {
        QTextTable* table = nullptr;
        int row = -1;
        int column = -1;
        bool headerRow = false;
        std::vector<Qt::Alignment> alignments;
    };

    void enter(cmark_iter* iter, cmark_node* node)
    {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_DOCUMENT:
            break;
        case CMARK_NODE_PARAGRAPH:
            enterParagraph(node);
            break;
        case CMARK_NODE_HEADING:
            enterHeading(node);
            break;
        case CMARK_NODE_CODE_BLOCK:
            insertCodeBlock(node);
            break;
        case CMARK_NODE_BLOCK_QUOTE:
            enterQuote();
            break;
        case CMARK_NODE_LIST:
            enterList(node);
            break;
        case CMARK_NODE_ITEM:
            enterItem(node);
            break;
        case CMARK_NODE_THEMATIC_BREAK:
            insertThematicBreak();
            break;
        case CMARK_NODE_TEXT:
            insertText(fromUtf8(cmark_node_get_literal(node)));
            break;
        case CMARK_NODE_SOFTBREAK:
            insertText(QStringLiteral(" "));
            break;
        case CMARK_NODE_LINEBREAK:
            insertText(QString(QChar::LineSeparator));
            break;
        case CMARK_NODE_CODE:
            insertInlineCode(fromUtf8(cmark_node_get_literal(node)));
            break;
        case CMARK_NODE_EMPH:
            pushFormat([](QTextCharFormat& f) { f.setFontItalic(true); });
            break;
        case CMARK_NODE_STRONG:
            pushFormat([](QTextCharFormat& f) { f.setFontWeight(QFont::DemiBold); });
            break;
        case CMARK_NODE_LINK:
            pushLink(fromUtf8(cmark_node_get_url(node)), fromUtf8(cmark_node_get_title(node)));
            break;
        case CMARK_NODE_IMAGE:
            enterImage(iter, node);
            break;
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE:
            // Raw HTML is never passed through (safe mode).
            break;
        default:
            enterExtension(node);
            break;
        }
    }

    void exit(cmark_node* node)
    {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
        case CMARK_NODE_HEADING:
        case CMARK_NODE_EMPH:
        case CMARK_NODE_STRONG:
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE: // only images shown as links reach their exit
            formats_.pop_back();
            break;
        case CMARK_NODE_BLOCK_QUOTE:
            exitQuote();
            break;
        case CMARK_NODE_LIST:
            exitList();
            break;
        case CMARK_NODE_ITEM:
            if (items_.back().markerPending)
                placeBlock(paragraphFormat(), blockCharFormat()); // an empty item still shows its marker
            items_.pop_back();
            break;
        default:
            switch (extensionKind(node)) {
            case ExtensionKind::Table:
                leaveTable();
                break;
            case ExtensionKind::TableCell:
            case ExtensionKind::Strikethrough:
                formats_.pop_back();
                break;
            case ExtensionKind::TableRow:
            case ExtensionKind::None:
                break;
            }
            break;
        }
    }

    void enterExtension(cmark_node* node)
    {
        switch (extensionKind(node)) {
        case ExtensionKind::Table:
            enterTable(node);
            break;
        case ExtensionKind::TableRow:
            tables_.back().row += 1;
            tables_.back().column = -1;
            tables_.back().headerRow = cmark_gfm_extensions_get_table_row_is_header(node) != 0;
            break;
        case ExtensionKind::TableCell:
            enterTableCell();
            break;
        case ExtensionKind::Strikethrough:
            pushFormat([](QTextCharFormat& f) { f.setFontStrikeOut(true); });
            break;
        case ExtensionKind::None:
            break;
        }
    }

    // Blocks

    int listLevel() const { return static_cast<int>(lists_.size()) - frameListBase_.back(); }

    QTextBlockFormat paragraphFormat() const
    {
        QTextBlockFormat format;
        qreal gap = kParagraphGap;
        if (!lists_.empty() && listLevel() > 0)
            gap = lists_.back().tight ? kTightItemGap : kLooseItemGap;
        format.setBottomMargin(gap);
        return format;
    }

    QTextCharFormat blockCharFormat() const
    {
        QTextCharFormat format = formats_.front();
        if (quoteDepth_ > 0)
            format.setForeground(theme_.mutedText);
        return format;
    }

    // Starts a new block, or takes over the empty block the cursor sits in when
    // nothing has been written there yet (a new document, cell, frame, or the
    // block Qt leaves after a table or frame).
    void placeBlock(QTextBlockFormat format, const QTextCharFormat& charFormat)
    {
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
            attachToList(*item, charFormat);
    }

    ItemContext* pendingItem()
    {
        if (items_.empty() || !items_.back().markerPending || listLevel() <= 0)
            return nullptr;
        return &items_.back();
    }

    void attachToList(ItemContext& item, const QTextCharFormat& charFormat)
    {
        // An item whose first child is a list shares its line with the inner
        // marker; every outer item still waiting is served by this block.
        for (ItemContext& waiting : items_)
            waiting.markerPending = false;
        (void)item;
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
    void collapseFreshBlock()
    {
        if (!fresh_)
            return;
        QTextBlockFormat format;
        format.setLineHeight(0, QTextBlockFormat::FixedHeight);
        QTextCharFormat charFormat;
        charFormat.setProperty(QTextFormat::FontPixelSize, 1);
        cursor_.setBlockFormat(format);
        cursor_.setBlockCharFormat(charFormat);
    }

    // Containers such as tables and frames cannot hold a list marker; an item
    // that starts with one gets its marker line first.
    // Returns the top margin the container needs: Qt drops the bottom margin of
    // a block in front of a frame, so the container keeps the gap instead.
    qreal prepareContainer()
    {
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
    void startChunkIfFull()
    {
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

    void continueAfter(QTextFrame* frame)
    {
        cursor_ = frame->lastCursorPosition();
        cursor_.movePosition(QTextCursor::NextBlock);
        fresh_ = true;
    }

    void enterParagraph(cmark_node*)
    {
        const QTextCharFormat format = blockCharFormat();
        placeBlock(paragraphFormat(), format);
        formats_.push_back(format);
    }

    void enterHeading(cmark_node* node)
    {
        const int level = std::clamp(cmark_node_get_heading_level(node), 1, 6);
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
        formats_.push_back(format);
        if (level <= 2) {
            // A hairline under the two top levels, as on the web.
            QTextBlockFormat rule;
            rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                QTextLength(QTextLength::PercentageLength, 100));
            cursor_.mergeBlockFormat(rule);
        }
    }

    void insertThematicBreak()
    {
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

    void insertCodeBlock(cmark_node* node)
    {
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
        QString code = fromUtf8(cmark_node_get_literal(node));
        if (code.endsWith(QLatin1Char('\n')))
            code.chop(1);
        // Each source line becomes its own block, so line breaks are kept as written.
        cursor_.insertText(code, format);
        continueAfter(frame);
    }

    void enterQuote()
    {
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
            QTextLength(QTextLength::FixedLength, kQuoteGap), QTextLength(QTextLength::VariableLength, 0)});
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

    void exitQuote()
    {
        lastBlockMargin(0);
        collapseFreshBlock();
        frameListBase_.pop_back();
        quoteDepth_ -= 1;
        containerDepth_ -= 1;
        continueAfter(quotes_.back());
        quotes_.pop_back();
    }

    void lastBlockMargin(qreal margin)
    {
        if (fresh_)
            return;
        QTextBlockFormat format;
        format.setBottomMargin(margin);
        cursor_.mergeBlockFormat(format);
    }

    void enterList(cmark_node* node)
    {
        ListContext list;
        list.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        list.tight = cmark_node_get_list_tight(node) != 0;
        list.start = list.ordered ? cmark_node_get_list_start(node) : 1;
        lists_.push_back(list);
    }

    void exitList()
    {
        lists_.pop_back();
        if (listLevel() == 0)
            lastBlockMargin(kParagraphGap);
    }

    void enterItem(cmark_node* node)
    {
        ItemContext item;
        const char* kind = cmark_node_get_type_string(node);
        if (kind && std::strcmp(kind, "tasklist") == 0) {
            item.marker = cmark_gfm_extensions_get_tasklist_item_checked(node)
                ? QTextBlockFormat::MarkerType::Checked
                : QTextBlockFormat::MarkerType::Unchecked;
        }
        items_.push_back(item);
    }

    void enterTable(cmark_node* node)
    {
        const qreal topMargin = prepareContainer();
        int rows = 0;
        for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row))
            ++rows;
        const int columns = cmark_gfm_extensions_get_table_columns(node);
        TableContext context;
        const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
        for (int column = 0; column < columns; ++column) {
            const uint8_t alignment = alignments ? alignments[column] : 0;
            context.alignments.push_back(alignment == 'c' ? Qt::AlignHCenter
                    : alignment == 'r'                   ? Qt::AlignRight
                                                         : Qt::AlignLeft);
        }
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
        tables_.push_back(context);
        containerDepth_ += 1;
    }

    void enterTableCell()
    {
        TableContext& context = tables_.back();
        context.column += 1;
        const int column = context.column;
        QTextTableCell cell = context.table->cellAt(context.row, column);
        if (context.headerRow || context.row % 2 == 0) {
            QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            cellFormat.setBackground(context.headerRow ? theme_.background : theme_.secondaryBackground);
            cellFormat.setLeftPadding(12);
            cellFormat.setRightPadding(12);
            cell.setFormat(cellFormat);
        } else {
            QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
            cellFormat.setLeftPadding(12);
            cellFormat.setRightPadding(12);
            cell.setFormat(cellFormat);
        }
        cursor_ = cell.firstCursorPosition();
        fresh_ = true;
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
        formats_.push_back(format);
    }

    void leaveTable()
    {
        continueAfter(tables_.back().table);
        tables_.pop_back();
        containerDepth_ -= 1;
    }

    // Inlines

    template <typename Change>
    void pushFormat(Change change)
    {
        QTextCharFormat format = formats_.back();
        change(format);
        formats_.push_back(format);
    }

    void pushLink(const QString& url, const QString& title)
    {
        pushFormat([&](QTextCharFormat& f) {
            f.setAnchor(true);
            f.setAnchorHref(url);
            f.setForeground(theme_.link);
            f.setToolTip(title.isEmpty() ? url : title);
        });
    }

    void insertText(const QString& text)
    {
        ensureInlineBlock();
        cursor_.insertText(text, formats_.back());
    }

    void insertInlineCode(const QString& code)
    {
        ensureInlineBlock();
        QTextCharFormat format = formats_.back();
        format.setFontFamilies(monospace_);
        format.setFontFixedPitch(true);
        format.setProperty(QTextFormat::FontPixelSize, codeSize(pixelSizeOf(formats_.back())));
        format.setBackground(theme_.secondaryBackground);
        // Thin spaces pad the background like the rounded box on the web.
        QTextCharFormat padding = format;
        padding.setFontFixedPitch(false);
        cursor_.insertText(QString(QChar(0x2009)), padding);
        cursor_.insertText(code, format);
        cursor_.insertText(QString(QChar(0x2009)), padding);
    }

    void enterImage(cmark_iter* iter, cmark_node* node)
    {
        const QString source = fromUtf8(cmark_node_get_url(node));
        const QUrl url(source);
        if (!isLocalImageReference(url)) {
            // Shown as a link to the picture; nothing is fetched.
            pushLink(source, fromUtf8(cmark_node_get_title(node)));
            return;
        }
        ensureInlineBlock();
        QTextImageFormat image;
        image.setName(url.isLocalFile() ? url.toString() : QUrl::fromLocalFile(url.path()).toString());
        const QString title = fromUtf8(cmark_node_get_title(node));
        if (!title.isEmpty())
            image.setToolTip(title);
        cursor_.insertImage(image);
        // The alternative text is not shown next to a picture that loads.
        cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
    }

    // Inline content outside any paragraph (never produced by cmark-gfm, but a
    // builder must not write into a block that is not its own).
    void ensureInlineBlock()
    {
        if (fresh_)
            placeBlock(paragraphFormat(), blockCharFormat());
    }

    const MarkdownTheme& theme_;
    QTextCursor cursor_;
    QStringList monospace_;
    bool fresh_ = true;
    int quoteDepth_ = 0;
    int containerDepth_ = 0;
    QTextFrame* chunk_ = nullptr;
    int chunkContainers_ = 0;
    std::vector<QTextCharFormat> formats_;
    std::vector<ListContext> lists_;
    std::vector<ItemContext> items_;
    std::vector<TableContext> tables_;
    std::vector<QTextTable*> quotes_;
    std::vector<int> frameListBase_;
};

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

} // namespace

MarkdownTheme MarkdownTheme::light()
{
    MarkdownTheme theme;
    theme.dark = false;
    theme.text = QColor(0x06, 0x06, 0x06);
    theme.background = QColor(Qt::white);
    theme.secondaryBackground = QColor(0xf7, 0xf7, 0xf9);
    theme.link = QColor(0x2c, 0x65, 0xcf);
    theme.border = QColor(0xd1, 0xd9, 0xe0);
    theme.mutedText = QColor(0x59, 0x63, 0x6e);
    return theme;
}

MarkdownTheme MarkdownTheme::darkTheme()
{
    MarkdownTheme theme;
    theme.dark = true;
    theme.text = QColor(0xfb, 0xfb, 0xfc);
    theme.background = QColor(0x18, 0x19, 0x1d);
    theme.secondaryBackground = QColor(0x25, 0x26, 0x2a);
    theme.link = QColor(0x4c, 0x8e, 0xf8);
    theme.border = QColor(0x3d, 0x44, 0x4d);
    theme.mutedText = QColor(0x91, 0x98, 0xa1);
    return theme;
}

MarkdownTheme MarkdownTheme::forPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? darkTheme() : light();
}

bool isLocalImageReference(const QUrl& url)
{
    if (url.isLocalFile())
        return true;
    return url.scheme().isEmpty() && url.host().isEmpty() && url.path().startsWith(QLatin1Char('/'));
}

QVariant PreviewDocument::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource || !isLocalImageReference(name))
        return {};
    const QString path = name.isLocalFile() ? name.toLocalFile() : name.path();
    if (!QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxImagePixels)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image;
}

struct MarkdownRendering::Parts {
    std::unique_ptr<cmark_parser, ParserDeleter> parser;
    std::unique_ptr<cmark_node, NodeDeleter> root;
    cmark_iter* iter = nullptr;
    std::unique_ptr<DocumentBuilder> builder;
    ~Parts()
    {
        if (iter)
            cmark_iter_free(iter);
    }
};

MarkdownRendering::MarkdownRendering(const QString& markdown, const MarkdownTheme& theme)
    : theme_(theme)
    , owned_(std::make_unique<PreviewDocument>())
    , document_(owned_.get())
    , parts_(std::make_unique<Parts>())
{
    document_->setUndoRedoEnabled(false);
    document_->setDocumentMargin(20);
    document_->setIndentWidth(kIndentWidth);
    QFont body = QGuiApplication::font();
    body.setPixelSize(kBodySize);
    document_->setDefaultFont(body);

    cmark_gfm_core_extensions_ensure_registered();
    parts_->parser.reset(cmark_parser_new(CMARK_OPT_DEFAULT));
    for (const char* name : {"autolink", "strikethrough", "tagfilter", "tasklist", "table"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parts_->parser.get(), extension);
    }
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parts_->parser.get(), utf8.constData(), static_cast<size_t>(utf8.size()));
    parts_->root.reset(cmark_parser_finish(parts_->parser.get()));
    if (!parts_->root) {
        parts_.reset();
        return;
    }
    parts_->iter = cmark_iter_new(parts_->root.get());
    parts_->builder = std::make_unique<DocumentBuilder>(*document_, theme_);
}

MarkdownRendering::~MarkdownRendering() = default;

bool MarkdownRendering::isComplete() const
{
    return !parts_;
}

bool MarkdownRendering::buildFor(std::chrono::milliseconds budget)
{
    if (!parts_)
        return true;
    // One change notification per slice, not one per inserted piece.
    QTextCursor batch(document_);
    batch.beginEditBlock();
    // Clock::now() + budget would overflow for the "no limit" budget.
    const auto deadline = budget >= std::chrono::hours(1) ? Clock::time_point::max() : Clock::now() + budget;
    const bool done = parts_->builder->buildUntil(parts_->iter, deadline);
    batch.endEditBlock();
    if (done)
        parts_.reset();
    return done;
}

std::unique_ptr<PreviewDocument> MarkdownRendering::takeDocument()
{
    parts_.reset();
    return std::move(owned_);
}

std::unique_ptr<PreviewDocument> MarkdownRendering::takeDocumentKeepingBuilder()
{
    return std::move(owned_);
}

std::unique_ptr<PreviewDocument> renderMarkdown(const QString& markdown, const MarkdownTheme& theme)
{
    MarkdownRendering rendering(markdown, theme);
    rendering.buildFor(std::chrono::hours(1));
    return rendering.takeDocument();
}

} // namespace plumewick
