// SPDX-License-Identifier: Apache-2.0
#include "AppDelegate.h"
#include "AppState.h"
#include "Application.h"
#include "EncryptedFile.h"
#include "EtxtFixture.h"
#include "Fakes.h"
#include "LockFakes.h"
#include "MainMenu.h"
#include "MainWindowController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

using namespace plumewick;
using namespace Qt::StringLiterals;
using namespace plumewick::testing;
using Answer = SaveChangesPrompt::Answer;

namespace {

// A delegate with stand-ins for every platform piece, following the Part's
// windowless logic (quitWhenWindowCloses off) unless asked otherwise.
struct Shell {
    FakeScreen screen;
    FakePrompt prompt;
    FakeChooser chooser;
    // Two openers, so that a test can tell who opened an address: this one goes to the window's
    // services, the other to the delegate's Help command.
    FakeUrlOpener windowUrls;
    FakeUrlOpener browser;
    FakeSessionMonitor session;
    FakeIdleClock clock;
    // Counts calls of the quit option. The process goes on, so a test can still look at the window
    // and its state after a quit.
    int quits = 0;
    // Runs inside the quit call, after the count. A test uses it to see what the state was at that
    // very moment, which is too late to check afterwards.
    std::function<void()> atQuit;
    // Every controller seen; a destroyed one stays as a null entry, so that a
    // new one at a reused address still counts.
    QList<QPointer<MainWindowController>> controllersSeen;
    std::unique_ptr<AppDelegate> delegate;

    // The null in the services is the place of diskChangeQuestion, so the controller makes its own
    // Qt one. The values follow the order of the struct's fields; a field added in the middle
    // shifts those behind it.
    explicit Shell(bool quitWhenWindowCloses = false) {
        AppDelegateOptions options;
        options.windowServices =
            MainWindowServices{&screen, &prompt, &chooser, &windowUrls, nullptr, &session, &clock};
        options.helpOpener = &browser;
        options.quitWhenWindowCloses = quitWhenWindowCloses;
        options.quit = [this] {
            ++quits;
            if (atQuit) {
                atQuit();
            }
        };
        delegate = std::make_unique<AppDelegate>(options);
    }
    // The delegate goes while the fakes are still there. Deferred deletions wait for an event loop
    // unless they are sent by type, as here; a window left over would be counted by
    // visibleMainWindows() in the next test.
    ~Shell() {
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Looking is also recording: a controller enters controllersSeen when this is called while it
    // exists. Tests therefore call it after a step even when they ignore the result, and the
    // length of the list is the number of controllers made.
    MainWindowController* controller() {
        MainWindowController* c = delegate->windowController();
        if (c != nullptr && !controllersSeen.contains(c)) {
            controllersSeen.append(c);
        }
        return c;
    }
    // Null without a window. The pointer belongs to the controller of the moment, so it must be
    // fetched again once a window has been closed and another one made.
    AppState* state() { return controller() ? &controller()->appState() : nullptr; }
    MainMenu& menu() { return *delegate->mainMenu(); }

    // Closes as a user would, through the window's close event. With unsaved text this first close
    // is refused and merely puts the question, so the window may still be there on return. A
    // failed check leaves this helper, not the test that called it.
    void closeWindow() {
        QVERIFY(controller() != nullptr);
        controller()->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Looks at the whole application, not at one Shell, so a second window made by mistake is found
// even if no controller is known for it. Plain widgets that a test shows itself are not main
// windows and do not count.
int visibleMainWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget) != nullptr && widget->isVisible()) {
            ++count;
        }
    }
    return count;
}

// A document with a password, saved once through the menu, then edited.
bool saveFirstThenEdit(Shell& shell, const QString& path) {
    // The location must be set before Save is triggered, because a first save asks the chooser for
    // it. The two texts differ on purpose: afterwards the file holds "saved" and the window
    // "saved, then edited", which tells a later check whether the edit was written.
    shell.chooser.saveLocation = QUrl::fromLocalFile(path);
    AppState* state = shell.state();
    state->setText(QStringLiteral("saved"));
    shell.menu().saveAction()->trigger();
    state->confirmPassword(QStringLiteral("pw"));
    // The save ends on a later turn. Editing before it has ended would leave the document modified
    // throughout, and this wait would then run into its timeout and return false.
    if (!QTest::qWaitFor([&] { return !state->isModified(); }))
        return false;
    state->setText(QStringLiteral("saved, then edited"));
    return true;
}

// Types into the sheet's own field, so the unlock takes the user's path and the sheet's signals
// fire. The unlock is done when this returns; callers check isLocked() straight away.
void unlockThroughTheSheet(MainWindowController& controller, const QString& password) {
    auto* field = controller.window()->findChild<QLineEdit*>(QStringLiteral("lockPasswordField"));
    QTest::keyClicks(field, password);
    QTest::keyClick(field, Qt::Key_Return);
}

// Names a file that the tests here do not create. That is enough where a test checks which URL is
// waiting for its password, since the prompt comes up before the content is needed. Tests that
// read content use a QTemporaryDir.
QUrl fileUrl(const QString& name) {
    return QUrl::fromLocalFile(QStringLiteral("/tmp/plumewick-test/") + name);
}

