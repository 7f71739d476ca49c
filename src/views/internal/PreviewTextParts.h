#pragma once

// Internal to the views: where a long Markdown text may be cut into parts
// that are parsed one after another, so that the preview builds the first
// while the next are parsed.

#include <QByteArrayView>
#include <vector>

namespace plumewick::views::internal {

// The offsets where parts after the first begin, each at least partBytes
// after the one before. A part begins with an ATX heading at the start of a
// line after a blank line, outside fenced code and the HTML blocks that a
// blank line does not end: there every open block of the text before it is
// closed, and cmark-gfm reads each part as it reads it in the whole text.
// None when the text may define a link reference or a footnote (a line
// holding `]:`), which would serve the whole text, or holds a lone carriage
// return (a line break these lines would not see).
std::vector<qsizetype> partBoundaries(QByteArrayView utf8, qsizetype partBytes);

} // namespace plumewick::views::internal
