// SPDX-License-Identifier: Apache-2.0
#include "MainWindowController.h"

#include "AppState.h"
#include "EtxtFixture.h"
#include "Fakes.h"
#include "LockFakes.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

using namespace plumewick;
using namespace plumewick::testing;
using Answer = SaveChangesPrompt::Answer;

// Declared so that QtTest can carry the optional size through its data table: addColumn() stores
// it by meta-type and QFETCH takes it out again.
Q_DECLARE_METATYPE(std::optional<QSize>)

namespace {

// What the window system is told to show, the modified marker applied.
QString shownTitle(QMainWindow* window) {
    window->winId(); // the platform window exists only once created
    // QWidget::windowTitle() would return the raw text with its [*] placeholder. The QWindow holds
    // the title after Qt has turned the placeholder into an asterisk or removed it.
    return window->windowHandle()->title();
}

// The controller is declared last so that it is destroyed first, while the fakes its services
// point to still exist. A test that needs other settings changes a fake and then assigns a new
// controller. The new one is built before the old one goes, so two windows exist for a moment.
struct Fixture {
    FakeScreen screen;
    FakePrompt prompt;
    FakeChooser chooser;
    FakeUrlOpener urlOpener;
    FakeSessionMonitor session;
    FakeIdleClock clock;
    std::unique_ptr<MainWindowController> controller;

