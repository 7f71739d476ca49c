// SPDX-License-Identifier: Apache-2.0
#include "internal/PreviewTextParts.h"

#include <QByteArray>
#include <QChar>
#include <optional>

namespace plumewick::views::internal {

namespace {

// The rest of a line from a position (Qt 6.4's view has no mid()).
QByteArrayView from(QByteArrayView line, qsizetype position) {
    // A position at or past the end gives an empty view, since sliced() requires one within the
    // line; callers may pass a fixed position without checking the length.
    return position >= line.size() ? QByteArrayView() : line.sliced(position);
}

// What a closing line is compared with: the same marker character, repeated at least as often.
struct Fence {
    char marker = 0;
    qsizetype length = 0;
};

// Up to three spaces of indentation, as a fence or an HTML block allows.
QByteArrayView unindented(QByteArrayView line) {
    qsizetype spaces = 0;
    // The count stops at four, enough to tell an allowed indentation from one too deep.
    while (spaces < line.size() && spaces < 4 && line[spaces] == ' ')
        ++spaces;
    // An empty view stands for a line indented too far, so it neither opens nor closes a fence and
    // starts no HTML block.
    return spaces > 3 ? QByteArrayView() : from(line, spaces);
}

bool isBlank(QByteArrayView line) {
    for (char c : line) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

std::optional<Fence> fenceOpening(QByteArrayView line) {
    const QByteArrayView text = unindented(line);
    if (text.isEmpty() || (text[0] != '`' && text[0] != '~'))
        return std::nullopt;
    qsizetype length = 0;
    while (length < text.size() && text[length] == text[0])
        ++length;
    // A backtick after the opening run makes the line inline code: "```a```" opens nothing, while
    // "~~~a~~~" does open a fence.
    if (length < 3 || (text[0] == '`' && from(text, length).contains('`')))
        return std::nullopt;
    return Fence{text[0], length};
}

bool closesFence(QByteArrayView line, const Fence& fence) {
    const QByteArrayView text = unindented(line);
    qsizetype length = 0;
    while (length < text.size() && text[length] == fence.marker)
        ++length;
    // After an opening of three backticks, a line of four closes the fence, but three followed by
    // a word do not.
    return length >= fence.length && isBlank(from(text, length));
}

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix) {
    // Only the text is lowered, so the prefix must already be in lower case.
    return text.size() >= prefix.size() && text.first(prefix.size()).toByteArray().toLower() == prefix;
}

struct HtmlBlock {
    QByteArrayView start;
    QByteArrayView end;
};

// Tags that start a block only their closing tag ends.
constexpr HtmlBlock kRawTags[] = {
    {"script", "</script>"}, {"pre", "</pre>"}, {"style", "</style>"}, {"textarea", "</textarea>"}};

// The end marker of an HTML block that only its marker ends (CommonMark's
// kinds 1 to 5); empty for a line that starts none.
QByteArrayView htmlBlockEnd(QByteArrayView line) {
    const QByteArrayView text = unindented(line);
    if (!text.startsWith('<'))
        return {};
    for (const HtmlBlock& raw : kRawTags) {
        if (!startsWithNoCase(from(text, 1), raw.start))
            continue;
        const qsizetype after = 1 + raw.start.size();
        // The tag's name must end here: "<pre>" and a bare "<pre" count, "<prefix>" does not. The
        // size is compared first, so that text[after] is never read past the end.
        if (after == text.size() || text[after] == ' ' || text[after] == '\t' || text[after] == '>')
            return raw.end;
    }
    if (text.startsWith("<!--"))
        return "-->";
    if (text.startsWith("<?"))
        return "?>";
    if (text.startsWith("<![CDATA["))
        return "]]>";
    // The cast through uchar keeps a byte above 127 from being sign-extended into another
    // character.
    if (text.size() > 2 && text[1] == '!' && QChar::isLetter(char16_t(uchar(text[2]))))
        return ">";
    return {};
}

bool containsNoCase(QByteArrayView text, QByteArrayView needle) {
    return text.toByteArray().toLower().contains(needle);
}

bool isAtxHeading(QByteArrayView line) {
    qsizetype level = 0;
    while (level < line.size() && line[level] == '#')
        ++level;
    // Seven marks are no heading, nor is "#a"; a lone "#" is one.
    return level >= 1 && level <= 6 && (level == line.size() || line[level] == ' ' || line[level] == '\t');
}

} // namespace

bool mayBeginPart(QByteArrayView utf8, qsizetype offset) {
    if (offset <= 0 || offset >= utf8.size() || utf8[offset - 1] != '\n')
        return false;
    const qsizetype previous = utf8.lastIndexOf('\n', offset - 2) + 1;
    QByteArrayView blank = utf8.sliced(previous, offset - 1 - previous);
    if (blank.endsWith('\r'))
        blank.chop(1);
    return isBlank(blank) && isAtxHeading(utf8.sliced(offset));
}

bool mustParseWhole(QByteArrayView utf8) {
    if (utf8.contains("]:"))
        return true;
    for (qsizetype cr = utf8.indexOf('\r'); cr >= 0; cr = utf8.indexOf('\r', cr + 1)) {
        // A carriage return as the very last byte counts as a lone one.
        if (cr + 1 == utf8.size() || utf8[cr + 1] != '\n')
            return true;
    }
    return false;
}

std::vector<qsizetype> partBoundaries(QByteArrayView utf8, qsizetype partBytes) {
    std::vector<qsizetype> boundaries;
    if (mustParseWhole(utf8))
        return boundaries;
    // At most one of fence and htmlEnd is set: each is sought only while neither is open, and the
    // open one takes every line up to its end. If it is never closed, no further boundary is
    // found.
    std::optional<Fence> fence;
    QByteArrayView htmlEnd;
    bool afterBlank = false;
    qsizetype partStart = 0;
    for (qsizetype start = 0; start < utf8.size();) {
        qsizetype end = utf8.indexOf('\n', start);
        if (end < 0)
            end = utf8.size();
        QByteArrayView line = utf8.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (fence) {
            if (closesFence(line, *fence))
                fence.reset();
        } else if (!htmlEnd.isEmpty()) {
            if (containsNoCase(line, htmlEnd))
                htmlEnd = {};
        } else {
            // With partBytes 100 and suitable headings at 60, 130, 200 and 240, the cuts fall at
            // 130 and 240: 200 is only 70 past the last cut.
            if (afterBlank && isAtxHeading(line) && start - partStart >= partBytes) {
                boundaries.push_back(start);
                partStart = start;
            }
            fence = fenceOpening(line);
            if (!fence) {
                htmlEnd = htmlBlockEnd(line);
                // A marker on its own first line ends the block there.
                if (!htmlEnd.isEmpty() && containsNoCase(from(unindented(line), 2), htmlEnd))
                    htmlEnd = {};
            }
        }
        // Computed after the state is updated, so a blank line inside an open fence or HTML block
        // does not allow a cut.
        afterBlank = !fence && htmlEnd.isEmpty() && isBlank(line);
        start = end + 1;
    }
    return boundaries;
}

} // namespace plumewick::views::internal
