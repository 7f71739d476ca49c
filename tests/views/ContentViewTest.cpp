// SPDX-License-Identifier: Apache-2.0
// The window's content driven through a real AppState: the mode switch, the
// sheets raised from the state's flags, and the editor as the text's holder.

#include "ContentView.h"

#include "AboutView.h"
#include "AppState.h"
#include "EditorView.h"
#include "EncryptedFile.h"
#include "FileChooser.h"
#include "MarkdownView.h"
#include "PasswordPromptView.h"
#include "RecordingOpener.h"
#include "UrlOpener.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>
#include <cstdlib>
#include <optional>

using namespace plumewick;

namespace {

// Answers both questions of the state at once with the URL in file, so no dialog blocks a test.
// The URL is empty until a test assigns it, which has to happen before the save that asks for it.
class FixedChooser final : public FileChooser {
public:
    QUrl chooseFileToOpen() override { return file; }
    // The suggested name is ignored: the answer is the same URL whatever the state proposes.
    QUrl chooseSaveLocation(const QString&) override { return file; }
    QUrl file;
};

// One test's whole program: a real state, a shown window and the view between them. The member
// order matters. The state takes the chooser's address, and the view takes the state and the
// opener, so these come first. Destruction runs backwards: window goes first and takes its child
// view along while the state and the opener still exist.
struct Window {
    FixedChooser chooser;
    AppState state{&chooser};
    RecordingOpener opener;
    QWidget window;
    // Owned by window through the parent relation, so it is not deleted here.
    ContentView* view = nullptr;

