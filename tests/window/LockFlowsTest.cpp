// SPDX-License-Identifier: Apache-2.0
// Locking in the real window, offscreen, with stand-ins for the desktop
// session and the clock: what locks it, what a locked window still holds and
// shows, the way back with the right password and not with a wrong one, and
// the questions asked about unsaved edits while locked.
#include "AppState.h"
#include "EditorView.h"
#include "EtxtFixture.h"
#include "Fakes.h"
#include "IdleWatcher.h"
#include "LockFakes.h"
#include "MainWindowController.h"
#include "MarkdownView.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>

using namespace plumewick;
using namespace plumewick::testing;
using Answer = SaveChangesPrompt::Answer;

namespace {

const QString kPassword = QStringLiteral("correct horse");

// What the file holds: characters the editor keeps only when it reads its
// document raw, and CRLF breaks, which the editor must give back as CRLF.
QString fileText() {
    QString text;
    for (int line = 0; line < 300; ++line)
        text += QStringLiteral("Line %1 with a no-break\u00A0space, \u2028 and \U0001F512\r\n").arg(line);
    return text;
}

// Where the view starts, in the text: what a user sees at the top.
int firstPositionShown(const EditorView* editor) {
    return editor->cursorForPosition(QPoint(0, 0)).position();
}

QString shownTitle(QMainWindow* window) {
    window->winId();
    return window->windowHandle()->title();
}

struct LockedWindow {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("diary.etxt"));
    FakeScreen screen;
    FakePrompt prompt;
    FakeChooser chooser;
    FakeUrlOpener urlOpener;
    FakeSessionMonitor session;
    FakeIdleClock clock;
    std::unique_ptr<MainWindowController> controller;

    // With the window's own save question instead of the stand-in.
    explicit LockedWindow(bool realPrompt = false) {
        controller = std::make_unique<MainWindowController>(MainWindowServices{
            &screen, realPrompt ? nullptr : &prompt, &chooser, &urlOpener, nullptr, &session, &clock});
        controller->showWindow();
    }
    AppState& state() { return controller->appState(); }
    QMainWindow* window() { return controller->window(); }
    template <typename T> T* find(const char* name) {
        return window()->findChild<T*>(QString::fromLatin1(name));
    }
    EditorView* editor() { return find<EditorView>("editor"); }
    MarkdownView* preview() { return find<MarkdownView>("preview"); }
    QWidget* lockSheet() { return find<QWidget>("lockSheet"); }

    [[nodiscard]] bool openFile(const QString& text = fileText()) {
        if (!writeEtxt(path, kPassword, text))
            return false;
        state().openDocument(QUrl::fromLocalFile(path));
        state().confirmPassword(kPassword);
        return QTest::qWaitFor(
            [&] { return state().currentPassword().has_value() && !editor()->isLoading(); });
    }
    void typeIntoEditor(const QString& typed) {
        editor()->setFocus();
        editor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor(), typed);
    }
    void lockBy(const QString& trigger) {
        if (trigger == u"command")
            controller->lockDocument();
        else if (trigger == u"session")
            session.lockSession();
        else if (trigger == u"sleep")
            session.prepareForSleep();
        else if (trigger == u"idle")
            clock.advance(kIdleLockAfter);
        else
            qFatal("unknown trigger");
    }
    // Types into the lock sheet's field and presses Return, as a user does.
    void typeUnlock(const QString& password) {
        auto* field = find<QLineEdit>("lockPasswordField");
        QTest::keyClicks(field, password);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

} // namespace

