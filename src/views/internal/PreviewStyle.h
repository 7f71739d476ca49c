// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the views: the preview's measures, shared by the pieces that
// build its document. The figures follow GitHub's rendering of Markdown at a
// 16 px body: line height 1.5, 16 px between blocks, lists indented by 2 em,
// code at 85 % with line height 1.45.

#include "MarkdownRenderer.h"
#include "internal/PreviewObjects.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>
#include <QTextCharFormat>
#include <cmath>

namespace plumewick::views::internal {

constexpr int kBodySize = PreviewDocument::kBodyPixelSize;
constexpr int kCodePercent = 85;
constexpr qreal kBodyLineHeight = 1.5;
constexpr qreal kHeadingLineHeight = 1.25;
constexpr qreal kCodeLineHeight = 1.45;
constexpr qreal kParagraphGap = 16;
constexpr qreal kTightItemGap = 4;
constexpr int kListIndent = 32;
constexpr qreal kCodePadding = 16;
constexpr qreal kCellPaddingX = 13;
constexpr qreal kCellPaddingY = 6;
constexpr int kQuoteBar = 4;
constexpr int kQuoteGap = 16;
constexpr qreal kRuleHeight = 4;
constexpr qreal kRuleMargin = 24;
constexpr qreal kFootnoteSize = 12;
// GitHub's padding of a page of Markdown.
constexpr int kDocumentMargin = 32;
// Room on either side of a code span's text for its box (GitHub pads a span
// by 0.4 em of its 85 % text).
constexpr qreal kCodeSpanRoom = 5;

inline int codeSize(int surrounding) {
    return static_cast<int>(std::lround(surrounding * kCodePercent / 100.0));
}

inline QStringList monospaceFamilies() {
    return {QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), QStringLiteral("monospace")};
}

inline QTextCharFormat bodyCharFormat(const MarkdownTheme& theme) {
    QTextCharFormat format;
    format.setProperty(QTextFormat::FontPixelSize, kBodySize);
    format.setForeground(theme.text);
    return format;
}

// Qt's LineDistanceHeight adds a fixed distance to the font's own line height
// (rounded up, as Qt's layout does); CSS gives the line a height proportional
// to the font size. The distance that turns the one into the other depends on
// the font's metrics, so it is measured rather than assumed; it is negative
// for a line tighter than the font's own.
inline qreal lineDistanceFor(const QFont& font, qreal lineHeight) {
    const QFontMetricsF metrics(font);
    const qreal natural =
        std::ceil(metrics.ascent() + metrics.descent() + std::max<qreal>(metrics.leading(), 0));
    return font.pixelSize() * lineHeight - natural;
}

// The accent of each alert kind, as GitHub shows them in each appearance.
inline QColor alertColour(AlertKind kind, bool dark) {
    switch (kind) {
    case AlertKind::Note:
        return dark ? QColor(0x44, 0x93, 0xf8) : QColor(0x09, 0x69, 0xda);
    case AlertKind::Tip:
        return dark ? QColor(0x3f, 0xb9, 0x50) : QColor(0x1a, 0x7f, 0x37);
    case AlertKind::Important:
        return dark ? QColor(0xab, 0x7d, 0xf8) : QColor(0x82, 0x50, 0xdf);
    case AlertKind::Warning:
        return dark ? QColor(0xd2, 0x99, 0x22) : QColor(0x9a, 0x67, 0x00);
    case AlertKind::Caution:
        return dark ? QColor(0xf8, 0x51, 0x49) : QColor(0xd1, 0x24, 0x2f);
    }
    return {};
}

} // namespace plumewick::views::internal
