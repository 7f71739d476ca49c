// SPDX-License-Identifier: Apache-2.0
// The save's UTF-8 copy of the text: built from pieces that may split a
// surrogate pair, across chunks, compared piecewise by the save's check; and
// the password's bytes in locked pages.
#include "internal/Utf8Text.h"

#include <QTest>
#include <cstring>

using namespace plumewick::document;

namespace {

QByteArray joined(const internal::Utf8Chunks& text) {
    QByteArray out;
    for (const auto piece : text.pieces())
        out.append(reinterpret_cast<const char*>(piece.data()), qsizetype(piece.size()));
    return out;
}

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

} // namespace

class Utf8TextTest : public QObject {
    Q_OBJECT

private slots:
    void piecesMakeTheTextsUtf8_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pieceUnits");
        const QString astral = QStringLiteral("a\U0001F510b\u00E9\u4E2D");
        // One byte short of a 4 MiB chunk before the four-byte character, so that it straddles two chunks.
        const QString longText =
            QString((4 << 20) - 1, u'x') + QStringLiteral("\U0001F510") + QString(100, u'y');
        QTest::newRow("split pair, one unit a piece") << astral << 1;
        QTest::newRow("split pair, two units a piece") << astral << 2;
        QTest::newRow("leading byte-order mark") << QStringLiteral("\uFEFFtext") << 3;
        QTest::newRow("across chunks") << longText << 64 * 1024;
    }

    void piecesMakeTheTextsUtf8() {
        QFETCH(QString, text);
        QFETCH(int, pieceUnits);
        internal::Utf8Chunks chunks;
        for (qsizetype from = 0; from < text.size(); from += pieceUnits)
            chunks.append(
                QStringView(text).sliced(from, std::min<qsizetype>(pieceUnits, text.size() - from)));
        const QByteArray expected = text.toUtf8();
        QCOMPARE(chunks.size(), std::uint64_t(expected.size()));
        QCOMPARE(joined(chunks), expected);

        // The check compares what it decrypts a piece at a time, from any offset.
        for (const qsizetype offset : {qsizetype(0), expected.size() / 2, expected.size() - 5}) {
            const QByteArray rest = expected.mid(offset);
            QVERIFY2(chunks.matchesAt(std::uint64_t(offset), bytesOf(rest)),
                     qPrintable(QString::number(offset)));
            QByteArray spoiled = rest;
            spoiled[spoiled.size() - 1] = char(spoiled.back() ^ 1);
            QVERIFY(!chunks.matchesAt(std::uint64_t(offset), bytesOf(spoiled)));
            QVERIFY(!chunks.matchesAt(std::uint64_t(offset), bytesOf(rest + 'z')));
        }
        chunks.clear();
        QCOMPARE(chunks.size(), std::uint64_t(0));
        QVERIFY(chunks.pieces().empty());
    }

    void passwordBytesLiveInLockedPages() {
        const plumewick::format::ByteBuffer password = internal::passwordUtf8Of(QStringLiteral("p\u00E4ss"));
        QVERIFY(password.isSecret());
        QCOMPARE(QByteArray(password.view().data(), qsizetype(password.size())),
                 QStringLiteral("p\u00E4ss").toUtf8());
    }
};

QTEST_GUILESS_MAIN(Utf8TextTest)
#include "Utf8TextTest.moc"
