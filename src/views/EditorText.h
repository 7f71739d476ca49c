// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "PlainText.h"

#include <QString>
#include <QStringView>

// How a text is held in the editor's QTextDocument, and back.
namespace plumewick::editortext {

// QTextDocument takes U+FDD0 and U+FDD1 for its frame markers: inserted as text
// they become block breaks. In the editor's document they are held by two
// stand-ins that no text there can contain otherwise, lone low surrogates:
// every way into the editor replaces a lone surrogate with U+FFFD first.
inline constexpr char16_t kFrameStartStandIn = 0xDFFE;
inline constexpr char16_t kFrameEndStandIn = 0xDFFF;

// A text coming in (a file, a paste, a keystroke) made into what the editor's
// document may hold: lone surrogates become U+FFFD, U+FDD0 and U+FDD1 their
// stand-ins. Line breaks stay: QTextCursor::insertText makes a block break of
// each CRLF, CR, LF and U+2029. In place; copies nothing when nothing changes.
void toDocumentText(QString& text);

// A piece of the document's raw text (QTextDocument::toRawText, a selection),
// appended to out as a file holds it: each block separator (U+2029) becomes
// lineBreak and the stand-ins U+FDD0 and U+FDD1 again. Each unit maps on its
// own, so a reader may go piece by piece.
void appendFileText(QStringView raw, document::LineBreak lineBreak, QString& out);

// The text of blocks appended to text from offset from on (QTextBlock::text,
// which holds no block separator) made what a file holds, in place: the
// stand-ins become U+FDD0 and U+FDD1 again.
void restoreFrameCharacters(QString& text, qsizetype from);

// The same for the whole raw text, which it takes over: LF texts are converted
// in place; otherwise raw is wiped once the result is built.
[[nodiscard]] QString fileText(QString raw, document::LineBreak lineBreak);

} // namespace plumewick::editortext
