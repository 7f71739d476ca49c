// SPDX-License-Identifier: Apache-2.0
// The find bar on a real editor and a real rendered view: counting, moving
// between matches, the options, Replace and Replace All as single undo steps,
// Escape, and a long document searched without holding up the event loop.

#include "FindBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace plumewick;

namespace {

// Looks a control up by its objectName and its type together, at any depth below the parent. A
// renamed control still compiles but ends the run here, with the missing name in the message,
// instead of handing a null pointer to the caller. With T as QWidget, a control of whatever kind
// matches by name alone.
template <typename T> T* child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child named %s", name);
    return found;
}

// A window with an editor and the bar under it, as the main window will have.
struct Window {
    // Puts the text in before the bar is attached, then shows and activates the window, so a test
    // starts with the cursor at 0 and the focus in the editor. A window that stays inactive ends
    // the run, as the focus checks could not mean anything after that.
    explicit Window(const QString& text) {
        auto* layout = new QVBoxLayout(&window);
        editor = new QPlainTextEdit(&window);
        bar = new FindBar(&window);
        layout->addWidget(editor);
        layout->addWidget(bar);
        editor->setPlainText(text);
        bar->attachTo(*editor);
        window.resize(640, 400);
        window.show();
        window.activateWindow();
        // Focus moves only in the active window.
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the test window never became active");
        editor->setFocus();
    }

    QLineEdit* findField() { return child<QLineEdit>(*bar, "findField"); }
    QString count() { return child<QLabel>(*bar, "findCount")->text(); }
    QString selected() { return editor->textCursor().selectedText(); }
    int selectionStart() { return editor->textCursor().selectionStart(); }
    // Types the needle key by key, so the bar searches for f, then fo, then fox, and what the test
    // reads afterwards is the outcome of the last step.
    void find(const QString& needle) {
        bar->showFind();
        QTest::keyClicks(findField(), needle);
    }

    // Owns the editor, the bar and the layout through Qt's parent links, so the two raw pointers
    // below stay valid as long as this struct does and must not be deleted by hand.
    QWidget window;
    QPlainTextEdit* editor = nullptr;
    FindBar* bar = nullptr;
};

} // namespace

