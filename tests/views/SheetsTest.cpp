// The password sheet and the About panel on their own.

#include "AboutView.h"
#include "PasswordPromptView.h"
#include "SecretString.h"
#include "VersionProvider.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace plumewick;

namespace {

class FixedVersions final : public VersionProvider {
public:
    FixedVersions() = default;
    FixedVersions(const std::optional<QString>& version, const std::optional<QString>& build)
        : version_(version)
        , build_(build)
    {
    }
    std::optional<QString> shortVersion() const override { return version_; }
    std::optional<QString> buildNumber() const override { return build_; }

private:
    std::optional<QString> version_;
    std::optional<QString> build_;
};

template <typename T>
T* child(QWidget& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child named %s", name);
    return found;
}

} // namespace

class SheetsTest : public QObject {
    Q_OBJECT

private slots:
    void confirmFollowsTheFields_data()
    {
        QTest::addColumn<bool>("isNewDocument");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<bool>("enabled");
        //                              new    typed        repeated     enabled
        QTest::newRow("open, empty")   << false << QString() << QString() << false;
        QTest::newRow("open, a space") << false << u" "_qs    << QString() << true;
        QTest::newRow("open, a word")  << false << u"secret"_qs << QString() << true;
        QTest::newRow("new, empty")    << true  << QString() << QString() << false;
        QTest::newRow("new, once")     << true  << u"secret"_qs << QString() << false;
        QTest::newRow("new, differs")  << true  << u"secret"_qs << u"secreT"_qs << false;
        QTest::newRow("new, only repeat") << true << QString() << u"secret"_qs << false;
        QTest::newRow("new, equal")    << true  << u"secret"_qs << u"secret"_qs << true;
    }

    void confirmFollowsTheFields()
    {
        QFETCH(bool, isNewDocument);
        QFETCH(QString, typed);
        QFETCH(QString, repeated);
        QFETCH(bool, enabled);
        PasswordPromptView prompt;
        prompt.setNewDocument(isNewDocument);
        prompt.show();
        auto* field = child<QLineEdit>(prompt, "passwordField");
        auto* repeat = child<QLineEdit>(prompt, "repeatPasswordField");
        QCOMPARE(repeat->isVisible(), isNewDocument);
        QTest::keyClicks(field, typed);
        if (isNewDocument)
            QTest::keyClicks(repeat, repeated);
        auto* confirm = child<QPushButton>(prompt, "confirmButton");
        QCOMPARE(confirm->isEnabled(), enabled);
        QSignalSpy confirmed(&prompt, &PasswordPromptView::confirmed);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(confirmed.count(), enabled ? 1 : 0);
        QCOMPARE(prompt.password(), typed);
    }

    void titlesPlaceholdersAndSize()
    {
        PasswordPromptView prompt;
        prompt.show();
        auto* title = child<QLabel>(prompt, "passwordTitle");
        QCOMPARE(title->text(), u"Enter password"_qs);
        QCOMPARE(child<QLineEdit>(prompt, "passwordField")->placeholderText(), u"Enter Password"_qs);
        QCOMPARE(prompt.size(), QSize(300, 150));
        prompt.setErrorMessage(u"Incorrect password or corrupted file"_qs);
        QCOMPARE(prompt.size(), QSize(300, 150));

        prompt.setNewDocument(true);
        QCOMPARE(title->text(), u"Set a password"_qs);
        QCOMPARE(child<QLineEdit>(prompt, "repeatPasswordField")->placeholderText(), u"Repeat Password"_qs);
        QCOMPARE(prompt.width(), 300);
        QVERIFY2(prompt.height() > 150, "the sheet must grow for the repeat field");
    }

    void messageLineSitsFivePixelsUnderTheField()
    {
        PasswordPromptView prompt;
        prompt.show();
        auto* message = child<QLabel>(prompt, "passwordMessage");
        QVERIFY(!message->isVisible());
        prompt.setErrorMessage(u"Incorrect password or corrupted file"_qs);
        QTRY_VERIFY(message->isVisible());
        QCOMPARE(message->text(), u"Incorrect password or corrupted file"_qs);
        QCOMPARE(message->textFormat(), Qt::PlainText);
        auto* field = child<QLineEdit>(prompt, "passwordField");
        auto* confirm = child<QPushButton>(prompt, "confirmButton");
        // The label starts right under the field; its text 5 px further down.
        QCOMPARE(message->geometry().top(), field->geometry().bottom() + 1);
        QCOMPARE(message->contentsMargins().top(), 5);
        QVERIFY(confirm->geometry().top() > message->geometry().bottom());
        const QColor red = message->palette().color(QPalette::WindowText);
        QVERIFY2(red.red() > 150 && red.green() < 110 && red.blue() < 110, "the message is red");

        prompt.setErrorMessage(QString());
        QVERIFY(!message->isVisible());
    }