// Drags the files onto the target and drops them there, as a file manager
// would; true when the drop was taken.
bool dropFiles(QWidget* target, const QList<QUrl>& files) {
    // The drag events keep a plain pointer to this data, so it has to live until both have been
    // sent.
    QMimeData data;
    data.setUrls(files);
    const QPoint middle = target->rect().center();
    // A drop follows an accepted enter, as in a real drag. A target that refuses the enter gets no
    // drop, and the result is false. The position is in the target's own coordinates.
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The viewport, not the editor: in a scroll area the mouse and drag events arrive at the viewport,
// so a drop sent there takes the path of a real one.
QWidget* editorViewport(MainWindowController& controller) {
    return controller.window()->findChild<QPlainTextEdit*>(QStringLiteral("editor"))->viewport();
}

// One line per entry: "Title\tShortcut", "---" for a separator.
QStringList describe(const QMenu* menu) {
    // An action with two shortcuts gives both in their order, such as "Find Next\tF3\tCtrl+G". The
    // portable form keeps the lines the same whatever the platform or language calls its keys.
    QStringList lines;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            lines.append(QStringLiteral("---"));
            continue;
        }
        QString line = action->text();
        for (const QKeySequence& shortcut : action->shortcuts()) {
            line += QLatin1Char('\t') + shortcut.toString(QKeySequence::PortableText);
        }
        lines.append(line);
    }
    return lines;
}

} // namespace

using Setup = std::function<void(Shell&)>;
// Lets a function travel as a column of test data: the rows are stored by metatype, and QFETCH
// takes them out the same way.
Q_DECLARE_METATYPE(Setup)

class AppShellTest : public QObject {
    Q_OBJECT

private slots:
    // A row is a list of steps and what must hold after the last one. controllersMade counts those
    // made over the whole run, windowsShown the windows visible at the end, and pendingFile the
    // file waiting for its password.
    void lifecycle_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("controllersMade");
        QTest::addColumn<int>("windowsShown");
        QTest::addColumn<QString>("pendingFile");

