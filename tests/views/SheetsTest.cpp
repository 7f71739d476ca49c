// SPDX-License-Identifier: Apache-2.0
// The password sheet and the About panel on their own.

#include "AboutView.h"
#include "KeyboardState.h"
#include "PasswordPromptView.h"
#include "PasswordStrength.h"
#include "SecretString.h"
#include "VersionProvider.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace plumewick;

namespace {

// Drives the password sheet and the About panel as a user would, with key presses, clicks and
// setters, and then reads their child widgets by object name. A slot ending in _data fills a
// table, and the slot of the same name without the ending runs once for each row. The two fakes
// stand between the views and the machine, so versions and Caps Lock are whatever a test says. The
// estimate of guessing time and the wiping of a secret are called directly, without a widget.
class FixedVersions final : public VersionProvider {
public:
    // Neither part is known, which is enough where a test needs a panel but not its version line.
    FixedVersions() = default;
    FixedVersions(const std::optional<QString>& version, const std::optional<QString>& build)
        : version_(version)
        , build_(build) {}
    std::optional<QString> shortVersion() const override { return version_; }
    std::optional<QString> buildNumber() const override { return build_; }

private:
    std::optional<QString> version_;
    std::optional<QString> build_;
};

// A keyboard whose Caps Lock the test sets; nothing means "cannot be known".
class FakeKeyboard final : public KeyboardState {
public:
    explicit FakeKeyboard(const std::optional<bool>& capsLock)
        : capsLock_(capsLock) {}
    std::optional<bool> isCapsLockOn() const override { return capsLock_; }

private:
    // A reference, not a copy: the prompt takes ownership of the keyboard, and the test goes on
    // changing its own variable behind it. That variable must outlive the prompt, and a temporary
    // must not be passed.
    const std::optional<bool>& capsLock_;
};

// Looks through all descendants for both the type and the object name. A missing child ends the
// whole run, so callers can use the pointer without a check. QVERIFY would not do here, since it
// leaves a function with a plain return and this one has a result.
template <typename T> T* child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child named %s", name);
    return found;
}

} // namespace

// The class has no members and each test builds what it needs, so the tests can run singly or in
// any order.
class SheetsTest : public QObject {
    Q_OBJECT

private slots:
    void confirmFollowsTheFields_data() {
        QTest::addColumn<bool>("isNewDocument");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("mismatch");
        // clang-format off
        //                                 new      typed          repeated       enabled  mismatch
        QTest::newRow("open, empty")      << false << QString()    << QString()    << false << false;
        // A single space counts as a password, so the text must not be trimmed before it is tested
        // for being empty.
        QTest::newRow("open, a space")    << false << u" "_qs      << QString()    << true  << false;
        QTest::newRow("open, a word")     << false << u"secret"_qs << QString()    << true  << false;
        QTest::newRow("new, empty")       << true  << QString()    << QString()    << false << false;
        // An empty repeat field is not a mismatch yet; it only keeps the button disabled.
        QTest::newRow("new, once")        << true  << u"secret"_qs << QString()    << false << false;
        QTest::newRow("new, differs")     << true  << u"secret"_qs << u"secreT"_qs << false << true;
        // The line already shows while the repeat is being typed: "secre" differs from "secret"
        // until the last letter.
        QTest::newRow("new, a prefix")    << true  << u"secret"_qs << u"secre"_qs  << false << true;
        // Without a first password there is nothing to differ from, so the line stays away
        // although the two texts are not equal.
        QTest::newRow("new, only repeat") << true  << QString()    << u"secret"_qs << false << false;
        QTest::newRow("new, equal")       << true  << u"secret"_qs << u"secret"_qs << true  << false;
        // clang-format on
    }