class LockFlowsTest : public QObject {
    Q_OBJECT

private slots:
    void lockAndUnlockKeepTheDocument_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("markdown");
        QTest::newRow("the command, editing") << u"command"_qs << false;
        QTest::newRow("the session locks, in the preview") << u"session"_qs << true;
        QTest::newRow("before sleep, editing") << u"sleep"_qs << false;
        QTest::newRow("ten idle minutes, in the preview") << u"idle"_qs << true;
    }
    void lockAndUnlockKeepTheDocument() {
        QFETCH(QString, trigger);
        QFETCH(bool, markdown);
        LockedWindow w;
        QVERIFY(w.openFile());
        w.typeIntoEditor(u"unsaved \u00A0edit"_qs);
        QTextCursor cursor = w.editor()->textCursor();
        cursor.setPosition(4321);
        w.editor()->setTextCursor(cursor);
        w.editor()->verticalScrollBar()->setValue(120);
        QApplication::processEvents();
        const int firstShown = firstPositionShown(w.editor());
        QVERIFY(firstShown > 0);
        w.state().setMarkdownMode(markdown);
        if (markdown)
            QTRY_VERIFY(w.preview()->isRenderingComplete() && !w.preview()->document()->isEmpty());
        const QString text = w.state().text();
        QVERIFY(text.endsWith(u"unsaved \u00A0edit"_qs));
        QTRY_COMPARE(shownTitle(w.window()), u"diary.etxt*"_qs);
        const QRect geometry = w.window()->geometry();

        w.lockBy(trigger);
        QVERIFY(w.state().isLocked());
        QVERIFY(w.lockSheet()->isVisible());
        QVERIFY(!w.editor()->isVisible() && !w.preview()->isVisible());
        QCOMPARE(w.find<QLabel>("lockFileName")->text(), u"diary.etxt"_qs);
        // Nothing of the text or the password is left where the window keeps them.
        QVERIFY(!w.state().currentPassword().has_value());
        QCOMPARE(w.state().text(), QString());
        QVERIFY(w.editor()->document()->isEmpty());
        QVERIFY(!w.editor()->document()->isUndoAvailable());
        QVERIFY(w.preview()->document()->isEmpty());
        // The window stays as it was: its place and size, its title with the modified marker.
        QCOMPARE(w.window()->geometry(), geometry);
        QApplication::processEvents();
        QCOMPARE(shownTitle(w.window()), u"diary.etxt*"_qs);
        QVERIFY(w.state().isModified());

        w.typeUnlock(kPassword);
        QVERIFY(!w.state().isLocked());
        QCOMPARE(w.state().text(), text);
        QCOMPARE(w.state().isMarkdownMode(), markdown);
        QVERIFY(markdown ? w.preview()->isVisible() : w.editor()->isVisible());
        QTRY_VERIFY(!w.editor()->isLoading());
        QCOMPARE(w.editor()->textCursor().position(), 4321);
        // The same text at the top, also once the editor has been painted.
        QCOMPARE(firstPositionShown(w.editor()), firstShown);
        QApplication::processEvents();
        QCOMPARE(firstPositionShown(w.editor()), firstShown);
        QVERIFY(w.state().isModified());
        QCOMPARE(shownTitle(w.window()), u"diary.etxt*"_qs);
        QCOMPARE(w.window()->geometry(), geometry);
        QVERIFY(!w.editor()->document()->isUndoAvailable()); // as the README says

        // The password is the document's again: a save writes the text under it.
        std::optional<bool> saved;
        w.state().saveDocument([&saved](bool ok) { saved = ok; });
        QTRY_VERIFY(saved.has_value());
        QVERIFY(*saved);
        QCOMPARE(readEtxt(w.path, kPassword), std::optional(text));
    }

    void aWrongPasswordKeepsItLocked() {
        LockedWindow w;
        QVERIFY(w.openFile(u"short text"_qs));
        w.controller->lockDocument();
        auto* message = w.find<QLabel>("lockMessage");
        QVERIFY(!message->isVisible());

        for (const QString& wrong : {u"correct hors"_qs, u"Correct horse"_qs, kPassword + u" "_qs}) {
            w.typeUnlock(wrong);
            QVERIFY(w.state().isLocked());
            QVERIFY(message->isVisible());
            QCOMPARE(message->text(), u"Incorrect password"_qs);
            QVERIFY(!w.state().currentPassword().has_value());
            QVERIFY(w.editor()->document()->isEmpty());
            QCOMPARE(w.find<QLineEdit>("lockPasswordField")->text(), QString());
        }
        w.typeUnlock(kPassword);
        QVERIFY(!w.state().isLocked());
        QCOMPARE(w.state().text(), u"short text"_qs);
        // The next lock starts without the last one's message.
        w.controller->lockDocument();
        QVERIFY(!message->isVisible());
    }

    // A new document has no password to seal under: nothing locks it, and the
    // window's dialogs stay as they are.
    void aDocumentWithoutAPasswordDoesNotLock() {
        LockedWindow w;
        w.typeIntoEditor(u"never saved"_qs);
        w.state().setShowAbout(true);
        QTRY_VERIFY(w.find<QWidget>("about") && w.find<QWidget>("about")->isVisible());
        for (const QString& trigger : {u"command"_qs, u"session"_qs, u"sleep"_qs, u"idle"_qs})
            w.lockBy(trigger);
        QVERIFY(!w.state().isLocked());
        QVERIFY(!w.lockSheet()->isVisible());
        QCOMPARE(w.state().text(), u"never saved"_qs);
        QVERIFY(w.find<QWidget>("about")->isVisible());
    }

    // Locking while a long text still loads in slices seals all of it, and
    // the unlocked text loads in slices again, its place restored at the end.
    void aLongTextLockedDuringItsLoadComesBackWhole() {
        LockedWindow w;
        const QString text = u"A line of a long document, loaded in slices.\r\n"_qs.repeated(30'000);
        QVERIFY(writeEtxt(w.path, kPassword, text));
        w.state().openDocument(QUrl::fromLocalFile(w.path));
        w.state().confirmPassword(kPassword);
        QTRY_VERIFY(w.state().currentPassword().has_value());
        QVERIFY(w.editor()->isLoading());

        w.controller->lockDocument();
        QVERIFY(w.state().isLocked());
        QVERIFY(!w.editor()->isLoading());
        QVERIFY(w.editor()->document()->isEmpty());

        w.typeUnlock(kPassword);
        QVERIFY(w.editor()->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!w.editor()->isLoading(), 30000);
        QCOMPARE(w.state().text(), text);
        QVERIFY(!w.state().isModified());
    }

    // Whatever was up on the window goes as cancelled: a question answered
    // after the lock would act on a document that is not there.
    void lockingClosesTheWindowsDialogs() {
        LockedWindow w(true);
        QVERIFY(w.openFile(u"text"_qs));
        w.typeIntoEditor(u" edited"_qs);
        QSignalSpy closed(w.controller.get(), &MainWindowController::windowClosed);
        w.window()->close();
        QMessageBox* question = w.find<QMessageBox>("saveChangesPrompt");
        QVERIFY(question != nullptr);
        QTRY_VERIFY(question->isVisible());

        w.session.lockSession();
        QVERIFY(w.state().isLocked());
        QVERIFY(w.lockSheet()->isVisible());
        QTRY_VERIFY(w.find<QMessageBox>("saveChangesPrompt") == nullptr);
        runQueuedCalls();
        QCOMPARE(closed.count(), 0);
        QVERIFY(w.window()->isVisible());
    }

    void theLockedQuestionNamesItsChoices() {
        LockedWindow w(true);
        QVERIFY(w.openFile(u"text"_qs));
        w.typeIntoEditor(u" edited"_qs);
        w.controller->lockDocument();
        w.window()->close();
        auto* box = w.find<QMessageBox>("saveChangesPrompt");
        QVERIFY(box != nullptr && box->isVisible());
        QStringList texts;
        for (const char* name : {"saveButton", "dontSaveButton", "cancelButton"})
            texts << box->findChild<QAbstractButton*>(QLatin1String(name))->text();
        QCOMPARE(texts, (QStringList{u"Unlock to save"_qs, u"Close without saving"_qs, u"Cancel"_qs}));
        QCOMPARE(box->defaultButton(), box->findChild<QPushButton*>(QStringLiteral("saveButton")));
        box->findChild<QAbstractButton*>(QStringLiteral("cancelButton"))->click();
        runQueuedCalls();
        QVERIFY(w.window()->isVisible());
        QVERIFY(w.state().isLocked());
    }

    // Closing with unsaved edits while locked: the text cannot be saved
    // before it is unlocked, and the question says so.
    void closingWhileLockedAsksAboutTheUnsavedEdits_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("closesAtOnce");
        QTest::newRow("close without saving") << Answer::DontSave << true;
        QTest::newRow("cancel") << Answer::Cancel << false;
        QTest::newRow("unlock to save") << Answer::Save << false;
    }
    void closingWhileLockedAsksAboutTheUnsavedEdits() {
        QFETCH(Answer, answer);
        QFETCH(bool, closesAtOnce);
        LockedWindow w;
        QVERIFY(w.openFile(u"before"_qs));
        const QByteArray fileBefore = [&] {
            QFile file(w.path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        w.typeIntoEditor(u", after"_qs);
        w.controller->lockDocument();
        QSignalSpy closed(w.controller.get(), &MainWindowController::windowClosed);
        w.prompt.answers = {answer};

        w.window()->close();
        QCOMPARE(w.prompt.asked.size(), 1);
        QCOMPARE(w.prompt.asked.first().text, u"Save changes to the document before closing?"_qs);
        QVERIFY(w.prompt.asked.first().documentLocked);
        QCOMPARE(w.prompt.asked.first().withoutSaving, u"Close without saving"_qs);
        runQueuedCalls();
        QCOMPARE(closed.count(), closesAtOnce ? 1 : 0);
        if (answer == Answer::Save) {
            // Nothing can be written until the password is typed.
            QVERIFY(w.state().isLocked());
            w.typeUnlock(kPassword);
            QTRY_COMPARE(closed.count(), 1);
            QCOMPARE(readEtxt(w.path, kPassword), std::optional(u"before, after"_qs));
            return;
        }
        QFile file(w.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fileBefore);
        QCOMPARE(w.state().isLocked(), !closesAtOnce);
    }

    // "Unlock to save" waits for the unlock of this lock only: a document
    // that left the window another way does not carry it into its own lock.
    void aSaveWaitingForTheUnlockGoesWithTheLock() {
        LockedWindow w;
        QVERIFY(w.openFile(u"first"_qs));
        w.typeIntoEditor(u" edited"_qs);
        w.controller->lockDocument();
        QSignalSpy closed(w.controller.get(), &MainWindowController::windowClosed);
        w.prompt.answers = {Answer::Save};
        w.window()->close();
        runQueuedCalls();
        QCOMPARE(closed.count(), 0);

        // Another file is opened over the lock; it takes the locked one's place.
        const QString other = w.dir.filePath(u"other.etxt"_qs);
        QVERIFY(writeEtxt(other, kPassword, u"the other document"_qs));
        w.state().openDocument(QUrl::fromLocalFile(other));
        w.state().confirmPassword(kPassword);
        QTRY_VERIFY(!w.state().isLocked());
        QCOMPARE(w.state().text(), u"the other document"_qs);
        w.typeIntoEditor(u", edited too"_qs);
        w.controller->lockDocument();
        w.typeUnlock(kPassword);
        runQueuedCalls();
        QCOMPARE(closed.count(), 0);
        QCOMPARE(readEtxt(other, kPassword), std::optional(u"the other document"_qs));
        QVERIFY(w.state().isModified());
    }
};

QTEST_MAIN(LockFlowsTest)
#include "LockFlowsTest.moc"