        QTest::newRow("launch") << QStringList{u"launch"_s} << 1 << 1 << QString();
        // The hand-over comes before the launch has finished and makes the window itself. The
        // launch must then find it and add no second one, hence one controller, with the file
        // still waiting.
        QTest::newRow("launch with a file") << QStringList{u"open a"_s, u"launch"_s} << 1 << 1 << u"a"_s;
        QTest::newRow("file while a window exists")
            << QStringList{u"launch"_s, u"open a"_s} << 1 << 1 << u"a"_s;
        QTest::newRow("empty hand-over") << QStringList{u"launch"_s, u"open none"_s} << 1 << 1 << QString();
        QTest::newRow("empty hand-over, no window") << QStringList{u"open none"_s} << 0 << 0 << QString();
        // One window holds one document, so the first file of a hand-over is taken and the rest
        // are left.
        QTest::newRow("several files") << QStringList{u"launch"_s, u"open a b"_s} << 1 << 1 << u"a"_s;
        // Closing ends the first controller and the hand-over makes a second, so 2 were made and 1
        // window shows. The names are given as b, a to show that the first in the list counts, not
        // the first by alphabet.
        QTest::newRow("file after close")
            << QStringList{u"launch"_s, u"close"_s, u"open b a"_s} << 2 << 1 << u"b"_s;
        QTest::newRow("re-open with window") << QStringList{u"launch"_s, u"reopen"_s} << 1 << 1 << QString();
        // The desktop says that no window is visible although one exists. The existing window must
        // be used, so the count stays at one controller.
        QTest::newRow("re-open, window reported hidden")
            << QStringList{u"launch"_s, u"reopen hidden"_s} << 1 << 1 << QString();
        QTest::newRow("re-open without window")
            << QStringList{u"launch"_s, u"close"_s, u"reopen"_s} << 2 << 1 << QString();
        QTest::newRow("activation with window")
            << QStringList{u"launch"_s, u"activate"_s} << 1 << 1 << QString();
        QTest::newRow("activation after close")
            << QStringList{u"launch"_s, u"close"_s, u"activate"_s} << 2 << 1 << QString();
        QTest::newRow("close only") << QStringList{u"launch"_s, u"close"_s} << 1 << 0 << QString();
    }
    void lifecycle() {
        QFETCH(QStringList, steps);
        QFETCH(int, controllersMade);
        QFETCH(int, windowsShown);
        QFETCH(QString, pendingFile);

        Shell shell;
        QPointer<MainWindowController> beforeLastStep;
        for (const QString& step : steps) {
            // Overwritten before each step, so after the loop it holds the controller from before
            // the last one. The guarded pointer turns null if that step destroys it.
            beforeLastStep = shell.controller();
            if (step == QLatin1String("launch")) {
                shell.delegate->applicationDidFinishLaunching();
            } else if (step.startsWith(QLatin1String("open"))) {
                QList<QUrl> urls;
                // Drops the command word and keeps the names: "open b a" gives b and a in that
                // order, while "open none" gives an empty list, which stands for a hand-over
                // without files.
                for (const QString& name : step.split(QLatin1Char(' ')).mid(1)) {
                    if (name != QLatin1String("none")) {
                        urls.append(fileUrl(name));
                    }
                }
                shell.delegate->applicationOpenUrls(urls);
            } else if (step == QLatin1String("reopen")) {
                QVERIFY(
                    shell.delegate->applicationShouldHandleReopen(AppDelegate::applicationHasWindows(true)));
            } else if (step == QLatin1String("reopen hidden")) {
                QVERIFY(shell.delegate->applicationShouldHandleReopen(false));
            } else if (step == QLatin1String("activate")) {
                shell.delegate->applicationDidBecomeActive();
            } else if (step == QLatin1String("close")) {
                shell.closeWindow();
            } else {
                // A misspelt step fails the row instead of being skipped and letting the row pass
                // for the wrong reason.
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
            shell.controller(); // remember each controller made
        }

        QCOMPARE(int(shell.controllersSeen.size()), controllersMade);
        QCOMPARE(visibleMainWindows(), windowsShown);
        AppState* state = shell.state();
        // Window and state come and go together. Two rows end with neither, "close only" and the
        // empty hand-over without a window, and have nothing further to check.
        QCOMPARE(state != nullptr, windowsShown > 0);
        if (state == nullptr) {
            return;
        }
        const QString pending =
            state->pendingSaveURL().isEmpty() ? QString() : state->pendingSaveURL().fileName();
        QCOMPARE(pending, pendingFile);
        // The prompt must be up exactly when a file is waiting: a hand-over asks for the password
        // at once, and a plain launch asks nothing.
        QCOMPARE(state->showPasswordPrompt(), !pendingFile.isEmpty());
        // Applies where a window existed before a final hand-over. In "file after close" the
        // earlier pointer is null, because there a new controller is the right result.
        if (steps.last().startsWith(QLatin1String("open")) && beforeLastStep != nullptr) {
            QVERIFY2(shell.controller() == beforeLastStep,
                     "a hand-over with a window must go to that window's state");
        }
        // Every window starts a fresh, unnamed document in Edit mode.
        QCOMPARE(state->windowTitle(), QStringLiteral("Plumewick"));
        QVERIFY(!state->isMarkdownMode());
        QVERIFY(state->text().isEmpty());
    }

    void applicationEndsOnceWindowClosedOffMacOS() {
        Shell shell(true);
        shell.delegate->applicationDidFinishLaunching();
        AppState* state = shell.state();
        state->setText(QStringLiteral("text"));
        // The answer is laid ready before the close, since the fake prompt takes it from this list
        // when the question comes.
        shell.prompt.answers = {Answer::DontSave};
        bool resetBeforeQuit = false;
        shell.atQuit = [&] {
            // Read inside the quit call. This proves the order: closing resets the document first
            // and the application ends after that, so the text is gone by the time of the quit.
            resetBeforeQuit = state->text().isEmpty() && state->isNewDocument();
        };
        shell.closeWindow();
        // The close is refused once for the question. Don't Save then queues the follow-up, which
        // closes the window again with approval, so the quit comes some turns of the event loop
        // later.
        QTRY_COMPARE(shell.quits, 1);
        QVERIFY(resetBeforeQuit);
        QCOMPARE(shell.delegate->windowController(), nullptr);
    }

    void menuBarHasTheFiveMenus() {
        Shell shell;
        shell.delegate->applicationDidFinishLaunching();
        QMenuBar* bar = shell.controller()->window()->menuBar();
        QStringList titles;
        for (const QAction* action : bar->actions()) {
            titles.append(action->text());
        }
        // Compares the whole list, so a missing, added or moved menu fails as well as a changed
        // title.
        QCOMPARE(titles, (QStringList{u"Plumewick"_s, u"File"_s, u"Edit"_s, u"Mode"_s, u"Help"_s}));

        // The first release's items as they were, the new ones in groups of their own.
        const QList<QStringList> expected = {
            {u"About Plumewick"_s, u"---"_s, u"Quit\tCtrl+Q"_s},
            {u"New\tCtrl+N"_s, u"Open\tCtrl+O"_s, u"Save\tCtrl+S"_s, u"Save As…\tCtrl+Shift+S"_s, u"---"_s,
             u"Change Password…"_s, u"Lock\tCtrl+L"_s},
            {u"Undo\tCtrl+Z"_s, u"Redo\tCtrl+Shift+Z"_s, u"---"_s, u"Cut\tCtrl+X"_s, u"Copy\tCtrl+C"_s,
             u"Paste\tCtrl+V"_s, u"Select All\tCtrl+A"_s, u"---"_s, u"Find…\tCtrl+F"_s,
             u"Find Next\tF3\tCtrl+G"_s, u"Find Previous\tShift+F3\tCtrl+Shift+G"_s, u"Replace…\tCtrl+H"_s},
            {u"Markdown Mode\tCtrl+M"_s, u"---"_s, u"Zoom In\tCtrl++\tCtrl+="_s, u"Zoom Out\tCtrl+-"_s,
             u"Actual Size\tCtrl+0"_s},
            {u"Plumewick Help"_s},
        };
        for (int i = 0; i < expected.size(); ++i) {
            // Compares texts, separators, shortcuts and their order at once. An item added to a
            // menu has to be added to the expected list too.
            QCOMPARE(describe(bar->actions().at(i)->menu()), expected.at(i));
        }
        // The roles matter on macOS, where Qt moves these two items into the application menu by
        // role rather than by title.
        QCOMPARE(shell.menu().aboutAction()->menuRole(), QAction::AboutRole);
        QCOMPARE(shell.menu().quitAction()->menuRole(), QAction::QuitRole);
        QVERIFY(!shell.menu().modeAction()->isChecked());
    }

    void modeCommandFlipsModeAndTitle() {
        Shell shell;
        shell.delegate->applicationDidFinishLaunching();
        QAction* mode = shell.menu().modeAction();
        // Counts the changes themselves: two triggers must give two signals, so a flip that
        // announced itself twice would be noticed even though the end state is right.
        QSignalSpy changes(shell.state(), &AppState::isMarkdownModeChanged);

        mode->trigger();
        QVERIFY(shell.state()->isMarkdownMode());
        // The item names the mode it leads to, not the one that is on: in Markdown mode it reads
        // "Edit Mode".
        QCOMPARE(mode->text(), QStringLiteral("Edit Mode"));
        mode->trigger();
        QVERIFY(!shell.state()->isMarkdownMode());
        QCOMPARE(mode->text(), QStringLiteral("Markdown Mode"));
        QCOMPARE(changes.count(), 2);

        // Without a window the command does nothing, and the item keeps its title.
        mode->trigger();
        // The window closes while Markdown mode is on. The next trigger has no document to act on
        // and must neither make a window nor flip the title, which therefore still reads "Edit
        // Mode".
        shell.closeWindow();
        mode->trigger();
        QCOMPARE(shell.controller(), nullptr);
        QCOMPARE(visibleMainWindows(), 0);
        QCOMPARE(mode->text(), QStringLiteral("Edit Mode"));

        // A new window starts in Edit mode, and the item says so.
        shell.delegate->applicationDidBecomeActive();
        QVERIFY(!shell.state()->isMarkdownMode());
        QCOMPARE(mode->text(), QStringLiteral("Markdown Mode"));
    }

    void commandsWithAndWithoutWindow_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("withWindow");
        QTest::addColumn<int>("windowsAfter");
        // Six commands, with and without a window, make twelve rows. A command that needs a
        // document makes a window when there is none; Help does not need one, so it leaves the
        // count at 0.
        for (const bool withWindow : {true, false}) {
            const char* when = withWindow ? "with window" : "without window";
            QTest::addRow("about, %s", when) << u"about"_s << withWindow << 1;
            QTest::addRow("open, %s", when) << u"open"_s << withWindow << 1;
            QTest::addRow("save, %s", when) << u"save"_s << withWindow << 1;
            QTest::addRow("new, %s", when) << u"new"_s << withWindow << 1;
            QTest::addRow("save as, %s", when) << u"save as"_s << withWindow << 1;
            QTest::addRow("help, %s", when) << u"help"_s << withWindow << (withWindow ? 1 : 0);
        }
    }
    void commandsWithAndWithoutWindow() {
        QFETCH(QString, command);
        QFETCH(bool, withWindow);
        QFETCH(int, windowsAfter);

        Shell shell;
        shell.delegate->applicationDidFinishLaunching();
        QPointer<MainWindowController> first = shell.controller();
        if (!withWindow) {
            shell.closeWindow();
        }
        MainMenu& menu = shell.menu();
        QAction* action = command == QLatin1String("about")     ? menu.aboutAction()
                          : command == QLatin1String("open")    ? menu.openAction()
                          : command == QLatin1String("save")    ? menu.saveAction()
                          : command == QLatin1String("new")     ? menu.newAction()
                          : command == QLatin1String("save as") ? menu.saveAsAction()
                                                                : menu.helpAction();
        action->trigger();

        QCOMPARE(visibleMainWindows(), windowsAfter);
        // Called to record a controller that the command may have made; the count below depends on
        // it.
        shell.controller();
        // After a close, a command that brought a window has made a second controller, so 2. With
        // a window the first one is reused, and Help without a window makes none, so both give 1.
        QCOMPARE(int(shell.controllersSeen.size()), windowsAfter > 0 && !withWindow ? 2 : 1);
        if (command == QLatin1String("about")) {
            QVERIFY(shell.state()->showAbout());
        } else if (command == QLatin1String("open")) {
            QCOMPARE(shell.chooser.openPanels, 1);
        } else if (command == QLatin1String("save") || command == QLatin1String("save as")) {
            // Save on a document without a file has to ask for a place, so here it opens the same
            // panel as Save As.
            QCOMPARE(shell.chooser.savePanels, 1);
        } else if (command == QLatin1String("new")) {
            // A new document made from an untouched one loses nothing, so no question may come up.
            QVERIFY(shell.state()->text().isEmpty());
            QVERIFY(shell.prompt.questions.isEmpty());
        } else {
            QCOMPARE(shell.browser.opened,
                     QList<QUrl>{QUrl(QStringLiteral("https://plumewick.org/plumewick"))});
        }
    }

    void editActionsReachTheFocusedWidget() {
        Shell shell;
        shell.delegate->applicationDidFinishLaunching();
        MainMenu& menu = shell.menu();

        // A window of the test's own, with no link to Plumewick's editor. The actions must find
        // their target by keyboard focus, or they would not reach this one.
        QWidget host;
        auto* editor = new QPlainTextEdit(&host);
        auto* label = new QLabel(QStringLiteral("no editing here"), &host);
        // A label takes no focus by default. Here it must, to stand for a focused widget that has
        // nothing to edit.
        label->setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(editor);
        layout->addWidget(label);
        host.show();
        host.activateWindow();
        // A widget becomes the application's focus widget once its window is active, so the focus
        // checks below would fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&host));

        editor->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), editor);
        QTest::keyClicks(editor, QStringLiteral("hello"));
        menu.selectAllAction()->trigger();
        // Every action can act here now: text to undo, a selection, and (after
        // the copy) text on the clipboard. What enables each is EditMenuTest's.
        menu.copyAction()->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("hello"));
        // Redo is left out because nothing has been undone yet. It is checked after the undo, and
        // added to the list for the label, where it has to be off as well.
        const QList<QAction*> editActions = {menu.undoAction(), menu.cutAction(), menu.copyAction(),
                                             menu.pasteAction(), menu.selectAllAction()};
        for (const QAction* action : editActions) {
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        }
        // Selecting and copying change nothing in the text, so the undo takes back the typing. The
        // five letters typed in a row are one undo step, and the editor is empty after a single
        // undo.
        menu.undoAction()->trigger();
        QCOMPARE(editor->toPlainText(), QString());
        QVERIFY(menu.redoAction()->isEnabled());
        menu.redoAction()->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("hello"));
        editor->selectAll();
        menu.cutAction()->trigger();
        QCOMPARE(editor->toPlainText(), QString());
        // The editor is empty here and the cursor ends up behind the pasted text, so the second
        // paste appends: "hello" becomes "hellohello".
        menu.pasteAction()->trigger();
        menu.pasteAction()->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("hellohello"));

        label->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), label);
        for (QAction* action : editActions + QList<QAction*>{menu.redoAction()}) {
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
            action->trigger(); // a disabled action does nothing, even when forced
        }
        // The editor still holds text that could be cut or undone. Unchanged text shows that the
        // actions did not fall back to it after it lost the focus.
        QCOMPARE(editor->toPlainText(), QStringLiteral("hellohello"));
    }

    void unsavedTextIsAskedAbout_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("proceeds");
        // Five ways to lose the text, three answers each: fifteen rows. Cancel is the one answer
        // after which the command must not go ahead.
        for (const QString& command : {u"quit"_s, u"open"_s, u"hand-over"_s, u"new"_s, u"drop"_s}) {
            QTest::addRow("%s, cancel", qPrintable(command)) << command << Answer::Cancel << false;
            QTest::addRow("%s, don't save", qPrintable(command)) << command << Answer::DontSave << true;
            QTest::addRow("%s, save", qPrintable(command)) << command << Answer::Save << true;
        }
    }
    void unsavedTextIsAskedAbout() {
        QFETCH(QString, command);
        QFETCH(Answer, answer);
        QFETCH(bool, proceeds);

        QTemporaryDir dir;
        const QString saved = dir.filePath(QStringLiteral("saved.etxt"));
        Shell shell;
        shell.chooser.saveLocation = QUrl::fromLocalFile(saved);
        shell.prompt.answers = {answer};
        shell.delegate->applicationDidFinishLaunching();
        AppState* state = shell.state();
        state->setText(QStringLiteral("unsaved"));

        // Tells by its visible effect whether the command went ahead. Hand-over and drop share the
        // last case, as both end with the other file waiting for its password.
        auto happened = [&] {
            if (command == QLatin1String("quit")) {
                return shell.quits == 1;
            }
            if (command == QLatin1String("open")) {
                return shell.chooser.openPanels == 1;
            }
            if (command == QLatin1String("new")) {
                return state->text().isEmpty();
            }
            return state->pendingSaveURL() == fileUrl(QStringLiteral("other.etxt"));
        };
        if (command == QLatin1String("quit")) {
            shell.menu().quitAction()->trigger();
        } else if (command == QLatin1String("open")) {
            shell.menu().openAction()->trigger();
        } else if (command == QLatin1String("new")) {
            shell.menu().newAction()->trigger();
        } else if (command == QLatin1String("drop")) {
            QVERIFY(dropFiles(editorViewport(*shell.controller()), {fileUrl(QStringLiteral("other.etxt"))}));
            QVERIFY(shell.prompt.questions.isEmpty()); // asked once the drop is over
            // Runs the turn on which the dropped file is handed on and the question comes up.
            QCoreApplication::processEvents();
        } else {
            shell.delegate->applicationOpenUrls({fileUrl(QStringLiteral("other.etxt"))});
        }
        const QString question =
            command == QLatin1String("quit") ? QStringLiteral("Save changes to the document before closing?")
            : command == QLatin1String("new")
                ? QStringLiteral("Save changes to the document before creating a new document?")
                : QStringLiteral("Save changes to the document before opening another document?");
        // The whole list is compared, so a question asked twice fails as well as one with the
        // wrong wording.
        QCOMPARE(shell.prompt.questions, QStringList{question});

        // The fake gives its answer on a later turn, so at this point the command must not have
        // gone ahead, whatever the answer will be.
        QVERIFY2(!happened(), "must wait for the answer");
        // The document has no file and no password yet. Saving therefore goes through the location
        // and then the password sheet, and the command has to wait for both and for the write
        // itself.
        if (answer == Answer::Save) {
            QTRY_VERIFY(state->showPasswordPrompt());
            QVERIFY2(!happened(), "must wait for the save to succeed");
            state->confirmPassword(QStringLiteral("pw"));
            QTRY_VERIFY(happened());
            QVERIFY(QFile::exists(saved));
        } else {
            // Lets the answer and a follow-up queued by it run. For Cancel this matters too: a
            // follow-up that wrongly went ahead has had its chance before its absence is checked.
            runQueuedCalls();
            QCOMPARE(happened(), proceeds);
            QVERIFY(!QFile::exists(saved));
        }
        // New alone empties the text. Opening keeps the old document until the other file's
        // password has been given, and quitting is merely counted here, so both still show
        // "unsaved".
        const bool emptied = command == QLatin1String("new") && proceeds;
        QCOMPARE(state->text(), emptied ? QString() : QStringLiteral("unsaved"));
        QCOMPARE(shell.controller() != nullptr, true);
        // Whatever the command and the answer, the document stays with the one controller; none of
        // the rows may open a second window.
        QCOMPARE(int(shell.controllersSeen.size()), 1);
    }

    void newDocumentStartsInEditModeInTheSameWindow() {
        Shell shell;
        shell.prompt.answers = {Answer::DontSave};
        shell.delegate->applicationDidFinishLaunching();
        // Holds the controller, not the window. The guard would turn null if New replaced it, and
        // the comparison below would then fail.
        QPointer<MainWindowController> window = shell.controller();
        shell.state()->setText(QStringLiteral("# unsaved"));
        // Goes to Markdown mode first, so that ending in Edit mode is a change made by New and not
        // just the state it began with.
        shell.menu().modeAction()->trigger();
        QCOMPARE(shell.menu().modeAction()->text(), QStringLiteral("Edit Mode"));

        shell.menu().newAction()->trigger();
        // The question is answered on a later turn, as a real one is.
        QTRY_VERIFY(!window->appState().isMarkdownMode());
        QCOMPARE(shell.controller(), window.data());
        QVERIFY(window->window()->isVisible());
        QCOMPARE(shell.menu().modeAction()->text(), QStringLiteral("Markdown Mode"));
        QVERIFY(shell.state()->text().isEmpty());
        QVERIFY(!shell.state()->isModified());
        QCOMPARE(shell.quits, 0);
    }

    void documentCommandsAreEnabledWhereTheyCanAct_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("enabled");
        // The names are joined in the order in which the test lists the actions, not in menu
        // order. A row has to keep to that order.
        const QString finding = u"Find… Find Next Find Previous"_s;
        // clang-format off
        QTest::newRow("a new document") << Setup([](Shell&) {})
            << finding + u" Replace… Zoom In Zoom Out"_s;
        // Change Password needs a document that has a file, so it appears in this row alone.
        QTest::newRow("a document with a file") << Setup([](Shell& shell) {
                // Static, so that the directory and its file are still there when the setup has
                // returned and the menu is read.
                static QTemporaryDir dir;
                const QString path = dir.filePath(u"notes.etxt"_s);
                QVERIFY(writeEtxt(path, u"pw"_s, u"text"_s));
                shell.state()->openDocument(QUrl::fromLocalFile(path));
                shell.state()->confirmPassword(u"pw"_s);
                // Opening ends on a later turn; without this wait the menu would be read while the
                // document still has no file.
                QTRY_VERIFY(shell.state()->hasFile());
            }) << u"Change Password… "_s + finding + u" Replace… Zoom In Zoom Out"_s;
        // The preview cannot be edited, so Replace is off while finding and zooming stay on.
        QTest::newRow("the preview") << Setup([](Shell& shell) { shell.menu().modeAction()->trigger(); })
            << finding + u" Zoom In Zoom Out"_s;
        // More steps than the range has. Once the largest size is reached Zoom In is off and
        // further triggers do nothing; Actual Size is on because the size now differs from the
        // normal one.
        QTest::newRow("zoomed in as far as it goes") << Setup([](Shell& shell) {
                for (int step = 0; step < 20; ++step)
                    shell.menu().zoomInAction()->trigger();
            }) << finding + u" Replace… Zoom Out Actual Size"_s;
        // 36 characters a line times 40,000 lines is 1,440,000 characters, enough for loading to
        // spread over several turns. Until it is finished neither finding nor replacing is
        // offered.
        QTest::newRow("a long text still loading") << Setup([](Shell& shell) {
                shell.state()->setText(u"A line that takes its turn to load.\n"_s.repeated(40'000));
            }) << u"Zoom In Zoom Out"_s;
        QTest::newRow("no window") << Setup([](Shell& shell) { shell.closeWindow(); })
            << QString();
        // clang-format on
    }

    void documentCommandsAreEnabledWhereTheyCanAct() {
        QFETCH(Setup, setup);
        QFETCH(QString, enabled);
        Shell shell;
        shell.prompt.answers = {Answer::DontSave};
        shell.delegate->applicationDidFinishLaunching();
        // Runs after the launch, so a setup can count on a window. A check that fails inside a
        // setup leaves that setup and not this test, but it marks the test as failed all the same.
        setup(shell);
        MainMenu& menu = shell.menu();
        const auto enabledNow = [&menu] {
            QStringList names;
            for (const QAction* action :
                 {menu.changePasswordAction(), menu.findAction(), menu.findNextAction(),
                  menu.findPreviousAction(), menu.replaceAction(), menu.zoomInAction(), menu.zoomOutAction(),
                  menu.actualSizeAction()}) {
                if (action->isEnabled()) {
                    names << action->text();
                }
            }
            return names.join(u' ');
        };
        // The state's changes are read on a later turn: posted events, not the
        // timers that would go on loading a long text.
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(enabledNow(), enabled);
        // These two are on in every row, the one without a window included, because they can make
        // the window they need.
        QVERIFY(menu.newAction()->isEnabled());
        QVERIFY(menu.saveAsAction()->isEnabled());
    }

    void contentCommandsReachTheWindowsContent() {
        Shell shell;
        shell.delegate->applicationDidFinishLaunching();
        QMainWindow* window = shell.controller()->window();
        auto* bar = window->findChild<QWidget*>(u"findBar"_s);
        auto* replaceRow = window->findChild<QWidget*>(u"replaceRow"_s);
        // The bar starts hidden. Find shows it without the replace row, and Replace then adds the
        // row to the open bar, so the order of the two commands is part of the check.
        QVERIFY(!bar->isVisible());
        shell.menu().findAction()->trigger();
        QVERIFY(bar->isVisible());
        QVERIFY(!replaceRow->isVisible());
        shell.menu().replaceAction()->trigger();
        QVERIFY(replaceRow->isVisible());

        auto* editor = window->findChild<QPlainTextEdit*>(u"editor"_s);
        // The size is measured rather than written down, so the test holds for whatever the normal
        // size is, and Actual Size has to come back to exactly it.
        const int size = editor->font().pixelSize();
        shell.menu().zoomInAction()->trigger();
        QVERIFY(editor->font().pixelSize() > size);
        shell.menu().actualSizeAction()->trigger();
        QCOMPARE(editor->font().pixelSize(), size);
    }

    // A file handed over while a first save waits at the password sheet; "Save"
    // replaces that save with its own, and the hand-over follows the one it
    // asked for, not the false of the save it replaced.
    void handOverDuringAWaitingSaveOpensOnceItsSaveIsDone() {
        QTemporaryDir dir;
        const QString saved = dir.filePath(QStringLiteral("saved.etxt"));
        Shell shell;
        shell.chooser.saveLocation = QUrl::fromLocalFile(saved);
        shell.prompt.answers = {Answer::Save};
        shell.delegate->applicationDidFinishLaunching();
        AppState* state = shell.state();
        state->setText(QStringLiteral("unsaved"));
        // The first save stops at the password sheet and the text stays unsaved, which is why the
        // hand-over below still has to ask.
        shell.menu().saveAction()->trigger();
        QCOMPARE(state->pendingRequestKind(), PendingRequestKind::NewFileSave);

        shell.delegate->applicationOpenUrls({fileUrl(QStringLiteral("other.etxt"))});
        QCOMPARE(shell.prompt.questions.size(), 1);
        // The second panel shows that the answer started a save of its own, which asks for the
        // location again.
        QTRY_COMPARE(shell.chooser.savePanels, 2);
        // Still a save that waits, not an opening: the end of the first save, which wrote nothing,
        // must not have let the hand-over through.
        QCOMPARE(state->pendingRequestKind(), PendingRequestKind::NewFileSave);

        // One password is enough, since the first save is no longer waiting. This completes the
        // second save, and its success lets the hand-over go on.
        state->confirmPassword(QStringLiteral("pw"));
        QTRY_COMPARE(state->pendingSaveURL(), fileUrl(QStringLiteral("other.etxt")));
        QCOMPARE(state->pendingRequestKind(), PendingRequestKind::Open);
        QVERIFY(QFile::exists(saved));
        QVERIFY(!state->isModified());
    }

    // Lock needs a password; while locked, what would show, change or save
    // the text is off, and the rest stays on.
    void lockFollowsThePasswordAndTurnsTheDocumentsCommandsOff() {
        QTemporaryDir dir;
        Shell shell;
        shell.delegate->applicationDidFinishLaunching();
        MainMenu& menu = shell.menu();
        QVERIFY2(!menu.lockAction()->isEnabled(), "a document that never had a password cannot be locked");
        QVERIFY(saveFirstThenEdit(shell, dir.filePath(QStringLiteral("notes.etxt"))));
        QVERIFY(menu.lockAction()->isEnabled());
        // The file as the first save left it, holding "saved" while the window has a later edit. A
        // save that slipped through the lock would change these bytes.
        const QByteArray fileBefore = [&] {
            QFile file(dir.filePath(QStringLiteral("notes.etxt")));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        QMainWindow* window = shell.controller()->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Pressed as a key, to prove that the shortcut reaches the command. That needs an active
        // window, hence the wait above.
        QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
        AppState* state = shell.state();
        QVERIFY(state->isLocked());
        const QList<QAction*> off = {menu.saveAction(), menu.lockAction(),  menu.modeAction(),
                                     menu.undoAction(), menu.redoAction(),  menu.cutAction(),
                                     menu.copyAction(), menu.pasteAction(), menu.selectAllAction()};
        for (const QAction* action : off)
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
        for (const QAction* action :
             {menu.openAction(), menu.quitAction(), menu.aboutAction(), menu.helpAction()})
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        // Reached some other way than the menu, the commands still do nothing.
        shell.delegate->toggleMode();
        shell.delegate->saveFile();
        runQueuedCalls();
        QVERIFY(!state->isMarkdownMode());
        // The one panel is from the first save in saveFirstThenEdit(); a save attempted while
        // locked must not have opened another.
        QCOMPARE(shell.chooser.savePanels, 1);
        QFile file(dir.filePath(QStringLiteral("notes.etxt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fileBefore);

        unlockThroughTheSheet(*shell.controller(), QStringLiteral("pw"));
        QVERIFY(!state->isLocked());
        // The unsaved edit has come through lock and unlock, although the lock takes the text out
        // of the editor.
        QCOMPARE(state->text(), QStringLiteral("saved, then edited"));
        for (const QAction* action : {menu.saveAction(), menu.lockAction(), menu.modeAction()})
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    }

    // Unsaved edits in a locked window are asked about as ever, but Save has
    // to wait for the password: "Unlock to save".
    void unsavedEditsWhileLockedAreAskedAbout_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Answer>("answer");
        // Two commands with three answers each, six rows. They differ in the question and in the
        // wording of the choice without saving.
        for (const QString& command : {u"quit"_s, u"hand-over"_s}) {
            QTest::addRow("%s, unlock to save", qPrintable(command)) << command << Answer::Save;
            QTest::addRow("%s, without saving", qPrintable(command)) << command << Answer::DontSave;
            QTest::addRow("%s, cancel", qPrintable(command)) << command << Answer::Cancel;
        }
    }
    void unsavedEditsWhileLockedAreAskedAbout() {
        QFETCH(QString, command);
        QFETCH(Answer, answer);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.etxt"));
        Shell shell;
        shell.delegate->applicationDidFinishLaunching();
        QVERIFY(saveFirstThenEdit(shell, path));
        AppState* state = shell.state();
        shell.menu().lockAction()->trigger();
        QVERIFY(state->isLocked());
        shell.prompt.answers = {answer};
        const QUrl other = fileUrl(QStringLiteral("other.etxt"));
        const bool quit = command == QLatin1String("quit");
        // A quit shows in the count, a hand-over in the file waiting for its password.
        auto happened = [&] {
            return quit ? shell.quits == 1 : state->pendingSaveURL() == other;
        };

        if (quit)
            shell.menu().quitAction()->trigger();
        else
            shell.delegate->applicationOpenUrls({other});
        QCOMPARE(shell.prompt.asked.size(), 1);
        const SaveChangesQuestion& asked = shell.prompt.asked.first();
        QCOMPARE(asked.text,
                 quit ? QStringLiteral("Save changes to the document before closing?")
                      : QStringLiteral("Save changes to the document before opening another document?"));
        // The prompt has to be told about the lock; QtSaveChangesPrompt relies on it to show
        // "Unlock to save" and the wording checked next.
        QVERIFY(asked.documentLocked);
        QCOMPARE(asked.withoutSaving,
                 quit ? QStringLiteral("Quit without saving") : QStringLiteral("Open without saving"));
        runQueuedCalls();
        // With the lock still on, Don't Save is the one answer that can go ahead. Save waits for
        // the password and Cancel ends the matter.
        QCOMPARE(happened(), answer == Answer::DontSave);
        if (answer == Answer::Save) {
            // Choosing to save must not lift the lock by itself. The unlock starts the kept save,
            // and the command follows once that has succeeded.
            QVERIFY(state->isLocked());
            unlockThroughTheSheet(*shell.controller(), QStringLiteral("pw"));
            QTRY_VERIFY(happened());
        }
        // Reads the file back with its password. After Save it holds the edit; after the other two
        // answers it must still hold what the first save wrote.
        QCOMPARE(document::readEncryptedFile(path, QStringLiteral("pw")),
                 std::optional(answer == Answer::Save ? QStringLiteral("saved, then edited")
                                                      : QStringLiteral("saved")));
        // Opening goes over the lock: the locked document stays until the other one has opened.
        QCOMPARE(state->isLocked(), answer != Answer::Save);
    }

    // Without unsaved edits a file handed over opens over the lock: nothing is
    // asked, and the locked document stays until the other one has opened.
    void aFileHandedOverToALockedWindowOpensOverTheLock() {
        QTemporaryDir dir;
        Shell shell;
        shell.delegate->applicationDidFinishLaunching();
        QVERIFY(saveFirstThenEdit(shell, dir.filePath(QStringLiteral("notes.etxt"))));
        AppState* state = shell.state();
        // Saves the edit made by the helper, so that nothing is unsaved when the window locks. The
        // document has its password already, so no sheet has to be answered.
        shell.menu().saveAction()->trigger();
        QTRY_VERIFY(!state->isModified());
        shell.menu().lockAction()->trigger();
        const QString other = dir.filePath(QStringLiteral("other.etxt"));
        // A real file this time, because the second half of the test opens it and reads its text.
        QVERIFY(
            document::writeEncryptedFile(other, QStringLiteral("other text"), QStringLiteral("other pw")));

        shell.delegate->applicationOpenUrls({QUrl::fromLocalFile(other)});
        QVERIFY(shell.prompt.asked.isEmpty());
        QVERIFY(state->showPasswordPrompt());
        // Giving up on the other file must lead back to the lock and not past it: the document is
        // still locked and opens with its own password, "pw".
        state->dismissPasswordPrompt();
        QVERIFY(state->isLocked());
        unlockThroughTheSheet(*shell.controller(), QStringLiteral("pw"));
        QCOMPARE(state->text(), QStringLiteral("saved, then edited"));

        shell.menu().lockAction()->trigger();
        shell.delegate->applicationOpenUrls({QUrl::fromLocalFile(other)});
        // The password of the other file. Once it has opened, its text replaces the locked
        // document and the lock ends without the first password.
        state->confirmPassword(QStringLiteral("other pw"));
        QTRY_COMPARE(state->text(), QStringLiteral("other text"));
        QVERIFY(!state->isLocked());
        QVERIFY(shell.menu().saveAction()->isEnabled());
    }

    void nothingIsAskedWithoutUnsavedText() {
        Shell shell;
        shell.delegate->applicationDidFinishLaunching();
        shell.menu().openAction()->trigger();
        // A file that merely waits for its password is not unsaved text, so the quit that follows
        // must go ahead without a question.
        shell.delegate->applicationOpenUrls({fileUrl(QStringLiteral("a.etxt"))});
        shell.menu().quitAction()->trigger();
        QVERIFY(shell.prompt.questions.isEmpty());
        QCOMPARE(shell.chooser.openPanels, 1);
        QCOMPARE(shell.quits, 1);
    }

    void launchArgumentsBecomeLocalFiles() {
        // Seven arguments give three files. The relative name is joined to the given directory,
        // "/abs/dir/../b.etxt" becomes "/abs/b.etxt", and %20 in the file URL becomes a space.
        const QList<QUrl> files = handedOverFiles(
            {u"notes.etxt"_s, u"/abs/dir/../b.etxt"_s, u"file:///c%20d.etxt"_s,
             u"https://example.org/x.etxt"_s, u"--verbose"_s, u"file://server/share/e.etxt"_s, QString()},
            QStringLiteral("/home/u"));
        // The web address, the option, the file URL with a server name and the empty argument are
        // left out; the rest keep their order.
        QCOMPARE(files,
                 (QList<QUrl>{QUrl::fromLocalFile(u"/home/u/notes.etxt"_s),
                              QUrl::fromLocalFile(u"/abs/b.etxt"_s), QUrl::fromLocalFile(u"/c d.etxt"_s)}));
    }
};

QTEST_MAIN(AppShellTest)
#include "AppShellTest.moc"
