// SPDX-License-Identifier: Apache-2.0
#include "internal/PreviewDecorations.h"

#include "internal/PreviewObjects.h"
#include "internal/PreviewStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>
#include <optional>

namespace plumewick::views::internal {

namespace {

constexpr qreal kCodeRadius = 6;
// A code span's box reaches this far above and below its text, and past it
// at a line's start or a wrap, where no room is set aside (kCodeSpanRoom);
// it is rounded by this much.
constexpr qreal kSpanPaddingX = 3;
constexpr qreal kSpanPaddingY = 2;
constexpr qreal kSpanRadius = 4;
// How far past the visible part a run that goes on out of sight is drawn.
constexpr qreal kBeyond = 64;

// The bottom of a block's last line box: Qt puts a line's extra distance
// below its text, so the text's rectangle ends short of it.
qreal lineBoxBottom(const QTextBlock& block, const QRectF& rect) {
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return rect.bottom();
    const QTextLine first = layout->lineAt(0);
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    const qreal natural = std::ceil(last.ascent() + last.descent() + std::max<qreal>(last.leading(), 0));
    const QTextBlockFormat format = block.blockFormat();
    const qreal distance =
        format.lineHeightType() == QTextBlockFormat::LineDistanceHeight ? format.lineHeight() : 0;
    return rect.top() + (last.y() - first.y()) + natural + distance;
}

// Qt puts a line's extra distance below its text, where CSS shares it out
// above and below (half-leading). What is drawn around a block goes up by
// half of it, so that text sits in the middle of its box as in a browser.
qreal halfLeading(const QTextBlockFormat& format) {
    if (format.lineHeightType() != QTextBlockFormat::LineDistanceHeight)
        return 0;
    return std::max<qreal>(0, format.lineHeight() / 2);
}

QList<QuoteBar> barsOf(const QTextBlockFormat& format) {
    return format.property(kQuoteBars).value<QList<QuoteBar>>();
}

bool sameQuote(const QList<QuoteBar>& bars, qsizetype level, const QuoteBar& bar) {
    return level < bars.size() && bars[level].quote == bar.quote;
}

class Painter {
public:
    Painter(QPainter& painter, const QTextDocument& document, const QRectF& visible)
        : painter_(painter)
        , document_(document)
        , layout_(*document.documentLayout())
        , visible_(visible)
        , left_(document.documentMargin())
        , right_(document.textWidth() - document.documentMargin()) {}

    void paint() {
        QTextBlock block = blockAtHeight(document_, visible_.top());
        // The block above may reach into view (padding, rules).
        if (block.previous().isValid())
            block = block.previous();
        QTextBlock previous = block.previous();
        QRectF previousRect = previous.isValid() ? boxOf(previous) : QRectF();
        for (; block.isValid(); block = block.next()) {
            const QRectF laid = layout_.blockBoundingRect(block);
            if (laid.top() > visible_.bottom() + kBeyond)
                break;
            const QTextBlockFormat format = block.blockFormat();
            const QRectF rect = laid.translated(0, -halfLeading(format));
            paintCode(block, format, rect);
            paintBars(block, format, rect, previous, previousRect);
            paintTableRow(block, format, rect);
            paintUnderline(block, format, rect);
            paintRule(format, laid);
            paintCodeSpans(block, laid);
            paintMarker(block, format, laid);
            previous = block;
            previousRect = rect;
        }
        finishCode(visible_.bottom() + kBeyond);
    }

private:
    QRectF boxOf(const QTextBlock& block) const {
        return layout_.blockBoundingRect(block).translated(0, -halfLeading(block.blockFormat()));
    }