    // A QVERIFY that fails in here leaves only the constructor. The failure is recorded, but the
    // test that made the Window runs on.
    Window() {
        window.resize(590, 324);
        view = new ContentView(state, opener, &window);
        // The window has no layout, so the view does not follow its size and is given it by hand.
        view->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Looked up by object name at each call, so the names set in the views are part of what these
    // tests rely on. The result is null when no child has both the type and the name.
    EditorView* editor() const { return view->findChild<EditorView*>(u"editor"_qs); }
    // Seals text under "pw" in a file of the folder and opens it; the open has
    // completed on return, its load may still go on.
    [[nodiscard]] bool openSealed(const QTemporaryDir& dir, const QString& text) {
        const QString path = dir.filePath(u"long.etxt"_qs);
        if (!document::writeEncryptedFile(path, text, u"pw"_qs))
            return false;
        // The password is handed straight to the state, without the sheet. The wait ends once the
        // current URL is valid, so this needs a window with no file open yet: an earlier URL would
        // end the wait at once.
        state.openDocument(QUrl::fromLocalFile(path));
        state.confirmPassword(u"pw"_qs);
        return QTest::qWaitFor([this] { return state.currentFileURL().isValid(); });
    }
    QWidget* progressLine() const { return view->findChild<QWidget*>(u"progressLine"_qs); }
    MarkdownView* preview() const { return view->findChild<MarkdownView*>(u"preview"_qs); }
    // Sheets are searched from the window, not from the view. The tests check the pointer for null
    // before a sheet's first use, because it need not exist until the state has raised it.
    PasswordPromptView* prompt() const { return window.findChild<PasswordPromptView*>(u"passwordPrompt"_qs); }
    AboutView* about() const { return window.findChild<AboutView*>(u"about"_qs); }
    QWidget* findBar() const { return view->findChild<QWidget*>(u"findBar"_qs); }
    // T is a line edit unless named, which suits the find and replace fields. Labels and buttons
    // need their type spelled out, as in barPart<QLabel>("findCount").
    template <typename T = QLineEdit> T* barPart(const char* name) const {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    // Needs the prompt to exist and to hold a label of this name, so wait for the sheet before
    // calling it.
    QString promptPart(const char* name) const {
        return prompt()->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    // Qt gives keyboard focus only inside the active window, so a test that checks hasFocus()
    // calls this first. Being exposed, which the constructor waits for, is not enough.
    void activate() {
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

// Drags what data holds over the target and drops it there; true when the
// drop was taken.
bool dropOn(QWidget* target, const QMimeData& data) {
    const QPoint middle = target->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A target that refuses the enter gets neither a move nor a drop, as in a real drag.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // The events carry only a pointer to data. sendEvent delivers before it returns, so the
    // caller's object lives long enough.
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Turns the wheel over the middle of target. The angle is in eighths of a degree, so 120 is one
// notch of a common mouse wheel, and a negative value turns towards the user. The pixel delta
// stays empty, as with a plain mouse.
void wheel(QWidget* target, int angle, Qt::KeyboardModifiers modifiers) {
    const QPointF at = target->rect().center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Paragraphs under a heading and a list: blocks in frames of their own come first.
QString paragraphs(int count) {
    QString text = u"# Notes\n\n- one\n- [ ] two\n\n"_qs;
    for (int n = 1; n <= count; ++n)
        text += u"Paragraph %1 of a document that the preview is to follow.\n\n"_qs.arg(n);
    return text;
}

// The rows of a widget's picture that hold anything but its background.
int inkHeight(QWidget* widget) {
    const QImage picture = widget->grab().toImage();
    // The pixel near the corner stands for the background, so nothing may be drawn there.
    const QRgb background = picture.pixel(1, 1);
    int rows = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // Compared as grey values with a margin of 40, so that the faint edges of smoothed
            // letters do not count as ink.
            if (std::abs(qGray(pixel) - qGray(background)) > 40) {
                ++rows;
                // One such pixel is enough: a row counts once, however much of it is covered.
                break;
            }
        }
    }
    return rows;
}

// 400 numbered lines, enough to scroll. It ends in a newline, so the editor's last block is empty.
QString longText() {
    QString text;
    for (int line = 0; line < 400; ++line)
        text += u"Line %1 of a long document\n"_qs.arg(line);
    return text;
}

// Long enough to load in several slices, about 1.3 MB of UTF-16.
QString textLoadedInSlices() {
    // 49 characters times 13,000 plus 14 make 637,014 characters, or 1,274,028 bytes in UTF-16.
    // The last line differs from all the others, so finding it shows that the end has arrived.
    return u"A line of a document that takes a while to load.\n"_qs.repeated(13'000) + u"The last line."_qs;
}

} // namespace

// Each test builds its own Window, acts through the state, the view's commands or synthetic input
// events, and reads the result back from the widgets and the state. The QTRY macros stand where a
// change may need turns of the event loop. A plain check right after an action demands that the
// effect is there before the call returns, so replacing one by a QTRY weakens the test.
class ContentViewTest : public QObject {
    Q_OBJECT

private slots:
    void asksForItsMinimumSize() {
        Window w;
        QCOMPARE(w.view->minimumSizeHint(), QSize(590, 324));
        QCOMPARE(w.view->minimumSize(), QSize(590, 324));
    }

    void typingReachesTheStateAndThePreview() {
        Window w;
        // Key events are sent to the editor itself, so this test does not need the window to be
        // active.
        w.editor()->setFocus();
        QTest::keyClicks(w.editor(), u"# Title"_qs);
        QCOMPARE(w.state.text(), u"# Title"_qs);
        QVERIFY(w.state.isModified());
        w.state.setMarkdownMode(true);
        QVERIFY(w.preview()->isVisible());
        QVERIFY(!w.editor()->isVisible());
        QTRY_COMPARE(w.preview()->document()->toPlainText().trimmed(),
                     u"Title"_qs); // the underline has blocks of its own
        QCOMPARE(w.preview()->document()->begin().blockFormat().headingLevel(), 1);
        // The preview is built from the text, and showing it must leave the source with its
        // Markdown signs as typed.
        QCOMPARE(w.state.text(), u"# Title"_qs);
    }

    void switchingKeepsTheEditorsPlace() {
        Window w;
        w.state.setText(longText());
        QTRY_COMPARE(w.editor()->toPlainText(), longText());
        // Typed at the start of the text, this makes the one undo step that has to survive the
        // switch. Had the editor been refilled on the way back, that step would be gone.
        QTest::keyClicks(w.editor(), u"typed"_qs);
        QTextCursor cursor = w.editor()->textCursor();
        cursor.setPosition(5000);
        w.editor()->setTextCursor(cursor);
        w.editor()->verticalScrollBar()->setValue(150);
        const int scroll = w.editor()->verticalScrollBar()->value();
        // With a scroll of zero the comparison further down would hold even if the place had been
        // lost.
        QVERIFY(scroll > 0);

        w.state.setMarkdownMode(true);
        QTRY_VERIFY(w.preview()->isVisible());
        w.state.setMarkdownMode(false);
        QTRY_VERIFY(w.editor()->isVisible());

        QCOMPARE(w.editor()->textCursor().position(), 5000);
        QCOMPARE(w.editor()->verticalScrollBar()->value(), scroll);
        QVERIFY(w.editor()->document()->isUndoAvailable());
        // A single undo removes all of "typed" and so gives the loaded text back exactly.
        w.editor()->undo();
        QCOMPARE(w.state.text(), longText());
    }

    // Loading goes past the undo history and the modified flag. Otherwise Undo could bring the
    // previous document back, and a fresh one would count as changed.
    void aLoadedTextIsNotAnEdit() {
        Window w;
        w.state.newDocument();
        QCOMPARE(w.editor()->toPlainText(), QString());
        QVERIFY(!w.editor()->document()->isUndoAvailable());
        QVERIFY(!w.state.isModified());
    }

    void theSameTextIsRenderedOnce() {
        Window w;
        w.state.setText(u"Some *text*"_qs);
        w.state.setMarkdownMode(true);
        QTRY_COMPARE(w.preview()->document()->toPlainText(), u"Some text"_qs);
        // A new rendering comes as a new QTextDocument, so the same pointer later on means that
        // nothing was rendered again.
        QTextDocument* first = w.preview()->document();
        // A change of the state that has nothing to do with the text, followed by the same text
        // set again: neither may cause a rendering.
        w.state.setWindowTitle(u"Other"_qs);
        w.state.setText(u"Some *text*"_qs);
        QTRY_COMPARE(w.state.windowTitle(), u"Other"_qs);
        // Gives a rendering that might have been queued the chance to show up before the pointers
        // are compared.
        QApplication::processEvents();
        QCOMPARE(w.preview()->document(), first);

        w.state.setText(u"Other *text*"_qs);
        QTRY_VERIFY(w.preview()->document() != first);
        QTRY_COMPARE(w.preview()->document()->toPlainText(), u"Other text"_qs);
    }

    // The preview's first document stays in place while the editor is shown, after a loaded text
    // as well as after a typed character. Rendering on each key press would be wasted work.
    void nothingIsRenderedInEditMode() {
        Window w;
        QTextDocument* empty = w.preview()->document();
        w.state.setText(u"# Not shown yet"_qs);
        QTest::keyClicks(w.editor(), u"x"_qs);
        QApplication::processEvents();
        QCOMPARE(w.preview()->document(), empty);
    }

    void previewFollowsTheAppearance() {
        Window w;
        w.state.setText(u"text"_qs);
        w.state.setMarkdownMode(true);
        QTRY_VERIFY(w.preview()->isVisible());
        QCOMPARE(w.preview()->palette().color(QPalette::Base), QColor(Qt::white));
        QPalette dark = w.view->palette();
        // Only the Window colour is changed. The preview's Base is expected to become a different
        // dark colour, so it is chosen by the view and not just inherited from this palette.
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
        w.view->setPalette(dark);
        QTRY_COMPARE(w.preview()->palette().color(QPalette::Base), QColor(0x18, 0x19, 0x1d));
    }

    void passwordSheetFollowsTheState() {
        Window w;
        QTemporaryDir dir;
        // The file does not exist, so each attempt fails whatever the password. The state still
        // asks for one first, which is all this test needs.
        const QUrl missing = QUrl::fromLocalFile(dir.filePath(u"gone.etxt"_qs));
        w.state.openDocument(missing);
        QTRY_VERIFY(w.prompt() && w.prompt()->isVisible());
        QCOMPARE(w.prompt()->windowModality(), Qt::WindowModal);
        auto* title = w.prompt()->findChild<QLabel*>(u"passwordTitle"_qs);
        QCOMPARE(title->text(), u"Enter password"_qs);
        auto* field = w.prompt()->findChild<QLineEdit*>(u"passwordField"_qs);
        auto* confirm = w.prompt()->findChild<QPushButton*>(u"confirmButton"_qs);

        // A failed attempt: the sheet stays, the field is empty, the message shows.
        QTest::keyClicks(field, u"wrong"_qs);
        // After the click the state reports the failure through its message, and the sheet has to
        // show that same text.
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(w.prompt()->findChild<QLabel*>(u"passwordMessage"_qs)->isVisible());
        QCOMPARE(w.prompt()->findChild<QLabel*>(u"passwordMessage"_qs)->text(),
                 w.state.passwordErrorMessage());
        QVERIFY(w.prompt()->isVisible());
        QCOMPARE(field->text(), QString());
        // An empty field cannot be confirmed, so the button is off again once the failed attempt
        // has cleared the field.
        QVERIFY(!confirm->isEnabled());

        // Escape dismisses without confirming; what was typed comes back next time.
        QTest::keyClicks(field, u"again"_qs);
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!w.state.showPasswordPrompt());
        QVERIFY(!w.prompt()->isVisible());
        w.state.openDocument(missing);
        QTRY_VERIFY(w.prompt()->isVisible());
        QCOMPARE(field->text(), u"again"_qs);

        // The state lowering the flag closes the sheet without a dismissal.
        QSignalSpy rejected(w.prompt(), &QDialog::rejected);
        w.state.newDocument();
        QTRY_VERIFY(!w.prompt()->isVisible());
        // QDialog emits rejected when the user dismisses it. Zero means the state closed the
        // sheet, and the view did not report that back as a cancelled request.
        QCOMPARE(rejected.count(), 0);
    }

    void newPasswordIsTypedTwiceThenSaved() {
        Window w;
        QTemporaryDir dir;
        // Has to be set before saveDocument, which asks the chooser where the new document goes.
        w.chooser.file = QUrl::fromLocalFile(dir.filePath(u"new.etxt"_qs));
        QTest::keyClicks(w.editor(), u"text"_qs);
        w.state.saveDocument();
        QTRY_VERIFY(w.prompt() && w.prompt()->isVisible());
        QCOMPARE(w.prompt()->findChild<QLabel*>(u"passwordTitle"_qs)->text(), u"Set a password"_qs);
        auto* field = w.prompt()->findChild<QLineEdit*>(u"passwordField"_qs);
        auto* repeat = w.prompt()->findChild<QLineEdit*>(u"repeatPasswordField"_qs);
        auto* confirm = w.prompt()->findChild<QPushButton*>(u"confirmButton"_qs);
        QVERIFY(repeat->isVisible());
        QTest::keyClicks(field, u"pw"_qs);
        // Differs from the first entry only in case, which must be enough to keep the button off.
        QTest::keyClicks(repeat, u"pW"_qs);
        QVERIFY(!confirm->isEnabled());
        // keyClicks adds to what a field holds, so without this the second try would read "pWpw".
        repeat->clear();
        QTest::keyClicks(repeat, u"pw"_qs);
        QVERIFY(confirm->isEnabled());
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(!w.prompt()->isVisible());
        // Both fields are emptied on success, so the password does not stay behind in the hidden
        // sheet.
        QCOMPARE(field->text(), QString());
        QCOMPARE(repeat->text(), QString());
        // The sheet closes before the file is written, so the file is looked for only after the
        // save has ended.
        QTRY_VERIFY(!w.state.isSaving());
        QVERIFY(QFile::exists(w.chooser.file.toLocalFile()));
        QCOMPARE(w.state.currentPassword(), std::optional<QString>(u"pw"_qs));
    }

    // Escape has to lower the flag in the state as well as hide the panel. The second
    // setShowAbout(true) then raises it again.
    void aboutPanelFollowsTheState() {
        Window w;
        w.state.setShowAbout(true);
        QTRY_VERIFY(w.about() && w.about()->isVisible());
        QTest::keyClick(w.about(), Qt::Key_Escape);
        QTRY_VERIFY(!w.state.showAbout());
        QVERIFY(!w.about()->isVisible());
        w.state.setShowAbout(true);
        QTRY_VERIFY(w.about()->isVisible());
    }

    void aFailedSaveIsShownInAWarning() {
        Window w;
        QTemporaryDir dir;
        // The parent folders do not exist, so the write fails without any change of permissions.
        const QUrl inMissingFolder = QUrl::fromLocalFile(dir.filePath(u"no/such/folder/x.etxt"_qs));
        // Empty until the callback has run, which tells "not finished yet" from "finished and
        // failed".
        std::optional<bool> written;
        w.state.writeEncrypted(inMissingFolder, u"pw"_qs, [&written](bool ok) { written = ok; });
        QTRY_VERIFY(written.has_value());
        QVERIFY(!*written);
        QMessageBox* box = w.window.findChild<QMessageBox*>(u"saveFailedMessage"_qs);
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->text(), u"Failed to save encrypted file"_qs);
    }

    // Ctrl+M as the menu does it (AppDelegate::toggleMode). Between the keys the
    // event loop turns, as it does between key presses from the window system:
    // before the switch moved the focus at once, the q after each second Ctrl+M
    // went to the read-only preview, which still had the focus.
    void keysTypedRightAfterTheModeSwitchReachTheEditor() {
        Window w;
        auto* toggle = new QAction(&w.window);
        toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
        w.window.addAction(toggle);
        connect(toggle, &QAction::triggered, &w.state,
                [&w] { w.state.setMarkdownMode(!w.state.isMarkdownMode()); });
        w.state.setText(u"# Notes\n"_qs);
        // The shortcut and the hasFocus() checks below need an active window.
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.editor()->setFocus();
        // The q of each round is to land behind the text, so the expected result is the source
        // plus one q per round.
        w.editor()->moveCursor(QTextCursor::End);
        for (int round = 0; round < 3; ++round) {
            // Sent to whatever has the focus, as the window system would do. Sent to the editor by
            // name, the key would arrive even if the focus had stayed in the wrong place.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
            QVERIFY(w.preview()->hasFocus());
            QApplication::processEvents();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
            // Checked without turning the event loop: the switch itself has to move the focus, or
            // the q sent next would miss the editor.
            QVERIFY(w.editor()->hasFocus());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q);
        }
        QCOMPARE(w.state.text(), u"# Notes\nqqq"_qs);
    }

    void aLongTextShowsItsFirstScreenAtOnceAndTheRestLater() {
        Window w;
        const QString text = textLoadedInSlices();
        w.state.setText(text);
        // The first screen is there before the event loop has turned.
        QCOMPARE(w.editor()->document()->firstBlock().text(),
                 u"A line of a document that takes a while to load."_qs);
        // A document counts one character more than its text, so fully loaded this would be
        // 637,015. A smaller count proves that only a part is in.
        QVERIFY(w.editor()->document()->characterCount() < text.size());
        // While slices arrive the editor takes no input, and the line and the busy cursor show
        // why. All three have to be undone when the load ends, as checked below.
        QVERIFY(w.editor()->isReadOnly());
        QVERIFY(w.progressLine()->isVisible());
        QCOMPARE(w.editor()->viewport()->cursor().shape(), Qt::BusyCursor);
        // Typing waits for the load: nothing typed now lands anywhere.
        QTest::keyClicks(w.editor(), u"lost"_qs);

        // The default of five seconds could be short for this much text on a slow machine, hence
        // the 30 seconds here and in the other tests that load it.
        QTRY_VERIFY_WITH_TIMEOUT(!w.editor()->isLoading(), 30000);
        QCOMPARE(w.editor()->document()->lastBlock().text(), u"The last line."_qs);
        QVERIFY(!w.editor()->isReadOnly());
        QVERIFY(!w.progressLine()->isVisible());
        QCOMPARE(w.editor()->viewport()->cursor().shape(), Qt::IBeamCursor);
        QCOMPARE(w.editor()->textCursor().position(), 0);
        // The slices must not be undo steps, or Undo would take the loaded text apart.
        QVERIFY(!w.editor()->document()->isUndoAvailable());
        QCOMPARE(w.state.text(), text);
        // The cursor is at position 0 after the load, so the words go in front of the first line.
        QTest::keyClicks(w.editor(), u"typed "_qs);
        QVERIFY(w.state.text().startsWith(u"typed A line"_qs));
    }

    // Neither a save nor the preview may see a half-loaded text.
    void aSaveDuringTheLoadWritesTheWholeText() {
        // Declared before the Window, so the folder is removed only after the state that has a
        // file in it is gone.
        QTemporaryDir dir;
        const QString text = textLoadedInSlices();
        Window w;
        QVERIFY(w.openSealed(dir, text));
        // Guards the test itself: with the load already over, the save would prove nothing about
        // half-loaded text. The same check opens the other tests that act during a load.
        QVERIFY(w.editor()->isLoading());
        std::optional<bool> saved;
        w.state.saveDocument([&saved](bool ok) { saved = ok; });
        // The save waits for the load, which goes on at its own pace.
        QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), 30000);
        QCOMPARE(*saved, true);
        // Read back from the disk and compared whole, since a save taken too early would give a
        // valid file with its end missing.
        QCOMPARE(document::readEncryptedFile(dir.filePath(u"long.etxt"_qs), u"pw"_qs),
                 std::optional<QString>(text));
    }

