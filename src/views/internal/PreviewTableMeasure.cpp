// SPDX-License-Identifier: Apache-2.0
#include "internal/PreviewTableMeasure.h"

#include "internal/PreviewStyle.h"

#include <QTextBoundaryFinder>
#include <cmark-gfm-core-extensions.h>
#include <cstring>
#include <numeric>

namespace plumewick::views::internal {

namespace {

enum FontBits { kBold = 1, kItalic = 2, kCode = 4 };

// A cell's padding and its left rule; the last column also draws the right rule.
constexpr qreal kCellExtra = 2 * kCellPaddingX + 1;
// Qt's layout and these measures agree to a fraction of a pixel; a pixel of
// room keeps a cell from ever reaching the next one.
constexpr qreal kSlack = 1;
constexpr int kRowsPerCheck = 16;
constexpr char16_t kCachedCharacters = 0x0590;

bool isStrikethrough(cmark_node* node) {
    const char* name = cmark_node_get_type_string(node);
    return name && std::strcmp(name, "strikethrough") == 0;
}

} // namespace

TableMeasurer::TableMeasurer(const QTextDocument& document, cmark_node* table, int columns, qreal available)
    : table_(table)
    , next_(cmark_node_first_child(table))
    , columns_(std::max(columns, 1))
    , available_(available) {
    QFont body = document.defaultFont();
    body.setPixelSize(kBodySize);
    for (int bits = 0; bits < 8; ++bits) {
        QFont font = body;
        if (bits & kCode) {
            font.setFamilies(monospaceFamilies());
            font.setFixedPitch(true);
            font.setPixelSize(codeSize(kBodySize));
        }
        if (bits & kBold)
            font.setWeight(QFont::DemiBold);
        if (bits & kItalic)
            font.setItalic(true);
        metrics_.emplace_back(font);
        advances_.emplace_back(size_t(kCachedCharacters), -1.0);
    }
    measures_.narrowest.assign(size_t(columns_), kCellExtra);
    measures_.widest.assign(size_t(columns_), kCellExtra);
}

bool TableMeasurer::measureUntil(Clock::time_point deadline) {
    for (;;) {
        while (next_) {
            for (int i = 0; i < kRowsPerCheck && next_; ++i) {
                measureRow(next_, next_ == cmark_node_first_child(table_));
                next_ = cmark_node_next(next_);
                if (!measuringNarrowest_)
                    ++rows_;
            }
            if (next_ && Clock::now() >= deadline)
                return false;
        }
        const qreal widest = std::accumulate(measures_.widest.begin(), measures_.widest.end(), 0.0);
        if (measuringNarrowest_ || (measures_.plain && (available_ <= 0 || widest <= available_ - 1)))
            return true;
        // A second pass, for a table whose cells must wrap.
        measuringNarrowest_ = true;
        measures_.narrowest.assign(measures_.narrowest.size(), kCellExtra);
        next_ = cmark_node_first_child(table_);
    }
}

// Shaping each cell's text would cost as much as laying it out. Scripts
// before Hebrew take their characters' advances one by one (kerning only
// narrows such text, and the slack covers rounding); others are shaped.
qreal TableMeasurer::advance(const Run& run, qsizetype from, qsizetype to) {
    const QStringView text = QStringView(run.text).mid(from, to - from);
    std::vector<qreal>& cache = advances_[size_t(run.font)];
    qreal width = 0;
    for (QChar c : text) {
        if (c.unicode() >= kCachedCharacters)
            return metrics_[size_t(run.font)].horizontalAdvance(text.toString());
        qreal& advance = cache[c.unicode()];
        if (advance < 0)
            advance = metrics_[size_t(run.font)].horizontalAdvance(c);
        width += advance;
    }
    return width;
}

void TableMeasurer::measureRow(cmark_node* row, bool header) {
    int column = 0;
    for (cmark_node* cell = cmark_node_first_child(row); cell && column < columns_;
         cell = cmark_node_next(cell), ++column) {
        std::vector<Run> runs;
        QString text;
        int bits = header ? kBold : 0;
        cmark_iter* iter = cmark_iter_new(cell);
        for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
            cmark_node* node = cmark_iter_get_node(iter);
            const bool enter = event == CMARK_EVENT_ENTER;
            switch (cmark_node_get_type(node)) {
            case CMARK_NODE_TEXT:
            case CMARK_NODE_CODE:
                if (enter) {
                    Run run{QString::fromUtf8(cmark_node_get_literal(node)),
                            bits | (cmark_node_get_type(node) == CMARK_NODE_CODE ? kCode : 0)};
                    text += run.text;
                    runs.push_back(std::move(run));
                }
                break;
            case CMARK_NODE_SOFTBREAK:
            case CMARK_NODE_LINEBREAK:
                if (enter) {
                    runs.push_back({QStringLiteral(" "), bits});
                    text += QLatin1Char(' ');
                }
                break;
            case CMARK_NODE_STRONG:
                bits = enter ? bits | kBold : (bits & ~kBold) | (header ? kBold : 0);
                break;
            case CMARK_NODE_EMPH:
                bits = enter ? bits | kItalic : bits & ~kItalic;
                break;
            case CMARK_NODE_LINK:
            case CMARK_NODE_HTML_INLINE:
            case CMARK_NODE_PARAGRAPH:
                break;
            default:
                // Pictures, footnote references and the like are not measured
                // exactly: such a table is laid out by Qt, which wraps them.
                if (node != cell && !isStrikethrough(node))
                    measures_.plain = false;
                break;
            }
        }
        cmark_iter_free(iter);

        const size_t i = size_t(column);
        if (measuringNarrowest_) {
            measures_.narrowest[i] =
                std::max(measures_.narrowest[i], std::ceil(narrowestPiece(runs, text)) + kCellExtra + kSlack);
            continue;
        }
        qreal widest = 0;
        for (const Run& run : runs)
            widest += advance(run, 0, run.text.size());
        measures_.widest[i] = std::max(measures_.widest[i], std::ceil(widest) + kCellExtra + kSlack);
        // Unless they are measured, a column may not shrink.
        measures_.narrowest[i] = measures_.widest[i];
    }
}

