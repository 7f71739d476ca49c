// SPDX-License-Identifier: Apache-2.0
#include "TextMatcher.h"

#include "SecretString.h"

#include <QChar>
#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plumewick {

namespace {

// Finds a needle in UTF-16 text, with optional case folding and whole-word checks. The constructor
// folds the needle once; findIn() folds the window it searches into scratch_, lets findExact()
// compare plain code units, and tests word boundaries on the unfolded text. Folding keeps every
// unit in its place, so positions in the window map back to the text by an offset. Window by
// window, a caller goes on from the position findIn() returns. The needle and the scratch buffer
// are overwritten before they are given up.
void wipe(char16_t* characters, size_t count) noexcept {
    volatile char16_t* p = characters;
    for (size_t i = 0; i < count; ++i)
        p[i] = 0;
}

// Marks count, so that a combining accent after a letter does not end the word.
bool isWordCharacter(char32_t codePoint) {
    return codePoint == U'_' || QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint);
}

// A surrogate without its partner comes back as it is, which isWordCharacter() does not take for a
// letter.
char32_t codePointAt(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c.unicode();
}

// Here i is the last unit of the character, so the pair is looked for backwards.
char32_t codePointEndingAt(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
        return QChar::surrogateToUcs4(text[i - 1], c);
    return c.unicode();
}

// Simple case folding of the code unit at i, which keeps every unit in place:
// a folded code point of the other plane (there is none in Unicode today) is
// left unfolded. A surrogate is folded with its partner, which may lie outside
// the slice being folded.
char16_t foldedUnit(QStringView text, qsizetype i) {
    const char16_t c = text.utf16()[i];
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c | 0x20) : c;
    if (!QChar::isSurrogate(c)) {
        const char32_t folded = QChar::toCaseFolded(char32_t(c));
        return QChar::requiresSurrogates(folded) ? c : static_cast<char16_t>(folded);
    }
    // A low surrogate at index 0 gives -1, which the next check turns away.
    const qsizetype pairStart = QChar::isHighSurrogate(c) ? i : i - 1;
    if (pairStart < 0 || pairStart + 1 >= text.size() || !text[pairStart].isHighSurrogate() ||
        !text[pairStart + 1].isLowSurrogate())
        return c;
    const char32_t codePoint = QChar::surrogateToUcs4(text[pairStart], text[pairStart + 1]);
    char32_t folded = QChar::toCaseFolded(codePoint);
    if (!QChar::requiresSurrogates(folded))
        folded = codePoint;
    // Only the half that belongs at i is returned: for U+10400 (D801 DC00), which folds to
    // U+10428, the call at the high unit gives D801 and the one at the low unit DC28.
    return pairStart == i ? QChar::highSurrogate(folded) : QChar::lowSurrogate(folded);
}

// Writes to - from units, with out[0] standing for text[from]. It takes the whole text rather than
// a slice so that foldedUnit() can see a surrogate's partner beyond either end.
void foldInto(QStringView text, qsizetype from, qsizetype to, char16_t* out) {
    qsizetype i = from;
#if defined(__SSE2__)
    // Eight units at a time while they are ASCII, which most text is.
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i beforeA = _mm_set1_epi16(u'A' - 1);
    const __m128i afterZ = _mm_set1_epi16(u'Z' + 1);
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= to; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.utf16() + i));
        // A unit of 0x80 or more leaves its lane non-zero, and a single such lane sends all eight
        // units through foldedUnit().
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, nonAscii), zero)) != 0xFFFF) {
            for (qsizetype j = i; j < i + 8; ++j)
                out[j - from] = foldedUnit(text, j);
            continue;
        }
        // The comparisons are signed, which does no harm here because every lane is below 0x80.
        // Lanes holding A to Z become all ones, so the mask adds 0x20 to them alone: 0x41 becomes
        // 0x61.
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(units, beforeA), _mm_cmplt_epi16(units, afterZ));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - from)),
                         _mm_or_si128(units, _mm_and_si128(upper, caseBit)));
    }