    Fixture() { controller = std::make_unique<MainWindowController>(services()); }
    MainWindowServices services() {
        // Filled by position, so the order must match the fields of MainWindowServices. The
        // addresses lead into this Fixture, and a controller built from them must not outlive it.
        return MainWindowServices{&screen, &prompt, &chooser, &urlOpener, nullptr, &session, &clock};
    }
    AppState& state() { return controller->appState(); }
    QMainWindow* window() { return controller->window(); }
};

// Opens the file with the password and waits until the open has completed.
bool openDocument(AppState& state, const QString& path, const QString& password) {
    state.openDocument(QUrl::fromLocalFile(path));
    state.confirmPassword(password);
    // The password being held is taken as the sign that the open has finished, so this suits only
    // a state that holds none yet. On a wrong password or a failed open the wait runs out and
    // returns false, which callers check with QVERIFY.
    return QTest::qWaitFor([&] { return state.currentPassword().has_value(); });
}

// Returns null while no such question is on screen, so a test can poll it. A box that was answered
// but not yet deleted is still a child of the window, hence the visibility check.
QMessageBox* diskChangeQuestion(QMainWindow* window) {
    for (auto* box : window->findChildren<QMessageBox*>(QStringLiteral("diskChangeQuestion"))) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test slot builds its own Fixture, so no window, text or password carries over from one to
// the next. A slot ending in _data supplies the rows for the slot of the same name, which then
// runs once per row.
class MainWindowControllerTest : public QObject {
    Q_OBJECT

private slots:
    void placesContentFromScreenSize_data() {
        QTest::addColumn<std::optional<QSize>>("screen");
        QTest::addColumn<QRect>("expected");
        // An odd margin loses its half pixel towards the top left.
        QTest::newRow("1440 x 875") << std::optional(QSize(1440, 875)) << QRect(425, 275, 590, 324);
        // Both margins are even here: (1920 - 590) / 2 = 665 and (1080 - 324) / 2 = 378, so
        // nothing is rounded.
        QTest::newRow("1920 x 1080") << std::optional(QSize(1920, 1080)) << QRect(665, 378, 590, 324);
        QTest::newRow("exactly the content") << std::optional(QSize(590, 324)) << QRect(0, 0, 590, 324);
        // Each margin is -1 / 2, or -0.5, and must become -1. Plain integer division would
        // truncate to 0, so this row tells rounding down from rounding towards zero.
        QTest::newRow("one pixel smaller") << std::optional(QSize(589, 323)) << QRect(-1, -1, 590, 324);
        // Without a screen the content is centred on the origin, as if the screen measured 0 x 0:
        // -590 / 2 = -295 and -324 / 2 = -162.
        QTest::newRow("no screen") << std::optional<QSize>() << QRect(-295, -162, 590, 324);
    }
    void placesContentFromScreenSize() {
        QFETCH(std::optional<QSize>, screen);
        QFETCH(QRect, expected);
        QCOMPARE(MainWindowController::contentRect(screen), expected);

        Fixture f;
        // The fixture has already built a controller with the fake's initial size, so the row's
        // size is set first and a second controller is built to place its window by it.
        f.screen.size = screen;
        f.controller = std::make_unique<MainWindowController>(f.services());
        QCOMPARE(f.window()->geometry(), expected);
        QVERIFY2(!f.window()->isVisible(), "the controller must not show its window by itself");
    }

    void titleFollowsStateOnLaterPasses() {
        Fixture f;
        QCOMPARE(shownTitle(f.window()), QStringLiteral("Plumewick"));
        // Shows that the subscription delivers the current value once more.
        f.window()->setWindowTitle(QStringLiteral("overwritten"));

        QStringList received;
        // Qt emits this signal with the raw title, placeholders included, and not at all when the
        // title stays the same. The overwritten title above is what makes the redelivered current
        // value show up here.
        connect(f.window(), &QWidget::windowTitleChanged, this,
                [&received](const QString& title) { received.append(title); });
        bool deliveredInsideAssignment = false;
        connect(&f.state(), &AppState::windowTitleChanged, this, [&](const QString& title) {
            // If the window already has the new title while AppState is still announcing it, it
            // was delivered in the same call. A prefix is compared because the window appends its
            // placeholder: "first.etxt" arrives as "first.etxt[*]".
            deliveredInsideAssignment =
                deliveredInsideAssignment || f.window()->windowTitle().startsWith(title);
        });

        f.state().setWindowTitle(QStringLiteral("first.etxt"));
        f.state().setWindowTitle(QStringLiteral("second [*] draft.etxt"));
        // Assigning a title only schedules it: after two assignments neither the state nor the
        // window has moved yet.
        QCOMPARE(f.state().windowTitle(), QStringLiteral("Plumewick"));
        QCOMPARE(shownTitle(f.window()), QStringLiteral("overwritten"));

        // A literal [*] in a file name has to reach Qt doubled, or Qt would take it for the
        // modified marker. "second [*][*] draft.etxt[*]" is shown as "second [*] draft.etxt": the
        // pair becomes one literal [*], and the last one vanishes while nothing is modified.
        QTRY_COMPARE(shownTitle(f.window()), QStringLiteral("second [*] draft.etxt"));
        QVERIFY2(!deliveredInsideAssignment, "a title reached the window inside the assignment that made it");
        // The subscription's first value (the current title), then both changes in order.
        QCOMPARE(received, (QStringList{QStringLiteral("Plumewick[*]"), QStringLiteral("first.etxt[*]"),
                                        QStringLiteral("second [*][*] draft.etxt[*]")}));
    }

    void titleAfterWindowIsGoneIsDropped() {
        Fixture f;
        f.state().setWindowTitle(QStringLiteral("late.etxt"));
        // The window goes while a title is still on its way and the controller lives on. The
        // controller must notice, which the null below shows, and the late delivery must not touch
        // the deleted window; the test passes by getting through that pass.
        delete f.window();
        QCOMPARE(f.window(), nullptr);
        QTRY_COMPARE(f.state().windowTitle(), QStringLiteral("late.etxt"));
        QTest::qWait(0); // the title value is delivered (and dropped) on this pass
    }

    void marksUnsavedChangesWithoutRetitling() {
        Fixture f;
        QVERIFY(!f.window()->isWindowModified());
        f.state().setText(QStringLiteral("draft"));
        // Checked with no wait in between: the modified mark is set inside setText(), whereas a
        // title arrives on a later pass.
        QVERIFY(f.window()->isWindowModified());
        QCOMPARE(shownTitle(f.window()), QStringLiteral("Plumewick*"));
        QCOMPARE(f.state().windowTitle(), QStringLiteral("Plumewick"));
    }

    void closeForgetsPasswordThenResetsThenTellsDelegate() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.etxt"));
        QVERIFY(writeEtxt(path, QStringLiteral("pw"), QStringLiteral("secret text")));
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytesBefore = before.readAll();

        Fixture f;
        f.controller->showWindow();
        QVERIFY(openDocument(f.state(), path, QStringLiteral("pw")));
        QCOMPARE(f.state().text(), QStringLiteral("secret text"));

        QStringList events;
        // Connected after the open, so that only the clearing done by the close is recorded.
        // Noting the password at the moment the text changes is what proves the order: it must
        // already be gone when the text is emptied.
        connect(&f.state(), &AppState::textChanged, this, [&](const QString& text) {
            events.append(QStringLiteral("text '%1', password %2")
                              .arg(text, f.state().currentPassword() ? QStringLiteral("held")
                                                                     : QStringLiteral("gone")));
        });
        connect(f.controller.get(), &MainWindowController::windowClosed, this, [&] {
            events.append(QStringLiteral("closed: text '%1', file '%2', new %3")
                              .arg(f.state().text(), f.state().currentFileURL().toString(),
                                   f.state().isNewDocument() ? QStringLiteral("yes") : QStringLiteral("no")));
        });

        // Nothing is modified, so the close is accepted at once, and the events are compared
        // without waiting: forgetting, resetting and the signal must all happen inside close().
        QVERIFY(f.window()->close());
        QCOMPARE(events, (QStringList{QStringLiteral("text '', password gone"),
                                      QStringLiteral("closed: text '', file '', new yes")}));
        QVERIFY(f.prompt.questions.isEmpty());
        QCOMPARE(f.chooser.savePanels, 0);
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytesBefore);
    }

