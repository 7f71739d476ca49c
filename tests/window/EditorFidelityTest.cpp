// SPDX-License-Identifier: Apache-2.0
// What is opened, typed or pasted in the editor is what is saved, byte for
// byte: a text is sealed into a file, opened in the real content view, one
// thing is typed or pasted at its end, the document is saved, and the file's
// bytes are opened again.

#include "AppState.h"
#include "ContentView.h"
#include "DocumentCipher.h"
#include "DocumentFile.h"
#include "EditorView.h"
#include "Fakes.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <string_view>
#include <tuple>

using namespace plumewick;

namespace {

// Sealing and opening in this file both use this password, so a failed decryption here points to
// the file's bytes and not to a mismatched password.
const QString kPassword = QStringLiteral("fidelity");

// The length comes from the array type and not from a search for a terminator, so a NUL inside the
// literal survives: "a\0b" has N = 4 and gives three bytes, without the closing NUL.
template <std::size_t N> QByteArray bytes(const char (&literal)[N]) {
    return QByteArray(literal, qsizetype(N - 1));
}

// QString::fromUtf8 drops a leading U+FEFF; this keeps it.
QString decoded(const QByteArray& utf8) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

// The view owns nothing, so the byte array behind it must live until the last use of the view.
std::string_view viewOf(const QByteArray& bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

// The text's bytes go into the file as they are, as another program would
// write them: no QString decides what survives.
bool sealFile(const QString& path, const QByteArray& textUtf8) {
    // The temporary from toUtf8() lives until the end of this full expression, so the view of it
    // is valid for the whole call but could not be kept in a variable.
    const auto sealed = format::encryptDocument(viewOf(textUtf8), viewOf(kPassword.toUtf8()));
    if (!sealed)
        return false;
    const auto encoded = format::encodeDocumentFile(sealed.value().bytes());
    if (!encoded)
        return false;
    QFile file(path);
    // write() returns the count it took, or -1 on an error; comparing it with the full size makes
    // a short write count as failure. The QFile closes when it goes out of scope, so the bytes are
    // flushed before a caller opens the path.
    const auto size = qint64(encoded.value().size());
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(encoded.value().data()), size) == size;
}

// The reverse of sealFile: read, decode, decrypt. A failure at any step gives nullopt, while an
// empty document gives an empty array. The result stays in bytes, because a trip through QString
// could hide the very differences these tests look for.
std::optional<QByteArray> openFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray encoded = file.readAll();
    const auto sealed = format::decodeDocumentFile(
        std::span(reinterpret_cast<const std::uint8_t*>(encoded.constData()), std::size_t(encoded.size())));
    if (!sealed)
        return std::nullopt;
    const auto text = format::decryptDocument(sealed.value().bytes(), viewOf(kPassword.toUtf8()));
    if (!text)
        return std::nullopt;
    // This constructor copies the bytes, which is needed because the decrypted buffer ends with
    // this function.
    return QByteArray(reinterpret_cast<const char*>(text.value().data()), qsizetype(text.value().size()));
}

// The member order matters: members are destroyed in reverse, so the window and the content view
// it owns go first, while the state and the opener that the view was given still exist.
struct Window {
    AppState state;
    testing::FakeUrlOpener opener;
    QWidget window;
    EditorView* editor = nullptr;

    Window() {
        window.resize(590, 324);
        auto* view = new ContentView(state, opener, &window);
        view->resize(window.size());
        editor = view->findChild<EditorView*>(QStringLiteral("editor"));
        window.show();
    }

    // Waits for two things, since the file can become current while its text is still coming in
    // slices; input sent before the load ends would not reliably land at the end of the text.
    // Returns false if either is still missing when qWaitFor's default timeout runs out.
    bool open(const QString& path) {
        const QUrl url = QUrl::fromLocalFile(path);
        state.openDocument(url);
        state.confirmPassword(kPassword);
        return QTest::qWaitFor([&] { return state.currentFileURL() == url && !editor->isLoading(); });
    }