    void confirmFollowsTheFields() {
        QFETCH(bool, isNewDocument);
        QFETCH(QString, typed);
        QFETCH(QString, repeated);
        QFETCH(bool, enabled);
        QFETCH(bool, mismatch);
        PasswordPromptView prompt;
        prompt.setNewDocument(isNewDocument);
        prompt.show();
        auto* field = child<QLineEdit>(prompt, "passwordField");
        auto* repeat = child<QLineEdit>(prompt, "repeatPasswordField");
        // isVisible is true only when the parents are shown as well, which is why the prompt is
        // shown before this check.
        QCOMPARE(repeat->isVisible(), isNewDocument);
        QTest::keyClicks(field, typed);
        if (isNewDocument)
            QTest::keyClicks(repeat, repeated);
        auto* confirm = child<QPushButton>(prompt, "confirmButton");
        QCOMPARE(confirm->isEnabled(), enabled);
        auto* mismatchLine = child<QLabel>(prompt, "passwordMismatch");
        // A label that is hidden and one that is visible but empty both count as no mismatch, so
        // the sheet may use either way.
        QCOMPARE(mismatchLine->isVisible() && !mismatchLine->text().isEmpty(), mismatch);
        if (mismatch)
            QCOMPARE(mismatchLine->text(), u"Passwords do not match"_qs);
        QSignalSpy confirmed(&prompt, &PasswordPromptView::confirmed);
        // A disabled button ignores the click, so the same line checks both outcomes: one signal
        // when enabled, none otherwise.
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(confirmed.count(), enabled ? 1 : 0);
        // The password is the first field's text, whether or not it could be confirmed, and
        // confirming does not clear it.
        QCOMPARE(prompt.password(), typed);
    }

    void titlesPlaceholdersAndSize() {
        PasswordPromptView prompt;
        prompt.show();
        auto* title = child<QLabel>(prompt, "passwordTitle");
        QCOMPARE(title->text(), u"Enter password"_qs);
        QCOMPARE(child<QLineEdit>(prompt, "passwordField")->placeholderText(), u"Enter Password"_qs);
        QCOMPARE(prompt.size(), QSize(300, 150));
        prompt.setErrorMessage(u"Incorrect password or corrupted file"_qs);
        // The message takes room the sheet already has, so a failed attempt does not make it jump
        // in size.
        QCOMPARE(prompt.size(), QSize(300, 150));

        prompt.setNewDocument(true);
        QCOMPARE(title->text(), u"Set a password"_qs);
        QCOMPARE(child<QLineEdit>(prompt, "repeatPasswordField")->placeholderText(), u"Repeat Password"_qs);
        QCOMPARE(prompt.width(), 300);
        QVERIFY2(prompt.height() > 150, "the sheet must grow for the repeat field");
    }

    void messageLineSitsFivePixelsUnderTheField() {
        PasswordPromptView prompt;
        prompt.show();
        auto* message = child<QLabel>(prompt, "passwordMessage");
        QVERIFY(!message->isVisible());
        prompt.setErrorMessage(u"Incorrect password or corrupted file"_qs);
        // Retries while the event loop runs, which also gives the layout time to place the label
        // before its geometry is read.
        QTRY_VERIFY(message->isVisible());
        QCOMPARE(message->text(), u"Incorrect password or corrupted file"_qs);
        // As plain text, a message that happens to contain markup is shown letter by letter and
        // not interpreted.
        QCOMPARE(message->textFormat(), Qt::PlainText);
        // QRect's bottom is its last row, top + height - 1, so the row below it is bottom + 1. A
        // field at 60 with a height of 22 ends at 81 and the label starts at 82.
        auto* field = child<QLineEdit>(prompt, "passwordField");
        auto* confirm = child<QPushButton>(prompt, "confirmButton");
        // The label starts right under the field; its text 5 px further down.
        QCOMPARE(message->geometry().top(), field->geometry().bottom() + 1);
        // The gap is a margin inside the label and not spacing in the layout, so the geometry
        // alone would not show it.
        QCOMPARE(message->contentsMargins().top(), 5);
        QVERIFY(confirm->geometry().top() > message->geometry().bottom());
        // Limits on the three channels instead of one exact value, so the shade may change as long
        // as it stays red.
        const QColor red = message->palette().color(QPalette::WindowText);
        QVERIFY2(red.red() > 150 && red.green() < 110 && red.blue() < 110, "the message is red");

        prompt.setErrorMessage(QString());
        QVERIFY(!message->isVisible());
    }