    // Consecutive code lines are drawn as one rounded box.
    void paintCode(const QTextBlock& block, const QTextBlockFormat& format, const QRectF& rect) {
        if (!format.boolProperty(kCodeLineBlock)) {
            finishCode(visible_.bottom() + kBeyond);
            return;
        }
        const int edges = format.intProperty(kCodeEdges);
        if (!code_ || (edges & kFirstBlock)) {
            finishCode(visible_.bottom() + kBeyond);
            code_ = CodeRun{};
            code_->top = (edges & kFirstBlock) ? rect.top() - kCodePadding : visible_.top() - kBeyond;
            code_->left = left_ + format.doubleProperty(kCodeLeft);
            code_->right = right_ - format.doubleProperty(kCodeRight);
            code_->fill = format.property(kDecorationFill).value<QColor>();
        }
        if (edges & kLastBlock)
            finishCode(lineBoxBottom(block, rect) + kCodePadding);
    }

    void finishCode(qreal bottom) {
        if (!code_)
            return;
        QPainterPath box;
        box.addRoundedRect(QRectF(code_->left, code_->top, code_->right - code_->left, bottom - code_->top),
                           kCodeRadius, kCodeRadius);
        painter_.save();
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.fillPath(box, code_->fill);
        painter_.restore();
        code_.reset();
    }

    // A bar runs from the quote's first block to its last, through the gaps
    // between them, and its padding past both ends.
    void paintBars(const QTextBlock& block, const QTextBlockFormat& format, const QRectF& rect,
                   const QTextBlock& previous, const QRectF& previousRect) {
        if (!format.hasProperty(kQuoteBars))
            return;
        const QList<QuoteBar> bars = barsOf(format);
        const QList<QuoteBar> before =
            previous.isValid() ? barsOf(previous.blockFormat()) : QList<QuoteBar>();
        const QTextBlock next = block.next();
        const QList<QuoteBar> after = next.isValid() ? barsOf(next.blockFormat()) : QList<QuoteBar>();
        const qreal bottom = lineBoxBottom(block, rect);
        for (qsizetype level = 0; level < bars.size(); ++level) {
            const QuoteBar& bar = bars[level];
            const qreal top = sameQuote(before, level, bar) ? lineBoxBottom(previous, previousRect)
                                                            : rect.top() - bar.padding;
            const qreal end = sameQuote(after, level, bar) ? bottom : bottom + bar.padding;
            painter_.fillRect(QRectF(left_ + bar.x, top, kQuoteBar, end - top), QColor::fromRgba(bar.colour));
        }
    }

    // A row's box reaches its padding above and below the text; the rule
    // above each row and the columns' rules are one pixel, the last row
    // closes the table with the rule below it.
    void paintTableRow(const QTextBlock& block, const QTextBlockFormat& format, const QRectF& rect) {
        if (!format.hasProperty(kTableColumns))
            return;
        const QList<qreal> columns = format.property(kTableColumns).value<QList<qreal>>();
        if (columns.size() < 2)
            return;
        const qreal x = left_ + format.leftMargin();
        const qreal top = rect.top() - kCellPaddingY - 1;
        const qreal bottom = lineBoxBottom(block, rect) + kCellPaddingY;
        const qreal width = columns.last() + 1;
        if (format.boolProperty(kTableShaded))
            painter_.fillRect(QRectF(x, top, width, bottom - top),
                              format.property(kDecorationFill).value<QColor>());
        const QColor rule = format.property(kDecorationColour).value<QColor>();
        painter_.fillRect(QRectF(x, top, width, 1), rule);
        if (format.intProperty(kTableEdges) & kLastBlock)
            painter_.fillRect(QRectF(x, bottom, width, 1), rule);
        for (qreal column : columns)
            painter_.fillRect(QRectF(x + column, top, 1, bottom + 1 - top), rule);
    }

    void paintUnderline(const QTextBlock& block, const QTextBlockFormat& format, const QRectF& rect) {
        if (!format.hasProperty(kUnderlineColour))
            return;
        const qreal y = lineBoxBottom(block, rect) + format.doubleProperty(kUnderlineOffset);
        const qreal x = left_ + format.leftMargin();
        painter_.fillRect(QRectF(x, y, right_ - format.rightMargin() - x, 1),
                          format.property(kUnderlineColour).value<QColor>());
    }