    void thePreviewDuringTheLoadShowsTheWholeText() {
        Window w;
        w.state.setText(textLoadedInSlices());
        QVERIFY(w.editor()->isLoading());
        w.state.setMarkdownMode(true);
        // Both conditions are needed: the second keeps the wait from ending on the empty document
        // the preview starts with.
        QTRY_VERIFY_WITH_TIMEOUT(w.preview()->isRenderingComplete() && !w.preview()->document()->isEmpty(),
                                 30000);
        QVERIFY(w.preview()->document()->toPlainText().endsWith(u"The last line."_qs));
    }

    void replacingTheTextStopsTheLoad() {
        Window w;
        w.state.setText(textLoadedInSlices());
        QVERIFY(w.editor()->isLoading());
        w.state.newDocument();
        // No event loop turn before these checks: replacing the text has to end the load, the lock
        // on typing and the progress line within the call.
        QVERIFY(!w.editor()->isLoading());
        QVERIFY(!w.editor()->isReadOnly());
        QVERIFY(!w.progressLine()->isVisible());
        // Ten turns give a slice queued before the replacement time to arrive, if the load had not
        // really been stopped.
        for (int turn = 0; turn < 10; ++turn)
            QApplication::processEvents();
        QVERIFY2(w.editor()->document()->isEmpty(), "a slice of the old text arrived after the replacement");
        QCOMPARE(w.state.text(), QString());
    }