    void returnDoesNothingEscapeDismisses() {
        PasswordPromptView prompt;
        prompt.open();
        auto* field = child<QLineEdit>(prompt, "passwordField");
        QTest::keyClicks(field, u"secret"_qs);
        QSignalSpy confirmed(&prompt, &PasswordPromptView::confirmed);
        QSignalSpy rejected(&prompt, &QDialog::rejected);
        QSignalSpy accepted(&prompt, &QDialog::accepted);
        // A QDialog normally presses its default button on Return. This sheet must not, even
        // though the password typed above could be confirmed. Return is the main key and Enter the
        // one on the keypad, and both are tried.
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
        QCOMPARE(confirmed.count(), 0);
        QCOMPARE(accepted.count(), 0);
        QVERIFY(prompt.isVisible());
        QCOMPARE(field->text(), u"secret"_qs);

        // Escape goes to the field, which must let it through to the dialog. It closes the sheet
        // as rejected, without a confirmation.
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(confirmed.count(), 0);
        QVERIFY(!prompt.isVisible());
    }

    void returnOnTheFocusedConfirmButtonConfirms() {
        PasswordPromptView prompt;
        prompt.open();
        QTest::keyClicks(child<QLineEdit>(prompt, "passwordField"), u"secret"_qs);
        auto* confirm = child<QPushButton>(prompt, "confirmButton");
        QSignalSpy confirmed(&prompt, &PasswordPromptView::confirmed);
        // With the focus on the button, the keys that do nothing in the field do confirm. The
        // sheet stays usable after each one, so the counts are running totals: 1, 2, 3.
        confirm->setFocus();
        QTest::keyClick(confirm, Qt::Key_Return);
        QCOMPARE(confirmed.count(), 1);
        QTest::keyClick(confirm, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(confirmed.count(), 2);
        QTest::keyClick(confirm, Qt::Key_Space);
        QCOMPARE(confirmed.count(), 3);
    }

    void eachFieldShowsItsTextUntilTheSheetIsRaisedAgain() {
        PasswordPromptView prompt;
        prompt.setNewDocument(true);
        prompt.open();
        for (const char* name : {"passwordField", "repeatPasswordField"}) {
            auto* field = child<QLineEdit>(prompt, name);
            // The eye must stay the only action, because the tests reach it as the first one.
            QCOMPARE(field->actions().size(), 1);
            QAction* toggle = field->actions().constFirst();
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QVERIFY2(!toggle->icon().isNull(), name);
            // The key identifies an icon's contents, so a different key after the toggle means
            // that another icon was set.
            const qint64 maskedIcon = toggle->icon().cacheKey();
            toggle->trigger();
            QCOMPARE(field->echoMode(), QLineEdit::Normal);
            QVERIFY2(toggle->icon().cacheKey() != maskedIcon, "the eye shows which way it toggles");
            // The hint asks input methods not to store what is typed, and it has to survive the
            // change of echo mode.
            QVERIFY2(field->inputMethodHints() & Qt::ImhSensitiveData, "shown, it is still a password");
        }
        // Showing one field leaves the other as it was.
        auto* field = child<QLineEdit>(prompt, "passwordField");
        field->actions().constFirst()->trigger();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(prompt, "repeatPasswordField")->echoMode(), QLineEdit::Normal);

        // The first field is shown again, so both are in clear text when the sheet is hidden.
        // Otherwise the check after reopening would prove nothing for this one.
        field->actions().constFirst()->trigger();
        prompt.hide();
        prompt.open();
        for (const char* name : {"passwordField", "repeatPasswordField"}) {
            QCOMPARE(child<QLineEdit>(prompt, name)->echoMode(), QLineEdit::Password);
            // The eye's own state must go back together with the echo mode, or the next press
            // would turn it the wrong way.
            QVERIFY(!child<QLineEdit>(prompt, name)->actions().constFirst()->isChecked());
        }
    }

