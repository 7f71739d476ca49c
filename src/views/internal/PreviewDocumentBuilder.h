// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the views: turns cmark-gfm's parse tree into the preview document.

#include "MarkdownRenderer.h"
#include "internal/PreviewBlockLayout.h"
#include "internal/PreviewInlineFormatter.h"

#include <QHash>
#include <chrono>
#include <cmark-gfm.h>
#include <deque>
#include <memory>
#include <vector>

namespace plumewick::views::internal {

class TableMeasurer;

// Where the build stopped.
enum class BuildProgress {
    Done,
    // The deadline passed at a point where the build may pause.
    Paused,
};

// The anchor name GitHub gives a heading: lower case, spaces to `-`,
// punctuation other than `-` and `_` dropped.
QString headingSlug(const QString& text);

// Walks cmark-gfm's tree once, with its iterator rather than recursion, so that
// deeply nested input cannot exhaust the stack.
class PreviewDocumentBuilder {
public:
    using Clock = std::chrono::steady_clock;

    // The tables whose cells wrap are recorded in wrappedTables.
    PreviewDocumentBuilder(QTextDocument& document, const MarkdownTheme& theme,
                           std::vector<SourceAnchor>& sources, QHash<QString, int>& anchors,
                           std::deque<WrappedTable>& wrappedTables);
    ~PreviewDocumentBuilder();

    // Builds until the deadline has passed at a point where the build may
    // pause (behind a block, between table rows, inside a long code block or
    // while measuring a table), or to the end of the tree.
    BuildProgress buildUntil(cmark_iter* iter, Clock::time_point deadline);
    // The trees that follow are parts of one text: their lines come after
    // this many lines of it.
    void setLineOffset(int lines) { lineOffset_ = lines; }
    // Closes the document after the last tree.
    void finish();

private:
    BuildProgress pause();
    void enter(cmark_iter* iter, cmark_node* node);
    void exit(cmark_node* node);
    void enterExtension(cmark_node* node);
    void enterList(cmark_node* node);
    void enterItem(cmark_node* node);
    void enterQuote(cmark_node* node);
    void enterTable(cmark_node* node);
    void enterMeasuredTable();
    void enterImage(cmark_iter* iter, cmark_node* node);
    void enterFootnoteReference(cmark_node* node);
    QString uniqueAnchor(const QString& slug);

    QTextDocument& document_;
    PreviewBlockLayout blocks_;
    PreviewInlineFormatter inlines_;
    QHash<QString, int>& anchors_;
    std::deque<WrappedTable>& wrappedTables_;
    std::unique_ptr<TableMeasurer> measuring_;
    std::vector<std::optional<Qt::Alignment>> measuredAlignments_;
    QHash<QString, int> slugCounts_;
    QHash<int, int> footnoteReferences_;
    int footnotes_ = 0;
    int lineOffset_ = 0;
};

} // namespace plumewick::views::internal
