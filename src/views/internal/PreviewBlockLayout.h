// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the views: the block structure of the preview document.

#include "MarkdownRenderer.h"
#include "internal/PreviewObjects.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <chrono>
#include <optional>
#include <vector>

class QTextFrame;
class QTextTable;

namespace plumewick::views::internal {

// Where a source line of the Markdown text begins in the document.
struct SourceAnchor {
    int line = 0;
    int position = 0;
};

enum class TaskState { None, Open, Done };

// How a table is laid out: one alignment per column (nullopt where the
// column has none), each column's width with its padding and its left rule,
// and whether every cell fits on one line at those widths.
struct TableShape {
    int rows = 0;
    std::vector<std::optional<Qt::Alignment>> alignments;
    std::vector<qreal> widths;
    bool singleLine = false;
};

// A table built with Qt's table, kept so that its columns can follow a new
// width of the view: its measures and the parts it was built in.
struct WrappedTable {
    std::vector<qreal> narrowest;
    std::vector<qreal> widest;
    qreal inset = 0;
    std::vector<QPointer<QTextTable>> parts;
};

// Lays out paragraphs, headings, lists, block quotes, alerts, code blocks,
// tables, rules and footnotes, and keeps track of where the next block goes.
// The calls that open a block return the character format its inline content
// starts from.
//
// The document is one flow of blocks. Code backgrounds, quote bars, heading
// rules and the rules of tables whose cells fit on one line are drawn by the
// view from the blocks' formats: Qt scans the whole document again after
// every change that adds a frame (a table is one), which would make a long
// preview quadratic. Only tables whose cells must wrap are Qt tables.
class PreviewBlockLayout {
public:
    using Clock = std::chrono::steady_clock;

    PreviewBlockLayout(QTextDocument& document, const MarkdownTheme& theme,
                       std::vector<SourceAnchor>& sources);
    ~PreviewBlockLayout();
    PreviewBlockLayout(const PreviewBlockLayout&) = delete;
    PreviewBlockLayout& operator=(const PreviewBlockLayout&) = delete;

    // The next block placed starts this source line.
    void markSourceLine(int line) { pendingSourceLine_ = line; }

    QTextCharFormat enterParagraph();
    // The heading's text carries its anchor name (`#name`).
    QTextCharFormat enterHeading(int level, const QString& anchor);
    int blockPosition();
    // Starts a code block; its lines are written by continueCodeBlock, so
    // that a long one can be spread over several slices.
    void enterCodeBlock(QString code);
    bool hasPendingCode() const { return codeLine_ >= 0; }
    // Writes lines of the pending code block until the deadline has passed;
    // true when it is complete.
    bool continueCodeBlock(Clock::time_point deadline);
    void insertThematicBreak();

    void enterQuote();
    // A block quote shown as an alert: coloured bar, icon and title word.
    QTextCharFormat enterAlert(AlertKind kind, const QString& title);
    void exitQuote();

    void enterList(bool ordered, bool tight, int start);
    void exitList();
    void enterItem(TaskState task);
    void exitItem();

    void enterFootnotes();
    void enterFootnote(int number);
    void exitFootnote(int number, int references);
    void exitFootnotes();
    bool inFootnotes() const { return footnoteDepth_ > 0; }
    // Inside a cell of a Qt table, which paints its shading over what the
    // view draws under the text.
    bool inQtTable() const { return !tables_.empty() && !tables_.back().shape.singleLine; }

    void enterTable(TableShape shape, WrappedTable* wrapped);
    void enterTableRow(bool header);
    QTextCharFormat enterTableCell();
    void exitTableRow();
    void exitTable();
    // The width a table may take: the text width less the indentation; 0
    // when the document has no width yet.
    qreal availableTableWidth() const;

    // Space the containers around the cursor take from the left of the text.
    qreal horizontalInset() const;
    // Space they take from the text width: quotes are padded on the right too.
    qreal textInset() const;
    // A place where the build may stop: anywhere but inside a part of a Qt
    // table, which Qt would lay out again as a whole.
    bool canPause() const;

    // The cursor to write inline content with, in a block of its own.
    QTextCursor& inlineCursor();
    // Writes inline content in the block being written.
    void insertInline(const QString& text, const QTextCharFormat& format);
    // Writes what insertInline holds back; the build may pause after it.
    void flushText();
    // Sets the last character written into the block wider by room (letter
    // spacing after it), unless the block has none yet or it is a break, a
    // tab or an object: copied text stays as it was.
    void widenLastCharacter(qreal room);

