// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace plumewick {

struct FindOptions {
    bool matchCase = false;
    // A match counts only where neither its first character follows nor its
    // last is followed by a letter, digit, combining mark or underscore.
    bool wholeWords = false;
    bool operator==(const FindOptions&) const = default;
};

// Finds a needle in a text one slice at a time, so that a long text can be
// searched across turns of the event loop. Matches do not overlap (what Replace
// All replaces), and case is compared by simple case folding, code point by
// code point, so a match is always as long as the needle.
//
// Case-insensitive searching folds each slice into a scratch buffer of its own,
// which is wiped when the matcher goes: it holds document text.
class TextMatcher {
public:
    TextMatcher() = default;
    TextMatcher(const QString& needle, FindOptions options);
    ~TextMatcher();
    TextMatcher(const TextMatcher&) = delete;
    TextMatcher& operator=(const TextMatcher&) = delete;
    TextMatcher(TextMatcher&& other) noexcept;
    TextMatcher& operator=(TextMatcher&& other) noexcept;

    [[nodiscard]] bool isEmpty() const { return needle_.isEmpty(); }
    [[nodiscard]] qsizetype length() const { return needle_.size(); }
    [[nodiscard]] FindOptions options() const { return options_; }

    // Appends the matches of a left-to-right scan that start in [from, to) of
    // the text; the last may run past `to`. Returns where the scan of the next
    // slice starts: `to`, or the end of a match that runs past it.
    qsizetype findIn(QStringView text, qsizetype from, qsizetype to, std::vector<qsizetype>& starts);

    // Whether a match starts at `position`, judged with the text around it.
    [[nodiscard]] bool matchesAt(QStringView text, qsizetype position) const;

private:
    [[nodiscard]] bool isAtWordBoundaries(QStringView text, qsizetype position) const;
    void wipeScratch() noexcept;

    QString needle_; // folded unless case matters
    FindOptions options_;
    std::vector<char16_t> scratch_;
};

} // namespace plumewick