    // An unlocked long text loads in slices like an open; the editor's place
    // comes back once all of it is in, and a lock before then keeps that place.
    void theEditorsPlaceComesBackAfterTheUnlockedTextHasLoaded() {
        QTemporaryDir dir;
        const QString text = textLoadedInSlices();
        Window w;
        QVERIFY(w.openSealed(dir, text));
        QTRY_VERIFY_WITH_TIMEOUT(!w.editor()->isLoading(), 30000);
        // 637,014 - 5000 = 632,014, near the end, so this place cannot be restored until almost
        // the whole text is in.
        const int deep = int(text.size()) - 5000;
        QTextCursor cursor = w.editor()->textCursor();
        cursor.setPosition(deep);
        w.editor()->setTextCursor(cursor);
        QApplication::processEvents();
        // The cursor does not tell how far the editor is scrolled, so the position at the
        // viewport's top left corner is kept as well.
        const int firstShown = w.editor()->cursorForPosition(QPoint(0, 0)).position();
        // 5000 characters are about 102 lines. The check makes sure the editor did scroll down to
        // the cursor and is not still at the top.
        QVERIFY(firstShown > deep - 5000);

        auto* field = w.view->findChild<QLineEdit*>(u"lockPasswordField"_qs);
        // The first round locks a fully loaded text, the second one that is still loading. The
        // cursor is then at 0, so a lock that simply stored the current position would lose the
        // place kept from the first round.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(w.view->lockDocument());
            QVERIFY(w.view->findChild<QWidget*>(u"lockSheet"_qs)->isVisible());
            // Locking takes the text out of the editor and does not just cover it.
            QVERIFY(w.editor()->document()->isEmpty());
            QTest::keyClicks(field, u"pw"_qs);
            QTest::keyClick(field, Qt::Key_Return);
            QVERIFY(w.editor()->isLoading());
            // The place is not applied to a part of the text: the cursor stays at the start until
            // the load has ended.
            QCOMPARE(w.editor()->textCursor().position(), 0);
            // The second round locks again before the load has ended.
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w.editor()->isLoading(), 30000);
        QCOMPARE(w.editor()->textCursor().position(), deep);
        QCOMPARE(w.editor()->cursorForPosition(QPoint(0, 0)).position(), firstShown);
        QCOMPARE(w.state.text(), text);
    }

    // The previous text's rendering is freed with the text, not when the
    // preview is next shown.
    void replacingTheTextClearsThePreview() {
        Window w;
        w.state.setText(u"# Private"_qs);
        w.state.setMarkdownMode(true);
        QTRY_COMPARE(w.preview()->document()->toPlainText().trimmed(), u"Private"_qs);
        w.state.setMarkdownMode(false);
        w.state.newDocument();
        // Checked at once and with the preview hidden, as the old rendering must not wait for the
        // next switch to be dropped.
        QVERIFY(w.preview()->document()->isEmpty());
        QVERIFY(!w.editor()->document()->isUndoAvailable());
    }

    // ---- Find, zoom, the preview following the editor, drops -----------------

