// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the views: where a long Markdown text may be cut into parts
// that are parsed one after another, so that the preview builds the first
// while the next are parsed.

#include <QByteArrayView>
#include <vector>

namespace plumewick::views::internal {

// Where a part may begin: at an ATX heading at the start of a line after a
// blank line. There every block of the text before it is closed, unless a
// fenced code block or an HTML block that a blank line does not end is open
// at the top level; the parse checks for that (the part before then ends in
// such a block) and parses the rest whole.
bool mayBeginPart(QByteArrayView utf8, qsizetype offset);

// True when the text may define a link reference or a footnote (it holds
// `]:` anywhere, code included: only the whole parse knows what is code),
// which serves the whole text, or holds a lone carriage return (a line break
// the cutting does not see).
bool mustParseWhole(QByteArrayView utf8);

// The offsets where parts after the first begin, each at least partBytes
// after the one before, at places where mayBeginPart() holds. Fenced code and
// the HTML blocks a blank line does not end are followed, so that a heading
// inside one is passed over; containers are not, so a part may still begin
// inside a block (a fence in a list item that a fence at the top closes). None
// when mustParseWhole().
std::vector<qsizetype> partBoundaries(QByteArrayView utf8, qsizetype partBytes);

} // namespace plumewick::views::internal