    void asksBeforeClosingUnsavedText_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("confirmSheet");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("written");
        QTest::newRow("cancel") << Answer::Cancel << false << false << false;
        QTest::newRow("don't save") << Answer::DontSave << false << true << false;
        QTest::newRow("save") << Answer::Save << true << true << true;
        // Giving up on the password abandons the close as well: the window stays, the text is kept
        // and no file appears.
        QTest::newRow("save, sheet dismissed") << Answer::Save << false << false << false;
    }
    void asksBeforeClosingUnsavedText() {
        QFETCH(Answer, answer);
        QFETCH(bool, confirmSheet);
        QFETCH(bool, closes);
        QFETCH(bool, written);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.etxt"));
        Fixture f;
        f.chooser.saveLocation = QUrl::fromLocalFile(path);
        f.prompt.answers = {answer};
        f.controller->showWindow();
        f.state().setText(QStringLiteral("unsaved"));
        QSignalSpy closed(f.controller.get(), &MainWindowController::windowClosed);

        f.window()->close();
        QCOMPARE(f.prompt.questions,
                 QStringList{QStringLiteral("Save changes to the document before closing?")});
        // Answered on a later turn: the close event has long returned.
        QCOMPARE(closed.count(), 0);
        QVERIFY(f.window()->isVisible());
        if (answer == Answer::Save) {
            // The document is new and has no password yet, so saving must ask for one. The answer
            // is acted on in a later turn, hence the polling.
            QTRY_VERIFY(f.state().showPasswordPrompt());
            if (confirmSheet) {
                f.state().confirmPassword(QStringLiteral("new pw"));
            } else {
                f.state().dismissPasswordPrompt();
            }
        }

        if (closes) {
            QTRY_COMPARE(closed.count(), 1);
            QVERIFY(!f.window()->isVisible());
        } else {
            QTest::qWait(50); // a queued close would have run by now
            QCOMPARE(closed.count(), 0);
            QVERIFY(f.window()->isVisible());
            QCOMPARE(f.state().text(), QStringLiteral("unsaved"));
        }
        QCOMPARE(QFile::exists(path), written);
        if (written) {
            QCOMPARE(readEtxt(path, QStringLiteral("new pw")), std::optional(QStringLiteral("unsaved")));
        }
        // The close that follows the answer must not ask again, even after "don't save", where the
        // text is still unsaved when the window goes.
        QCOMPARE(f.prompt.questions.size(), 1);
    }

    // The window's own question is opened, not run: the close event has
    // returned before it is answered, so that nothing can close or lock the
    // window again beneath a nested event loop.
    void theSaveQuestionIsAnsweredAfterTheCloseEvent_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("closes");
        QTest::newRow("don't save") << QStringLiteral("dontSaveButton") << true;
        QTest::newRow("cancel") << QStringLiteral("cancelButton") << false;
    }
    void theSaveQuestionIsAnsweredAfterTheCloseEvent() {
        QFETCH(QString, button);
        QFETCH(bool, closes);
        Fixture f;
        // Passing null in place of the fake prompt makes the window put up its own message box,
        // which is what this test examines.
        f.controller = std::make_unique<MainWindowController>(
            MainWindowServices{&f.screen, nullptr, &f.chooser, &f.urlOpener, nullptr, &f.session, &f.clock});
        f.controller->showWindow();
        f.state().setText(QStringLiteral("unsaved"));
        QSignalSpy closed(f.controller.get(), &MainWindowController::windowClosed);
        bool closeReturned = false;
        bool ranInsideTheClose = false;
        // Runs before close() returns only inside an event loop of the question's own.
        QTimer::singleShot(0, this, [&] {
            // The timer also fires in the ordinary case, once a later check runs the event loop.
            // By then the question is waiting for the test's own click and must be left alone.
            if (closeReturned)
                return;
            // Rejecting the box ends a nested event loop, so that the test fails at the check
            // below instead of hanging inside close().
            ranInsideTheClose = true;
            if (auto* box = f.window()->findChild<QMessageBox*>(QStringLiteral("saveChangesPrompt")))
                box->reject();
        });
        f.window()->close();
        closeReturned = true;
        QVERIFY2(!ranInsideTheClose, "the question ran an event loop of its own inside the close event");

        auto* box = f.window()->findChild<QMessageBox*>(QStringLiteral("saveChangesPrompt"));
        QVERIFY(box != nullptr && box->isVisible());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QStringLiteral("Save changes to the document before closing?"));
        QStringList texts;
        for (const char* name : {"saveButton", "dontSaveButton", "cancelButton"})
            texts << box->findChild<QAbstractButton*>(QLatin1String(name))->text();
        QCOMPARE(texts, (QStringList{u"Save"_qs, u"Don't Save"_qs, u"Cancel"_qs}));
        QCOMPARE(box->defaultButton(), box->findChild<QPushButton*>(QStringLiteral("saveButton")));
        // A second close while the question is up asks nothing more.
        f.window()->close();
        QCOMPARE(f.window()->findChildren<QMessageBox*>(QStringLiteral("saveChangesPrompt")).size(), 1);

        box->findChild<QAbstractButton*>(button)->click();
        if (closes) {
            QTRY_COMPARE(closed.count(), 1);
        } else {
            // That no close happened cannot be polled for, since a count of 0 matches immediately.
            // Queued work gets its turn first, so that a close waiting there would be counted.
            runQueuedCalls();
            QCOMPARE(closed.count(), 0);
            QVERIFY(f.window()->isVisible());
            QCOMPARE(f.state().text(), QStringLiteral("unsaved"));
        }
    }

    void changedFileIsAskedAboutOnTheWindow_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("written");
        QTest::newRow("overwrite") << QStringLiteral("overwriteButton") << true;
        QTest::newRow("cancel") << QStringLiteral("cancelButton") << false;
    }
    void changedFileIsAskedAboutOnTheWindow() {
        QFETCH(QString, button);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.etxt"));
        QVERIFY(writeEtxt(path, QStringLiteral("pw"), QStringLiteral("mine")));
        Fixture f; // the window's own question, not a stand-in
        f.controller->showWindow();
        QVERIFY(openDocument(f.state(), path, QStringLiteral("pw")));
        f.state().setText(QStringLiteral("mine, edited"));
        // A sync tool puts its own copy in place.
        const QString synced = dir.filePath(QStringLiteral("synced.etxt"));
        QVERIFY(writeEtxt(synced, QStringLiteral("other pw"), QStringLiteral("the sync tool's copy")));
        // The C function is used because it replaces an existing target, which QFile::rename()
        // refuses to do. The path then names a different file, with another password and other
        // text.
        QCOMPARE(::rename(QFile::encodeName(synced).constData(), QFile::encodeName(path).constData()), 0);
        const QByteArray theirs = contentOf(path);

        // A list rather than a flag, so that it shows whether the callback has run at all as well
        // as what it reported.
        QList<bool> ended;
        f.state().saveDocument([&ended](bool saved) { ended.append(saved); });
        // Asked with open(), so the save returns while the question is up.
        QTRY_VERIFY(diskChangeQuestion(f.window()) != nullptr);
        QMessageBox* box = diskChangeQuestion(f.window());
        QCOMPARE(box->text(), QStringLiteral("The file has changed on disk since it was opened."));
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->findChild<QPushButton*>(QStringLiteral("overwriteButton"))->text(),
                 QStringLiteral("Overwrite"));
        QCOMPARE(box->findChild<QPushButton*>(QStringLiteral("cancelButton"))->text(),
                 QStringLiteral("Cancel"));
        // Cancel is the default, so pressing Return without reading leaves the other copy on disk.
        QCOMPARE(box->defaultButton(), box->findChild<QPushButton*>(QStringLiteral("cancelButton")));
        // While the question is up the save has neither ended nor written anything.
        QVERIFY(ended.isEmpty());
        QCOMPARE(contentOf(path), theirs);

        box->findChild<QPushButton*>(button)->click();
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first(), written);
        // Only a completed save clears the modified mark. After a cancel the edits are still
        // unsaved, and the text is the same either way.
        QCOMPARE(f.window()->isWindowModified(), !written);
        QCOMPARE(f.state().text(), QStringLiteral("mine, edited"));
        if (written) {
            // Reading with "pw" also shows that the document's own password was used, since the
            // replaced copy was written with "other pw".
            QCOMPARE(readEtxt(path, QStringLiteral("pw")), std::optional(QStringLiteral("mine, edited")));
        } else {
            QCOMPARE(contentOf(path), theirs);
        }
    }
};

// Supplies a main() that creates the application object the windows need and then runs the slots.
QTEST_MAIN(MainWindowControllerTest)
#include "MainWindowControllerTest.moc"