    void theFindBarSearchesTheViewShownAndReplacesOnlyInTheEditor() {
        Window w;
        // Needed for the focus check at the end, where Escape has to hand the focus to the editor.
        w.activate();
        w.state.setText(u"A cat and a *cat*."_qs);
        w.editor()->setFocus();
        QVERIFY(!w.findBar()->isVisible());
        w.view->showReplace();
        QVERIFY(w.findBar()->isVisible());
        // The editor's bottom edge is mapped into the view's coordinates, in which the bar's
        // geometry is given. The bar lies below the editor and covers none of it.
        QVERIFY(w.findBar()->geometry().top() >=
                w.editor()->mapTo(w.view, QPoint(0, w.editor()->height())).y());
        QTest::keyClicks(w.barPart("findField"), u"cat"_qs);
        // Both words count, the plain one and the one between asterisks, and the first is selected
        // while typing.
        QCOMPARE(w.barPart<QLabel>("findCount")->text(), u"1 of 2"_qs);
        QCOMPARE(w.editor()->textCursor().selectedText(), u"cat"_qs);
        QVERIFY(w.view->canReplace());
        QVERIFY(w.barPart<QPushButton>("replaceAllButton")->isEnabled());

        w.state.setMarkdownMode(true);
        QTRY_VERIFY(w.preview()->isRenderingComplete() && !w.preview()->document()->isEmpty());
        QVERIFY(w.findBar()->isVisible());
        QVERIFY(w.view->canFind());
        // The rendering is not the source, so replacing is off while the preview is shown, for the
        // command and the button alike. Finding stays on and works on the rendered text.
        QVERIFY(!w.view->canReplace());
        QVERIFY(!w.barPart<QPushButton>("replaceAllButton")->isEnabled());
        w.view->showReplace(); // cannot act here: the bar stays as it is
        w.view->findNext();
        QCOMPARE(w.preview()->textCursor().selectedText(), u"cat"_qs);
        // Searching only selects: the asterisks are gone through rendering, and the words are
        // unchanged.
        QCOMPARE(w.preview()->document()->toPlainText(), u"A cat and a cat."_qs);

        w.state.setMarkdownMode(false);
        QVERIFY(w.view->canReplace());
        QVERIFY(w.barPart<QPushButton>("replaceAllButton")->isEnabled());
        // Escape gives the focus back to the editor.
        w.barPart("findField")->setFocus();
        QTest::keyClick(w.barPart("findField"), Qt::Key_Escape);
        QVERIFY(!w.findBar()->isVisible());
        QVERIFY(w.editor()->hasFocus());
    }

    void replaceAllIsOneUndoStepAndKeepsWhatWasTyped_data() {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"dog"_qs << u"A dog and a dog."_qs;
        // QTextDocument makes a line break of a U+FDD0 inserted as it is.
        QTest::newRow("U+FDD0 in the replacement") << u"d\uFDD0g"_qs << u"A d\uFDD0g and a d\uFDD0g."_qs;
        // A high surrogate without its low half is no character. In the text it is expected as
        // U+FFFD, the replacement character.
        QTest::newRow("a lone surrogate")
            << u"d"_qs + QChar(0xD800) + u"g"_qs << u"A d\uFFFDg and a d\uFFFDg."_qs;
    }

    // Replaces both matches by one click on the button, then takes the whole change back with one
    // undo.
    void replaceAllIsOneUndoStepAndKeepsWhatWasTyped() {
        QFETCH(QString, replacement);
        QFETCH(QString, expected);
        Window w;
        const QString original = u"A cat and a cat."_qs;
        w.state.setText(original);
        w.view->showReplace();
        w.barPart("findField")->setText(u"cat"_qs);
        w.barPart("replaceField")->setText(replacement);
        QTest::mouseClick(w.barPart<QPushButton>("replaceAllButton"), Qt::LeftButton);
        QCOMPARE(w.state.text(), expected);
        // The text has one line before and has to have one after. If each inserted U+FDD0 became a
        // break, the two replacements would leave three blocks.
        QCOMPARE(w.editor()->blockCount(), 1);
        QVERIFY(w.state.isModified());

        w.editor()->undo();
        QCOMPARE(w.state.text(), original);
        // Nothing is left to undo after one step, so the two replacements were not recorded
        // separately and loading the text left no step either.
        QVERIFY(!w.editor()->document()->isUndoAvailable());
    }

    void findSeesWhatTheEditorHolds_data() {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<int>("at");
        // In the text below "one" takes positions 0 to 2, so the no-break space is at 3, "two" at
        // 4 to 6 and the line separator at 7.
        QTest::newRow("no-break space") << u"\u00A0two"_qs << 3;
        QTest::newRow("line separator") << u"\u2028"_qs << 7;
    }

    // QTextDocument's toPlainText turns a no-break space into a space and a line separator into a
    // newline. A search of that copy would miss both needles, so the match has to come from the
    // characters the document really holds.
    void findSeesWhatTheEditorHolds() {
        QFETCH(QString, needle);
        QFETCH(int, at);
        Window w;
        w.state.setText(u"one\u00A0two\u2028three"_qs);
        w.view->showFind();
        w.barPart("findField")->setText(needle);
        QCOMPARE(w.barPart<QLabel>("findCount")->text(), u"1 of 1"_qs);
        QCOMPARE(w.editor()->textCursor().selectionStart(), at);
        QCOMPARE(w.editor()->textCursor().selectedText(), needle);
    }

    // Find and Replace wait for a long text to be in: a search of the part
    // loaded so far would count too few and miss what is still to come.
    void findWaitsForTheWholeText() {
        Window w;
        w.view->showFind();
        QTest::keyClicks(w.barPart("findField"), u"last line"_qs);
        // The bar is opened over an empty text, so its needle is already waiting when the long
        // text arrives.
        QCOMPARE(w.barPart<QLabel>("findCount")->text(), u"No results"_qs);
        w.state.setText(textLoadedInSlices());
        QVERIFY(w.editor()->isLoading());
        QVERIFY(!w.view->canFind());
        QVERIFY(!w.view->canReplace());
        QVERIFY(!w.findBar()->isEnabled());

        QTRY_VERIFY_WITH_TIMEOUT(!w.editor()->isLoading(), 30000);
        QVERIFY(w.view->canFind());
        QVERIFY(w.findBar()->isEnabled());
        // Nobody asks for this search: the bar repeats it by itself once the load is over. The
        // words occur only in the final line, so the match also proves that the end was searched.
        QTRY_COMPARE(w.editor()->textCursor().selectedText(), u"last line"_qs);
        QCOMPARE(w.barPart<QLabel>("findCount")->text(), u"1 of 1"_qs);
    }

