// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>
#include <QString>

namespace plumewick {

// How long an attacker holding the file would need to guess a password. The
// file's verifier is one unsalted SHA-256 of the password, so guesses cost what
// a hash costs: the estimate assumes 10^10 guesses a second (one good GPU).
enum class GuessTime { Instantly, Seconds, Minutes, Hours, Days, Months, Years, Centuries };

// The time to try 2^bits guesses at that rate, in the bucket a person reads.
[[nodiscard]] GuessTime guessTimeForBits(double bits);

// zxcvbn's estimate for the password, with its dictionaries, keyboard patterns,
// dates and repeats. The UTF-8 copy made for the estimator is wiped.
[[nodiscard]] double estimatedEntropyBits(const QString& password);

// "Could be guessed in minutes" and its siblings.
[[nodiscard]] QString describeGuessTime(GuessTime time);

// Red for what falls within hours, orange within months, amber within a
// century, green beyond; a lighter set on a dark background.
[[nodiscard]] QColor guessTimeColour(GuessTime time, bool darkAppearance);

} // namespace plumewick
