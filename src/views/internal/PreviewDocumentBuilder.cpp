// SPDX-License-Identifier: Apache-2.0
#include "internal/PreviewDocumentBuilder.h"

#include "internal/PreviewStyle.h"
#include "internal/PreviewTableMeasure.h"

#include <cmark-gfm-core-extensions.h>
#include <cstring>
#include <optional>
#include <vector>

namespace plumewick::views::internal {

namespace {

// Turns cmark-gfm's parse tree into the preview document, in slices that end at a deadline.
// buildUntil takes one event at a time from the caller's iterator: enter opens blocks through
// blocks_ and writes text and formats through inlines_, and exit closes them again. A block's
// character format goes from blocks_ to inlines_, so a block is opened before its text is written.
// Tables to be measured and pending code are worked off before the next event is taken. Built
// siblings are freed on the way, so a tree can be walked only once; finish comes after the last
// tree.
QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

enum class ExtensionKind { None, Table, TableRow, TableCell, Strikethrough };

// Extension types get their numbers when the extensions are registered, so they cannot be case
// labels; the type's name is compared instead. A header row has a name of its own but counts as a
// row here, and enterExtension asks for the header flag separately.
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

// cmark-gfm keeps the class of a type, block or inline, in its high bits, so the mask also answers
// for extension types such as tables and their cells.
bool isBlock(cmark_node* node) {
    return (cmark_node_get_type(node) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK;
}

// Both pointers refer to string literals, so an AlertMarker stays valid after the quote's nodes
// are freed.
struct AlertMarker {
    const char* marker;
    AlertKind kind;
    const char* title;
};

constexpr AlertMarker kAlerts[] = {
    {"[!NOTE]", AlertKind::Note, "Note"},
    {"[!TIP]", AlertKind::Tip, "Tip"},
    {"[!IMPORTANT]", AlertKind::Important, "Important"},
    {"[!WARNING]", AlertKind::Warning, "Warning"},
    {"[!CAUTION]", AlertKind::Caution, "Caution"},
};

// A block quote whose first line is only `[!NOTE]` (or another kind) is an
// alert. The marker's text nodes, and its line break, are taken out of the
// tree, so that the walk shows the rest of the quote as the alert's body.
std::optional<AlertMarker> takeAlertMarker(cmark_node* quote) {
    cmark_node* paragraph = cmark_node_first_child(quote);
    if (!paragraph || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH)
        return std::nullopt;
    QString text;
    std::vector<cmark_node*> nodes;
    cmark_node* child = cmark_node_first_child(paragraph);
    // The parser may split the marker into several text nodes at its brackets, so the first line
    // is joined before it is compared. The loop leaves child on the line break, or null if the
    // paragraph has only one line.
    for (; child; child = cmark_node_next(child)) {
        const cmark_node_type type = cmark_node_get_type(child);
        if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK)
            break;
        // Emphasis, code or a link in the first line rules out an alert. The longest marker,
        // [!IMPORTANT], has 12 characters, so once more than 16 are collected the rest of the line
        // need not be read.
        if (type != CMARK_NODE_TEXT || text.size() > 16)
            return std::nullopt;
        text += fromUtf8(cmark_node_get_literal(child));
        nodes.push_back(child);
    }
    const QString marker = text.trimmed();
    // The whole first line is compared: [!note] matches, but [!NOTE] followed by words does not.
    // Nothing is freed before a match, so an ordinary quote reaches the walk as it was parsed.
    for (const AlertMarker& alert : kAlerts) {
        if (marker.compare(QLatin1String(alert.marker), Qt::CaseInsensitive) != 0)
            continue;
        for (cmark_node* node : nodes)
            cmark_node_free(node);
        if (child)
            cmark_node_free(child);
        if (!cmark_node_first_child(paragraph))
            cmark_node_free(paragraph);
        return alert;
    }
    return std::nullopt;
}

// The text of an inline subtree, without markup.
QString plainTextOf(cmark_node* root) {
    QString text;
    // An iterator of its own leaves the caller's walk where it is. Containers such as emphasis add
    // only the text inside them, and raw HTML adds nothing.
    cmark_iter* iter = cmark_iter_new(root);
    cmark_event_type event;
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event != CMARK_EVENT_ENTER || node == root)
            continue;
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
            text += fromUtf8(cmark_node_get_literal(node));
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            text += QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    cmark_iter_free(iter);
    return text;
}

// The text a picture stands for: its description, without markup.
QString alternativeText(cmark_node* image) {
    return plainTextOf(image);
}

} // namespace

