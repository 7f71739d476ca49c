// SPDX-License-Identifier: Apache-2.0
// The sealed copy a locked window keeps: texts come back exactly, a wrong
// password keeps it sealed, and neither the text nor the password is left in
// the clear in what it holds or in the strings it consumed.
#include "LockedDocument.h"

#include "ByteBuffer.h"
#include "internal/RandomSource.h"

#include <QTest>
#include <algorithm>
#include <cstdint>
#include <span>

namespace plumewick::document {

// Each test seals a text with a password and a view state, then checks what unlock hands back and
// what the seal left behind. The sealed bytes are reached through this accessor, which returns a
// writable view of the document's own storage and not a copy. A test can therefore search those
// bytes, or change one and see how the next unlock reacts. Every slot makes its own
// LockedDocument, so no state passes between tests and they can run in any order.
class LockedDocumentTestAccess {
public:
    static std::span<std::uint8_t> sealedBytes(LockedDocument& locked) {
        // Gives an empty span when nothing is sealed, so a caller that searches the bytes must
        // first check that there are some.
        return locked.sealed_ ? locked.sealed_->bytes() : std::span<std::uint8_t>();
    }
};

} // namespace plumewick::document

using namespace plumewick::document;

namespace {

// Must differ from a default LockedViewState: sealingTwiceKeepsTheFirstText passes the default one
// to its second seal and tells by this value which of the two was kept.
const LockedViewState kPreviewAtLine40{true, 1234, 40, 3, true};

// A string with a buffer of its own, as the editor's text or a typed password is.
QString detached(const QString& value) {
    // Copying a QString would only share its buffer; building one from pointer and size copies the
    // characters. The explicit size also carries a text past a NUL inside it.
    return QString(value.constData(), value.size());
}

// An empty needle would be found in any haystack that isn't empty, so needles must hold at least
// one byte.
bool contains(std::span<const std::uint8_t> haystack, QByteArrayView needle) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(needle.data());
    return std::search(haystack.begin(), haystack.end(), first, first + needle.size()) != haystack.end();
}

// Gives the bytes as they lie in memory, in the machine's own byte order. size() counts UTF-16
// units, hence two bytes for each: one é makes 2 bytes, a surrogate pair 4.
QByteArray utf16Of(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.constData()), text.size() * 2);
}

} // namespace

class LockedDocumentTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs textComesBackExactly once for each row added here, matching the two by name.
    void textComesBackExactly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("password");
        // clang-format off
        QTest::newRow("empty text")              << QString()                            << u"pw"_qs;
        // A decoder that takes a leading U+FEFF for an encoding mark would drop it, and the text
        // would come back one unit short.
        QTest::newRow("leading byte-order mark") << u"\uFEFFbegins with a BOM"_qs        << u"pw"_qs;
        QTest::newRow("only a byte-order mark")  << u"\uFEFF"_qs                         << u"pw"_qs;
        // The length 3 is given because a zero-terminated reading would stop after the "a".
        QTest::newRow("NUL inside")              << QStringView(u"a\0b", 3).toString()   << u"pw"_qs;
        QTest::newRow("line separators")         << u"one\u2028two\u2029three"_qs        << u"pw"_qs;
        QTest::newRow("lone CR and CRLF")        << u"a\rb\r\nc\n"_qs                    << u"pw"_qs;
        // QTextDocument's plain text turns these characters into spaces or line breaks, so they
        // show whether the text took such a detour.
        QTest::newRow("nbsp and noncharacters")  << u"a\u00A0b\uFDD0\uFDD1"_qs           << u"pw"_qs;
        // Here the counts differ by encoding: 7 UTF-16 units, but 3 + 2 + 1 + 4 = 10 bytes of
        // UTF-8.
        QTest::newRow("outside the BMP")         << u"caf\u00e9 \U0001F510"_qs           << u"pw"_qs;
        QTest::newRow("non-ASCII password")      << u"text"_qs                           << u"p\u00e4ss \u5bc6"_qs;
        QTest::newRow("empty password")          << u"text"_qs                           << QString();
        // 17 characters repeated 70000 times make 1,190,000 units.
        QTest::newRow("large")                   << u"line of Markdown\n"_qs.repeated(70000) << u"pw"_qs;
        // clang-format on
    }

    void textComesBackExactly() {
        QFETCH(QString, text);
        QFETCH(QString, password);
        LockedDocument locked;
        // seal empties the strings it is given, so it gets copies and the row's own values stay
        // for the comparisons below.
        QString consumedText = detached(text);
        QString consumedPassword = detached(password);
        QVERIFY(locked.seal(consumedText, consumedPassword, kPreviewAtLine40));
        QVERIFY(locked.isSealed());
        QVERIFY(consumedText.isEmpty());
        QVERIFY(consumedPassword.isEmpty());

        const UnlockResult result = locked.unlock(password);
        QCOMPARE(result.outcome, UnlockOutcome::Unlocked);
        // Compared before the text itself, so that a lost invisible character is reported as a
        // difference in length and not as two strings that look alike.
        QCOMPARE(result.text.size(), text.size());
        QCOMPARE(result.text, text);
        QCOMPARE(result.password, password);
        QVERIFY(result.view == kPreviewAtLine40);
        QVERIFY(!locked.isSealed());
    }

    void wrongPasswordKeepsItSealed() {
        LockedDocument locked;
        QString text = u"my notes"_qs;
        QString password = u"Secret"_qs;
        QVERIFY(locked.seal(text, password, kPreviewAtLine40));
        // Near misses of "Secret": other case, one character short, one too many, and nothing at
        // all. Folding, trimming or comparing only a prefix would let one of them through.
        for (const QString& wrong : {u"secret"_qs, u"Secre"_qs, u"Secret "_qs, QString()}) {
            const UnlockResult result = locked.unlock(wrong);
            QCOMPARE(result.outcome, UnlockOutcome::IncorrectPassword);
            QVERIFY2(result.text.isEmpty() && result.password.isEmpty(), qPrintable(wrong));
            QVERIFY(locked.isSealed());
        }
        // Four refusals in a row must not have used up or altered the sealed copy.
        const UnlockResult result = locked.unlock(u"Secret"_qs);
        QCOMPARE(result.outcome, UnlockOutcome::Unlocked);
        QCOMPARE(result.text, u"my notes"_qs);
    }

    // A second lock (the session locks while the window is already locked)
    // would otherwise seal the emptied editor over the real text.
    void sealingTwiceKeepsTheFirstText() {
        LockedDocument locked;
        QString text = u"the real text"_qs;
        QString password = u"pw"_qs;
        QVERIFY(locked.seal(text, password, kPreviewAtLine40));
        QString emptied;
        QString again = u"pw"_qs;
        QVERIFY(!locked.seal(emptied, again, LockedViewState{}));
        // The refused call must leave its password alone, so the check for an existing sealed copy
        // has to come before any wiping.
        QCOMPARE(again, u"pw"_qs);
        const UnlockResult result = locked.unlock(u"pw"_qs);
        QCOMPARE(result.text, u"the real text"_qs);
        QVERIFY(result.view == kPreviewAtLine40);
    }

    void sealedCopyHoldsNoPlaintext() {
        // The é is C3 A9 in UTF-8 but the single unit 00E9 in UTF-16, so the two needles made from
        // the marker differ by more than zero bytes.
        const QString marker = u"MARKER-7f3a9c-\u00e9"_qs;
        const QString password = u"PASSWORD-51d0e2"_qs;
        LockedDocument locked;
        QString text = u"before "_qs + marker + u" after"_qs;
        QString typed = password;
        QVERIFY(locked.seal(text, typed, {}));
        const auto sealed = LockedDocumentTestAccess::sealedBytes(locked);
        // Without this, an empty span would pass the search below, having nothing in it to find.
        QVERIFY(!sealed.empty());
        for (const QByteArray& needle :
             {marker.toUtf8(), utf16Of(marker), password.toUtf8(), utf16Of(password)})
            QVERIFY2(!contains(sealed, needle), needle.toHex().constData());
    }

    void sealConsumesTheStrings_data() {
        QTest::addColumn<bool>("shared");
        QTest::newRow("only holder: overwritten") << false;
        QTest::newRow("shared: left to its other holder") << true;
    }

    void sealConsumesTheStrings() {
        QFETCH(bool, shared);
        const QString textValue = u"text to be wiped"_qs;
        const QString passwordValue = u"password to be wiped"_qs;
        QString text = detached(textValue);
        QString password = detached(passwordValue);
        // The second QString raises the reference count of the buffer, which makes it shared; in
        // the other row the empty string leaves text as the sole holder.
        const QString otherHolderOfText = shared ? text : QString();
        const QString otherHolderOfPassword = shared ? password : QString();
        // constData() and not data(), which would detach a shared string and so undo the sharing
        // this test sets up.
        const QChar* textStorage = text.constData();
        const QChar* passwordStorage = password.constData();

        LockedDocument locked;
        QVERIFY(locked.seal(text, password, {}));
        QVERIFY(text.isEmpty());
        QVERIFY(password.isEmpty());
        if (shared) {
            QCOMPARE(otherHolderOfText, textValue);
            QCOMPARE(otherHolderOfPassword, passwordValue);
            return;
        }
        // The zeroed storage stays with the string until it is dropped, so it can be read here.
        QCOMPARE(text.constData(), textStorage);
        QCOMPARE(password.constData(), passwordStorage);
        // The pointers may be read only because the two comparisons above showed that the strings
        // still own these buffers. The length comes from textValue, as text itself has size 0 by
        // now.
        QVERIFY2(std::all_of(textStorage, textStorage + textValue.size(), [](QChar c) { return c.isNull(); }),
                 "the text's characters are still in its buffer");
        QVERIFY2(std::all_of(passwordStorage, passwordStorage + passwordValue.size(),
                             [](QChar c) { return c.isNull(); }),
                 "the password's characters are still in its buffer");
    }

    void failedSealChangesNothing() {
        // Makes every request for random bytes fail while this object lives, so it has to stand
        // before the call to seal.
        plumewick::format::internal::ScopedRandomOverride failing(
            [](std::span<std::uint8_t>, void*) { return false; }, nullptr);
        LockedDocument locked;
        QString text = u"unsaved edits"_qs;
        QString password = u"pw"_qs;
        QVERIFY(!locked.seal(text, password, kPreviewAtLine40));
        QVERIFY(!locked.isSealed());
        // Both strings are still whole, which means that seal may wipe them only once the
        // encryption has succeeded.
        QCOMPARE(text, u"unsaved edits"_qs);
        QCOMPARE(password, u"pw"_qs);
    }

    // Only the verifier may say "incorrect password"; a copy that fails its
    // tag under the right password is reported as such and kept.
    void damagedCopyIsNotAWrongPassword() {
        LockedDocument locked;
        QString text = u"text"_qs;
        QString password = u"pw"_qs;
        QVERIFY(locked.seal(text, password, {}));
        const auto sealed = LockedDocumentTestAccess::sealedBytes(locked);
        // The span looks into the kept copy, so this one flipped bit is what unlock reads next.
        sealed.back() ^= 0x01; // in the authentication tag
        QCOMPARE(locked.unlock(u"pw"_qs).outcome, UnlockOutcome::Failed);
        QVERIFY(locked.isSealed());
        // The same XOR a second time restores the byte. The unlock that follows succeeds only if
        // the failed one left all other bytes as they were.
        sealed.back() ^= 0x01;
        QCOMPARE(locked.unlock(u"pw"_qs).outcome, UnlockOutcome::Unlocked);
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(LockedDocumentTest)
#include "LockedDocumentTest.moc"
