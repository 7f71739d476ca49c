// SPDX-License-Identifier: Apache-2.0
#include "EditorText.h"

#include "SecretString.h"

namespace plumewick::editortext {

namespace {

constexpr char16_t kFrameStart = 0xFDD0;
constexpr char16_t kFrameEnd = 0xFDD1;

// Blocks of this many units are tested together, in a loop the compiler turns
// into vector instructions.
constexpr qsizetype kBlockUnits = 32;

bool blockHoldsStandIn(const char16_t* units) noexcept {
    unsigned found = 0;
    for (qsizetype i = 0; i < kBlockUnits; ++i)
        found |= unsigned((units[i] | 1) == kFrameEndStandIn);
    return found != 0;
}

bool blockNeedsMapping(const char16_t* units) noexcept {
    unsigned found = 0;
    for (qsizetype i = 0; i < kBlockUnits; ++i)
        found |=
            unsigned(units[i] == QChar::ParagraphSeparator) | unsigned((units[i] | 1) == kFrameEndStandIn);
    return found != 0;
}

} // namespace

void toDocumentText(QString& text) {
    document::replaceLoneSurrogates(text);
    text.replace(QChar(kFrameStart), QChar(kFrameStartStandIn));
    text.replace(QChar(kFrameEnd), QChar(kFrameEndStandIn));
}

void restoreFrameCharacters(QString& text, qsizetype from) {
    // Looked at through the constant view first: most pieces hold no stand-in,
    // and the string is detached only for one that does.
    const char16_t* units = QStringView(text).utf16();
    for (qsizetype i = from; i < text.size(); ++i) {
        if ((i & (kBlockUnits - 1)) == 0 && text.size() - i >= kBlockUnits && !blockHoldsStandIn(units + i)) {
            i += kBlockUnits - 1;
            continue;
        }
        if ((units[i] | 1) != kFrameEndStandIn)
            continue;
        text[i] = QChar(units[i] == kFrameStartStandIn ? kFrameStart : kFrameEnd);
        // The write may have detached the string and moved its units.
        units = QStringView(text).utf16();
    }
}

void appendFileText(QStringView raw, document::LineBreak lineBreak, QString& out) {
    const QLatin1String breakCharacters = document::lineBreakCharacters(lineBreak);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Most text holds none of the three: blocks without one are passed over whole.
        if ((i & (kBlockUnits - 1)) == 0 && raw.size() - i >= kBlockUnits &&
            !blockNeedsMapping(raw.utf16() + i)) {
            i += kBlockUnits - 1;
            continue;
        }
        const char16_t unit = raw[i].unicode();
        if (unit != QChar::ParagraphSeparator && unit != kFrameStartStandIn && unit != kFrameEndStandIn)
            continue;
        // The unmapped units since runStart go out as one run, empty when two mapped units are
        // adjacent.
        out.append(raw.sliced(runStart, i - runStart));
        if (unit == QChar::ParagraphSeparator)
            out.append(breakCharacters);
        else
            out.append(QChar(unit == kFrameStartStandIn ? kFrameStart : kFrameEnd));
        runStart = i + 1;
    }
    out.append(raw.sliced(runStart));
}

QString fileText(QString raw, document::LineBreak lineBreak) {
    if (lineBreak == document::LineBreak::Lf) {
        raw.replace(QChar(QChar::ParagraphSeparator), QChar(u'\n'));
        raw.replace(QChar(kFrameStartStandIn), QChar(kFrameStart));
        raw.replace(QChar(kFrameEndStandIn), QChar(kFrameEnd));
        return raw;
    }
    QString text;
    // One extra unit per separator is what CRLF needs: 10 units with 2 separators reserve 12.
    text.reserve(raw.size() + raw.count(QChar(QChar::ParagraphSeparator)));
    appendFileText(raw, lineBreak, text);
    document::wipeSecret(raw);
    return text;
}

} // namespace plumewick::editortext