    void capsLockIsShownWhileOn_data() {
        QTest::addColumn<bool>("isNewDocument");
        QTest::addColumn<std::optional<bool>>("capsLock");
        QTest::addColumn<bool>("shown");
        using C = std::optional<bool>;
        // clang-format off
        //                              new      Caps Lock   shown
        QTest::newRow("open, on")      << false << C(true)  << true;
        QTest::newRow("open, off")     << false << C(false) << false;
        // A keyboard that cannot tell is treated like one with the lock off: no note, and no guess
        // shown to the user.
        QTest::newRow("open, unknown") << false << C()      << false;
        QTest::newRow("new, on")       << true  << C(true)  << true;
        QTest::newRow("new, unknown")  << true  << C()      << false;
        // clang-format on
    }

    void capsLockIsShownWhileOn() {
        QFETCH(bool, isNewDocument);
        QFETCH(std::optional<bool>, capsLock);
        QFETCH(bool, shown);
        // Declared before the prompt, because the fake keyboard inside it refers to this variable.
        // It starts as unknown, so the sheet opens without the note and its height can serve as
        // the baseline.
        std::optional<bool> keyboard;
        PasswordPromptView prompt(std::make_unique<FakeKeyboard>(keyboard));
        prompt.setNewDocument(isNewDocument);
        prompt.open();
        auto* note = child<QLabel>(prompt, "capsLockNote");
        QVERIFY(!note->isVisible());
        const int height = prompt.height();

        // The lock key's own press is what tells the sheet.
        auto* field = child<QLineEdit>(prompt, "passwordField");
        // Changed before the key press, since the sheet asks the keyboard while it handles that
        // press.
        keyboard = capsLock;
        QTest::keyClick(field, Qt::Key_CapsLock);
        QCOMPARE(note->isVisible(), shown);
        QCOMPARE(note->text(), u"Caps Lock is on"_qs);
        QVERIFY2(!shown || note->geometry().top() > field->geometry().bottom(),
                 "the note is under the field");
        // The sheet has to grow exactly when the note is shown and keep its height otherwise; the
        // width never changes with it.
        QCOMPARE(prompt.height() > height, shown);
        QCOMPARE(prompt.width(), 300);

        // Any other key makes the sheet ask again too. With the lock off, the note goes and the
        // height returns to the very same value, not merely a smaller one.
        keyboard = false;
        QTest::keyClick(field, Qt::Key_A);
        QVERIFY(!note->isVisible());
        QCOMPARE(prompt.height(), height);

        // Changed while another window had the keyboard: known again on return.
        keyboard = capsLock;
        // The event is sent straight to the prompt, so no real change of window is needed.
        // sendEvent returns after it has been handled, and the note can be checked at once.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&prompt, &activate);
        QCOMPARE(note->isVisible(), shown);
    }

