// SPDX-License-Identifier: Apache-2.0
// The lock sheet on its own: when it asks to unlock, what it leaves of the
// typed password, its message, and that it hides what lies behind it.

#include "LockSheetView.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace plumewick;

namespace {

// Drives a LockSheetView with simulated typing, clicks and keys, and reads the outcome from its
// child widgets, which child() finds by object name, ending the run if one is missing. The
// password tests share a path: showLocked() prepares the sheet, keystrokes fill the field, a click
// or Return emits unlockRequested, and then the field, button, message and undo history are
// examined. Each test builds its own sheet, so no widget state passes from one to the next. The
// last two tests look at painted pixels and palette colours instead.
template <typename T> T* child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child named %s", name);
    return found;
}

// A masked field refuses to undo a removal, but keeps the removed characters in
// its history: shown in the clear (as a show-password toggle does), undo
// brings them back unless the history was dropped.
bool undoRevealsNothing(QLineEdit& field) {
    // Without this switch the check would pass whatever the history held, because undo() does
    // nothing on a masked field.
    field.setEchoMode(QLineEdit::Normal);
    field.undo();
    const bool empty = field.text().isEmpty();
    field.setEchoMode(QLineEdit::Password);
    return empty;
}

// Starts from the application's palette, so roles other than Window and WindowText keep their
// usual colours.
QPalette paletteWithWindow(const QColor& window, const QColor& text) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data first fills the rows for the
// slot it is named after.
class LockSheetTest : public QObject {
    Q_OBJECT

private slots:
    // The two empty rows expect no request. The single space shows that emptiness decides, not
    // blankness: the text must not be trimmed before it is judged.
    void unlockAsksOnlyWithAPassword_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("typed");
        QTest::newRow("button, empty") << u"button"_qs << QString();
        QTest::newRow("Return, empty") << u"return"_qs << QString();
        QTest::newRow("button") << u"button"_qs << u"hunter2"_qs;
        QTest::newRow("Return") << u"return"_qs << u"hunter2"_qs;
        QTest::newRow("keypad Enter") << u"enter"_qs << u"hunter2"_qs;
        QTest::newRow("a space is a password") << u"return"_qs << u" "_qs;
    }

    void unlockAsksOnlyWithAPassword() {
        QFETCH(QString, trigger);
        QFETCH(QString, typed);
        LockSheetView sheet;
        sheet.showLocked(u"notes.etxt"_qs);
        sheet.show();
        auto* field = child<QLineEdit>(sheet, "lockPasswordField");
        auto* unlock = child<QPushButton>(sheet, "unlockButton");
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field, typed);
        // The button follows the text: enabled for one space, disabled for nothing typed.
        QCOMPARE(unlock->isEnabled(), !typed.isEmpty());

        QStringList requested;
        bool onlyCopy = false;
        // Sender and receiver live in one thread, so the lambda runs inside the click or key press
        // and requested is filled when that call returns.
        connect(&sheet, &LockSheetView::unlockRequested, this, [&](const QString& password) {
            // No other holder left (the field has let go), so the wipe after the signal reaches it.
            onlyCopy = password.isDetached();
            // The list now shares the string's data, after which isDetached() would be false; that
            // is why it is asked first.
            requested << password;
        });
        if (trigger == u"button"_qs)
            QTest::mouseClick(unlock, Qt::LeftButton);
        else
            QTest::keyClick(field, trigger == u"return"_qs ? Qt::Key_Return : Qt::Key_Enter);

        if (typed.isEmpty()) {
            QVERIFY(requested.isEmpty());
            return;
        }
        // Comparing the whole list also catches a request sent twice for one key press.
        QCOMPARE(requested, QStringList{typed});
        QVERIFY(onlyCopy);
        QCOMPARE(field->text(), QString());
        QVERIFY(!unlock->isEnabled());
        QVERIFY2(undoRevealsNothing(*field), "the undo history still holds the password");
    }

    void incorrectPasswordUntilTheNextAttempt() {
        LockSheetView sheet;
        sheet.showLocked(u"notes.etxt"_qs);
        sheet.show();
        auto* field = child<QLineEdit>(sheet, "lockPasswordField");
        auto* message = child<QLabel>(sheet, "lockMessage");
        QVERIFY(!message->isVisible());
        // Stands in for an unlock that fails at once: the verdict arrives before keyClick()
        // returns.
        connect(&sheet, &LockSheetView::unlockRequested, &sheet, &LockSheetView::showIncorrectPassword);

        QTest::keyClicks(field, u"wrong"_qs);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(message->isVisible());
        QCOMPARE(message->text(), u"Incorrect password"_qs);
        QCOMPARE(message->textFormat(), Qt::PlainText);

        // Removes the sheet's connections to itself, the refusal above among them. The next
        // attempt gets no answer, so a hidden message can be due to the attempt alone.
        sheet.disconnect(&sheet);
        QTest::keyClicks(field, u"right"_qs);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY2(!message->isVisible(), "a new attempt clears the old verdict");

        // Sets up both leftovers, a visible verdict and half a password, that locking another file
        // has to clear.
        sheet.showIncorrectPassword();
        QTest::keyClicks(field, u"half typed"_qs);
        sheet.showLocked(u"other.etxt"_qs);
        QVERIFY(!message->isVisible());
        QCOMPARE(field->text(), QString());
        QVERIFY2(undoRevealsNothing(*field), "the undo history still holds the typing");
    }

    void namesTheLockedFile() {
        QWidget window;
        window.resize(590, 324);
        // The window is the parent and deletes the sheet, so the bare pointer needs no delete.
        auto* sheet = new LockSheetView(&window);
        sheet->resize(window.size());
        sheet->showLocked(u"Plumewick.etxt"_qs);
        window.show();
        // A widget has focus only in an active window, so this wait must come before the focus
        // check.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(child<QLabel>(*sheet, "lockTitle")->text(), u"Locked"_qs);
        QCOMPARE(child<QLabel>(*sheet, "lockFileName")->text(), u"Plumewick.etxt"_qs);
        QVERIFY(child<QLabel>(*sheet, "lockFileName")->isVisible());
        QTRY_VERIFY2(child<QLineEdit>(*sheet, "lockPasswordField")->hasFocus(), "typing goes to the field");
        // Locking must not make the window grow.
        QVERIFY(sheet->minimumSizeHint().width() <= 590 && sheet->minimumSizeHint().height() <= 324);

        // Without a name the label is hidden rather than left blank.
        sheet->showLocked(QString());
        QVERIFY(!child<QLabel>(*sheet, "lockFileName")->isVisible());
    }

    // Placed over the window's content, the sheet paints all of it.
    void hidesWhatLiesBehindIt() {
        QWidget window;
        window.resize(590, 324);
        // Created before the sheet, so it lies below it in the stacking order.
        auto* behind = new QWidget(&window);
        behind->setAutoFillBackground(true);
        behind->setPalette(paletteWithWindow(Qt::red, Qt::red));
        behind->resize(window.size());
        auto* sheet = new LockSheetView(&window);
        sheet->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // grab() paints the window with its children; in RGB32 an untouched red pixel equals
        // qRgb(255, 0, 0) exactly, so one pixel showing through fails the test.
        const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int red = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                red += shot.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
        QCOMPARE(red, 0);
    }

    void messageIsRedInBothAppearances() {
        LockSheetView sheet;
        auto* message = child<QLabel>(sheet, "lockMessage");
        sheet.setPalette(paletteWithWindow(QColor(0xf0, 0xf0, 0xf0), Qt::black));
        QCOMPARE(message->palette().color(QPalette::WindowText), QColor(0xd7, 0x00, 0x15));
        // The same sheet changes from a light to a dark palette, so the message colour has to be
        // chosen again after construction.
        sheet.setPalette(paletteWithWindow(QColor(0x1e, 0x1f, 0x23), Qt::white));
        QCOMPARE(message->palette().color(QPalette::WindowText), QColor(0xff, 0x6b, 0x68));
    }
};

QTEST_MAIN(LockSheetTest)
#include "LockSheetTest.moc"
