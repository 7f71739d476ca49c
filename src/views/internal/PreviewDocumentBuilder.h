#pragma once

// Internal to the views: turns cmark-gfm's parse tree into the preview document.

#include "MarkdownRenderer.h"
#include "internal/PreviewBlockLayout.h"
#include "internal/PreviewInlineFormatter.h"

#include <chrono>
#include <cmark-gfm.h>

namespace plumewick::views::internal {

// Walks cmark-gfm's tree once, with its iterator rather than recursion, so that
// deeply nested input cannot exhaust the stack.
class PreviewDocumentBuilder {
public:
    using Clock = std::chrono::steady_clock;

    PreviewDocumentBuilder(QTextDocument& document, const MarkdownTheme& theme);

    // Builds until the deadline has passed at the end of a top-level block, or
    // to the end. Returns true once everything is built.
    bool buildUntil(cmark_iter* iter, Clock::time_point deadline);

private:
    void enter(cmark_iter* iter, cmark_node* node);
    void exit(cmark_node* node);
    void enterExtension(cmark_node* node);
    void enterList(cmark_node* node);
    void enterItem(cmark_node* node);
    void enterTable(cmark_node* node);
    void enterImage(cmark_iter* iter, cmark_node* node);

    PreviewBlockLayout blocks_;
    PreviewInlineFormatter inlines_;
};

} // namespace plumewick::views::internal