// Each space gives its own hyphen, and hyphens are not merged: "C++ & Qt 6" loses both plus signs
// and the ampersand and becomes "c--qt-6". A heading of punctuation alone gives an empty slug.
QString headingSlug(const QString& text) {
    QString slug;
    slug.reserve(text.size());
    for (QChar c : text.toLower()) {
        if (c == QLatin1Char(' '))
            slug += QLatin1Char('-');
        else if (c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            slug += c;
    }
    return slug;
}

// inlines_ keeps a reference to blocks_, so blocks_ has to stay declared in front of it in the
// class: members are built in that order. The document and the three containers belong to the
// caller and must outlive the builder.
PreviewDocumentBuilder::PreviewDocumentBuilder(QTextDocument& document, const MarkdownTheme& theme,
                                               std::vector<SourceAnchor>& sources,
                                               QHash<QString, int>& anchors,
                                               std::deque<WrappedTable>& wrappedTables)
    : document_(document)
    , blocks_(document, theme, sources)
    , inlines_(blocks_, theme)
    , anchors_(anchors)
    , wrappedTables_(wrappedTables) {}

// Defined here because the header only declares TableMeasurer, and the unique_ptr needs the
// complete type to delete it.
PreviewDocumentBuilder::~PreviewDocumentBuilder() = default;

// Each round first finishes the table or code in hand, then handles one event. Between slices the
// position is kept in the members and in iter, so the call after a pause must get the same
// iterator.
BuildProgress PreviewDocumentBuilder::buildUntil(cmark_iter* iter, Clock::time_point deadline) {
    for (;;) {
        // A table being measured and a long code block go on across slices.
        if (measuring_) {
            // No event is taken while a table is measured: the iterator still stands in front of
            // its first row, and the rows cannot be laid out before the column widths are known.
            if (!measuring_->measureUntil(deadline))
                return pause();
            enterMeasuredTable();
        }
        if (blocks_.hasPendingCode() && !blocks_.continueCodeBlock(deadline))
            return pause();
        const cmark_event_type event = cmark_iter_next(iter);
        if (event == CMARK_EVENT_DONE)
            break;
        cmark_node* node = cmark_iter_get_node(iter);
        if (event == CMARK_EVENT_ENTER)
            enter(iter, node);
        else
            exit(node);
        // The node just entered is a table to measure or code still to write, so it does not count
        // as built yet. The top of the loop goes on with it before the next event.
        if (measuring_ || blocks_.hasPendingCode())
            continue;
        // The document is a flow of blocks: the build may stop behind any
        // block but a table cell.
        const bool finished =
            event == CMARK_EVENT_EXIT || (cmark_node_first_child(node) == nullptr && isBlock(node));
        // Leaf blocks such as code blocks and thematic breaks send no exit event, which is why a
        // block without children already counts as finished when it is entered.
        if (!finished || !isBlock(node) || extensionKind(node) == ExtensionKind::TableCell)
            continue;
        // What is built is freed as the build goes (the blocks, list items and
        // table rows in front of this one), rather than the whole tree in the
        // last slice.
        cmark_node* parent = cmark_node_parent(node);
        const cmark_node_type parentType = cmark_node_get_type(parent);
        if (parentType == CMARK_NODE_DOCUMENT || parentType == CMARK_NODE_LIST ||
            extensionKind(parent) == ExtensionKind::Table) {
            // The sibling in front is freed rather than node itself, whose own exit event may
            // still be to come. In a list of items A, B and C, A goes when B is finished and B
            // when C is.
            if (cmark_node* built = cmark_node_previous(node))
                cmark_node_free(built);
        }
        // The clock is read behind a finished block, not at the start of the slice. With no table
        // or code in hand, even a slice whose deadline has already passed gets to the next place
        // where it can pause.
        if (blocks_.canPause() && Clock::now() >= deadline)
            return pause();
    }
    // The document stays open here, since another tree may follow; closing it is left to finish.
    blocks_.flushText();
    return BuildProgress::Done;
}

void PreviewDocumentBuilder::finish() {
    // The first footnote definition opens the section and no definition's exit closes it, because
    // an exit does not show whether another note follows.
    if (blocks_.inFootnotes())
        blocks_.exitFootnotes();
    blocks_.finish();
}

// The slice ends with everything written that was built.
BuildProgress PreviewDocumentBuilder::pause() {
    blocks_.flushText();
    return BuildProgress::Paused;
}

void PreviewDocumentBuilder::enter(cmark_iter* iter, cmark_node* node) {
    if (isBlock(node))
        blocks_.markSourceLine(lineOffset_ + cmark_node_get_start_line(node));
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_DOCUMENT:
        break;
    case CMARK_NODE_PARAGRAPH:
        // enterParagraph returns the character format for the text to come. beginBlock pushes it,
        // and the paragraph's exit takes it off again.
        inlines_.beginBlock(blocks_.enterParagraph());
        break;
    case CMARK_NODE_HEADING: {
        // Named from the source's text, as GitHub names it from the HTML's.
        const QString anchor = uniqueAnchor(headingSlug(plainTextOf(node)));
        inlines_.beginBlock(blocks_.enterHeading(cmark_node_get_heading_level(node), anchor));
        // The position is read after enterHeading, when the heading's own block is the current
        // one.
        anchors_.insert(anchor, blocks_.blockPosition());
        break;
    }
    case CMARK_NODE_CODE_BLOCK:
        blocks_.enterCodeBlock(fromUtf8(cmark_node_get_literal(node)));
        break;
    case CMARK_NODE_BLOCK_QUOTE:
        enterQuote(node);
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
        // Sent as ordinary text, so that it collapses with a space next to it.
        inlines_.insertText(QStringLiteral(" "));
        break;
    case CMARK_NODE_LINEBREAK:
        inlines_.insertLineBreak();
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
    case CMARK_NODE_FOOTNOTE_REFERENCE:
        enterFootnoteReference(node);
        break;
    case CMARK_NODE_FOOTNOTE_DEFINITION:
        if (footnotes_ == 0)
            blocks_.enterFootnotes();
        // Counted up before it is used, so the first note is 1. The exit of the definition reads
        // the same counter.
        footnotes_ += 1;
        blocks_.enterFootnote(footnotes_);
        anchors_.insert(QStringLiteral("fn-%1").arg(footnotes_), blocks_.blockPosition());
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
    case CMARK_NODE_HEADING:
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_EMPH:
    case CMARK_NODE_STRONG:
    case CMARK_NODE_LINK:
        // Each of these nodes pushed one format when it was entered, and one end takes it off. An
        // unmatched push would leave its format on the text that follows.
        inlines_.end();
        break;
    case CMARK_NODE_BLOCK_QUOTE:
        // Closes alerts as well: enterQuote opens either kind, and the exit event does not tell
        // them apart.
        blocks_.exitQuote();
        break;
    case CMARK_NODE_LIST:
        blocks_.exitList();
        break;
    case CMARK_NODE_ITEM:
        blocks_.exitItem();
        break;
    case CMARK_NODE_FOOTNOTE_DEFINITION:
        // The number of references seen for this note, or 0 if there were none.
        blocks_.exitFootnote(footnotes_, footnoteReferences_.value(footnotes_));
        break;
    default:
        switch (extensionKind(node)) {
        case ExtensionKind::Table:
            blocks_.exitTable();
            break;
        case ExtensionKind::TableRow:
            blocks_.exitTableRow();
            break;
        case ExtensionKind::TableCell:
            inlines_.end();
            break;
        case ExtensionKind::Strikethrough:
            inlines_.end();
            break;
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
        blocks_.markSourceLine(lineOffset_ + cmark_node_get_start_line(node));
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

void PreviewDocumentBuilder::enterQuote(cmark_node* node) {
    // Alerts are a top-level construct on the web, as here.
    if (cmark_node_get_type(cmark_node_parent(node)) == CMARK_NODE_DOCUMENT) {
        if (const std::optional<AlertMarker> alert = takeAlertMarker(node)) {
            blocks_.enterAlert(alert->kind, QString::fromLatin1(alert->title));
            return;
        }
    }
    blocks_.enterQuote();
}

void PreviewDocumentBuilder::enterList(cmark_node* node) {
    const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
    // Only an ordered list has a start number in the source; a bullet list is given 1.
    blocks_.enterList(ordered, cmark_node_get_list_tight(node) != 0,
                      ordered ? cmark_node_get_list_start(node) : 1);
}

void PreviewDocumentBuilder::enterItem(cmark_node* node) {
    TaskState task = TaskState::None;
    // A task list item keeps the ordinary item type and differs only in its type name, so it
    // arrives here and not in enterExtension.
    const char* kind = cmark_node_get_type_string(node);
    if (kind && std::strcmp(kind, "tasklist") == 0)
        task = cmark_gfm_extensions_get_tasklist_item_checked(node) ? TaskState::Done : TaskState::Open;
    blocks_.enterItem(task);
}

// The cells are measured first, over as many slices as a long table takes;
// the table is laid out when all are.
void PreviewDocumentBuilder::enterTable(cmark_node* node) {
    const int columns = cmark_gfm_extensions_get_table_columns(node);
    const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
    // enterMeasuredTable moves this list away, and a moved-from vector has no promised content, so
    // it is cleared before it is filled again.
    measuredAlignments_.clear();
    for (int column = 0; column < columns; ++column) {
        // One character code per column: a delimiter row of |:--|--:|---| gives left, right and no
        // alignment. Without an array no column has one.
        const uint8_t alignment = alignments ? alignments[column] : 0;
        switch (alignment) {
        case 'l':
            measuredAlignments_.emplace_back(Qt::AlignLeft);
            break;
        case 'c':
            measuredAlignments_.emplace_back(Qt::AlignHCenter);
            break;
        case 'r':
            measuredAlignments_.emplace_back(Qt::AlignRight);
            break;
        default:
            measuredAlignments_.emplace_back(std::nullopt);
            break;
        }
    }
    // Setting measuring_ is what makes buildUntil measure the cells before it walks the rows.
    measuring_ = std::make_unique<TableMeasurer>(document_, node, columns, blocks_.availableTableWidth());
}

void PreviewDocumentBuilder::enterMeasuredTable() {
    // measures refers into measuring_, so the reset below has to come after its last use.
    const ColumnMeasures& measures = measuring_->measures();
    TableShape shape;
    shape.rows = measuring_->rows();
    shape.alignments = std::move(measuredAlignments_);
    shape.widths = automaticColumnWidths(measures, blocks_.availableTableWidth());
    shape.singleLine = fitsOnOneLine(measures, shape.widths);
    WrappedTable* wrapped = nullptr;
    if (!shape.singleLine) {
        // The pointer is handed on to blocks_. Adding at the end of a deque leaves its other
        // elements where they are, so pointers to earlier tables stay valid; a vector could move
        // them. A table that fits on one line gets no record and a null pointer.
        wrapped = &wrappedTables_.emplace_back();
        wrapped->narrowest = measures.narrowest;
        wrapped->widest = measures.widest;
    }
    measuring_.reset();
    blocks_.enterTable(std::move(shape), wrapped);
}

// Resetting the iterator to the image's exit event uses that event up: the walk goes on behind the
// image, its description is not written a second time as text, and exit is not called for it.
void PreviewDocumentBuilder::enterImage(cmark_iter* iter, cmark_node* node) {
    inlines_.insertImage(fromUtf8(cmark_node_get_url(node)), fromUtf8(cmark_node_get_title(node)),
                         alternativeText(node));
    // The description has been taken as the alternative text.
    cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
}

void PreviewDocumentBuilder::enterFootnoteReference(cmark_node* node) {
    // cmark-gfm writes the note's number into the reference.
    const int number = fromUtf8(cmark_node_get_literal(node)).toInt();
    // A missing entry starts at 0, so the first reference to note 2 is named fnref-2 and the
    // second fnref-2-2. insertFootnoteReference forms the same names and the two must agree.
    const int reference = footnoteReferences_[number] += 1;
    inlines_.insertFootnoteReference(number, reference);
    anchors_.insert(QStringLiteral("fnref-%1").arg(number) +
                        (reference > 1 ? QStringLiteral("-%1").arg(reference) : QString()),
                    blocks_.blockPosition());
}

// Repeats get -1, -2, ... in order, skipping any name already taken.
QString PreviewDocumentBuilder::uniqueAnchor(const QString& slug) {
    // For headings with the slugs a, a, a-1 and a, the names are a, a-1, a-1-1 and a-2. The count
    // is kept under the slug, so a repeat goes on from the last number tried.
    QString name = slug;
    while (slugCounts_.contains(name)) {
        const int count = ++slugCounts_[slug];
        name = slug + QLatin1Char('-') + QString::number(count);
    }
    // The name handed out is entered too, so that a later heading whose own slug is a-1 finds it
    // taken. Only a new name gets here, so no running count is set back to 0.
    slugCounts_.insert(name, 0);
    return name;
}

} // namespace plumewick::views::internal
