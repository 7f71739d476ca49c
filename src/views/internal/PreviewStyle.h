#pragma once

// Internal to the views: the preview's measures, shared by the pieces that
// build its document.

#include "MarkdownRenderer.h"

#include <QFontDatabase>
#include <QStringList>
#include <QTextCharFormat>
#include <cmath>

namespace plumewick::views::internal {

constexpr int kBodySize = PreviewDocument::kBodyPixelSize;
constexpr int kCodePercent = 85;
constexpr qreal kParagraphGap = 12;
constexpr int kIndentWidth = 26;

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

} // namespace plumewick::views::internal
