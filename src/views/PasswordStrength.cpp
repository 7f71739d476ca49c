// SPDX-License-Identifier: Apache-2.0
#include "PasswordStrength.h"

#include <QCoreApplication>
#include <QStringEncoder>
#include <array>
#include <cmath>
#include <string>
#include <zxcvbn.h>

namespace plumewick {

namespace {

// Rates a password by how long guessing it would take, and puts that rating into words and a
// colour. estimatedEntropyBits() gets bits from zxcvbn, guessTimeForBits() sorts bits into a
// GuessTime, and describeGuessTime() and guessTimeColour() present the bucket. None of them calls
// another or keeps state, so a caller passes each result on.
constexpr double kGuessesPerSecond = 1e10;

// Beyond this many characters the prefix alone takes centuries to guess, and the
// estimator's work grows with the length.
constexpr qsizetype kLongestEstimated = 256;

void wipe(std::string& bytes) noexcept {
    // Writes through volatile have to be carried out, even to a buffer that is about to be freed.
    volatile char* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    // Has to come last: it sets size() to 0, and the loop would then write nothing.
    bytes.clear();
}

} // namespace

GuessTime guessTimeForBits(double bits) {
    constexpr double minute = 60;
    constexpr double hour = 60 * minute;
    constexpr double day = 24 * hour;
    constexpr double year = 365.25 * day;
    struct Limit {
        double seconds;
        GuessTime below;
    };
    static constexpr std::array<Limit, 7> limits{{
        {1, GuessTime::Instantly},
        {minute, GuessTime::Seconds},
        {hour, GuessTime::Minutes},
        {day, GuessTime::Hours},
        {year / 12, GuessTime::Days},
        {year, GuessTime::Months},
        {100 * year, GuessTime::Years},
    }};
    // Compared in the log domain: 2^bits overflows a double for long passphrases.
    const double log2Seconds = bits - std::log2(kGuessesPerSecond);
    // The limits ascend, so the first one above the time names the bucket, and a time equal to a
    // limit falls into the next. For example, 40 bits take about 110 s: 40 - 33.2 = 6.8 lies above
    // log2(60) = 5.9 and below log2(3600) = 11.8, which gives Minutes.
    for (const Limit& limit : limits) {
        if (log2Seconds < std::log2(limit.seconds))
            return limit.below;
    }
    return GuessTime::Centuries;
}

double estimatedEntropyBits(const QString& password) {
    if (password.isEmpty())
        return 0;
    const QStringView estimated = QStringView(password).left(kLongestEstimated);
    // Encoded into a buffer of our own, sized first so that it never moves and
    // leaves no copy behind.
    QStringEncoder encoder(QStringEncoder::Utf8);
    // requiredSpace() is a worst case for that many UTF-16 units; the extra byte holds the
    // terminator that the C function needs.
    std::string utf8(static_cast<size_t>(encoder.requiredSpace(estimated.size())) + 1, '\0');
    char* end = encoder.appendToBuffer(utf8.data(), estimated);
    *end = '\0';
    // No user dictionary is given and no match list is asked for, so there is none to free
    // afterwards.
    const double bits = ZxcvbnMatch(utf8.c_str(), nullptr, nullptr);
    wipe(utf8);
    return bits;
}

QString describeGuessTime(GuessTime time) {
    switch (time) {
    case GuessTime::Instantly:
        return QCoreApplication::translate("plumewick::PasswordStrength", "Could be guessed instantly");
    case GuessTime::Seconds:
        return QCoreApplication::translate("plumewick::PasswordStrength", "Could be guessed in seconds");
    case GuessTime::Minutes:
        return QCoreApplication::translate("plumewick::PasswordStrength", "Could be guessed in minutes");
    case GuessTime::Hours:
        return QCoreApplication::translate("plumewick::PasswordStrength", "Could be guessed in hours");
    case GuessTime::Days:
        return QCoreApplication::translate("plumewick::PasswordStrength", "Could be guessed in days");
    case GuessTime::Months:
        return QCoreApplication::translate("plumewick::PasswordStrength", "Could be guessed in months");
    case GuessTime::Years:
        return QCoreApplication::translate("plumewick::PasswordStrength", "Could be guessed in years");
    case GuessTime::Centuries:
        return QCoreApplication::translate("plumewick::PasswordStrength", "Could be guessed in centuries");
    }
    // Reached only by a value outside the enumeration; without a default label the compiler can
    // warn of an enumerator that has no case.
    return {};
}

QColor guessTimeColour(GuessTime time, bool darkAppearance) {
    switch (time) {
    case GuessTime::Instantly:
    case GuessTime::Seconds:
    case GuessTime::Minutes:
    case GuessTime::Hours:
        return darkAppearance ? QColor(0xff, 0x6b, 0x68) : QColor(0xd7, 0x00, 0x15);
    case GuessTime::Days:
    case GuessTime::Months:
        return darkAppearance ? QColor(0xff, 0xa9, 0x4d) : QColor(0xb3, 0x54, 0x00);
    case GuessTime::Years:
        return darkAppearance ? QColor(0xe0, 0xc3, 0x41) : QColor(0x8a, 0x6d, 0x00);
    case GuessTime::Centuries:
        return darkAppearance ? QColor(0x5f, 0xd3, 0x5f) : QColor(0x1f, 0x7a, 0x1f);
    }
    return {};
}

} // namespace plumewick
