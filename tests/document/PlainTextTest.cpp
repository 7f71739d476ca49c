// SPDX-License-Identifier: Apache-2.0
// The text rules shared by the editor and the document state: the line break
// kind of a text, and lone surrogates found and replaced wherever they sit
// (the scan tests 64-unit blocks at once, so the cases cross block edges).
#include "PlainText.h"

#include "AppState.h"

#include <QTest>

using namespace plumewick;
using document::LineBreak;

Q_DECLARE_METATYPE(LineBreak)

namespace {

const QChar kHigh(0xD83D);
const QChar kLow(0xDE00);
const QChar kReplacement(QChar::ReplacementCharacter);

// n units of 'a' with the given units put in at position `at`.
QString withAt(qsizetype n, qsizetype at, const QString& units) {
    QString text(n, u'a');
    text.replace(at, units.size(), units);
    return text;
}

} // namespace

class PlainTextTest : public QObject {
    Q_OBJECT

private slots:
    void firstLineBreak_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<LineBreak>("kind");
        QTest::newRow("none") << QStringLiteral("abc") << LineBreak::Lf;
        QTest::newRow("LF") << QStringLiteral("a\nb\r\n") << LineBreak::Lf;
        QTest::newRow("CRLF") << QStringLiteral("a\r\nb\n") << LineBreak::CrLf;
        QTest::newRow("CR") << QStringLiteral("a\rb\r\n") << LineBreak::Cr;
        QTest::newRow("CR at the end") << QStringLiteral("ab\r") << LineBreak::Cr;
    }

    void firstLineBreak() {
        QFETCH(QString, text);
        QFETCH(LineBreak, kind);
        QCOMPARE(document::firstLineBreak(text), kind);
    }

    void loneSurrogatesAreReplaced_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("replaced");
        const QString pair = QString(kHigh) + kLow;
        QTest::newRow("none") << QStringLiteral("plain") << QStringLiteral("plain");
        QTest::newRow("a pair") << pair << pair;
        QTest::newRow("high alone") << QString(kHigh) << QString(kReplacement);
        QTest::newRow("low alone") << QString(kLow) << QString(kReplacement);
        QTest::newRow("low before high") << QString(kLow) + kHigh << QString(kReplacement) + kReplacement;
        QTest::newRow("high, high, low") << QString(kHigh) + pair << QString(kReplacement) + pair;
        for (const qsizetype at : {62, 63, 64, 126, 127, 128}) {
            QTest::addRow("pair at %lld of 130", at) << withAt(130, at, pair) << withAt(130, at, pair);
            QTest::addRow("high alone at %lld of 130", at)
                << withAt(130, at, QString(kHigh)) << withAt(130, at, QString(kReplacement));
            QTest::addRow("low alone at %lld of 130", at)
                << withAt(130, at, QString(kLow)) << withAt(130, at, QString(kReplacement));
        }
        QTest::newRow("high alone, last of 128")
            << withAt(128, 127, QString(kHigh)) << withAt(128, 127, QString(kReplacement));
    }

    void loneSurrogatesAreReplaced() {
        QFETCH(QString, text);
        QFETCH(QString, replaced);
        QString changed = text;
        QCOMPARE(document::replaceLoneSurrogates(changed), text != replaced);
        QCOMPARE(changed, replaced);
        QCOMPARE(document::firstLoneSurrogate(replaced), qsizetype(-1));
    }

    // The state shows and saves what the file will hold.
    void assignedTextHoldsNoLoneSurrogate() {
        AppState state;
        state.setText(u"a"_qs + kLow + u"b"_qs);
        QCOMPARE(state.text(), u"a"_qs + kReplacement + u"b"_qs);
    }
};

QTEST_MAIN(PlainTextTest)
#include "PlainTextTest.moc"