#endif
    for (; i < to; ++i)
        out[i - from] = foldedUnit(text, i);
}

QString folded(const QString& text) {
    QString result(text.size(), Qt::Uninitialized);
    foldInto(text, 0, text.size(), reinterpret_cast<char16_t*>(result.data()));
    return result;
}

// The first start p in [from, limit - n] where haystack[p, p + n) is the needle,
// or -1. The vector part compares the needle's first and last code units at
// eight starts at once, four such groups a step (one group a step runs at half
// the speed: the loads wait on each other), and checks the rest only where
// both agree.
qsizetype findExact(const char16_t* haystack, qsizetype from, qsizetype limit, const char16_t* needle,
                    qsizetype n) {
    // Lies before from when the range is shorter than the needle; then no loop runs and the result
    // is -1. The needle must have at least one unit.
    const qsizetype lastStart = limit - n;
    const char16_t first = needle[0];
    const char16_t last = needle[n - 1];
    // The ends are compared separately, so a needle of one or two units has no middle left to
    // check.
    const size_t middleBytes = n > 2 ? static_cast<size_t>(n - 2) * sizeof(char16_t) : 0;
    const auto middleMatches = [&](qsizetype p) {
        return middleBytes == 0 || std::memcmp(haystack + p + 1, needle + 1, middleBytes) == 0;
    };
    qsizetype p = from;
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi16(static_cast<short>(first));
    const __m128i lasts = _mm_set1_epi16(static_cast<short>(last));
    // Starts p .. p + 7 where both ends agree, as a mask of two bits a start.
    const auto agreeing = [&](qsizetype at) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at + n - 1));
        return _mm_and_si128(_mm_cmpeq_epi16(heads, firsts), _mm_cmpeq_epi16(tails, lasts));
    };
    const auto firstMatch = [&](qsizetype at, __m128i agree) -> qsizetype {
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(agree));
        while (mask != 0) {
            // The mask has two bits for each start, hence the halving: 0x00C0 has its lowest bit
            // at 6, which is start at + 3. If the middle differs there, both bits are cleared and
            // the next candidate is tried.
            const auto start = at + static_cast<qsizetype>(__builtin_ctz(mask) / 2);
            if (middleMatches(start))
                return start;
            mask &= ~(3u << ((start - at) * 2));
        }
        return -1;
    };
    // All 32 starts must be possible ones; then the furthest load, for the tail of start p + 31,
    // still ends within limit.
    for (; p + 32 <= lastStart + 1; p += 32) {
        const __m128i a = agreeing(p);
        const __m128i b = agreeing(p + 8);
        const __m128i c = agreeing(p + 16);
        const __m128i d = agreeing(p + 24);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0)
            continue;
        // In ascending order, so that the earliest match of the step is the one returned.
        for (const auto& [at, agree] :
             {std::pair{p, a}, std::pair{p + 8, b}, std::pair{p + 16, c}, std::pair{p + 24, d}}) {
            if (const qsizetype start = firstMatch(at, agree); start >= 0)
                return start;
        }
    }
    for (; p + 8 <= lastStart + 1; p += 8) {
        if (const qsizetype start = firstMatch(p, agreeing(p)); start >= 0)
            return start;
    }
#endif
    // Takes the starts too few for a vector, or all of them where SSE2 is not available.
    for (; p <= lastStart; ++p) {
        if (haystack[p] == first && haystack[p + n - 1] == last && middleMatches(p))
            return p;
    }
    return -1;
}

} // namespace

TextMatcher::TextMatcher(const QString& needle, FindOptions options)
    : needle_(options.matchCase ? needle : folded(needle))
    , options_(options) {}

TextMatcher::~TextMatcher() {
    wipeScratch();
    document::wipeSecret(needle_);
}

TextMatcher::TextMatcher(TextMatcher&& other) noexcept
    : needle_(std::move(other.needle_))
    , options_(other.options_)
    , scratch_(std::move(other.scratch_)) {}