    void finish();

private:
    struct ListContext {
        bool ordered = false;
        bool tight = true;
        int start = 1;
        int itemCount = 0;
        bool footnotes = false;
        // The first block of an item that starts with a paragraph: for the
        // first item and the others, by TaskState.
        std::optional<QTextBlockFormat> paragraphItems[2][3];
    };
    struct ItemContext {
        bool markerPending = true;
        TaskState task = TaskState::None;
        int number = 0;
    };
    struct QuoteContext {
        // Past the nesting limit a quote is shown inside the innermost one.
        bool drawn = false;
        qreal padding = 0;
    };
    struct TableContext {
        TableShape shape;
        WrappedTable* wrapped = nullptr;
        // One-line rows: the formats of the header row and of the plain and
        // shaded body rows.
        QTextBlockFormat rowFormats[3];
        // A Qt table: the part being filled.
        QTextTable* part = nullptr;
        int partRow = -1;
        int row = -1;
        int column = -1;
        bool headerRow = false;
    };

    int listLevel() const { return static_cast<int>(lists_.size()); }
    QTextBlockFormat paragraphFormat() const;
    QTextCharFormat blockCharFormat() const;
    void setLineHeight(QTextBlockFormat& format, qreal distance) const;
    // Indents a block for the lists and quotes around it and gives it their bars.
    void decorate(QTextBlockFormat& format) const;
    // paragraph: the format is paragraphFormat(), which list items may share.
    void placeBlock(QTextBlockFormat format, const QTextCharFormat& charFormat, bool paragraph = false);
    // A block of exactly this format, in the fresh block when there is one.
    void startBlock(const QTextBlockFormat& format, const QTextCharFormat& charFormat);
    QTextBlockFormat clearPaddingBelow(QTextBlockFormat format);
    ItemContext* pendingItem();
    void setMarker(QTextBlockFormat& format, const ItemContext& item,
                   const QTextCharFormat& charFormat) const;
    QString markerText(int number) const;
    void recordSource();
    void collapseFreshBlock();
    qreal prepareContainer();
    void continueAfter(QTextFrame* frame);
    void lastBlockMargin(qreal margin);
    void insertRule(qreal thickness, const QColor& colour, qreal topMargin, qreal bottomMargin);
    void pushQuote(const QColor& bar, qreal padding);
    void prepareTableRows(TableContext& context, qreal gapAbove);
    void startTablePart();
    void flushTab();
    void write(const QString& text, const QTextCharFormat& format);
    void findDirection(const QString& text);
    void ensureBlock();
    void mergeBlockFormat(const QTextBlockFormat& format);

    QTextDocument& document_;
    const MarkdownTheme& theme_;
    std::vector<SourceAnchor>& sources_;
    QTextCharFormat body_;
    QTextCharFormat quotedText_;
    QTextCharFormat footnoteText_;
    QTextBlockFormat paragraphFormats_[2][2];
    QTextCharFormat code_;
    QTextCursor cursor_;
    QStringList monospace_;
    qreal bodyDistance_ = 0;
    qreal codeDistance_ = 0;
    qreal footnoteDistance_ = 0;
    qreal alertTitleDistance_ = 0;
    qreal headingDistance_[6] = {};
    bool fresh_ = true;
    // The block being written has shown no strong character yet.
    bool directionPending_ = false;
    // The part of the last block's bottom margin that is padding or a rule
    // below its text, which no margin may swallow.
    qreal paddingBelow_ = 0;
    // A one-line table row's next cell starts with a tab not written yet.
    bool pendingTab_ = false;
    int pendingSourceLine_ = 0;
    int alertDepth_ = 0;
    int footnoteDepth_ = 0;
    int quoteSerial_ = 0;
    std::vector<ListContext> lists_;
    std::vector<ItemContext> items_;
    std::vector<QuoteContext> quotes_;
    QList<QuoteBar> bars_;
    std::vector<TableContext> tables_;
    // The code block being written: its text, the start of the next line
    // (-1 when none is pending) and its line formats by BlockEdges.
    // Inline text of one format not written yet (write()).
    QString pendingText_;
    QTextCharFormat pendingFormat_;
    // The last formats widenLastCharacter() made, kept for the next of their kind.
    struct Widened {
        QTextCharFormat from;
        QTextCharFormat made;
        qreal room = 0;
    } widened_[2];
    size_t nextWidened_ = 0;
    QString pendingCode_;
    qsizetype codeLine_ = -1;
    QTextBlockFormat codeFormats_[4];
};

} // namespace plumewick::views::internal
