// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the views: a table's column widths, as a browser's automatic
// table layout finds them.

#include <QFontMetricsF>
#include <QTextDocument>
#include <chrono>
#include <cmark-gfm.h>
#include <optional>
#include <vector>

namespace plumewick::views::internal {

// What a column needs, each with its cells' padding and its left rule: the
// widest unbreakable piece of its cells (min-content) and the widest cell on
// one line (max-content).
struct ColumnMeasures {
    std::vector<qreal> narrowest;
    std::vector<qreal> widest;
    // Every cell holds only text, code, emphasis and links, measured exactly:
    // at the widest widths each cell fits on one line.
    bool plain = true;
};

// Measures the cells of a cmark-gfm table with the preview's fonts, a few
// rows at a time, so that a long table is measured over several slices.
class TableMeasurer {
public:
    using Clock = std::chrono::steady_clock;

    // The narrowest pieces are measured only when the widest cells do not
    // fit the space available (0: no limit).
    TableMeasurer(const QTextDocument& document, cmark_node* table, int columns, qreal available);

    // Measures rows until the deadline has passed; true when all are.
    bool measureUntil(Clock::time_point deadline);
    int rows() const { return rows_; }
    const ColumnMeasures& measures() const { return measures_; }

private:
    struct Run {
        QString text;
        int font = 0;
    };
    void measureRow(cmark_node* row, bool header);
    qreal narrowestPiece(const std::vector<Run>& runs, const QString& text);
    qreal advance(const Run& run, qsizetype from, qsizetype to);

    cmark_node* table_ = nullptr;
    cmark_node* next_ = nullptr;
    int columns_ = 0;
    qreal available_ = 0;
    bool measuringNarrowest_ = false;
    int rows_ = 0;
    // Plain, bold, italic and code, in each combination (PreviewTableMeasure.cpp).
    std::vector<QFontMetricsF> metrics_;
    std::vector<std::vector<qreal>> advances_;
    ColumnMeasures measures_;
};

// The columns' widths for the space available (0: no limit), as CSS 2.1's
// automatic table layout gives them: each at its widest when they all fit,
// otherwise the space above the narrowest widths shared in proportion to
// what each column would take beyond its narrowest; never below the
// narrowest, so a table that cannot fit is wider than the space.
std::vector<qreal> automaticColumnWidths(const ColumnMeasures& measures, qreal available);

// True when the widths give every column its widest.
bool fitsOnOneLine(const ColumnMeasures& measures, const std::vector<qreal>& widths);

} // namespace plumewick::views::internal
