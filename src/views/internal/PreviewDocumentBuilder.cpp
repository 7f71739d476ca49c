#include "internal/PreviewDocumentBuilder.h"

#include <cmark-gfm-core-extensions.h>
#include <cstring>
#include <vector>

namespace plumewick::views::internal {

namespace {

QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

enum class ExtensionKind { None, Table, TableRow, TableCell, Strikethrough };

ExtensionKind extensionKind(cmark_node* node) {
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

} // namespace

PreviewDocumentBuilder::PreviewDocumentBuilder(QTextDocument& document, const MarkdownTheme& theme)
    : blocks_(document, theme)
    , inlines_(blocks_, theme) {}

bool PreviewDocumentBuilder::buildUntil(cmark_iter* iter, Clock::time_point deadline) {
    cmark_event_type event;
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER)
            enter(iter, node);
        else
            exit(node);
        const bool topLevelDone = cmark_node_get_type(cmark_node_parent(node)) == CMARK_NODE_DOCUMENT &&
                                  (event == CMARK_EVENT_EXIT || cmark_node_first_child(node) == nullptr);
        if (topLevelDone && Clock::now() >= deadline)
            return false;
    }
    blocks_.finish();
    return true;
}

void PreviewDocumentBuilder::enter(cmark_iter* iter, cmark_node* node) {
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_DOCUMENT:
        break;
    case CMARK_NODE_PARAGRAPH:
        inlines_.beginBlock(blocks_.enterParagraph());
        break;
    case CMARK_NODE_HEADING:
        inlines_.beginBlock(blocks_.enterHeading(cmark_node_get_heading_level(node)));
        break;
    case CMARK_NODE_CODE_BLOCK:
        blocks_.insertCodeBlock(fromUtf8(cmark_node_get_literal(node)));
        break;
    case CMARK_NODE_BLOCK_QUOTE:
        blocks_.enterQuote();
        break;
    case CMARK_NODE_LIST:
        enterList(node);
        break;
    case CMARK_NODE_ITEM:
        enterItem(node);
        break;
    case CMARK_NODE_THEMATIC_BREAK:
        blocks_.insertThematicBreak();
        break;
    case CMARK_NODE_TEXT:
        inlines_.insertText(fromUtf8(cmark_node_get_literal(node)));
        break;
    case CMARK_NODE_SOFTBREAK:
        inlines_.insertText(QStringLiteral(" "));
        break;
    case CMARK_NODE_LINEBREAK:
        inlines_.insertText(QString(QChar::LineSeparator));
        break;
    case CMARK_NODE_CODE:
        inlines_.insertCode(fromUtf8(cmark_node_get_literal(node)));
        break;
    case CMARK_NODE_EMPH:
        inlines_.beginEmphasis();
        break;
    case CMARK_NODE_STRONG:
        inlines_.beginStrong();
        break;
    case CMARK_NODE_LINK:
        inlines_.beginLink(fromUtf8(cmark_node_get_url(node)), fromUtf8(cmark_node_get_title(node)));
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

void PreviewDocumentBuilder::exit(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_EMPH:
    case CMARK_NODE_STRONG:
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE: // only images shown as links reach their exit
        inlines_.end();
        break;
    case CMARK_NODE_BLOCK_QUOTE:
        blocks_.exitQuote();
        break;
    case CMARK_NODE_LIST:
        blocks_.exitList();
        break;
    case CMARK_NODE_ITEM:
        blocks_.exitItem();
        break;
    default:
        switch (extensionKind(node)) {
        case ExtensionKind::Table:
            blocks_.exitTable();
            break;
        case ExtensionKind::TableCell:
        case ExtensionKind::Strikethrough:
            inlines_.end();
            break;
        case ExtensionKind::TableRow:
        case ExtensionKind::None:
            break;
        }
        break;
    }
}

void PreviewDocumentBuilder::enterExtension(cmark_node* node) {
    switch (extensionKind(node)) {
    case ExtensionKind::Table:
        enterTable(node);
        break;
    case ExtensionKind::TableRow:
        blocks_.enterTableRow(cmark_gfm_extensions_get_table_row_is_header(node) != 0);
        break;
    case ExtensionKind::TableCell:
        inlines_.beginBlock(blocks_.enterTableCell());
        break;
    case ExtensionKind::Strikethrough:
        inlines_.beginStrikethrough();
        break;
    case ExtensionKind::None:
        break;
    }
}

void PreviewDocumentBuilder::enterList(cmark_node* node) {
    const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
    blocks_.enterList(ordered, cmark_node_get_list_tight(node) != 0,
                      ordered ? cmark_node_get_list_start(node) : 1);
}

void PreviewDocumentBuilder::enterItem(cmark_node* node) {
    QTextBlockFormat::MarkerType marker = QTextBlockFormat::MarkerType::NoMarker;
    const char* kind = cmark_node_get_type_string(node);
    if (kind && std::strcmp(kind, "tasklist") == 0) {
        marker = cmark_gfm_extensions_get_tasklist_item_checked(node)
                     ? QTextBlockFormat::MarkerType::Checked
                     : QTextBlockFormat::MarkerType::Unchecked;
    }
    blocks_.enterItem(marker);
}

void PreviewDocumentBuilder::enterTable(cmark_node* node) {
    int rows = 0;
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row))
        ++rows;
    const int columns = cmark_gfm_extensions_get_table_columns(node);
    const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
    std::vector<Qt::Alignment> columnAlignments;
    for (int column = 0; column < columns; ++column) {
        const uint8_t alignment = alignments ? alignments[column] : 0;
        columnAlignments.push_back(alignment == 'c'   ? Qt::AlignHCenter
                                   : alignment == 'r' ? Qt::AlignRight
                                                      : Qt::AlignLeft);
    }
    blocks_.enterTable(rows, std::move(columnAlignments));
}

void PreviewDocumentBuilder::enterImage(cmark_iter* iter, cmark_node* node) {
    // The alternative text is not shown next to a picture that loads.
    if (inlines_.beginImage(fromUtf8(cmark_node_get_url(node)), fromUtf8(cmark_node_get_title(node))))
        cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
}

} // namespace plumewick::views::internal
