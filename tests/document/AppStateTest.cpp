// SPDX-License-Identifier: Apache-2.0
// The record itself: its start values, the order of its notifications, the
// deferred title, the reset, the pull of edited text and the field streams.
#include "AppState.h"

#include "FieldStream.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

using namespace plumewick;
using namespace plumewick::test;

namespace {

// Spells a bool as it appears in the expected log entries. The same helper formats both the
// signal's value and the getter's, so the two halves of an entry can be compared by eye.
QString shown(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Logs every notification as "field=new (reads old)", reading the getter
// inside the signal, so that a store before the delivery shows up.
QStringList* recordNotifications(AppState& state, QObject* context) {
    // The log lives on the heap because the connections below outlast this function. It is deleted
    // when context is destroyed, so the returned pointer is good only while context lives. The
    // tests declare context after the state, so it goes first and takes its connections with it.
    auto* log = new QStringList;
    QObject::connect(context, &QObject::destroyed, [log] { delete log; });
    // The lambda holds the pointer by value and is copied into each connection. The three-argument
    // arg() fills the places in one pass, so a value containing a percent sign and a digit is not
    // expanded again. Setting showAbout to true on a new state gives "showAbout=true (reads
    // false)".
    auto entry = [log](const char* field, const QString& value, const QString& read) {
        *log << QStringLiteral("%1=%2 (reads %3)").arg(QLatin1String(field), value, read);
    };
    // The announcement carries no field, so it is logged as a bare word. Its place in the list is
    // what counts: it has to stand before the entry of the field it announces.
    QObject::connect(&state, &AppState::objectWillChange, context,
                     [log] { *log << QStringLiteral("willChange"); });
    QObject::connect(&state, &AppState::showAboutChanged, context,
                     [&state, entry](bool v) { entry("showAbout", shown(v), shown(state.showAbout())); });
    QObject::connect(&state, &AppState::showPasswordPromptChanged, context, [&state, entry](bool v) {
        entry("showPasswordPrompt", shown(v), shown(state.showPasswordPrompt()));
    });
    QObject::connect(&state, &AppState::textChanged, context,
                     [&state, entry](const QString& v) { entry("text", v, state.text()); });
    QObject::connect(&state, &AppState::isMarkdownModeChanged, context, [&state, entry](bool v) {
        entry("isMarkdownMode", shown(v), shown(state.isMarkdownMode()));
    });
    // URLs are logged by file name alone, which keeps folders out of the expected lists. An empty
    // URL gives an empty string, hence entries such as "currentFileURL= (reads )".
    QObject::connect(&state, &AppState::currentFileURLChanged, context, [&state, entry](const QUrl& v) {
        entry("currentFileURL", v.fileName(), state.currentFileURL().fileName());
    });
    QObject::connect(&state, &AppState::passwordErrorMessageChanged, context,
                     [&state, entry](const QString& v) {
                         entry("passwordErrorMessage", v, state.passwordErrorMessage());
                     });
    QObject::connect(&state, &AppState::isNewDocumentChanged, context, [&state, entry](bool v) {
        entry("isNewDocument", shown(v), shown(state.isNewDocument()));
    });
    QObject::connect(&state, &AppState::windowTitleChanged, context,
                     [&state, entry](const QString& v) { entry("windowTitle", v, state.windowTitle()); });
    QObject::connect(&state, &AppState::isModifiedChanged, context,
                     [&state, entry](bool v) { entry("isModified", shown(v), shown(state.isModified())); });
    return log;
}

// The list comes in by value, so the log that is still being recorded keeps its announcements.
// Used where the order of the fields matters and the number of announcements does not.
QStringList withoutWillChange(QStringList log) {
    log.removeAll(QStringLiteral("willChange"));
    return log;
}

} // namespace

// Each test builds its own AppState without a file chooser and shares nothing with the others.
// Notifications are checked directly after a call; what the state defers is checked after
// runQueuedSteps, so a check on the wrong side of that call tests something else.
class AppStateTest : public QObject {
    Q_OBJECT

private slots:
    // The title is readable at once, without running the queue, unlike a title set later. A
    // document that has no file yet counts as new and unmodified, and no request is pending.
    void startsAsAnEmptyUnnamedDocument() {
        AppState state;
        QCOMPARE(state.showAbout(), false);
        QCOMPARE(state.showPasswordPrompt(), false);
        QCOMPARE(state.text(), QString());
        QCOMPARE(state.isMarkdownMode(), false);
        QVERIFY(state.currentFileURL().isEmpty());
        QCOMPARE(state.passwordErrorMessage(), QString());
        QCOMPARE(state.isNewDocument(), true);
        QCOMPARE(state.windowTitle(), QStringLiteral("Plumewick"));
        QCOMPARE(state.isModified(), false);
        QVERIFY(!state.currentPassword().has_value());
        QVERIFY(state.pendingSaveURL().isEmpty());
        QCOMPARE(state.pendingRequestKind(), PendingRequestKind::None);
    }