    void zoomStepsWithinItsLimits() {
        Window w;
        const int base = w.editor()->font().pixelSize();
        QCOMPARE(w.view->zoomPercent(), 100);
        w.view->zoomIn();
        QCOMPARE(w.view->zoomPercent(), 110);
        QCOMPARE(w.editor()->font().pixelSize(), qRound(base * 1.1));
        // More steps than the way to the limit needs. The surplus ones must change nothing, so the
        // zoom stops at exactly 300 %, and in the second loop at 50 %.
        for (int step = 0; step < 20; ++step)
            w.view->zoomIn();
        QCOMPARE(w.view->zoomPercent(), 300);
        QVERIFY(!w.view->canZoomIn());
        QCOMPARE(w.editor()->font().pixelSize(), base * 3);
        w.view->resetZoom();
        QCOMPARE(w.editor()->font().pixelSize(), base);
        for (int step = 0; step < 20; ++step)
            w.view->zoomOut();
        QCOMPARE(w.view->zoomPercent(), 50);
        QVERIFY(!w.view->canZoomOut());
        QCOMPARE(w.editor()->font().pixelSize(), base / 2);
        // Zooming changes only how the text looks and must not make the document ask to be saved.
        QVERIFY(!w.state.isModified());
    }

    void ctrlWheelZooms() {
        Window w;
        w.state.setText(longText());
        QWidget* viewport = w.editor()->viewport();
        wheel(viewport, 120, Qt::ControlModifier);
        QCOMPARE(w.view->zoomPercent(), 110);
        // A finer wheel adds up to a notch.
        wheel(viewport, 60, Qt::ControlModifier);
        QCOMPARE(w.view->zoomPercent(), 110);
        // The two halves of 60 add up to the 120 of a full notch. The first alone changed nothing,
        // and the second makes the step from 110 to 125.
        wheel(viewport, 60, Qt::ControlModifier);
        QCOMPARE(w.view->zoomPercent(), 125);
        wheel(viewport, -120, Qt::ControlModifier);
        QCOMPARE(w.view->zoomPercent(), 110);
        // Without Ctrl the wheel scrolls.
        wheel(viewport, -120, Qt::NoModifier);
        QCOMPARE(w.view->zoomPercent(), 110);
        QVERIFY(w.editor()->verticalScrollBar()->value() > 0);

        // Over the preview too, and not by Qt's own zoom of its base font.
        w.state.setMarkdownMode(true);
        QTRY_VERIFY(w.preview()->isRenderingComplete());
        // The preview is zoomed by other means than its font, so the font has to be the same after
        // the wheel. A changed one would mean that Qt's own zoom had acted too.
        const QFont previewFont = w.preview()->font();
        wheel(w.preview()->viewport(), 120, Qt::ControlModifier);
        QCOMPARE(w.view->zoomPercent(), 125);
        QCOMPARE(w.preview()->font(), previewFont);
    }

    // One zoom for both views: steps taken in either mode show in both, clamp
    // at 50 % and 300 %, and the commands stay enabled in the preview. The
    // preview's size is read from its pixels: the height of a line's ink.
    void zoomActsOnBothViewsTogether_data() {
        QTest::addColumn<QString>("steps"); // + in, - out, 0 actual size, m mode
        QTest::addColumn<int>("percent");
        QTest::newRow("in the editor") << u"+"_qs << 110;
        // The mode switch takes no step, so "m++" goes from 100 over 110 to 125. In the rows with
        // long runs of signs the steps beyond a limit are ignored.
        QTest::newRow("in the preview") << u"m++"_qs << 125;
        QTest::newRow("to 300 % in the preview") << u"m"_qs + u"+"_qs.repeated(15) << 300;
        QTest::newRow("to 50 % in both") << u"---m"_qs + u"-"_qs.repeated(10) << 50;
        QTest::newRow("actual size in the preview") << u"++m0"_qs << 100;
        QTest::newRow("back in the editor") << u"m++m-"_qs << 110;
    }

    void zoomActsOnBothViewsTogether() {
        QFETCH(QString, steps);
        QFETCH(int, percent);
        Window w;
        // One short word with a tall letter and several that go below the line, so its ink covers
        // nearly the full height of the line.
        w.state.setText(u"Hygj"_qs);
        const int editorBase = w.editor()->font().pixelSize();
        w.state.setMarkdownMode(true);
        QTRY_VERIFY(w.preview()->isRenderingComplete() && !w.preview()->document()->isEmpty());
        const int inkBase = inkHeight(w.preview()->viewport());
        // With very little ink a rounding of one pixel would outweigh the zoom being measured.
        QVERIFY2(inkBase >= 10, qPrintable(u"ink of %1 px at 100 %"_qs.arg(inkBase)));
        w.state.setMarkdownMode(false);

        for (const QChar step : steps) {
            switch (step.unicode()) {
            case '+':
                w.view->zoomIn();
                break;
            case '-':
                w.view->zoomOut();
                break;
            case '0':
                w.view->resetZoom();
                break;
            case 'm':
                w.state.setMarkdownMode(!w.state.isMarkdownMode());
                break;
            }
        }
        QCOMPARE(w.view->zoomPercent(), percent);
        QCOMPARE(w.view->canZoomIn(), percent < 300);
        QCOMPARE(w.view->canZoomOut(), percent > 50);
        // The steps may have been taken in the preview, but the editor's font must have followed
        // them as well.
        QCOMPARE(w.editor()->font().pixelSize(), qRound(editorBase * percent / 100.0));
        // Set outright, since the steps may have ended in either mode and the ink can only be
        // measured in the preview.
        w.state.setMarkdownMode(true);
        QTRY_VERIFY(w.preview()->isVisible() && !w.preview()->isRelayingOut());
        // Letters snap to whole pixels, so the ink may be off by 12 % or by 2 pixels, whichever is
        // more. With 20 pixels at 100 %, 50 % expects 10 give or take 2, and 300 % expects 60 give
        // or take 7.2.
        const double expected = inkBase * percent / 100.0;
        const int ink = inkHeight(w.preview()->viewport());
        QVERIFY2(
            std::abs(ink - expected) <= std::max(2.0, expected * 0.12),
            qPrintable(u"ink of %1 px at %2 %, expected about %3"_qs.arg(ink).arg(percent).arg(expected)));
    }

