// SPDX-License-Identifier: Apache-2.0
// The editor's text read a slice at a time, as a save takes it: the pieces
// put together are the editor's text exactly, and an edit between two pieces
// is noticed when it reaches into what was read.
#include "EditorView.h"

#include <QApplication>
#include <QTest>
#include <QTextCursor>

using namespace plumewick;

namespace {

// Every piece until the end, each of about maxUnits.
QString readAll(TextReader& reader, qsizetype maxUnits) {
    QString text;
    while (reader.readPiece(text, maxUnits)) {
    }
    return text;
}

void loadAndWait(EditorView& editor, const QString& text) {
    editor.loadText(text);
    QTRY_VERIFY_WITH_TIMEOUT(!editor.isLoading(), 30000);
}

} // namespace

class EditorReaderTest : public QObject {
    Q_OBJECT

private slots:
    void piecesMakeTheWholeText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxUnits");
        const QString special = QStringLiteral("a\u00A0b\u2028c\uFEFFd\uFDD0e\uFDD1f") + QChar(0) +
                                QStringLiteral("g\U0001F510h e\u0301");
        // A pair straddles the end of the first piece of a long line.
        const QString longLine =
            QString(64 * 1024 - 1, u'x') + QStringLiteral("\U0001F510") + QString(10, u'y');
        for (const int maxUnits : {3, 64 * 1024}) {
            const QByteArray size = QByteArray::number(maxUnits);
            QTest::addRow("empty, %s", size.constData()) << QString() << maxUnits;
            QTest::addRow("special characters, LF, %s", size.constData())
                << special + QStringLiteral("\n") + special << maxUnits;
            // Past the first 32 units: the piece is scanned 32 units at a time.
            QTest::addRow("special characters after a run, %s", size.constData())
                << QString(70, u'x') + special + QString(40, u'y') + special << maxUnits;
            QTest::addRow("CRLF, %s", size.constData())
                << QStringLiteral("one\r\ntwo\r\n\r\nthree") << maxUnits;
            QTest::addRow("CR, ends with a break, %s", size.constData())
                << QStringLiteral("one\rtwo\r") << maxUnits;
            QTest::addRow("mixed breaks, %s", size.constData()) << QStringLiteral("a\r\nb\nc\rd") << maxUnits;
            QTest::addRow("long line, %s", size.constData())
                << QStringLiteral("short\n") + longLine + QStringLiteral("\nend") << maxUnits;
        }
    }

    void piecesMakeTheWholeText() {
        QFETCH(QString, text);
        QFETCH(int, maxUnits);
        EditorView editor;
        loadAndWait(editor, text);
        const std::unique_ptr<TextReader> reader = editor.readText();
        QVERIFY(reader->isReady());
        const QString read = readAll(*reader, maxUnits);
        QVERIFY(!reader->isStale());
        QCOMPARE(read.size(), editor.currentText().size());
        QCOMPARE(read, editor.currentText());
    }

    void anEditBehindTheReaderMakesItStale_data() {
        QTest::addColumn<bool>("behind");
        QTest::addColumn<bool>("fontChange");
        QTest::newRow("typed before the part read") << true << false;
        QTest::newRow("typed after it") << false << false;
        QTest::newRow("a font change, no edit") << false << true;
    }

    void anEditBehindTheReaderMakesItStale() {
        QFETCH(bool, behind);
        QFETCH(bool, fontChange);
        EditorView editor;
        loadAndWait(editor, QStringLiteral("first line\nsecond line\nthird line"));
        const std::unique_ptr<TextReader> reader = editor.readText();
        QString read;
        QVERIFY(reader->readPiece(read, 12));
        QCOMPARE(read, QStringLiteral("first line\nsecond line\n"));
        if (fontChange) {
            QFont font = editor.font();
            font.setPixelSize(font.pixelSize() + 3);
            editor.setFont(font);
        } else {
            QTextCursor cursor(editor.document());
            cursor.movePosition(behind ? QTextCursor::Start : QTextCursor::End);
            cursor.insertText(QStringLiteral("EDIT"));
        }
        QCOMPARE(reader->isStale(), behind);
        if (behind) {
            reader->restart();
            QVERIFY(!reader->isStale());
            read.clear();
        }
        read += readAll(*reader, 12);
        QCOMPARE(read, editor.currentText());
    }

    // A save must never take a half-loaded text: not ready until the load ends.
    void notReadyWhileTheTextIsLoading() {
        EditorView editor;
        const QString text = QStringLiteral("a line that takes a while to load\n").repeated(20000);
        editor.loadText(text);
        QVERIFY(editor.isLoading());
        const std::unique_ptr<TextReader> reader = editor.readText();
        QVERIFY(!reader->isReady());
        reader->makeReady();
        QVERIFY(reader->isReady());
        QCOMPARE(readAll(*reader, 64 * 1024), text);
    }
};

QTEST_MAIN(EditorReaderTest)
#include "EditorReaderTest.moc"