// Each test builds its own window, so no needle, option or undo history passes from one to the
// next. Short texts are checked straight after the call or key press, which relies on the bar
// finishing them without a turn of the event loop; only the long document is waited for.
class FindBarTest : public QObject {
    Q_OBJECT

private slots:
    void countsAsOneTypes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeWords");
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("selectionStart");
        // The matches start at 2 (fox), 9 (Fox), 17 (foxes) and 33 (FOX). Whole words drops the
        // one at 17, which leaves three; match case with Fox leaves only the one at 9. Changing
        // this text means working out the counts and offsets of the rows again.
        const QString text = u"A fox, a Fox and foxes.\nThe last FOX."_qs;
        // clang-format off
        //                                   text    needle        case     words    count           selected at
        QTest::newRow("any case")         << text << u"fox"_qs    << false << false << u"1 of 4"_qs  << 2;
        QTest::newRow("match case")       << text << u"Fox"_qs    << true  << false << u"1 of 1"_qs  << 9;
        QTest::newRow("whole words")      << text << u"fox"_qs    << false << true  << u"1 of 3"_qs  << 2;
        QTest::newRow("both")             << text << u"fox"_qs    << true  << true  << u"1 of 1"_qs  << 2;
        // The text has no w at all, so not even the first key typed finds something and the cursor
        // stays at 0.
        QTest::newRow("none")             << text << u"wolf"_qs   << false << false << u"No results"_qs << 0;
        // clang-format on
    }

    void countsAsOneTypes() {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeWords);
        QFETCH(QString, count);
        QFETCH(int, selectionStart);
        Window w(text);
        w.bar->showFind();
        // The options are set while the field is still empty, so each key typed is already
        // searched for under them.
        child<QCheckBox>(*w.bar, "matchCase")->setChecked(matchCase);
        child<QCheckBox>(*w.bar, "wholeWords")->setChecked(wholeWords);
        QTest::keyClicks(w.findField(), needle);
        QCOMPARE(w.count(), count);
        QCOMPARE(w.selectionStart(), selectionStart);
        // The comparison ignores case because the needle fox may well have selected Fox or FOX;
        // whether the right one was taken is settled by the offset above.
        if (count != u"No results")
            QCOMPARE(w.selected().compare(needle, Qt::CaseInsensitive), 0);
        else
            QVERIFY2(w.selected().isEmpty(), "no stale match stays selected");
    }

    // The matches start at 0, 8 and 16. Return in the field goes forward and Shift+Return goes
    // back, and both the keys and the buttons must move the same current match.
    void nextAndPreviousWrapAround() {
        Window w(u"fox one fox two fox"_qs);
        w.find(u"fox"_qs);
        QCOMPARE(w.count(), u"1 of 3"_qs);
        const auto next = [&] {
            QTest::keyClick(w.findField(), Qt::Key_Return);
        };
        const auto previous = [&] {
            QTest::keyClick(w.findField(), Qt::Key_Return, Qt::ShiftModifier);
        };
        next();
        QCOMPARE(w.count(), u"2 of 3"_qs);
        QCOMPARE(w.selectionStart(), 8);
        // From the second match, one step reaches the third and the next one wraps round to the
        // first.
        next();
        next();
        QCOMPARE(w.count(), u"1 of 3"_qs);
        previous();
        QCOMPARE(w.count(), u"3 of 3"_qs);
        QCOMPARE(w.selectionStart(), 16);
        child<QToolButton>(*w.bar, "findPreviousButton")->click();
        QCOMPARE(w.count(), u"2 of 3"_qs);
        child<QToolButton>(*w.bar, "findNextButton")->click();
        QCOMPARE(w.count(), u"3 of 3"_qs);

        // Moving the cursor away leaves no current match; Find Next goes on
        // from the cursor.
        QTextCursor cursor = w.editor->textCursor();
        // Setting the position without KeepAnchor drops the selection. Offset 5 lies inside "one",
        // between the matches at 0 and 8, so Find Next must land on the second match and not go on
        // from the third, which was current before.
        cursor.setPosition(5);
        w.editor->setTextCursor(cursor);
        QCOMPARE(w.count(), u"3 matches"_qs);
        w.bar->findNext();
        QCOMPARE(w.count(), u"2 of 3"_qs);
    }

    void theSelectionSeedsTheField() {
        Window w(u"alpha beta\ngamma beta"_qs);
        QTextCursor cursor = w.editor->textCursor();
        cursor.setPosition(6);
        // Selects offsets 6 to 10, the first beta; the second one starts at 17. Seeding must count
        // the selected match itself as the current one, hence 1 of 2.
        cursor.setPosition(10, QTextCursor::KeepAnchor);
        w.editor->setTextCursor(cursor);
        w.bar->showFind();
        QCOMPARE(w.findField()->text(), u"beta"_qs);
        QCOMPARE(w.count(), u"1 of 2"_qs);
        QVERIFY(w.findField()->hasFocus());

        // A selection over two lines is no needle.
        cursor.setPosition(0);
        // The line break is at offset 10, so 0 to 15 runs into the second line. The field must
        // keep the beta it already holds.
        cursor.setPosition(15, QTextCursor::KeepAnchor);
        w.editor->setTextCursor(cursor);
        w.bar->showFind();
        QCOMPARE(w.findField()->text(), u"beta"_qs);
    }

    void findReplaceRowsAndEscape() {
        Window w(u"fox"_qs);
        auto* replaceRow = child<QWidget>(*w.bar, "replaceRow");
        w.bar->showReplace();
        QVERIFY(w.bar->isVisible());
        QVERIFY(replaceRow->isVisible());
        w.bar->showFind();
        QVERIFY(!replaceRow->isVisible());

        // Set up before the first Escape, so that it counts each of the three closings below.
        QSignalSpy closed(w.bar, &FindBar::closed);
        QTest::keyClicks(w.findField(), u"fox"_qs);
        QTest::keyClick(w.findField(), Qt::Key_Escape);
        QVERIFY(!w.bar->isVisible());
        QCOMPARE(closed.count(), 1);
        // The focus is waited for, as it may reach the editor only after a turn of the event loop.
        // The match stays selected there, so the user can type over it or go on from it.
        QTRY_VERIFY(w.editor->hasFocus());
        QCOMPARE(w.selected(), u"fox"_qs);

        // From any control of the bar, the replace field included.
        w.bar->showReplace();
        auto* wholeWords = child<QCheckBox>(*w.bar, "wholeWords");
        wholeWords->setFocus();
        QTest::keyClick(wholeWords, Qt::Key_Escape);
        QVERIFY(!w.bar->isVisible());
        w.bar->showReplace();
        QTest::keyClick(child<QLineEdit>(*w.bar, "replaceField"), Qt::Key_Escape);
        QVERIFY(!w.bar->isVisible());
        QCOMPARE(closed.count(), 3);
    }

    // The matches start at 4 and 13. Once a needle has been typed, Find Next and Find Previous
    // move the editor's selection without bringing the closed bar back.
    void findNextWhileHidden() {
        Window w(u"one fox, two fox"_qs);
        w.bar->findNext();
        QVERIFY2(w.bar->isVisible(), "with nothing to look for, Find Next opens the bar");
        QTest::keyClicks(w.findField(), u"fox"_qs);
        w.bar->closeBar();
        QCOMPARE(w.selectionStart(), 4);
        w.bar->findNext();
        QVERIFY(!w.bar->isVisible());
        QCOMPARE(w.selectionStart(), 13);
        w.bar->findPrevious();
        QCOMPARE(w.selectionStart(), 4);
        // An edit made while the bar was hidden is seen by the next search.
        w.editor->appendPlainText(u"three fox"_qs);
        w.bar->findPrevious();
        // The appended line begins at 17, after the 16 characters and the line break, so its fox
        // is at 23. Going back from the first match, at 4, wraps to it; a list of matches kept
        // from before the edit would give 13.
        QCOMPARE(w.selectionStart(), 23);
    }

    void replaceIsOneUndoStep() {
        Window w(u"a fox, a fox, a fox"_qs);
        w.bar->showReplace();
        QTest::keyClicks(w.findField(), u"fox"_qs);
        auto* replacement = child<QLineEdit>(*w.bar, "replaceField");
        QTest::keyClicks(replacement, u"wolf"_qs);
        QTest::keyClick(replacement, Qt::Key_Return);
        QCOMPARE(w.editor->toPlainText(), u"a wolf, a fox, a fox"_qs);
        // The second fox was at 9 and moves to 10, because wolf is one character longer. Replacing
        // also selects the next match, and the count becomes 1 of 2 since only two matches are
        // left.
        QCOMPARE(w.selectionStart(), 10);
        QCOMPARE(w.count(), u"1 of 2"_qs);
        child<QPushButton>(*w.bar, "replaceButton")->click();
        QCOMPARE(w.editor->toPlainText(), u"a wolf, a wolf, a fox"_qs);

        // Each undo takes back one replacement, the latest first, so the two replacements were not
        // merged into one step.
        w.editor->undo();
        QCOMPARE(w.editor->toPlainText(), u"a wolf, a fox, a fox"_qs);
        w.editor->undo();
        QCOMPARE(w.editor->toPlainText(), u"a fox, a fox, a fox"_qs);
    }

    void replaceWithoutAMatchSelectedFindsOneFirst() {
        Window w(u"fox fox"_qs);
        w.bar->showReplace();
        QTest::keyClicks(w.findField(), u"fox"_qs);
        QTest::keyClicks(child<QLineEdit>(*w.bar, "replaceField"), u"cat"_qs);
        QTextCursor cursor = w.editor->textCursor();
        // The cursor is now inside the first fox with nothing selected. The first replace()
        // therefore only selects the next match, at 4, and leaves the text alone; the second one
        // changes it.
        cursor.setPosition(1);
        w.editor->setTextCursor(cursor);
        w.bar->replace();
        QCOMPARE(w.editor->toPlainText(), u"fox fox"_qs);
        QCOMPARE(w.selectionStart(), 4);
        w.bar->replace();
        QCOMPARE(w.editor->toPlainText(), u"fox cat"_qs);
    }

    void replaceAllIsOneUndoStep() {
        const QString original = u"Fox and fox and FOX, foxes\nand one more fox"_qs;
        Window w(original);
        w.bar->showReplace();
        // Whole words keeps foxes out, so four matches are replaced.
        child<QCheckBox>(*w.bar, "wholeWords")->setChecked(true);
        QTest::keyClicks(w.findField(), u"fox"_qs);
        // A replacement that holds the needle must not be replaced again.
        QTest::keyClicks(child<QLineEdit>(*w.bar, "replaceField"), u"fox fox"_qs);
        child<QPushButton>(*w.bar, "replaceAllButton")->click();
        const QString replaced = u"fox fox and fox fox and fox fox, foxes\nand one more fox fox"_qs;
        QCOMPARE(w.editor->toPlainText(), replaced);
        // Four replacements with two foxes each make eight matches, and none is current. The count
        // comes from a new search of the changed text, not from the number of replacements.
        QCOMPARE(w.count(), u"8 matches"_qs);
        // One undo must bring back all four places at once, and one redo must change them all
        // again.
        w.editor->undo();
        QCOMPARE(w.editor->toPlainText(), original);
        w.editor->redo();
        QCOMPARE(w.editor->toPlainText(), replaced);
    }

    void thePreviewFindsButNeverReplaces() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* preview = new QTextBrowser(&window);
        auto* bar = new FindBar(&window);
        layout->addWidget(preview);
        layout->addWidget(bar);
        preview->setHtml(u"<h1>Title</h1><p>Some <b>bold</b> words.</p>"
                         "<table><tr><td>cell</td><td>bold cell</td></tr></table>"_qs);
        // Taken before the bar is attached, as the reference for the last check. The raw text
        // keeps the document's special characters as they are, so a change to those would show
        // too.
        const QString rendered = preview->document()->toRawText();
        bar->attachTo(*preview);
        window.show();
        bar->showReplace();
        for (const char* name : {"replaceField", "replaceButton", "replaceAllButton"})
            QVERIFY2(!child<QWidget>(*bar, name)->isEnabled(), name);
        QTest::keyClicks(child<QLineEdit>(*bar, "findField"), u"bold"_qs);
        QCOMPARE(child<QLabel>(*bar, "findCount")->text(), u"1 of 2"_qs);
        QCOMPARE(preview->textCursor().selectedText(), u"bold"_qs);
        bar->findNext();
        QCOMPARE(preview->textCursor().selectedText(), u"bold"_qs);
        // Both matches read bold, so the selected text cannot tell them apart; being inside a
        // table can.
        QVERIFY2(preview->textCursor().currentTable() != nullptr, "the second match is in the table");
        // Called directly, because the disabled buttons stop only the user. The bar itself has to
        // refuse to replace in this view.
        bar->replaceAll();
        bar->replace();
        QCOMPARE(preview->document()->toRawText(), rendered);
    }

    void followsTheViewItIsAttachedTo() {
        Window w(u"fox in the editor"_qs);
        // Left out of the layout and not shown, which is enough here: the bar works on the view's
        // document and text cursor.
        auto* preview = new QTextBrowser(&w.window);
        preview->setPlainText(u"the preview has a fox and a fox"_qs);
        w.find(u"fox"_qs);
        QCOMPARE(w.count(), u"1 of 1"_qs);
        // The needle stays in the field, and attaching searches the new view for it at once. The
        // first fox there starts at 18.
        w.bar->attachTo(*preview);
        QCOMPARE(w.count(), u"1 of 2"_qs);
        QCOMPARE(preview->textCursor().selectionStart(), 18);
        QVERIFY(!child<QWidget>(*w.bar, "replaceButton")->isEnabled());
        // The view replaces its document: the bar moves over to the new one.
        preview->setDocument(new QTextDocument(u"fox fox fox"_qs, preview));
        // The same view is attached again so that the bar takes up its new document; the count
        // goes from two matches to three.
        w.bar->attachTo(*preview);
        QCOMPARE(w.count(), u"1 of 3"_qs);
        w.bar->attachTo(*w.editor);
        QVERIFY(child<QWidget>(*w.bar, "replaceButton")->isEnabled());
        QCOMPARE(w.count(), u"1 of 1"_qs);
    }

    // The count fills in while the event loop keeps running, and a Find Next
    // for a match the search has not reached yet is carried out when it does.
    void aLongDocumentIsSearchedAcrossTurns() {
        QString text;
        for (int i = 0; i < 3000; ++i)
            text += u"line %1 of filler text\n"_qs.arg(i);
        text += u"the needle\n"_qs;
        Window w(text);
        // The text is nearly 74,000 characters long, so slices of 1000 cannot get through it in a
        // single turn.
        w.bar->search().setSliceLength(1000);
        bool turned = false;
        w.bar->showFind();
        // Runs only once the event loop turns, which is in the first QTRY_COMPARE below. It
        // records whether the search was still unfinished then; a search that held up the loop
        // until its end would leave this false.
        QTimer::singleShot(0, w.bar, [&] { turned = !w.bar->search().isComplete(); });
        w.findField()->setText(u"needle"_qs);
        // Read before the loop has turned again: the only match is on the last line, so there is
        // nothing to count or select yet.
        QCOMPARE(w.count(), u"Searching…"_qs);
        QCOMPARE(w.selected(), QString());
        QTRY_COMPARE(w.count(), u"1 of 1"_qs);
        QVERIFY2(turned, "the event loop ran during the search");
        QCOMPARE(w.selected(), u"needle"_qs);

        // Each of the 3000 filler lines has one match and the last line has none. The ellipsis
        // marks a count that is still growing.
        w.findField()->setText(u"filler"_qs);
        QVERIFY(w.count().endsWith(u"…"));
        QTRY_COMPARE(w.count(), u"1 of 3000"_qs);

        // Find Previous from the end waits for the search to pass the cursor,
        // rather than take the last match found so far.
        QTextCursor end = w.editor->textCursor();
        end.movePosition(QTextCursor::End);
        w.editor->setTextCursor(end);
        w.findField()->setText(u"filler text"_qs);
        // Asked for right after the needle changes, before the search can have reached the cursor
        // at the end. The request has to be kept until then, and the final count shows that it led
        // to the last match of all.
        w.bar->findPrevious();
        QVERIFY(!w.bar->search().isComplete());
        QTRY_COMPARE(w.count(), u"3000 of 3000"_qs);
    }
};

// Provides main() with a QApplication, which widgets need. The .moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(FindBarTest)
#include "FindBarTest.moc"
