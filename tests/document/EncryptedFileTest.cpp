// Reading and writing .etxt files: texts come back exactly, and a write that
// fails at any point leaves the old file as it was.
#include "EncryptedFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace plumewick;
using namespace plumewick::test;

namespace {

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class EncryptedFileTest : public QObject {
    Q_OBJECT

private slots:
    void textsComeBackExactly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("password");
        QTest::newRow("empty text") << QString() << QStringLiteral("pw");
        QTest::newRow("leading byte-order mark")
            << QStringLiteral("\uFEFFbegins with a BOM") << QStringLiteral("pw");
        QTest::newRow("only a byte-order mark") << QStringLiteral("\uFEFF") << QStringLiteral("pw");
        QTest::newRow("outside the BMP, CRLF")
            << QStringLiteral("caf\u00e9 \U0001F510\r\nline") << QStringLiteral("pw");
        QTest::newRow("non-ASCII password") << QStringLiteral("text") << QStringLiteral("p\u00e4ss \u5bc6");
        QTest::newRow("empty password") << QStringLiteral("text") << QString();
        // Above the compression threshold of the file layer.
        QTest::newRow("large") << QStringLiteral("line of Markdown\n").repeated(4000) << QStringLiteral("pw");
    }

    void textsComeBackExactly() {
        QFETCH(QString, text);
        QFETCH(QString, password);
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("doc.etxt"));
        QVERIFY(document::writeEncryptedFile(path, text, password));
        const std::optional<QString> opened = document::readEncryptedFile(path, password);
        QVERIFY(opened.has_value());
        QCOMPARE(opened->size(), text.size());
        QCOMPARE(*opened, text);
        QVERIFY(!document::readEncryptedFile(path, password + QStringLiteral("x")).has_value());
    }

    void failedWriteLeavesTheOldFile_data() {
        QTest::addColumn<int>("permille"); // where the disk fills up, in thousandths of the file
        QTest::addColumn<bool>("reportsError");
        QTest::newRow("before the first byte") << 0 << false;
        QTest::newRow("after one byte") << -1 << false;
        QTest::newRow("half way") << 500 << false;
        QTest::newRow("half way, write error") << 500 << true;
        QTest::newRow("one byte short") << 1000 << false;
    }

    void failedWriteLeavesTheOldFile() {
        QFETCH(int, permille);
        QFETCH(bool, reportsError);
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("doc.etxt"));
        const QString oldText = QStringLiteral("old text, still here");
        const QString newText = QStringLiteral("new text, not landed");
        QVERIFY(document::writeEncryptedFile(path, oldText, QStringLiteral("pw")));
        const QByteArray before = bytesOfFile(path);
        // Both texts have one length, so the new file is as long as the old one.
        QCOMPARE(newText.size(), oldText.size());
        const qint64 size = before.size();
        const qint64 budget = permille < 0 ? 1 : permille == 1000 ? size - 1 : size * permille / 1000;

        auto left = std::make_shared<qint64>(budget);
        const document::ChunkWriter fillsUp = [left, reportsError](QFileDevice& file, const char* data,
                                                                   qint64 chunk) -> qint64 {
            const qint64 taken = std::min(chunk, *left);
            const qint64 written = taken > 0 ? file.write(data, taken) : 0;
            *left -= written;
            return written < chunk && reportsError ? -1 : written;
        };
        QVERIFY(!document::writeEncryptedFile(path, newText, QStringLiteral("pw"), fillsUp));
        QCOMPARE(bytesOfFile(path), before);
        QCOMPARE(entriesOf(folder.path()), QStringList({QStringLiteral("doc.etxt")}));
        QCOMPARE(document::readEncryptedFile(path, QStringLiteral("pw")), std::optional<QString>(oldText));
    }

    void rewriteKeepsThePermissions() {
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("doc.etxt"));
        QVERIFY(document::writeEncryptedFile(path, QStringLiteral("one"), QStringLiteral("pw")));
        const QFile::Permissions chosen = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(path, chosen));

        QVERIFY(document::writeEncryptedFile(path, QStringLiteral("two"), QStringLiteral("pw")));
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), chosen);
        QCOMPARE(document::readEncryptedFile(path, QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("two")));
    }

    void locationUnderARegularFileFails() {
        QTemporaryDir folder;
        const QString blocker = QDir(folder.path()).filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!document::writeEncryptedFile(blocker + QStringLiteral("/doc.etxt"), QStringLiteral("t"),
                                              QStringLiteral("pw")));
        QCOMPARE(entriesOf(folder.path()), QStringList({QStringLiteral("blocker")}));
        QCOMPARE(bytesOfFile(blocker), QByteArray());
    }
};

QTEST_GUILESS_MAIN(EncryptedFileTest)
#include "EncryptedFileTest.moc"
