// SPDX-License-Identifier: Apache-2.0
// Caps Lock as the X server has it, toggled the way a user does (a key press
// through XTEST), read by the platform keyboard and shown by the password
// sheet. Runs in a private X server (under-xvfb.sh).

#include "KeyboardState.h"
#include "PasswordPromptView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

using namespace plumewick;

namespace {

bool pressCapsLock() {
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("key"), QStringLiteral("Caps_Lock")}) == 0;
}

} // namespace

class X11KeyboardStateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs Qt's xcb platform and an X server");
    }

    void readsTheServersCapsLock() {
        const std::unique_ptr<KeyboardState> keyboard = createPlatformKeyboardState();
        const std::optional<bool> before = keyboard->isCapsLockOn();
        QVERIFY2(before.has_value(), "the X server tells the lock state");
        QVERIFY(pressCapsLock());
        QTRY_COMPARE(keyboard->isCapsLockOn(), std::optional<bool>(!*before));
        QVERIFY(pressCapsLock());
        QTRY_COMPARE(keyboard->isCapsLockOn(), before);
    }

    void theSheetShowsCapsLockWhileItIsOn() {
        const std::unique_ptr<KeyboardState> keyboard = createPlatformKeyboardState();
        if (keyboard->isCapsLockOn() == std::optional<bool>(true))
            QVERIFY(pressCapsLock());
        PasswordPromptView prompt;
        prompt.show();
        QVERIFY(QTest::qWaitForWindowActive(&prompt));
        auto* field = prompt.findChild<QLineEdit*>(QStringLiteral("passwordField"));
        auto* note = prompt.findChild<QLabel*>(QStringLiteral("capsLockNote"));
        QVERIFY(field && note);
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(!note->isVisible());
        // The real key reaches the focused field, which asks the server again.
        QVERIFY(pressCapsLock());
        QTRY_VERIFY(note->isVisible());
        QVERIFY(pressCapsLock());
        QTRY_VERIFY(!note->isVisible());
    }
};

QTEST_MAIN(X11KeyboardStateTest)
#include "X11KeyboardStateTest.moc"
