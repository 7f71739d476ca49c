// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringView>

namespace plumewick::document {

// The line break a document is written with. A document keeps the kind its
// file had: the kind of the file's first line break, so that a file with mixed
// breaks comes out with the one it started with. A text without a break (a new
// document among them) uses LF.
enum class LineBreak { Lf, CrLf, Cr };

[[nodiscard]] LineBreak firstLineBreak(QStringView text) noexcept;
[[nodiscard]] QLatin1String lineBreakCharacters(LineBreak kind) noexcept;

// A UTF-16 unit that is not half of a surrogate pair has no UTF-8 form, so a
// text holding one could not be saved as it is shown. Each becomes U+FFFD, the
// character the file will hold. Works in place and copies nothing when there
// is none; returns whether there was one.
bool replaceLoneSurrogates(QString& text);

// The index of the first unit of text that is a lone surrogate, or -1.
[[nodiscard]] qsizetype firstLoneSurrogate(QStringView text) noexcept;

} // namespace plumewick::document
