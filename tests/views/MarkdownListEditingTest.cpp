// SPDX-License-Identifier: Apache-2.0
// Markdown list editing through a real QPlainTextEdit: a table of lines before
// a key, the key, and the lines after it. "|" marks the cursor and "«" the other
// end of a selection.

#include "MarkdownListEditing.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

using namespace plumewick;

namespace {

// Sends keys to a QPlainTextEdit with MarkdownListEditing attached and compares the text and
// cursor that result. load() turns a marked string into text and a selection, press() sends the
// key, and marked() writes the outcome in the same notation, so a table row reads as before, key
// and after. The unmarked text is kept after loading, because a row that changed it is undone and
// compared with that copy. A separate test sends keys to a read-only editor.
enum class Key { Return, Enter, Tab, ShiftTab, Backtab };

// Needs one "|"; the "«" is optional and must stand before it. In "- a\n«- b\n- c|" the anchor is
// at 4, and with that mark gone the cursor is found at 11, so both lines are selected.
void load(QPlainTextEdit& editor, QString marked) {
    const qsizetype anchorMark = marked.indexOf(u'«');
    if (anchorMark >= 0)
        marked.remove(anchorMark, 1);
    // Looked up after the "«" is removed, so the index already fits the text without marks.
    const qsizetype cursorMark = marked.indexOf(u'|');
    marked.remove(cursorMark, 1);
    // setPlainText() also clears the undo history, so the key under test makes the first step in
    // it.
    editor.setPlainText(marked);
    QTextCursor cursor = editor.textCursor();
    // The first call moves both ends of the cursor, the second the position alone. Without a "«"
    // the two are equal and nothing is selected.
    cursor.setPosition(static_cast<int>(anchorMark >= 0 ? anchorMark : cursorMark));
    cursor.setPosition(static_cast<int>(cursorMark), QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// Writes the cursor's position but not its anchor, so a selection that survives the key does not
// show in the result.
QString marked(const QPlainTextEdit& editor) {
    QString text = editor.toPlainText();
    return text.insert(editor.textCursor().position(), u'|');
}

void press(QPlainTextEdit& editor, Key key) {
    switch (key) {
    case Key::Return:
        QTest::keyClick(&editor, Qt::Key_Return);
        break;
    case Key::Enter:
        // The keypad's Enter has a key code of its own, so handling Return alone would miss it.
        QTest::keyClick(&editor, Qt::Key_Enter, Qt::KeypadModifier);
        break;
    case Key::Tab:
        QTest::keyClick(&editor, Qt::Key_Tab);
        break;
    case Key::ShiftTab:
        QTest::keyClick(&editor, Qt::Key_Tab, Qt::ShiftModifier);
        break;
    case Key::Backtab:
        // What X11 delivers for Shift+Tab.
        QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
        break;
    }
}

} // namespace

class MarkdownListEditingTest : public QObject {
    Q_OBJECT

private slots:
    // The rows cover Return first, then Tab, then the two forms of Shift+Tab. The marks are part
    // of the expected text, so a cursor in the wrong place fails a row as surely as a wrong
    // letter.
    void keysOnLines_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<Key>("key");
        QTest::addColumn<QString>("after");
        // clang-format off
        //                                        before                                   key            after
        QTest::newRow("dash")                  << u"- item|"_qs                         << Key::Return << u"- item\n- |"_qs;
        QTest::newRow("star")                  << u"* item|"_qs                         << Key::Return << u"* item\n* |"_qs;
        QTest::newRow("plus, keypad Enter")    << u"+ item|"_qs                         << Key::Enter  << u"+ item\n+ |"_qs;
        QTest::newRow("number")                << u"1. one|"_qs                         << Key::Return << u"1. one\n2. |"_qs;
        // The number is counted up as a whole, so the marker may grow by a digit.
        QTest::newRow("parenthesis, 9 to 10")  << u"9) nine|"_qs                        << Key::Return << u"9) nine\n10) |"_qs;
        // The items below move up by one, 2 and 3 becoming 3 and 4, and the text after the blank
        // line stays as it is.
        QTest::newRow("the rest renumbered")   << u"1. a|\n2. b\n3. c\n\nafter"_qs      << Key::Return << u"1. a\n2. |\n3. b\n4. c\n\nafter"_qs;
        // Nested and continuation lines are stepped over to reach "2. b", which becomes 3.
        QTest::newRow("over nested lines")     << u"1. a|\n   - sub\n   more\n2. b"_qs  << Key::Return << u"1. a\n2. |\n   - sub\n   more\n3. b"_qs;
        // A list that does not count upwards is not renumbered: the second 1 stays.
        QTest::newRow("all ones kept")         << u"1. a|\n1. b"_qs                     << Key::Return << u"1. a\n2. |\n1. b"_qs;
        QTest::newRow("other delimiter kept")  << u"1. a|\n2) b"_qs                     << Key::Return << u"1. a\n2. |\n2) b"_qs;
        // A line of plain text in column 0 ends the renumbering, so "3. c" keeps its number.
        QTest::newRow("next list kept")        << u"1. a|\n2. b\ntext\n3. c"_qs         << Key::Return << u"1. a\n2. |\n3. b\ntext\n3. c"_qs;
        // The new task starts open although the one above is done.
        QTest::newRow("done task")             << u"- [x] done|"_qs                     << Key::Return << u"- [x] done\n- [ ] |"_qs;
        QTest::newRow("open task, numbered")   << u"3. [ ] open|"_qs                    << Key::Return << u"3. [ ] open\n4. [ ] |"_qs;
        QTest::newRow("indented")              << u"    - deep|"_qs                     << Key::Return << u"    - deep\n    - |"_qs;
        QTest::newRow("tab indented")          << u"\t- deep|"_qs                       << Key::Return << u"\t- deep\n\t- |"_qs;
        QTest::newRow("quoted")                << u"> - quoted|"_qs                     << Key::Return << u"> - quoted\n> - |"_qs;
        QTest::newRow("quoted twice, nested")  << u"> >   1. x|"_qs                     << Key::Return << u"> >   1. x\n> >   2. |"_qs;
        // The gap is copied with the marker, so the new text lines up with the old.
        QTest::newRow("wide gap")              << u"-   wide|"_qs                       << Key::Return << u"-   wide\n-   |"_qs;
        // Return on an item without text removes its marker instead of adding another, and leaves
        // the cursor on the emptied line.
        QTest::newRow("empty item ends it")    << u"- a\n- |"_qs                        << Key::Return << u"- a\n|"_qs;
        QTest::newRow("empty number")          << u"1. a\n2. |"_qs                      << Key::Return << u"1. a\n|"_qs;
        QTest::newRow("empty task")            << u"- [ ] |"_qs                         << Key::Return << u"|"_qs;
        // The indentation goes along with the marker, whereas the next row keeps the quote sign.
        QTest::newRow("empty nested item")     << u"- a\n  - |"_qs                      << Key::Return << u"- a\n|"_qs;
        QTest::newRow("empty, quote stays")    << u"> - |"_qs                           << Key::Return << u"> |"_qs;
        QTest::newRow("plain text")            << u"plain text|"_qs                     << Key::Return << u"plain text\n|"_qs;
        // In the middle of an item Return just splits the line; the tail gets no marker.
        QTest::newRow("inside an item")        << u"- item| tail"_qs                    << Key::Return << u"- item\n| tail"_qs;
        QTest::newRow("item selected")         << u"«- item|"_qs                        << Key::Return << u"\n|"_qs;
        // This row and the five after it look like items but are not, so Return adds a plain line.
        QTest::newRow("no gap")                << u"-word|"_qs                          << Key::Return << u"-word\n|"_qs;
        QTest::newRow("a rule of stars")       << u"* * *|"_qs                          << Key::Return << u"* * *\n|"_qs;
        QTest::newRow("a rule of dashes")      << u"---|"_qs                            << Key::Return << u"---\n|"_qs;
        QTest::newRow("a decimal")             << u"1.5 litres|"_qs                     << Key::Return << u"1.5 litres\n|"_qs;
        // CommonMark allows at most nine digits in a list number.
        QTest::newRow("ten digits")            << u"1234567890. x|"_qs                  << Key::Return << u"1234567890. x\n|"_qs;
        QTest::newRow("only a quote")          << u"> quoted|"_qs                       << Key::Return << u"> quoted\n|"_qs;

        // Tab indents by the width of the marker and gap above: two columns for "- ", three for
        // "1. ".
        QTest::newRow("tab, dash step")        << u"- a\n- b|"_qs                       << Key::Tab    << u"- a\n  - b|"_qs;
        QTest::newRow("tab, number step")      << u"1. a\n2. b|"_qs                     << Key::Tab    << u"1. a\n   2. b|"_qs;
        // The item directly above sets the step, not the item's own marker: "11. " is four wide,
        // so "- c" moves by four.
        QTest::newRow("tab, the item above")   << u"10. a\n11. b\n- c|"_qs              << Key::Tab    << u"10. a\n11. b\n    - c|"_qs;
        QTest::newRow("tab, wide gap above")   << u"-   a\n- b|"_qs                     << Key::Tab    << u"-   a\n    - b|"_qs;
        QTest::newRow("tab, cursor inside")    << u"- a\n- b|c"_qs                      << Key::Tab    << u"- a\n  - b|c"_qs;
        // With no item above, the item's own marker gives the step, here three.
        QTest::newRow("tab, first item")       << u"1. a|"_qs                           << Key::Tab    << u"   1. a|"_qs;
        QTest::newRow("tab, in a quote")       << u"> - a\n> - b|"_qs                   << Key::Tab    << u"> - a\n>   - b|"_qs;
        // Where the indentation is made of tabs, one more tab is added instead of spaces.
        QTest::newRow("tab, tab indentation")  << u"- a\n\t- b\n\t- c|"_qs              << Key::Tab    << u"- a\n\t- b\n\t\t- c|"_qs;
        QTest::newRow("tab, selected items")   << u"- a\n«- b\n- c|"_qs                 << Key::Tab    << u"- a\n  - b\n  - c|"_qs;
        // The selection ends at the start of "- c" and covers none of it, so that line stays put.
        QTest::newRow("tab, to a line start")  << u"- a\n«- b\n|- c"_qs                 << Key::Tab    << u"- a\n  - b\n|- c"_qs;
        QTest::newRow("tab, plain text")       << u"text|"_qs                           << Key::Tab    << u"text\t|"_qs;
        // One selected line is no item, so Tab does what the editor does anyway and replaces the
        // selection.
        QTest::newRow("tab, not all items")    << u"«- a\ntext|"_qs                     << Key::Tab    << u"\t|"_qs;
        QTest::newRow("shift+tab to parent")   << u"- a\n  - b|"_qs                     << Key::ShiftTab << u"- a\n- b|"_qs;
        // From column 5 the item moves to column 3, where "- b" begins, and not by a fixed step.
        QTest::newRow("backtab to parent")     << u"1. a\n   - b\n     - c|"_qs         << Key::Backtab << u"1. a\n   - b\n   - c|"_qs;
        // "- b" is in the same column and so no parent; the item goes on to column 0, under "1.
        // a".
        QTest::newRow("backtab past sibling")  << u"1. a\n   - b\n   - c|"_qs           << Key::Backtab << u"1. a\n   - b\n- c|"_qs;
        // With no item above to line up with, the width of its own marker is taken off: four
        // spaces become two.
        QTest::newRow("backtab, no parent")    << u"text\n\n    - a|"_qs               << Key::Backtab << u"text\n\n  - a|"_qs;
        QTest::newRow("backtab, in a quote")   << u"> - a\n>   - b|"_qs                 << Key::Backtab << u"> - a\n> - b|"_qs;
        QTest::newRow("backtab, tab")          << u"- a\n\t- b|"_qs                     << Key::Backtab << u"- a\n- b|"_qs;
        // Nothing changes, and no tab character is typed either.
        QTest::newRow("backtab, at the left")  << u"- a|"_qs                            << Key::Backtab << u"- a|"_qs;
        // clang-format on
    }

    void keysOnLines() {
        QFETCH(QString, before);
        QFETCH(Key, key);
        QFETCH(QString, after);
        QPlainTextEdit editor;
        MarkdownListEditing::attach(editor);
        editor.show();
        load(editor, before);
        // Taken after load(), so it holds the text without the marks.
        const QString original = editor.toPlainText();
        press(editor, key);
        QCOMPARE(marked(editor), after);
        // One undo step takes it all back, and there is no second one.
        if (editor.toPlainText() != original) {
            editor.undo();
            QCOMPARE(editor.toPlainText(), original);
            // load() left the history empty, so once the key's step is undone nothing may remain.
            QVERIFY2(!editor.document()->isUndoAvailable(), "the key made more than one undo step");
        }
    }

    // In an editable editor Tab would turn this text into "- a\n  - b|", as in the first Tab row,
    // so unchanged text shows that both keys were refused.
    void aReadOnlyEditorIsLeftAlone() {
        QPlainTextEdit editor;
        MarkdownListEditing::attach(editor);
        load(editor, u"- a\n- b|"_qs);
        editor.setReadOnly(true);
        QTest::keyClick(&editor, Qt::Key_Tab);
        QTest::keyClick(&editor, Qt::Key_Return);
        QCOMPARE(editor.toPlainText(), u"- a\n- b"_qs);
    }
};

QTEST_MAIN(MarkdownListEditingTest)
#include "MarkdownListEditingTest.moc"