// The widest piece between the places where Qt's line breaking (and a
// browser's) may break: a word, or a part of a code span ending in - or /.
qreal TableMeasurer::narrowestPiece(const std::vector<Run>& runs, const QString& text) {
    qreal narrowest = 0;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = breaks.toNextBoundary();
        if (end < 0)
            end = text.size();
        qsizetype stop = end;
        while (stop > start && text.at(stop - 1).isSpace())
            --stop;
        qreal piece = 0;
        qsizetype runStart = 0;
        for (const Run& run : runs) {
            const qsizetype runEnd = runStart + run.text.size();
            const qsizetype from = std::max(start, runStart);
            const qsizetype to = std::min(stop, runEnd);
            if (from < to)
                piece += advance(run, from - runStart, to - runStart);
            runStart = runEnd;
        }
        narrowest = std::max(narrowest, piece);
        start = end;
    }
    return narrowest;
}

std::vector<qreal> automaticColumnWidths(const ColumnMeasures& measures, qreal available) {
    const qreal narrowest = std::accumulate(measures.narrowest.begin(), measures.narrowest.end(), 0.0);
    const qreal widest = std::accumulate(measures.widest.begin(), measures.widest.end(), 0.0);
    // The table's right rule.
    available -= 1;
    if (available <= 0 || widest <= available)
        return measures.widest;
    if (narrowest >= available)
        return measures.narrowest;
    const qreal share = (available - narrowest) / (widest - narrowest);
    std::vector<qreal> widths(measures.widest.size());
    for (size_t i = 0; i < widths.size(); ++i)
        widths[i] = std::floor(measures.narrowest[i] + (measures.widest[i] - measures.narrowest[i]) * share);
    return widths;
}

bool fitsOnOneLine(const ColumnMeasures& measures, const std::vector<qreal>& widths) {
    return measures.plain && widths == measures.widest;
}

} // namespace plumewick::views::internal