    // The optional tells three outcomes apart: no answer yet, saved, and failed. It is read only
    // after the wait has seen a value, so a timeout returns false without touching it.
    bool save() {
        std::optional<bool> saved;
        state.saveDocument([&saved](bool ok) { saved = ok; });
        return QTest::qWaitFor([&] { return saved.has_value(); }, 5000) && *saved;
    }
};

// Each code point in a key event of its own, as a keyboard sends them; a
// line break is the Return key.
void type(QWidget* editor, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            QTest::keyClick(editor, Qt::Key_Return);
            continue;
        }
        // A surrogate pair goes out as one event with two units, and the step below skips its
        // second half. A high surrogate at the very end, such as the lone 0xD800 of the test data,
        // has no partner and goes out as one unit.
        const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, text.mid(i, units), Qt::NoModifier);
        i += units - 1;
    }
}

// Commits the text in one event with no preedit before it, the path that composed input takes
// instead of key events. sendEvent delivers before it returns, so the event can live on the stack.
void inputMethodCommit(QWidget* editor, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(editor, &event);
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name without that ending, which then runs once for each row.
class EditorFidelityTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the bytes in the file, the way of input, the text added at the end, and the
    // bytes expected after the save. Most rows add a plain x only to make the document modified,
    // so that the characters already there make the full trip.
    void whatIsOpenedAndTypedIsSaved_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("saved");

        const QString type = QStringLiteral("type");
        const QString paste = QStringLiteral("paste");
        const QString compose = QStringLiteral("input method");
        const QString x = QStringLiteral("x");
        const QString enter = QStringLiteral("\n");
        // clang-format off
        QTest::newRow("no-break space")      << bytes("a\xC2\xA0" "b")             << type << x     << bytes("a\xC2\xA0" "bx");
        // QTextDocument::toPlainText() turns U+2028, U+FDD0 and U+FDD1 into line feeds and U+00A0
        // into a space, so these rows fail if the saved text is taken from it. The literal is
        // split before the b because a hex escape would take it as one more digit.
        QTest::newRow("U+2028")              << bytes("a\xE2\x80\xA8" "b")         << type << x     << bytes("a\xE2\x80\xA8" "bx");
        QTest::newRow("U+FEFF first")        << bytes("\xEF\xBB\xBF" "ab")         << type << x     << bytes("\xEF\xBB\xBF" "abx");
        QTest::newRow("U+FEFF inside")       << bytes("a\xEF\xBB\xBF" "b")         << type << x     << bytes("a\xEF\xBB\xBF" "bx");
        QTest::newRow("NUL")                 << bytes("a\0b")                      << type << x     << bytes("a\0bx");
        QTest::newRow("CRLF")                << bytes("a\r\nb\r\n")                << type << x     << bytes("a\r\nb\r\nx");
        QTest::newRow("CR")                  << bytes("a\rb\r")                    << type << x     << bytes("a\rb\rx");
        // Return adds a break of the kind the file already has: CR LF here, a single CR in the
        // next row, and LF where the file has no break yet.
        QTest::newRow("CRLF, Enter")         << bytes("a\r\nb")                    << type << enter << bytes("a\r\nb\r\n");
        QTest::newRow("CR, Enter")           << bytes("a\rb")                      << type << enter << bytes("a\rb\r");
        QTest::newRow("no break yet, Enter") << bytes("")                          << type << QStringLiteral("a\nb") << bytes("a\nb");
        // The first break decides for the whole text. Here it is CR LF, so the later LF and CR are
        // both saved as CR LF; in the next row it is LF, and all three become LF.
        QTest::newRow("mixed, CRLF first")   << bytes("a\r\nb\nc\rd")              << type << x     << bytes("a\r\nb\r\nc\r\ndx");
        QTest::newRow("mixed, LF first")     << bytes("a\nb\r\nc\rd")              << type << x     << bytes("a\nb\nc\ndx");
        // Only the lone CR changes, to the CR LF that came first. U+2028 does not count as a line
        // break of the file and stays as it is.
        QTest::newRow("mixed, the issue's")  << bytes("a\xC2\xA0" "b\r\nc\rd\xE2\x80\xA8" "e")
                                                                                   << type << x     << bytes("a\xC2\xA0" "b\r\nc\r\nd\xE2\x80\xA8" "ex");
        // Nothing may normalize the text: e with U+0301 must not become one code point, and U+0308
        // before U+0323 is not the canonical order, so normalizing would also swap those two.
        QTest::newRow("combining marks")     << bytes("e\xCC\x81 a\xCC\x88\xCC\xA3") << type << x   << bytes("e\xCC\x81 a\xCC\x88\xCC\xA3x");
        QTest::newRow("astral")              << bytes("\xF0\x9F\x98\x80 \xF0\x90\x8D\x88")
                                                                                   << type << x     << bytes("\xF0\x9F\x98\x80 \xF0\x90\x8D\x88x");
        QTest::newRow("U+FDD0, U+FDD1")      << bytes("a\xEF\xB7\x90" "b\xEF\xB7\x91" "c")
                                                                                   << type << x     << bytes("a\xEF\xB7\x90" "b\xEF\xB7\x91" "cx");
        // QTextDocument keeps no U+2029 of its own: it is a line break of the file's kind.
        QTest::newRow("U+2029, CRLF file")   << bytes("a\r\nb\xE2\x80\xA9" "c")    << type << x     << bytes("a\r\nb\r\ncx");
        // A lone surrogate has no UTF-8 form; the editor shows and the file holds U+FFFD.
        QTest::newRow("lone surrogate typed")    << bytes("ab") << type    << QString(QChar(0xD800))                   << bytes("ab\xEF\xBF\xBD");
        QTest::newRow("lone surrogate pasted")   << bytes("ab") << paste   << u"x"_qs + QChar(0xDC00) + u"y"_qs         << bytes("abx\xEF\xBF\xBDy");
        QTest::newRow("lone surrogate composed") << bytes("ab") << compose << u"x"_qs + QChar(0xDBFF)                  << bytes("abx\xEF\xBF\xBD");
        QTest::newRow("no-break space pasted")   << bytes("")   << paste   << QStringLiteral("a\u00A0b")               << bytes("a\xC2\xA0" "b");
        QTest::newRow("U+FDD0 pasted")           << bytes("a")  << paste   << QStringLiteral("\uFDD0b")                << bytes("a\xEF\xB7\x90" "b");
        // The two surrogates of U+1F600 arrive in one commit and must come out as one four-byte
        // sequence, not as two replacement characters.
        QTest::newRow("astral composed")         << bytes("a")  << compose << QStringLiteral("\U0001F600")             << bytes("a\xF0\x9F\x98\x80");
        // clang-format on
    }

    void whatIsOpenedAndTypedIsSaved() {
        QFETCH(QByteArray, file);
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QByteArray, saved);

        // Declared before the window so that the directory is removed only after the window is
        // gone.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("note.etxt"));
        QVERIFY(sealFile(path, file));
        Window w;
        QVERIFY(w.open(path));
        w.editor->setFocus();
        // The expected bytes assume that the input lands after the last character of the file.
        w.editor->moveCursor(QTextCursor::End);
        if (how == QLatin1String("type")) {
            type(w.editor, input);
        } else if (how == QLatin1String("paste")) {
            // The text goes through the clipboard and the Ctrl+V shortcut, so the editor's own
            // paste handling is what runs.
            QApplication::clipboard()->setText(input);
            QTest::keyClick(w.editor, Qt::Key_V, Qt::ControlModifier);
        } else {
            inputMethodCommit(w.editor, input);
        }
        QVERIFY2(w.state.isModified(), "the input did not reach the document");
        QVERIFY(w.save());

        const std::optional<QByteArray> written = openFile(path);
        QVERIFY(written);
        QCOMPARE(*written, saved);
        // What the window holds is what the file holds.
        QCOMPARE(w.state.text(), decoded(saved));
        // The breaks are of the file's kind in memory too: in the CRLF row both the state and the
        // editor hold "a\r\nb\r\nx", not a text with LF that is converted only when written.
        QCOMPARE(w.editor->currentText().toUtf8(), saved);
    }

    void copyAndPasteKeepEveryCharacter() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("note.etxt"));
        QVERIFY(sealFile(path, bytes("a\xC2\xA0"
                                     "b\r\n\xEF\xB7\x90"
                                     "c\xE2\x80\xA8"
                                     "d")));
        Window w;
        QVERIFY(w.open(path));
        w.editor->setFocus();
        QTest::keyClick(w.editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.editor, Qt::Key_C, Qt::ControlModifier);
        // The clipboard speaks LF, like every other program's.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a\u00A0b\n\uFDD0c\u2028d"));
        // Moving the cursor drops the selection that Ctrl+A made. Without this the paste would
        // replace the text by itself, and the file would hold it once instead of twice.
        w.editor->moveCursor(QTextCursor::End);
        QTest::keyClick(w.editor, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(w.save());
        // The LF from the clipboard is saved as CR LF, the kind of the file. An unreadable file
        // shows up as an empty array and fails the comparison.
        QCOMPARE(openFile(path).value_or(QByteArray()), bytes("a\xC2\xA0"
                                                              "b\r\n\xEF\xB7\x90"
                                                              "c\xE2\x80\xA8"
                                                              "da\xC2\xA0"
                                                              "b\r\n\xEF\xB7\x90"
                                                              "c\xE2\x80\xA8"
                                                              "d"));
    }

    // Long texts come in slice by slice; no slice boundary may split a CRLF or
    // a surrogate pair, whatever its parity (the one-unit prefix shifts them).
    void aLongTextLoadsWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("saved");
        for (const QString& prefix : {QString(), QStringLiteral("x")}) {
            const QByteArray shifted = prefix.isEmpty() ? "" : ", shifted";
            // The counts give each pattern the same length: 150,000 times 4, 200,000 times 3 and
            // 300,000 times 2 are all 600,000 UTF-16 units, or 600,001 with the prefix.
            for (const auto& [name, unit, count] :
                 {std::tuple("CRLF", QStringLiteral("ab\r\n"), 150'000),
                  std::tuple("CR", QStringLiteral("ab\r"), 200'000),
                  std::tuple("astral", QStringLiteral("\U0001F600"), 300'000),
                  std::tuple("U+FDD0", QStringLiteral("a\uFDD0\n"), 200'000)}) {
                const QString text = prefix + unit.repeated(count);
                // Each text has at most one kind of break, so it must come back unchanged.
                QTest::newRow(name + shifted) << text << text;
            }
        }
        // A CR of its own before a CRLF (saved as CRs, the first break's kind): a
        // boundary after the first CR must stay there rather than split the CRLF.
        // The four prefixes put a boundary after each unit of the pattern.
        for (const QString& prefix : {QString(), u"x"_qs, u"xy"_qs, u"xyz"_qs}) {
            // A CR LF cut in two would be read as two breaks and give "a\r\r\r" for a unit, where
            // "a\r\r" is right.
            QTest::addRow("CR, CRLF after %lld", prefix.size())
                << prefix + QStringLiteral("a\r\r\n").repeated(150'000)
                << prefix + QStringLiteral("a\r\r").repeated(150'000);
        }
    }

    void aLongTextLoadsWhole() {
        QFETCH(QString, text);
        QFETCH(QString, saved);
        EditorView editor;
        editor.loadText(text);
        // A text that loaded in one go would pass the checks below without ever meeting a slice
        // boundary.
        QVERIFY2(editor.isLoading(), "the text must be long enough to need several slices");
        QTRY_VERIFY_WITH_TIMEOUT(!editor.isLoading(), 30000);
        QCOMPARE(editor.currentText(), saved);
        // The slices must not be left as undo steps, or undoing would take away text that was
        // loaded and not typed.
        QVERIFY(!editor.document()->isUndoAvailable());
    }
};

QTEST_MAIN(EditorFidelityTest)
#include "EditorFidelityTest.moc"