    void paintRule(const QTextBlockFormat& format, const QRectF& rect) {
        if (!format.hasProperty(kRuleThickness))
            return;
        const qreal x = left_ + format.leftMargin();
        painter_.fillRect(
            QRectF(x, rect.top(), right_ - format.rightMargin() - x, format.doubleProperty(kRuleThickness)),
            format.property(kDecorationColour).value<QColor>());
    }

    void paintCodeSpans(const QTextBlock& block, const QRectF& rect) {
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            return;
        // A span is written in more than one run (its last character set
        // wider for the room after it): one box for the runs that touch.
        for (auto it = block.begin(); !it.atEnd();) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.hasProperty(kInlineCodeFill)) {
                ++it;
                continue;
            }
            const int start = it.fragment().position() - block.position();
            int end = start;
            for (; !it.atEnd() && it.fragment().charFormat().hasProperty(kInlineCodeFill); ++it)
                end += it.fragment().length();
            paintCodeSpan(*layout, format, start, end, rect);
        }
    }

    void paintCodeSpan(const QTextLayout& layout, const QTextCharFormat& format, int start, int end,
                       const QRectF& rect) {
        const QFontMetricsF metrics(format.font().resolve(document_.defaultFont()));
        painter_.save();
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.setPen(QPen(format.colorProperty(kObjectLineColour), 1));
        painter_.setBrush(format.property(kInlineCodeFill).value<QColor>());
        // A span that wraps has a box on each of its lines.
        for (int index = 0; index < layout.lineCount(); ++index) {
            const QTextLine line = layout.lineAt(index);
            const int from = std::max(start, line.textStart());
            const int to = std::min(end, line.textStart() + line.textLength());
            if (from >= to)
                continue;
            qreal a = line.cursorToX(from);
            qreal b = line.cursorToX(to);
            if (a <= b) {
                // The character before the span and the span's last are set
                // wider: the box fills that room.
                a -= from == start && from > line.textStart() ? kCodeSpanRoom : kSpanPaddingX;
                b += to == end ? 0 : kSpanPaddingX;
            } else {
                std::swap(a, b);
                a -= kSpanPaddingX;
                b += kSpanPaddingX;
            }
            const qreal baseline = rect.top() + line.y() + line.ascent();
            const QRectF box(rect.left() + a, baseline - metrics.ascent() - kSpanPaddingY, b - a,
                             metrics.ascent() + metrics.descent() + 2 * kSpanPaddingY);
            painter_.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kSpanRadius, kSpanRadius);
        }
        painter_.restore();
    }

    void paintMarker(const QTextBlock& block, const QTextBlockFormat& format, const QRectF& rect) {
        if (!format.boolProperty(kListMarker) || !block.layout() || block.layout()->lineCount() == 0)
            return;
        const QTextLine line = block.layout()->lineAt(0);
        const qreal baseline = rect.top() + line.ascent();
        const QFont font = block.charFormat().font().resolve(document_.defaultFont());
        const QRectF box(left_ + format.leftMargin() - kListIndent, baseline - line.ascent(), kListIndent,
                         line.ascent());
        drawListMarker(painter_, box, font, format);
    }

    struct CodeRun {
        qreal top = 0;
        qreal left = 0;
        qreal right = 0;
        QColor fill;
    };

    QPainter& painter_;
    const QTextDocument& document_;
    QAbstractTextDocumentLayout& layout_;
    const QRectF visible_;
    const qreal left_;
    const qreal right_;
    std::optional<CodeRun> code_;
};

} // namespace

QTextBlock blockAtHeight(const QTextDocument& document, qreal y) {
    const QAbstractTextDocumentLayout* layout = document.documentLayout();
    int low = 0;
    int high = document.blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (layout->blockBoundingRect(document.findBlockByNumber(middle)).bottom() < y)
            low = middle + 1;
        else
            high = middle;
    }
    return document.findBlockByNumber(low);
}

void paintPreviewDecorations(QPainter& painter, const QTextDocument& document, const QRectF& visible) {
    if (document.isEmpty() || !document.documentLayout())
        return;
    Painter(painter, document, visible).paint();
}

} // namespace plumewick::views::internal