    // The block at the top of the preview stays there through each step.
    void zoomKeepsThePlaceInThePreview_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("percent");
        QTest::newRow("in") << u"++"_qs << 125;
        QTest::newRow("out") << u"---"_qs << 67;
        QTest::newRow("to 300 and back") << u"+"_qs.repeated(12) + u"0"_qs << 100;
    }

    void zoomKeepsThePlaceInThePreview() {
        QFETCH(QString, steps);
        QFETCH(int, percent);
        Window w;
        w.state.setText(paragraphs(300));
        w.state.setMarkdownMode(true);
        QTRY_VERIFY_WITH_TIMEOUT(w.preview()->isRenderingComplete() && !w.preview()->document()->isEmpty(),
                                 30000);
        w.preview()->scrollToSourceLine(301);
        const int line = w.preview()->firstVisibleSourceLine();
        // Shows that the preview really scrolled: at the very top the first line would stay in
        // place through any zoom.
        QVERIFY2(line > 250, qPrintable(QString::number(line)));
        for (const QChar step : steps) {
            const int scroll = w.preview()->verticalScrollBar()->value();
            // Kept because a step at a limit changes nothing. The scroll value is expected to
            // differ only when the zoom did.
            const int before = w.view->zoomPercent();
            step == u'+' ? w.view->zoomIn() : step == u'-' ? w.view->zoomOut() : w.view->resetZoom();
            QTRY_VERIFY(!w.preview()->isRelayingOut());
            // Compared after every step and not just at the end, where errors in opposite
            // directions could cancel out.
            QCOMPARE(w.preview()->firstVisibleSourceLine(), line);
            // At another size the same place is another scroll value.
            if (w.view->zoomPercent() != before)
                QVERIFY(w.preview()->verticalScrollBar()->value() != scroll);
        }
        QCOMPARE(w.view->zoomPercent(), percent);
        QApplication::processEvents(); // Qt lays out the rest and sets the scroll bars again
        QCOMPARE(w.preview()->firstVisibleSourceLine(), line);
    }

    // A click at 200 % reaches the link drawn under it.
    void linksHitWhereTheyAreDrawnWhenZoomed() {
        Window w;
        w.state.setText(u"[one](https://one.example/) and some words before the second paragraph\n\n"
                        u"Then a line that leads to [two](https://two.example/) at its end.\n"_qs);
        w.state.setMarkdownMode(true);
        QTRY_VERIFY(w.preview()->isRenderingComplete() && !w.preview()->document()->isEmpty());
        for (int step = 0; step < 5; ++step) // 110, 125, 150, 175, 200
            w.view->zoomIn();
        QCOMPARE(w.view->zoomPercent(), 200);
        QTRY_VERIFY(!w.preview()->isRelayingOut());
        QTextDocument* document = w.preview()->document();
        // One character into the word, so the click falls on the link and not on its edge. The
        // first paragraph has no "two" that could be found before it.
        const int at = static_cast<int>(document->toPlainText().indexOf(u"two"_qs)) + 1;
        const QTextBlock block = document->findBlock(at);
        const QTextLine line = block.layout()->lineForTextPosition(at - block.position());
        // The block's corner in the document, plus the character's place in its line and half the
        // line's height. All of this is in unzoomed units.
        const QPointF inDocument =
            document->documentLayout()->blockBoundingRect(block).topLeft() +
            QPointF(line.cursorToX(at - block.position()), line.y() + line.height() / 2);
        const QPointF scroll(w.preview()->horizontalScrollBar()->value(),
                             w.preview()->verticalScrollBar()->value());
        // At 200 % the document's units are doubled first. The scroll values are already in screen
        // pixels, so they are subtracted afterwards.
        const QPoint onScreen = (inDocument * 2 - scroll).toPoint();
        // A point outside the viewport would make the click miss for a reason that has nothing to
        // do with the zoom.
        QVERIFY(w.preview()->viewport()->rect().contains(onScreen));
        QTest::mouseClick(w.preview()->viewport(), Qt::LeftButton, {}, onScreen);
        // The opener only records the address, so no browser starts. The comparison allows exactly
        // one entry, which rules out a second opening and the other link.
        QCOMPARE(w.opener.opened, QList<QUrl>{QUrl(u"https://two.example/"_qs)});
    }

    void thePreviewShowsWhereTheEditorWas_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("searching");
        // 300 paragraphs are about 18,000 characters, and the 3000 of the next row about 182,000,
        // which puts them on either side of the limit named below.
        QTest::newRow("parsed at once") << 300 << false;
        // Over 128 KiB: parsed on a worker thread, shown once that is done.
        QTest::newRow("parsed on a worker thread") << 3000 << false;
        // The open bar goes on in the preview from the place in view, not
        // from the top of the rendering, and leaves the editor where it was.
        QTest::newRow("the find bar open") << 1500 << true;
    }

    void thePreviewShowsWhereTheEditorWas() {
        QFETCH(int, count);
        QFETCH(bool, searching);
        Window w;
        w.state.setText(paragraphs(count));
        QTRY_VERIFY_WITH_TIMEOUT(!w.editor()->isLoading(), 30000);
        if (searching) {
            w.view->showFind();
            QTest::keyClicks(w.barPart("findField"), u"preview"_qs);
            // The first match is in paragraph 1, near the top. The editor is then scrolled away
            // from it, so the selection and the place in view are far apart.
            QCOMPARE(w.editor()->textCursor().selectedText(), u"preview"_qs);
        }
        w.editor()->verticalScrollBar()->setValue(count);
        const int scroll = w.editor()->verticalScrollBar()->value();
        // Blocks count from 0 and source lines from 1.
        const int editorLine = w.editor()->cursorForPosition(QPoint(0, 0)).blockNumber() + 1;
        // The scroll bar counts displayed lines, and a wrapped paragraph has more than one, so the
        // block reached can be lower than count. Half of it still proves that the top is far away.
        QVERIFY(editorLine > count / 2);

        w.state.setMarkdownMode(true);
        QTRY_VERIFY_WITH_TIMEOUT(w.preview()->isRenderingComplete() && !w.preview()->document()->isEmpty(),
                                 30000);
        QApplication::processEvents(); // the scroll asked for once the parsed rendering is shown
        // The nearest rendered block at or before the line: its paragraph.
        const int previewLine = w.preview()->firstVisibleSourceLine();
        QVERIFY2(std::abs(previewLine - editorLine) <= 1,
                 qPrintable(
                     u"the editor showed line %1, the preview line %2"_qs.arg(editorLine).arg(previewLine)));
        if (searching) {
            QTRY_VERIFY(w.preview()->textCursor().hasSelection());
            const int shownFrom = w.preview()->cursorForPosition(QPoint(0, 0)).position();
            // The match selected in the preview must lie at or after the first character in view.
            // One before it would mean that the search had begun at the top.
            QVERIFY(w.preview()->textCursor().selectionStart() >= shownFrom);
        }

        w.state.setMarkdownMode(false);
        QCOMPARE(w.editor()->verticalScrollBar()->value(), scroll);
    }

    void returnContinuesAListInTheEditor() {
        Window w;
        w.editor()->setFocus();
        QTest::keyClicks(w.editor(), u"- milk"_qs);
        QTest::keyClick(w.editor(), Qt::Key_Return);
        QTest::keyClicks(w.editor(), u"eggs"_qs);
        // Only "eggs" was typed on the second line: the list mark in front of it came from the
        // Return key.
        QCOMPARE(w.state.text(), u"- milk\n- eggs"_qs);
    }

    void theSheetNamesItsFileAndAsksForEachStepOfAChange() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Travel notes.etxt"_qs);
        QVERIFY(document::writeEncryptedFile(path, u"text"_qs, u"old"_qs));
        Window w;
        // Types into the sheet and confirms it. The typing adds to what the fields hold, so each
        // step relies on the sheet having emptied them. Pass true for twice only when the repeat
        // field is shown.
        const auto confirm = [&w](const QString& typed, bool twice) {
            QTest::keyClicks(w.prompt()->findChild<QLineEdit*>(u"passwordField"_qs), typed);
            if (twice)
                QTest::keyClicks(w.prompt()->findChild<QLineEdit*>(u"repeatPasswordField"_qs), typed);
            QTest::mouseClick(w.prompt()->findChild<QPushButton*>(u"confirmButton"_qs), Qt::LeftButton);
        };
        w.state.openDocument(QUrl::fromLocalFile(path));
        QTRY_VERIFY(w.prompt() && w.prompt()->isVisible());
        QCOMPARE(w.promptPart("passwordFileName"), u"Travel notes.etxt"_qs);
        confirm(u"old"_qs, false);
        QTRY_VERIFY(w.state.hasFile());

        w.state.changePassword();
        QTRY_VERIFY(w.prompt()->isVisible());
        // The same sheet serves each kind of request, so its title is waited for and not assumed
        // to change together with its visibility.
        QTRY_COMPARE(w.promptPart("passwordTitle"), u"Enter the current password"_qs);
        QCOMPARE(w.promptPart("passwordFileName"), u"Travel notes.etxt"_qs);
        QVERIFY(!w.prompt()->findChild<QLineEdit*>(u"repeatPasswordField"_qs)->isVisible());
        confirm(u"old"_qs, false);
        QTRY_COMPARE(w.promptPart("passwordTitle"), u"Set a new password"_qs);
        // Between the two steps the sheet stays open and only its title and fields change. The old
        // password must not be left in the field, where the new one would be added to it.
        QVERIFY(w.prompt()->isVisible());
        QVERIFY(w.prompt()->findChild<QLineEdit*>(u"repeatPasswordField"_qs)->isVisible());
        QCOMPARE(w.prompt()->findChild<QLineEdit*>(u"passwordField"_qs)->text(), QString());
        confirm(u"new"_qs, true);
        QTRY_VERIFY(!w.prompt()->isVisible());
        QTRY_VERIFY(!w.state.isSaving());
        // Opening the file with the new password shows that it was sealed again, and the text that
        // came with it is unchanged.
        QCOMPARE(document::readEncryptedFile(path, u"new"_qs), std::optional<QString>(u"text"_qs));

        // The next request has the title of its kind again.
        w.state.openDocument(QUrl::fromLocalFile(path));
        QTRY_VERIFY(w.prompt()->isVisible());
        QTRY_COMPARE(w.promptPart("passwordTitle"), u"Enter password"_qs);
    }

    void droppedFilesAreOpenedOrRefused_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("onPreview");
        // taken is whether the widget accepted the drop, opened whether the view announced a file.
        // A dropped text is taken without being opened.
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("editorAfter");
        const QUrl notes = QUrl::fromLocalFile(u"/tmp/dropped/notes.etxt"_qs);
        const QString typed = u"typed"_qs;
        // clang-format off
        //                                                                  urls                                 text                  preview  taken   opened  editor after
        QTest::newRow("an .etxt file")          << QList<QUrl>{notes}                                             << QString()          << false << true  << true  << typed;
        // None of these files exists. The view decides by the address alone, and the case of the
        // ending does not matter.
        QTest::newRow("an .ETXT file")          << QList<QUrl>{QUrl::fromLocalFile(u"/tmp/NOTES.ETXT"_qs)}        << QString()          << false << true  << true  << typed;
        QTest::newRow("on the preview")         << QList<QUrl>{notes}                                             << QString()          << true  << true  << true  << typed;
        // File managers may offer a path as text too. The row makes sure a refused file does not
        // end up as its path in the document.
        QTest::newRow("a .txt file with its path as text")
                                                << QList<QUrl>{QUrl::fromLocalFile(u"/tmp/notes.txt"_qs)}         << u"/tmp/notes.txt"_qs << false << false << false << typed;
        QTest::newRow("two .etxt files")        << QList<QUrl>{notes, QUrl::fromLocalFile(u"/tmp/b.etxt"_qs)}     << QString()          << false << false << false << typed;
        QTest::newRow("plain text")             << QList<QUrl>{}                                                  << u" dropped"_qs     << false << true  << false << u"typed dropped"_qs;
        // It ends in .etxt but is no local file, so it is not announced for opening and its text
        // is inserted like any other.
        QTest::newRow("a web link")             << QList<QUrl>{QUrl(u"https://example.org/a.etxt"_qs)}           << u" link"_qs        << false << true  << false << u"typed link"_qs;
        // clang-format on
    }

    void droppedFilesAreOpenedOrRefused() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(bool, onPreview);
        QFETCH(bool, taken);
        QFETCH(bool, opened);
        QFETCH(QString, editorAfter);
        Window w;
        w.editor()->setFocus();
        QTest::keyClicks(w.editor(), u"typed"_qs);
        w.editor()->moveCursor(QTextCursor::End);
        if (onPreview) {
            w.state.setMarkdownMode(true);
            QTRY_VERIFY(w.preview()->isVisible());
        }
        QSignalSpy dropped(w.view, &ContentView::fileDropped);
        QMimeData data;
        // Each kind of data is set only when the row has some, so an empty list or text is not
        // offered as a format at all.
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        // In a scrolling widget the viewport is what lies under the pointer, so drops go there.
        QWidget* target = onPreview ? w.preview()->viewport() : w.editor()->viewport();
        QCOMPARE(dropOn(target, data), taken);
        QCOMPARE(dropped.count(), 0); // not inside the drop
        // The signal comes with the next turn of the event loop, when the drag is over. Whatever
        // opens the file or shows a dialog then does not run inside the drop.
        QApplication::processEvents();
        QCOMPARE(dropped.count(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(dropped.at(0).at(0).toUrl(), urls.constFirst());
        // Nothing here acts on the signal except the spy, so an announced file leaves the typed
        // text alone.
        QCOMPARE(w.state.text(), editorAfter);
    }
};

// Makes the QApplication that the widgets need and runs the slots one by one. The include after it
// is required because a class with Q_OBJECT is declared in a source file.
QTEST_MAIN(ContentViewTest)
#include "ContentViewTest.moc"