    void returnDoesNothingEscapeDismisses()
    {
        PasswordPromptView prompt;
        prompt.open();
        auto* field = child<QLineEdit>(prompt, "passwordField");
        QTest::keyClicks(field, u"secret"_qs);
        QSignalSpy confirmed(&prompt, &PasswordPromptView::confirmed);
        QSignalSpy rejected(&prompt, &QDialog::rejected);
        QSignalSpy accepted(&prompt, &QDialog::accepted);
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
        QCOMPARE(confirmed.count(), 0);
        QCOMPARE(accepted.count(), 0);
        QVERIFY(prompt.isVisible());
        QCOMPARE(field->text(), u"secret"_qs);

        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(confirmed.count(), 0);
        QVERIFY(!prompt.isVisible());
    }

    void clearPasswordEmptiesBothFields()
    {
        PasswordPromptView prompt;
        prompt.setNewDocument(true);
        prompt.show();
        QTest::keyClicks(child<QLineEdit>(prompt, "passwordField"), u"secret"_qs);
        QTest::keyClicks(child<QLineEdit>(prompt, "repeatPasswordField"), u"secret"_qs);
        prompt.clearPassword();
        QCOMPARE(prompt.password(), QString());
        QCOMPARE(child<QLineEdit>(prompt, "repeatPasswordField")->text(), QString());
        QVERIFY(!child<QPushButton>(prompt, "confirmButton")->isEnabled());
    }

    // A field shown in clear offers undo again (Qt refuses it only while the
    // text is masked), so a wipe that keeps the history would hand the password
    // back to the next undo.
    void wipedFieldsCannotUndoThePasswordBack_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<bool>("turnedToOpen");
        //                                                 field                        sheet turned to open
        QTest::newRow("first field, cleared")           << u"passwordField"_qs       << false;
        QTest::newRow("repeat field, cleared")          << u"repeatPasswordField"_qs << false;
        QTest::newRow("repeat field, sheet for an open") << u"repeatPasswordField"_qs << true;
    }

    void wipedFieldsCannotUndoThePasswordBack()
    {
        QFETCH(QString, fieldName);
        QFETCH(bool, turnedToOpen);
        PasswordPromptView prompt;
        prompt.setNewDocument(true);
        prompt.show();
        auto* field = prompt.findChild<QLineEdit*>(fieldName);
        QVERIFY(field);
        QTest::keyClicks(field, u"hunter2"_qs);
        if (turnedToOpen) {
            prompt.setNewDocument(false);
            prompt.setNewDocument(true);
        } else {
            prompt.clearPassword();
        }
        QCOMPARE(field->text(), QString());
        field->setEchoMode(QLineEdit::Normal);
        field->undo();
        QCOMPARE(field->text(), QString());
        QVERIFY(!field->isUndoAvailable());
    }

    void wipeSecretLeavesASharedCopyAlone()
    {
        QString kept = u"secret"_qs;
        kept.detach();
        QString sharer = kept;
        document::wipeSecret(sharer);
        QCOMPARE(kept, u"secret"_qs);
    }

    void aboutShowsTheVersion_data()
    {
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<std::optional<QString>>("build");
        QTest::addColumn<QString>("line");
        using V = std::optional<QString>;
        QTest::newRow("both")       << V(u"1.0.0"_qs) << V(u"42"_qs)  << u"Version 1.0.0 (42)"_qs;
        QTest::newRow("neither")    << V()            << V()          << u"Version N/A (N/A)"_qs;
        QTest::newRow("no build")   << V(u"1.0.0"_qs) << V()          << u"Version 1.0.0 (N/A)"_qs;
        QTest::newRow("no version") << V()            << V(u"42"_qs)  << u"Version N/A (42)"_qs;
    }

    void aboutShowsTheVersion()
    {
        QFETCH(std::optional<QString>, version);
        QFETCH(std::optional<QString>, build);
        QFETCH(QString, line);
        FixedVersions versions(version, build);
        AboutView about(versions);
        about.show();
        QCOMPARE(child<QLabel>(about, "aboutVersion")->text(), line);
        QCOMPARE(child<QLabel>(about, "aboutName")->text(), u"Plumewick"_qs);
        QVERIFY(!child<QLabel>(about, "aboutCopyright")->text().isEmpty());
        QCOMPARE(child<QLabel>(about, "aboutVersion")->font().pixelSize(), 12);
        QCOMPARE(child<QLabel>(about, "aboutCopyright")->font().pixelSize(), 9);
        QCOMPARE(child<QWidget>(about, "aboutContent")->size(), QSize(240, 160));
        QVERIFY(about.width() > 240 && about.height() > 160);
    }

    void aboutIconHasItsNaturalSize()
    {
        FixedVersions versions;
        AboutView about(versions);
        const QPixmap icon = child<QLabel>(about, "aboutIcon")->pixmap();
        QVERIFY2(!icon.isNull(), "the \"icon\" resource must load");
        QCOMPARE(icon.deviceIndependentSize().toSize(), QSize(64, 64));
    }

    void buildVersionComesFromTheProject()
    {
        BuildVersionProvider versions;
        QCOMPARE(versions.shortVersion(), std::optional<QString>(u"1.0.0"_qs));
    }
};

QTEST_MAIN(SheetsTest)
#include "SheetsTest.moc"