TextMatcher& TextMatcher::operator=(TextMatcher&& other) noexcept {
    // Moving onto itself would otherwise wipe the needle it is meant to keep.
    if (this != &other) {
        // The old contents are overwritten first, because the moves below may free their memory as
        // it stands.
        wipeScratch();
        document::wipeSecret(needle_);
        needle_ = std::move(other.needle_);
        options_ = other.options_;
        scratch_ = std::move(other.scratch_);
    }
    return *this;
}

// Appends to starts, in ascending order, the matches that begin in [from, to), without clearing
// what is there. The result is where the next search should begin.
qsizetype TextMatcher::findIn(QStringView text, qsizetype from, qsizetype to,
                              std::vector<qsizetype>& starts) {
    const qsizetype n = needle_.size();
    to = std::min(to, text.size());
    if (n == 0 || from >= to)
        return std::max(from, to);
    // A match starting before `to` may end after it, never past the text.
    const qsizetype limit = std::min(text.size(), to + n - 1);
    if (limit - from < n)
        return to;

    const char16_t* haystack = text.utf16();
    qsizetype offset = 0;
    if (!options_.matchCase) {
        const auto windowLength = static_cast<size_t>(limit - from);
        if (scratch_.size() < windowLength) {
            // Growing may move the buffer and free the old one, so its text is overwritten before
            // that.
            wipeScratch();
            scratch_.resize(windowLength);
        }
        foldInto(text, from, limit, scratch_.data());
        haystack = scratch_.data();
        // The folded window begins at from, while the unfolded haystack is the whole text and
        // keeps offset 0.
        offset = from;
    }
    const auto* needle = reinterpret_cast<const char16_t*>(needle_.constData());

    qsizetype resumeAt = to;
    qsizetype p = from;
    while (true) {
        const qsizetype found = findExact(haystack, p - offset, limit - offset, needle, n);
        if (found < 0 || found + offset >= to)
            break;
        const qsizetype start = found + offset;
        if (options_.wholeWords && !isAtWordBoundaries(text, start)) {
            // Advances by one only, as an overlapping start may still pass: for "a a" in "xa a a",
            // start 1 fails because of the x, and start 3 is a whole word.
            p = start + 1;
            continue;
        }
        starts.push_back(start);
        // Accepted matches do not overlap: "aa" in "aaaa" is found at 0 and 2.
        p = start + n;
        // A match may reach past the window: with to = 10 and four units found at 8, the next
        // search begins at 12, not inside the match.
        resumeAt = std::max(to, p);
    }
    return resumeAt;
}

bool TextMatcher::matchesAt(QStringView text, qsizetype position) const {
    const qsizetype n = needle_.size();
    if (n == 0 || position < 0 || position + n > text.size())
        return false;
    const QStringView candidate = text.mid(position, n);
    bool equal = false;
    if (options_.matchCase) {
        equal = candidate == QStringView(needle_);
    } else {
        // A buffer of its own, since this method is const and cannot write to scratch_.
        std::vector<char16_t> buffer(static_cast<size_t>(n));
        foldInto(text, position, position + n, buffer.data());
        equal =
            std::equal(buffer.begin(), buffer.end(), reinterpret_cast<const char16_t*>(needle_.constData()));
        wipe(buffer.data(), buffer.size());
    }
    return equal && (!options_.wholeWords || isAtWordBoundaries(text, position));
}

// Looks only at the characters on either side, not at the match itself, so "+" in "a+b" is no
// whole word. The edges of the text count as boundaries.
bool TextMatcher::isAtWordBoundaries(QStringView text, qsizetype position) const {
    const qsizetype end = position + needle_.size();
    const bool startsWord = position == 0 || !isWordCharacter(codePointEndingAt(text, position - 1));
    const bool endsWord = end >= text.size() || !isWordCharacter(codePointAt(text, end));
    return startsWord && endsWord;
}

// Zeroes the units but keeps the size, so the buffer can be used again.
void TextMatcher::wipeScratch() noexcept {
    wipe(scratch_.data(), scratch_.size());
}

} // namespace plumewick
