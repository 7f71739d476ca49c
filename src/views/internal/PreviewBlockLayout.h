#pragma once

// Internal to the views: the block structure of the preview document.

#include "MarkdownRenderer.h"

#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <vector>

class QTextFrame;
class QTextList;
class QTextTable;

namespace plumewick::views::internal {

// Lays out paragraphs, headings, lists, block quotes, code blocks, tables and
// rules, and keeps track of where the next block goes. The calls that open a
// block return the character format its inline content starts from.
class PreviewBlockLayout {
public:
    PreviewBlockLayout(QTextDocument& document, const MarkdownTheme& theme);

    QTextCharFormat enterParagraph();
    QTextCharFormat enterHeading(int level);
    void insertCodeBlock(QString code);
    void insertThematicBreak();

    void enterQuote();
    void exitQuote();

    void enterList(bool ordered, bool tight, int start);
    void exitList();
    void enterItem(QTextBlockFormat::MarkerType marker);
    void exitItem();

    // One alignment per column.
    void enterTable(int rows, std::vector<Qt::Alignment> alignments);
    void enterTableRow(bool header);
    QTextCharFormat enterTableCell();
    void exitTable();

    // The cursor to write inline content with, in a block of its own.
    QTextCursor& inlineCursor();

    void finish();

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

    int listLevel() const;
    QTextBlockFormat paragraphFormat() const;
    QTextCharFormat blockCharFormat() const;
    void placeBlock(QTextBlockFormat format, const QTextCharFormat& charFormat);
    ItemContext* pendingItem();
    void attachToList(const QTextCharFormat& charFormat);
    void collapseFreshBlock();
    qreal prepareContainer();
    void startChunkIfFull();
    void continueAfter(QTextFrame* frame);
    void lastBlockMargin(qreal margin);

    const MarkdownTheme& theme_;
    QTextCharFormat body_;
    QTextCursor cursor_;
    QStringList monospace_;
    bool fresh_ = true;
    int quoteDepth_ = 0;
    int containerDepth_ = 0;
    QTextFrame* chunk_ = nullptr;
    int chunkContainers_ = 0;
    std::vector<ListContext> lists_;
    std::vector<ItemContext> items_;
    std::vector<TableContext> tables_;
    std::vector<QTextTable*> quotes_;
    std::vector<int> frameListBase_;
};

} // namespace plumewick::views::internal
