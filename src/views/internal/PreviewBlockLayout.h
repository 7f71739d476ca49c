#pragma once

// Internal to the views: the block structure of the preview document.

#include "MarkdownRenderer.h"
#include "internal/PreviewObjects.h"

#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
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

// Lays out paragraphs, headings, lists, block quotes, alerts, code blocks,
// tables, rules and footnotes, and keeps track of where the next block goes.
// The calls that open a block return the character format its inline content
// starts from.
class PreviewBlockLayout {
public:
    PreviewBlockLayout(QTextDocument& document, const MarkdownTheme& theme,
                       std::vector<SourceAnchor>& sources);

    // The next block placed starts this source line.
    void markSourceLine(int line) { pendingSourceLine_ = line; }

    QTextCharFormat enterParagraph();
    QTextCharFormat enterHeading(int level);
    // The text of the block being written, without its drawn objects.
    QString blockText() const;
    int blockPosition() const;
    // Ends the heading, with the underline of the two top levels.
    void exitHeading(int level);
    // Names the block being written as a link target (`#name`).
    void nameAnchor(const QString& name);
    void insertCodeBlock(QString code);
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

    // One alignment per column, nullopt where the column has none, and the
    // columns' widths (cell padding and border included).
    void enterTable(int rows, std::vector<std::optional<Qt::Alignment>> alignments,
                    std::vector<qreal> columnWidths);
    void enterTableRow(bool header);
    QTextCharFormat enterTableCell();
    void exitTableRow();
    void exitTable();
    // The width a table may take: the text width less the indentation; 0
    // when the document has no width yet.
    qreal availableTableWidth() const;

    // Space the containers around the cursor take from the text width.
    qreal horizontalInset() const;
    // A place where the build may stop without making Qt lay out again what
    // it has laid out: not inside a table or a block quote.
    bool canPause() const { return containerDepth_ == 0; }
    // Between the rows of a table outside any other container: the part being
    // filled is laid out again, and it has a bounded number of rows.
    bool canPauseBetweenRows() const { return containerDepth_ == 1 && !tables_.empty() && quoteDepth_ == 0; }

    // The cursor to write inline content with, in a block of its own.
    QTextCursor& inlineCursor();

    void finish();

private:
    struct ListContext {
        bool ordered = false;
        bool tight = true;
        int start = 1;
        int itemCount = 0;
        bool footnotes = false;
    };
    struct ItemContext {
        bool markerPending = true;
        TaskState task = TaskState::None;
        int number = 0;
    };
    struct TableContext {
        QTextTable* chunk = nullptr;
        QTextTable* first = nullptr;
        int rows = 0;
        int row = -1;
        int chunkRow = -1;
        int column = -1;
        bool headerRow = false;
        bool finished = false;
        std::vector<std::optional<Qt::Alignment>> alignments;
        std::vector<qreal> columnWidths;
    };

    int listLevel() const;
    QTextBlockFormat paragraphFormat() const;
    QTextCharFormat blockCharFormat() const;
    void setLineHeight(QTextBlockFormat& format, qreal distance) const;
    void placeBlock(QTextBlockFormat format, const QTextCharFormat& charFormat);
    ItemContext* pendingItem();
    void insertMarker(const ItemContext& item, const QTextCharFormat& charFormat);
    QString markerText(int number) const;
    void recordSource();
    void collapseFreshBlock();
    qreal prepareContainer();
    void startChunkIfFull();
    void continueAfter(QTextFrame* frame);
    void lastBlockMargin(qreal margin);
    void insertBlankBlock(qreal height, const QColor& colour, qreal topMargin = 0, qreal bottomMargin = 0);
    QTextTable* enterBarredContainer(const QColor& bar, qreal verticalPadding);
    void startTableChunk();
    void finishTableChunk();

    QTextDocument& document_;
    const MarkdownTheme& theme_;
    std::vector<SourceAnchor>& sources_;
    QTextCharFormat body_;
    QTextCursor cursor_;
    QStringList monospace_;
    qreal bodyDistance_ = 0;
    qreal codeDistance_ = 0;
    qreal footnoteDistance_ = 0;
    qreal headingDistance_[6] = {};
    bool fresh_ = true;
    int pendingSourceLine_ = 0;
    int quoteDepth_ = 0;
    int alertDepth_ = 0;
    int footnoteDepth_ = 0;
    int containerDepth_ = 0;
    QTextFrame* chunk_ = nullptr;
    int chunkContainers_ = 0;
    int chunkBlocks_ = 0;
    std::vector<ListContext> lists_;
    std::vector<ItemContext> items_;
    std::vector<TableContext> tables_;
    std::vector<QTextTable*> quotes_;
    std::vector<int> frameListBase_;
};

} // namespace plumewick::views::internal