    // An entry's "reads" part shows the getter's answer inside the signal, so a store made before
    // the delivery would turn "reads false" into "reads true". Assigning text has two steps: the
    // four entries for "abc" put the text and its announcement before the modified flag and its
    // own.
    void assignmentsAnnounceThenDeliverThenStore() {
        struct Case {
            const char* name;
            std::function<void(AppState&)> assign;
            QStringList expected;
        };
        const QString will = QStringLiteral("willChange");
        const Case cases[] = {
            {"showAbout",
             [](AppState& s) { s.setShowAbout(true); },
             {will, QStringLiteral("showAbout=true (reads false)")}},
            {"same value still notifies",
             [](AppState& s) { s.setShowAbout(false); },
             {will, QStringLiteral("showAbout=false (reads false)")}},
            {"showPasswordPrompt",
             [](AppState& s) { s.setShowPasswordPrompt(true); },
             {will, QStringLiteral("showPasswordPrompt=true (reads false)")}},
            {"isMarkdownMode",
             [](AppState& s) { s.setMarkdownMode(true); },
             {will, QStringLiteral("isMarkdownMode=true (reads false)")}},
            {"text is an edit by the user",
             [](AppState& s) { s.setText(QStringLiteral("abc")); },
             {will, QStringLiteral("text=abc (reads )"), will,
              QStringLiteral("isModified=true (reads false)")}},
        };
        // A fresh state for each case, because the expected entries name the start values. With a
        // shared one, the second showAbout case would read true instead of false.
        for (const Case& c : cases) {
            AppState state;
            QObject context;
            QStringList* log = recordNotifications(state, &context);
            c.assign(state);
            // Not QCOMPARE: the message names the case and prints the whole log, which a loop over
            // cases needs to tell which one failed and where its order broke.
            QVERIFY2(*log == c.expected, qPrintable(QStringLiteral("%1: %2").arg(
                                             QLatin1String(c.name), log->join(QStringLiteral("; ")))));
        }
    }

    // Two titles asked for in a row are not merged into the last one. Both are delivered, in
    // order, so a listener sees "first.etxt" before "second.etxt", and until the queue runs the
    // getter keeps the old title.
    void titleChangesOnlyAfterTheQueueHasRun() {
        AppState state;
        QSignalSpy titles(&state, &AppState::windowTitleChanged);
        state.setWindowTitle(QStringLiteral("first.etxt"));
        state.setWindowTitle(QStringLiteral("second.etxt"));
        QCOMPARE(state.windowTitle(), QStringLiteral("Plumewick"));
        QCOMPARE(titles.count(), 0);

        runQueuedSteps();
        QCOMPARE(state.windowTitle(), QStringLiteral("second.etxt"));
        QCOMPARE(titles.count(), 2);
        QCOMPARE(titles.at(0).at(0).toString(), QStringLiteral("first.etxt"));
        QCOMPARE(titles.at(1).at(0).toString(), QStringLiteral("second.etxt"));
    }

