// SPDX-License-Identifier: Apache-2.0
#include "PlainText.h"

#include <algorithm>

namespace plumewick::document {

LineBreak firstLineBreak(QStringView text) noexcept {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            return LineBreak::Lf;
        if (text[i] == u'\r')
            return i + 1 < text.size() && text[i + 1] == u'\n' ? LineBreak::CrLf : LineBreak::Cr;
    }
    return LineBreak::Lf;
}

QLatin1String lineBreakCharacters(LineBreak kind) noexcept {
    switch (kind) {
    case LineBreak::CrLf:
        return QLatin1String("\r\n");
    case LineBreak::Cr:
        return QLatin1String("\r");
    case LineBreak::Lf:
        break;
    }
    return QLatin1String("\n");
}

namespace {

// Texts rarely hold a surrogate at all, and a 64 MiB text is scanned at every
// assignment: blocks of this many units are first tested together, in a loop
// the compiler turns into vector instructions.
constexpr qsizetype kBlockUnits = 64;

bool blockHasSurrogate(const char16_t* units) noexcept {
    unsigned found = 0;
    for (qsizetype i = 0; i < kBlockUnits; ++i)
        found |= unsigned((units[i] & 0xF800) == 0xD800);
    return found != 0;
}

} // namespace

qsizetype firstLoneSurrogate(QStringView text) noexcept {
    const char16_t* const units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        if (size - i >= kBlockUnits && !blockHasSurrogate(units + i)) {
            i += kBlockUnits;
            continue;
        }
        // A pair may straddle the end of the block; the look-ahead goes past it.
        for (const qsizetype blockEnd = std::min(size, i + kBlockUnits); i < blockEnd; ++i) {
            const QChar unit(units[i]);
            if (!unit.isSurrogate())
                continue;
            if (unit.isHighSurrogate() && i + 1 < size && QChar(units[i + 1]).isLowSurrogate()) {
                ++i;
                continue;
            }
            return i;
        }
    }
    return -1;
}

bool replaceLoneSurrogates(QString& text) {
    bool replaced = false;
    for (qsizetype from = 0;;) {
        const qsizetype at = firstLoneSurrogate(QStringView(text).sliced(from));
        if (at < 0)
            return replaced;
        // The first replacement detaches a shared text; the others write in place.
        text[from + at] = QChar::ReplacementCharacter;
        from += at + 1;
        replaced = true;
    }
}

} // namespace plumewick::document