    void strengthHintForANewPassword_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("hint");
        // clang-format off
        //                                 password                              hint
        QTest::newRow("a common word")    << u"password"_qs                    << u"Could be guessed instantly"_qs;
        QTest::newRow("a name and year")  << u"Plumewick2024"_qs               << u"Could be guessed in seconds"_qs;
        QTest::newRow("a mangled word")   << u"Tr0ub4dor&3"_qs                 << u"Could be guessed in hours"_qs;
        // Length counts for more than variety here: 28 characters of plain words and spaces end in
        // centuries, while the 11 mixed characters of the row above end in hours.
        QTest::newRow("four words")       << u"correct horse battery staple"_qs << u"Could be guessed in centuries"_qs;
        // clang-format on
    }

    void strengthHintForANewPassword() {
        QFETCH(QString, password);
        QFETCH(QString, hint);
        PasswordPromptView prompt;
        prompt.setNewDocument(true);
        prompt.show();
        auto* strength = child<QLabel>(prompt, "passwordStrength");
        // Nothing is said about an empty field, although an empty password would be the easiest to
        // guess.
        QVERIFY(strength->text().isEmpty());
        QTest::keyClicks(child<QLineEdit>(prompt, "passwordField"), password);
        // Compared without waiting, so the hint must be brought up to date within the key press
        // itself.
        QCOMPARE(strength->text(), hint);
        QVERIFY(strength->isVisible());
        QVERIFY2(strength->toolTip().contains(u"SHA-256"_qs), "the hint says what the estimate assumes");
        // A weak password is the user's choice: it is never refused.
        QTest::keyClicks(child<QLineEdit>(prompt, "repeatPasswordField"), password);
        QVERIFY(child<QPushButton>(prompt, "confirmButton")->isEnabled());
        // Its colour goes from red to green with the time.
        const QColor colour = strength->palette().color(QPalette::WindowText);
        // Only the two ends of the scale have a colour checked. The rows for seconds and hours
        // pass through both conditions untouched.
        if (hint.endsWith(u"instantly"))
            QVERIFY2(colour.red() > 150 && colour.green() < 110, "a weak password is shown in red");
        if (hint.endsWith(u"centuries"))
            QVERIFY2(colour.green() > colour.red() && colour.green() > colour.blue(),
                     "a strong one in green");
    }

    void noStrengthHintForAnExistingPassword() {
        PasswordPromptView prompt;
        prompt.show();
        QTest::keyClicks(child<QLineEdit>(prompt, "passwordField"), u"password"_qs);
        QVERIFY(!child<QLabel>(prompt, "passwordStrength")->isVisible());
        // A new prompt is one for an existing password. It shows no hint and keeps no extra room
        // for one.
        QCOMPARE(prompt.size(), QSize(300, 150));
    }

    // Each bucket's edge, crossed from both sides: 2^bits guesses at 10^10 a
    // second against one second, a minute, an hour, a day, a month, a year and
    // a hundred years.
    void guessTimeBuckets_data() {
        QTest::addColumn<double>("bits");
        QTest::addColumn<GuessTime>("time");
        constexpr double day = 86400;
        constexpr double year = 365.25 * day;
        // Each edge is paired with the bucket that begins there. The list must stay in rising
        // order, since the loop below takes the bucket under an edge from the pair before it.
        const std::pair<double, GuessTime> edges[] = {
            {1, GuessTime::Seconds},
            {60, GuessTime::Minutes},
            {3600, GuessTime::Hours},
            {day, GuessTime::Days},
            {year / 12, GuessTime::Months},
            {year, GuessTime::Years},
            {100 * year, GuessTime::Centuries},
        };
        GuessTime below = GuessTime::Instantly;
        for (const auto& [seconds, above] : edges) {
            // The edge in bits is the power of two that gives that many guesses. One second is
            // log2(1e10), about 33.22 bits, and an hour is about 45.03. A hundredth of a bit
            // changes the time by about 0.7 percent, enough to clear rounding and still be close
            // to the edge.
            const double bits = std::log2(seconds * 1e10);
            QTest::addRow("just under %g s", seconds) << bits - 0.01 << below;
            QTest::addRow("just over %g s", seconds) << bits + 0.01 << above;
            // The bucket above this edge is the one below the next: after one second it is
            // Seconds, which is then expected just under a minute.
            below = above;
        }
        QTest::newRow("nothing to guess") << 0.0 << GuessTime::Instantly;
        // Two to the power of 2000 is far above the largest double, near 2 to the power of 1024,
        // so the guesses become infinite if computed that way. The answer must still be the last
        // bucket.
        QTest::newRow("beyond a double's range") << 2000.0 << GuessTime::Centuries;
    }

    void guessTimeBuckets() {
        QFETCH(double, bits);
        QFETCH(GuessTime, time);
        QCOMPARE(guessTimeForBits(bits), time);
    }

    void fileNameUnderTheTitle() {
        PasswordPromptView prompt;
        prompt.show();
        auto* name = child<QLabel>(prompt, "passwordFileName");
        auto* title = child<QLabel>(prompt, "passwordTitle");
        QVERIFY(!name->isVisible());

        prompt.setFileName(u"Notes.etxt"_qs);
        QCOMPARE(name->text(), u"Notes.etxt"_qs);
        QVERIFY(name->isVisible());
        // The name's line was only just made visible, so its place is right once the layout has
        // run.
        QTRY_VERIFY(name->geometry().top() > title->geometry().bottom());
        QCOMPARE(prompt.width(), 300);
        QVERIFY2(prompt.height() > 150, "the sheet grows by the name's line");
        const QColor secondary = name->palette().color(QPalette::WindowText);
        const QColor primary = title->palette().color(QPalette::WindowText);
        const QColor window = prompt.palette().color(QPalette::Window);
        // Distances in lightness, not fixed colours, so the check holds for a dark palette as well
        // as a light one.
        QVERIFY2(std::abs(secondary.lightness() - window.lightness()) <
                     std::abs(primary.lightness() - window.lightness()),
                 "the name is in the secondary colour, nearer the background than the title");

        // With its ending this is 85 characters, too wide for a sheet of 300 pixels. The middle is
        // cut so that the ending stays readable, and the tooltip keeps the full name.
        const QString longName = QString(80, u'x') + u".etxt"_qs;
        prompt.setFileName(longName);
        QVERIFY2(name->text() != longName && name->text().endsWith(u".etxt"),
                 "a long name is shortened in the middle");
        QCOMPARE(name->toolTip(), longName);
        // The label's wish for width stays within the sheet, or a long name would push the sheet
        // wider.
        QVERIFY(name->sizeHint().width() <= 300);

        prompt.setFileName(QString());
        QVERIFY(!name->isVisible());
        // Taking the name away gives back the original size, so the room for its line is not kept.
        QCOMPARE(prompt.size(), QSize(300, 150));
    }

    void clearPasswordEmptiesBothFields() {
        PasswordPromptView prompt;
        prompt.setNewDocument(true);
        prompt.show();
        QTest::keyClicks(child<QLineEdit>(prompt, "passwordField"), u"secret"_qs);
        QTest::keyClicks(child<QLineEdit>(prompt, "repeatPasswordField"), u"secret"_qs);
        prompt.clearPassword();
        QCOMPARE(prompt.password(), QString());
        QCOMPARE(child<QLineEdit>(prompt, "repeatPasswordField")->text(), QString());
        // Clearing counts as a change of the fields, so the button follows it and the emptied
        // sheet cannot be confirmed.
        QVERIFY(!child<QPushButton>(prompt, "confirmButton")->isEnabled());
    }

    // A field shown in clear offers undo again (Qt refuses it only while the
    // text is masked), so a wipe that keeps the history would hand the password
    // back to the next undo.
    void wipedFieldsCannotUndoThePasswordBack_data() {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<bool>("turnedToOpen");
        // clang-format off
        //                                                 field                        sheet turned to open
        QTest::newRow("first field, cleared")           << u"passwordField"_qs       << false;
        QTest::newRow("repeat field, cleared")          << u"repeatPasswordField"_qs << false;
        // Turning the sheet to an open takes the repeat field away, and the text in it has to be
        // wiped on that path as well.
        QTest::newRow("repeat field, sheet for an open") << u"repeatPasswordField"_qs << true;
        // clang-format on
    }

    void wipedFieldsCannotUndoThePasswordBack() {
        QFETCH(QString, fieldName);
        QFETCH(bool, turnedToOpen);
        PasswordPromptView prompt;
        prompt.setNewDocument(true);
        prompt.show();
        auto* field = prompt.findChild<QLineEdit*>(fieldName);
        QVERIFY(field);
        // Typed and not set, because setText clears a line edit's undo history and there would be
        // nothing left to undo.
        QTest::keyClicks(field, u"hunter2"_qs);
        if (turnedToOpen) {
            prompt.setNewDocument(false);
            // Turned back to a new document, so the repeat field is in use again when its text is
            // read.
            prompt.setNewDocument(true);
        } else {
            prompt.clearPassword();
        }
        QCOMPARE(field->text(), QString());
        // Masked, the field would refuse the undo anyway and the test would pass without a proper
        // wipe.
        field->setEchoMode(QLineEdit::Normal);
        field->undo();
        QCOMPARE(field->text(), QString());
        QVERIFY(!field->isUndoAvailable());
    }

    void wipeSecretLeavesASharedCopyAlone() {
        QString kept = u"secret"_qs;
        // A string made from a literal points to static data. detach gives it a buffer of its own,
        // and the copy below then shares that buffer. Overwriting it in place through sharer would
        // destroy the text of kept too, which is what the final comparison rules out.
        kept.detach();
        QString sharer = kept;
        document::wipeSecret(sharer);
        QCOMPARE(kept, u"secret"_qs);
    }

    void aboutShowsTheVersion_data() {
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<std::optional<QString>>("build");
        QTest::addColumn<QString>("line");
        using V = std::optional<QString>;
        QTest::newRow("both") << V(u"1.0.0"_qs) << V(u"42"_qs) << u"Version 1.0.0 (42)"_qs;
        // Each missing part is replaced by itself, so a known build number still shows beside an
        // unknown version.
        QTest::newRow("neither") << V() << V() << u"Version N/A (N/A)"_qs;
        QTest::newRow("no build") << V(u"1.0.0"_qs) << V() << u"Version 1.0.0 (N/A)"_qs;
        QTest::newRow("no version") << V() << V(u"42"_qs) << u"Version N/A (42)"_qs;
    }

    void aboutShowsTheVersion() {
        QFETCH(std::optional<QString>, version);
        QFETCH(std::optional<QString>, build);
        QFETCH(QString, line);
        // Declared before the panel, which is given it by reference, so it is destroyed after it.
        FixedVersions versions(version, build);
        AboutView about(versions);
        about.show();
        QCOMPARE(child<QLabel>(about, "aboutVersion")->text(), line);
        QCOMPARE(child<QLabel>(about, "aboutName")->text(), u"Plumewick"_qs);
        QVERIFY(!child<QLabel>(about, "aboutCopyright")->text().isEmpty());
        // Set in pixels and not in points, so the size does not vary with the screen's resolution
        // setting.
        QCOMPARE(child<QLabel>(about, "aboutVersion")->font().pixelSize(), 12);
        QCOMPARE(child<QLabel>(about, "aboutCopyright")->font().pixelSize(), 9);
        QCOMPARE(child<QWidget>(about, "aboutContent")->size(), QSize(240, 160));
        // The fixed size belongs to the content; the panel around it has to be larger in both
        // directions.
        QVERIFY(about.width() > 240 && about.height() > 160);
    }

    void aboutIconHasItsNaturalSize() {
        FixedVersions versions;
        AboutView about(versions);
        const QPixmap icon = child<QLabel>(about, "aboutIcon")->pixmap();
        QVERIFY2(!icon.isNull(), "the \"icon\" resource must load");
        // The size is taken after dividing by the device pixel ratio: an image of 128 by 128
        // pixels at a ratio of 2 counts as 64 by 64.
        QCOMPARE(icon.deviceIndependentSize().toSize(), QSize(64, 64));
    }

    void buildVersionComesFromTheProject() {
        BuildVersionProvider versions;
        // The literal has to follow the project's version whenever that changes. A provider that
        // knows no version fails here too, since an empty optional equals no value.
        QCOMPARE(versions.shortVersion(), std::optional<QString>(u"1.0.0"_qs));
    }
};

// Makes the application object the widgets need and runs the slots. The generated code is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(SheetsTest)
#include "SheetsTest.moc"