    void queuedStepsDieWithTheState() {
        auto state = std::make_unique<AppState>();
        state->setWindowTitle(QStringLiteral("late.etxt"));
        state.reset();
        runQueuedSteps(); // must not touch the destroyed object (ASan watches)
    }

    // The setup gives most fields a value the reset has to change: a draft, the modified flag and
    // a raised sheet for a pending open. The queue is drained before recording starts, so nothing
    // deferred by the setup lands in the log.
    void newDocumentResetsTheRecordInOrder() {
        AppState state;
        state.setMarkdownMode(true);
        state.setText(QStringLiteral("draft"));
        const QUrl pending = QUrl::fromLocalFile(QStringLiteral("/nowhere/a.etxt"));
        state.openDocument(pending);
        runQueuedSteps();

        QObject context;
        QStringList* log = recordNotifications(state, &context);
        state.newDocument();
        const QStringList expected = {
            QStringLiteral("text= (reads draft)"),
            QStringLiteral("currentFileURL= (reads )"),
            QStringLiteral("showPasswordPrompt=false (reads true)"),
            QStringLiteral("isNewDocument=true (reads false)"),
            QStringLiteral("passwordErrorMessage= (reads )"),
            QStringLiteral("isModified=false (reads true)"),
        };
        QCOMPARE(withoutWillChange(*log), expected);

        // This reset is partial: the Markdown mode and the pending URL survive it. Code that
        // relies on newDocument to clear them would carry the old values into the next document.
        QCOMPARE(state.isMarkdownMode(), true);
        QCOMPARE(state.pendingSaveURL(), pending);
        state.setWindowTitle(QStringLiteral("other.etxt")); // a title asked for later wins
        runQueuedSteps();
        // The first six entries were compared above, so mid(6) leaves what the queue added. The
        // reset's title is delivered although it equals the current one, and ahead of the title
        // asked for after it.
        QCOMPARE(withoutWillChange(*log).mid(expected.size()),
                 QStringList({QStringLiteral("windowTitle=Plumewick (reads Plumewick)"),
                              QStringLiteral("windowTitle=other.etxt (reads Plumewick)")}));
    }

    // A keystroke copies nothing; the text is read from the editor only when
    // somebody asks for it, and the state keeps no copy of its own beside it.
    void editsAreAnnouncedWithoutACopy() {
        AppState state;
        FakeTextSource editor;
        editor.follow(state);
        state.setText(QStringLiteral("assigned"));
        state.attachTextSource(&editor);
        QCOMPARE(AppStateTestAccess::heldText(state), QString());
        QCOMPARE(editor.liveText, QStringLiteral("assigned"));
        // The assignment above marked the document as modified. Clearing the flag here lets the
        // first edit below flip it, so that exactly one isModifiedChanged can be expected for two
        // edits.
        state.newDocument();
        QSignalSpy announced(&state, &AppState::objectWillChange);
        QSignalSpy textSignals(&state, &AppState::textChanged);
        QSignalSpy modified(&state, &AppState::isModifiedChanged);

        editor.liveText = QStringLiteral("t");
        state.textSourceEdited();
        editor.liveText = QStringLiteral("ty");
        state.textSourceEdited();

        QVERIFY2(announced.count() >= 2, "each edit must announce a change to the views");
        QCOMPARE(textSignals.count(), 0);
        QCOMPARE(modified.count(), 1);
        QCOMPARE(state.isModified(), true);
        QCOMPARE(editor.reads, 0);

        // The first call to text() takes the read count from 0 to 1, and the held copy is still
        // empty afterwards: what was read is handed on, not kept.
        QCOMPARE(state.text(), QStringLiteral("ty"));
        QCOMPARE(editor.reads, 1);
        QCOMPARE(AppStateTestAccess::heldText(state), QString());

        // An opened or new text goes to the editor and nowhere else.
        state.newDocument();
        QCOMPARE(editor.liveText, QString());
        state.setText(QStringLiteral("replaced"));
        QCOMPARE(editor.liveText, QStringLiteral("replaced"));
        QCOMPARE(AppStateTestAccess::heldText(state), QString());
        // The editor is declared after the state and so is destroyed first. Detaching here keeps
        // the state from holding a pointer to an editor that is gone.
        state.attachTextSource(nullptr);
    }

