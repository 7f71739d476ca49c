// SPDX-License-Identifier: Apache-2.0
// The Edit actions are enabled only when they can act in the focused field,
// and follow the field as it changes: each row puts a field in a state, without
// opening the menu, and checks every action at once.

#include "MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <functional>

using namespace plumewick;

namespace {

// Puts a MainMenu beside a window of four widgets and compares the names of the enabled Edit
// actions, joined into one string, with an expected one. Nothing hands the window to the menu, so
// the menu has to find the focused field itself. Each row stores a Setup callable, which the test
// runs on a fresh Host once the window is active, since focus takes effect only there. Every setup
// writes the clipboard first because its content outlives the Host and would carry over from the
// row before.
struct Host {
    MainMenu menu;
    QWidget window;
    // The window owns these children and deletes them, so it must be declared before them. Members
    // are destroyed in reverse order, so the menu outlives the fields.
    QPlainTextEdit* editor = new QPlainTextEdit(&window);
    QTextBrowser* preview = new QTextBrowser(&window);
    QLineEdit* password = new QLineEdit(&window);
    QLabel* label = new QLabel(QStringLiteral("no field"), &window);

    Host() {
        auto* layout = new QVBoxLayout(&window);
        // The casts give the braced list one element type, which the loop needs to deduce it.
        for (QWidget* widget : {static_cast<QWidget*>(editor), static_cast<QWidget*>(preview),
                                static_cast<QWidget*>(password), static_cast<QWidget*>(label)})
            layout->addWidget(widget);
        preview->setPlainText(QStringLiteral("rendered text"));
        password->setEchoMode(QLineEdit::Password);
        label->setFocusPolicy(Qt::StrongFocus);
        window.show();
        window.activateWindow();
    }

    // The enabled actions, in menu order.
    QString enabled() const {
        QStringList names;
        for (const QAction* action : {menu.undoAction(), menu.redoAction(), menu.cutAction(),
                                      menu.copyAction(), menu.pasteAction(), menu.selectAllAction()}) {
            if (action->isEnabled())
                names << action->text();
        }
        // With nothing enabled this is an empty string, which the "no field" row expects.
        return names.join(u' ');
    }
};

using Setup = std::function<void(Host&)>;

// Key clicks enter the undo history as a user's typing does, whereas setPlainText() would clear
// it.
void typeInEditor(Host& host, const QString& text) {
    host.editor->setFocus();
    QTest::keyClicks(host.editor, text);
}

} // namespace

// Lets QTest store a Setup in a data column; the macro has to stand at global scope.
Q_DECLARE_METATYPE(Setup)

class EditMenuTest : public QObject {
    Q_OBJECT

private slots:
    void actionsAreEnabledWhenTheyCanAct_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("enabled");

        const auto clipboard = [](const QString& text) {
            QApplication::clipboard()->setText(text);
        };
        // clang-format off
        QTest::newRow("empty editor, empty clipboard") << Setup([&](Host& h) { clipboard({}); h.editor->setFocus(); })
            << u"Select All"_qs;
        QTest::newRow("empty editor, text on the clipboard") << Setup([&](Host& h) { clipboard(u"c"_qs); h.editor->setFocus(); })
            << u"Paste Select All"_qs;
        QTest::newRow("typed") << Setup([&](Host& h) { clipboard({}); typeInEditor(h, u"abc"_qs); })
            << u"Undo Select All"_qs;
        // The three letters merge into one undo step, so a single undo() uses up the history and
        // leaves only Redo.
        QTest::newRow("typed, undone") << Setup([&](Host& h) { clipboard({}); typeInEditor(h, u"abc"_qs); h.editor->undo(); })
            << u"Redo Select All"_qs;
        QTest::newRow("a selection") << Setup([&](Host& h) {
                clipboard({});
                typeInEditor(h, u"abc"_qs);
                // Shift+Left from the end selects "c", which adds Cut and Copy.
                QTest::keyClick(h.editor, Qt::Key_Left, Qt::ShiftModifier);
            }) << u"Undo Cut Copy Select All"_qs;
        QTest::newRow("a selection, read-only") << Setup([&](Host& h) {
                clipboard(u"c"_qs);
                typeInEditor(h, u"abc"_qs);
                h.editor->selectAll();
                // Comes last, as a read-only editor would ignore the typing.
                h.editor->setReadOnly(true);
            }) << u"Copy Select All"_qs;
        QTest::newRow("preview, a selection and the clipboard") << Setup([&](Host& h) {
                clipboard(u"c"_qs);
                h.preview->setFocus();
                h.preview->selectAll();
            }) << u"Copy Select All"_qs;
        QTest::newRow("password, a selection") << Setup([&](Host& h) {
                clipboard(u"c"_qs);
                h.password->setFocus();
                QTest::keyClicks(h.password, u"secret"_qs);
                // QLineEdit does not copy out masked text, so Cut and Copy stay off despite the
                // selection.
                h.password->selectAll();
            }) << u"Undo Paste Select All"_qs;
        QTest::newRow("no field") << Setup([&](Host& h) { clipboard(u"c"_qs); h.label->setFocus(); })
            << QString();
        // clang-format on
    }

    void actionsAreEnabledWhenTheyCanAct() {
        QFETCH(Setup, setup);
        QFETCH(QString, enabled);
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        setup(host);
        // Compared before updateEditActions() is called, so the menu must have followed the setup
        // unprompted.
        QCOMPARE(host.enabled(), enabled);
        // Opening the menu finds the same.
        host.menu.updateEditActions();
        QCOMPARE(host.enabled(), enabled);
    }

    // The loading editor turns read-only and back while it keeps the focus.
    void followsTheFieldTurningReadOnly() {
        Host host;
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QApplication::clipboard()->setText(u"c"_qs);
        typeInEditor(host, u"abc"_qs);
        QCOMPARE(host.enabled(), u"Undo Paste Select All"_qs);
        // No focus change accompanies this, so the menu must notice the property itself. Undo and
        // Paste drop out, then return because history and clipboard are kept.
        host.editor->setReadOnly(true);
        QCOMPARE(host.enabled(), u"Select All"_qs);
        host.editor->setReadOnly(false);
        QCOMPARE(host.enabled(), u"Undo Paste Select All"_qs);
    }
};

QTEST_MAIN(EditMenuTest)
#include "EditMenuTest.moc"