    void assignedTextReplacesEditsAndReadsOldInsideTheSignal() {
        AppState state;
        FakeTextSource editor;
        state.attachTextSource(&editor);
        editor.liveText = QStringLiteral("typed");
        state.textSourceEdited();

        // Connected before the editor takes the text, as a reader that comes first.
        QString readInside;
        // Qt calls slots in the order they were connected. If follow() came before this line, the
        // editor would already hold "replaced" when the reader asks, and the old value could not
        // be seen.
        connect(&state, &AppState::textChanged, this, [&] { readInside = state.text(); });
        editor.follow(state);
        state.setText(QStringLiteral("replaced"));
        QCOMPARE(readInside, QStringLiteral("typed"));
        QCOMPARE(state.text(), QStringLiteral("replaced"));
        state.attachTextSource(nullptr);
    }

    void detachingKeepsTheLastEdits() {
        AppState state;
        {
            // The editor's scope ends before the text is read below, so "last words" can come only
            // from what the state took over while detaching.
            FakeTextSource editor;
            state.attachTextSource(&editor);
            editor.liveText = QStringLiteral("last words");
            state.textSourceEdited();
            state.attachTextSource(nullptr);
        }
        QCOMPARE(state.text(), QStringLiteral("last words"));
    }

    void fieldStreamQueuesCurrentThenLaterValues() {
        AppState state;
        QObject window;
        QStringList received;
        subscribe(&state, &AppState::windowTitle, &AppState::windowTitleChanged, &window,
                  [&](const QString& title) { received << title; });
        QList<bool> aboutValues;
        subscribe(&state, &AppState::showAbout, &AppState::showAboutChanged, &window,
                  [&](bool value) { aboutValues << value; });
        // Subscribing calls nothing back on the spot, not even with the current value. A
        // subscriber can therefore finish its own setup before the first delivery arrives.
        QVERIFY(received.isEmpty());
        QVERIFY(aboutValues.isEmpty());

        runQueuedSteps();
        QCOMPARE(received, QStringList({QStringLiteral("Plumewick")}));
        QCOMPARE(aboutValues, QList<bool>({false}));

        state.setShowAbout(true);
        state.setShowAbout(true);
        QCOMPARE(aboutValues, QList<bool>({false})); // not inside the assignment
        state.setWindowTitle(QStringLiteral("a.etxt"));
        state.setWindowTitle(QStringLiteral("b.etxt"));
        runQueuedSteps();
        // One false from the subscription, then one delivery per assignment, although the second
        // true changed nothing. Subscribers have to cope with repeated values.
        QCOMPARE(aboutValues, QList<bool>({false, true, true}));
        QCOMPARE(received, QStringList({QStringLiteral("Plumewick"), QStringLiteral("a.etxt"),
                                        QStringLiteral("b.etxt")}));
    }

    void fieldStreamStopsWithItsContext() {
        AppState state;
        auto window = std::make_unique<QObject>();
        int deliveries = 0;
        subscribe(&state, &AppState::showAbout, &AppState::showAboutChanged, window.get(),
                  [&deliveries](bool) { ++deliveries; });
        // At this point the first value and this one are both queued for the window. Destroying it
        // must drop them, and the assignment after that must find no subscriber, so the count
        // stays at 0.
        state.setShowAbout(true);
        window.reset(); // both the first value and the later one are still queued
        state.setShowAbout(false);
        runQueuedSteps();
        QCOMPARE(deliveries, 0);
    }
};

// The guiless main creates a QCoreApplication, so queued calls have an event loop to run in and
// the test needs no display.
QTEST_GUILESS_MAIN(AppStateTest)
#include "AppStateTest.moc"
