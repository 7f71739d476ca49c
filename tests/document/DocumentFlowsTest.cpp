// The open, save and password flows end to end, on real files in a fresh
// temporary folder per test, with the panels answered by a fake chooser.
#include "AppState.h"
#include "EncryptedFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace plumewick;
using namespace plumewick::test;

namespace {

const QString kOpenFailure = QStringLiteral("Incorrect password or corrupted file");
const QString kSaveFailure = QStringLiteral("Failed to save encrypted file");

QList<bool> outcomes(const QSignalSpy& spy) {
    QList<bool> result;
    for (const QList<QVariant>& arguments : spy)
        result << arguments.at(0).toBool();
    return result;
}

// A write that stops after budget bytes, as a disk that fills up: the chunk
// that crosses the budget is written in part and reported short.
document::ChunkWriter fullAfter(qint64 budget) {
    auto left = std::make_shared<qint64>(budget);
    return [left](QFileDevice& file, const char* data, qint64 size) -> qint64 {
        const qint64 taken = std::min(size, *left);
        const qint64 written = taken > 0 ? file.write(data, taken) : 0;
        *left -= std::max<qint64>(written, 0);
        return written;
    };
}

} // namespace

class DocumentFlowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<FakeFileChooser> chooser_;
    std::unique_ptr<AppState> state_;

    QDir dir() const { return QDir(folder_->path()); }
    QString pathOf(const QString& name) const { return dir().filePath(name); }
    QUrl urlOf(const QString& name) const { return fileIn(dir(), name); }

    QStringList filesInFolder() const {
        return dir().entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A first save of text to name under password, run to its completion.
    void saveFirstTime(const QString& name, const QString& text, const QString& password) {
        state_->setText(text);
        chooser_->saveLocations = {urlOf(name)};
        state_->saveDocument();
        state_->confirmPassword(password);
        runQueuedSteps();
        QVERIFY2(document::readEncryptedFile(pathOf(name), password) == text, "the first save did not write");
    }

private slots:
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        chooser_ = std::make_unique<FakeFileChooser>();
        state_ = std::make_unique<AppState>(chooser_.get());
    }

    void cleanup() {
        state_.reset();
        runQueuedSteps();
        chooser_.reset();
        folder_.reset();
    }

    // ---- Opening ------------------------------------------------------------

    void opensWithTheRightPassword() {
        QVERIFY(writeFixture(pathOf(QStringLiteral("notes.etxt")), QStringLiteral("Hello\nworld"),
                             QStringLiteral("s3cret")));
        const QByteArray fileBefore = bytesOfFile(pathOf(QStringLiteral("notes.etxt")));
        const QUrl url = urlOf(QStringLiteral("notes.etxt"));
        state_->setText(QStringLiteral("previous"));
        chooser_->filesToOpen = {url};

        state_->presentOpenPanel();
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->isNewDocument(), false);
        QCOMPARE(state_->pendingSaveURL(), url);
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::Open);
        QCOMPARE(state_->text(), QStringLiteral("previous"));

        const QString typed = QStringLiteral("s3cret");
        state_->confirmPassword(typed);
        QCOMPARE(typed, QStringLiteral("s3cret")); // the view's own string is not ours to wipe
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(state_->pendingSaveURL().isEmpty());
        QCOMPARE(state_->text(), QStringLiteral("previous")); // the completion is still queued
        QVERIFY(state_->currentFileURL().isEmpty());

        runQueuedSteps();
        QCOMPARE(state_->text(), QStringLiteral("Hello\nworld"));
        QCOMPARE(state_->currentFileURL(), url);
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("s3cret")));
        QCOMPARE(state_->isModified(), false);
        QCOMPARE(state_->windowTitle(), QStringLiteral("notes.etxt"));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("notes.etxt"))), fileBefore);

        state_->newDocument(); // the window's close handler forgets the password itself
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("s3cret")));
        state_->forgetPassword();
        QVERIFY(!state_->currentPassword().has_value());
    }

    void wrongPasswordKeepsTheSheetForAnotherTry() {
        QVERIFY(writeFixture(pathOf(QStringLiteral("a.etxt")), QStringLiteral("inside"),
                             QStringLiteral("right")));
        const QUrl url = urlOf(QStringLiteral("a.etxt"));
        state_->setText(QStringLiteral("shown"));
        state_->openDocument(url);

        state_->confirmPassword(QStringLiteral("wrong"));
        runQueuedSteps();
        QCOMPARE(state_->passwordErrorMessage(), kOpenFailure);
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->pendingSaveURL(), url);
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::Open);
        QCOMPARE(state_->text(), QStringLiteral("shown"));
        QVERIFY(state_->currentFileURL().isEmpty());
        QVERIFY(!state_->currentPassword().has_value());

        state_->confirmPassword(QStringLiteral("right"));
        QCOMPARE(state_->passwordErrorMessage(), QString());
        QCOMPARE(state_->showPasswordPrompt(), false);
        runQueuedSteps();
        QCOMPARE(state_->text(), QStringLiteral("inside"));
        QCOMPARE(state_->windowTitle(), QStringLiteral("a.etxt"));
    }

    void unopenableFilesFailAlikeAndCanBeRetried_data() {
        QTest::addColumn<QString>("spoil");
        QTest::newRow("deleted after it was chosen") << QStringLiteral("delete");
        QTest::newRow("empty") << QStringLiteral("empty");
        QTest::newRow("plain text with the extension") << QStringLiteral("plain");
        QTest::newRow("one character changed") << QStringLiteral("flip");
        QTest::newRow("cut in half") << QStringLiteral("truncate");
    }

    void unopenableFilesFailAlikeAndCanBeRetried() {
        QFETCH(QString, spoil);
        const QString path = pathOf(QStringLiteral("doc.etxt"));
        QVERIFY(writeFixture(path, QStringLiteral("the text"), QStringLiteral("pw")));
        const QByteArray good = bytesOfFile(path);
        chooser_->filesToOpen = {urlOf(QStringLiteral("doc.etxt"))};
        state_->presentOpenPanel();

        QByteArray spoiled;
        if (spoil == QLatin1String("plain"))
            spoiled = "just some words\n";
        else if (spoil == QLatin1String("flip")) {
            spoiled = good;
            const qsizetype middle = spoiled.size() / 2;
            spoiled[middle] = spoiled[middle] == 'A' ? 'B' : 'A';
        } else if (spoil == QLatin1String("truncate"))
            spoiled = good.left(good.size() / 2);
        QFile file(path);
        if (spoil == QLatin1String("delete"))
            QVERIFY(file.remove());
        else {
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(spoiled), spoiled.size());
            file.close();
        }

        state_->confirmPassword(QStringLiteral("pw"));
        runQueuedSteps();
        QCOMPARE(state_->passwordErrorMessage(), kOpenFailure);
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->pendingSaveURL(), urlOf(QStringLiteral("doc.etxt")));
        QCOMPARE(state_->text(), QString());
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(good), good.size());
        file.close();
        state_->confirmPassword(QStringLiteral("pw"));
        runQueuedSteps();
        QCOMPARE(state_->text(), QStringLiteral("the text"));
    }

    void cancelledOpenPanelChangesNothing() {
        QSignalSpy announced(state_.get(), &AppState::objectWillChange);
        state_->presentOpenPanel();
        runQueuedSteps();
        QCOMPARE(chooser_->openPanels, 1);
        QCOMPARE(announced.count(), 0);
        QVERIFY(state_->pendingSaveURL().isEmpty());
    }

    void openingAnotherFileWritesNeitherAndSavesBackToIt() {
        QVERIFY(
            writeFixture(pathOf(QStringLiteral("a.etxt")), QStringLiteral("text A"), QStringLiteral("pw A")));
        QVERIFY(
            writeFixture(pathOf(QStringLiteral("b.etxt")), QStringLiteral("text B"), QStringLiteral("pw B")));
        const QByteArray bytesA = bytesOfFile(pathOf(QStringLiteral("a.etxt")));
        const QByteArray bytesB = bytesOfFile(pathOf(QStringLiteral("b.etxt")));
        state_->setMarkdownMode(true);
        chooser_->filesToOpen = {urlOf(QStringLiteral("a.etxt")), urlOf(QStringLiteral("b.etxt"))};
        state_->presentOpenPanel();
        state_->confirmPassword(QStringLiteral("pw A"));
        runQueuedSteps();
        state_->presentOpenPanel();
        state_->confirmPassword(QStringLiteral("pw B"));
        runQueuedSteps();

        QCOMPARE(state_->text(), QStringLiteral("text B"));
        QCOMPARE(state_->currentFileURL(), urlOf(QStringLiteral("b.etxt")));
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("pw B")));
        QCOMPARE(state_->windowTitle(), QStringLiteral("b.etxt"));
        QCOMPARE(state_->isMarkdownMode(), true);
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("a.etxt"))), bytesA);
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("b.etxt"))), bytesB);

        QSignalSpy prompts(state_.get(), &AppState::showPasswordPromptChanged);
        state_->setText(QStringLiteral("text B, edited"));
        state_->saveDocument();
        QCOMPARE(prompts.count(), 0);
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("b.etxt")), QStringLiteral("pw B")),
                 std::optional<QString>(QStringLiteral("text B, edited")));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("a.etxt"))), bytesA);
    }

    // ---- Saving -------------------------------------------------------------

    void firstSaveAsksWhereThenForANewPassword() {
        const QUrl url = urlOf(QStringLiteral("first.etxt"));
        QSignalSpy ended(state_.get(), &AppState::saveEnded);
        state_->setText(QStringLiteral("first words"));
        chooser_->saveLocations = {url};

        state_->saveDocument();
        QCOMPARE(chooser_->proposedNames, QStringList({QStringLiteral("Plumewick.etxt")}));
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->isNewDocument(), true);
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::NewFileSave);
        QCOMPARE(state_->pendingSaveURL(), url);
        QCOMPARE(state_->currentFileURL(), url);
        runQueuedSteps();
        QCOMPARE(state_->windowTitle(), QStringLiteral("first.etxt"));
        QVERIFY2(filesInFolder().isEmpty(), "nothing may be written before the password is confirmed");

        state_->confirmPassword(QStringLiteral("new pw"));
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("first.etxt")}));
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("new pw")));
        QCOMPARE(state_->isNewDocument(), false);
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(state_->pendingSaveURL().isEmpty());
        QCOMPARE(ended.count(), 0);
        QCOMPARE(state_->isModified(), true);

        runQueuedSteps();
        QCOMPARE(outcomes(ended), QList<bool>({true}));
        QCOMPARE(state_->isModified(), false);
        QCOMPARE(state_->currentFileURL(), url);
        QCOMPARE(state_->windowTitle(), QStringLiteral("first.etxt"));
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("first.etxt")), QStringLiteral("new pw")),
                 std::optional<QString>(QStringLiteral("first words")));
    }

    void resaveUsesTheRememberedPassword() {
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("one"), QStringLiteral("pw"));
        QSignalSpy prompts(state_.get(), &AppState::showPasswordPromptChanged);
        QSignalSpy ended(state_.get(), &AppState::saveEnded);
        state_->setText(QStringLiteral("two"));

        state_->saveDocument();
        QCOMPARE(prompts.count(), 0);
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("two")));
        runQueuedSteps();
        QCOMPARE(outcomes(ended), QList<bool>({true}));
        QCOMPARE(state_->isModified(), false);
        QCOMPARE(chooser_->proposedNames.size(), 1);
    }

    void textTypedAfterTheWriteStaysUnsaved() {
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("one"), QStringLiteral("pw"));
        FakeTextSource editor;
        state_->attachTextSource(&editor);
        editor.liveText = QStringLiteral("one and");
        state_->textSourceEdited();
        state_->saveDocument();
        editor.liveText = QStringLiteral("one and more");
        state_->textSourceEdited();
        runQueuedSteps();
        QCOMPARE(state_->isModified(), true);
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("one and")));
        state_->attachTextSource(nullptr);
    }

    void cancelledSavePanelChangesNothing() {
        state_->setText(QStringLiteral("unsaved"));
        QSignalSpy announced(state_.get(), &AppState::objectWillChange);
        QSignalSpy ended(state_.get(), &AppState::saveEnded);
        state_->saveDocument();
        runQueuedSteps();
        QCOMPARE(chooser_->proposedNames.size(), 1);
        QCOMPARE(announced.count(), 0);
        QCOMPARE(outcomes(ended), QList<bool>({false}));
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));
        QVERIFY(filesInFolder().isEmpty());
    }

    void saveDismissedAtTheSheetLeavesNoTrace() {
        QSignalSpy ended(state_.get(), &AppState::saveEnded);
        state_->setText(QStringLiteral("unsaved"));
        chooser_->saveLocations = {urlOf(QStringLiteral("never.etxt"))};
        state_->saveDocument();
        runQueuedSteps();
        QCOMPARE(state_->windowTitle(), QStringLiteral("never.etxt"));

        state_->dismissPasswordPrompt();
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(state_->currentFileURL().isEmpty());
        QCOMPARE(outcomes(ended), QList<bool>({false}));
        runQueuedSteps();
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));
        QVERIFY(filesInFolder().isEmpty());
        QVERIFY(!state_->currentPassword().has_value());
        QCOMPARE(state_->isModified(), true);

        state_->saveDocument();
        QCOMPARE(chooser_->proposedNames.size(), 2);
        QCOMPARE(outcomes(ended), QList<bool>({false, false}));
    }

    void fileWithoutPasswordAsksForItBeforeWriting() {
        QVERIFY(writeFixture(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("old"),
                             QStringLiteral("old pw")));
        state_->openDocument(urlOf(QStringLiteral("doc.etxt")));
        state_->confirmPassword(QStringLiteral("old pw"));
        runQueuedSteps();
        state_->forgetPassword();
        state_->setText(QStringLiteral("new"));
        QSignalSpy ended(state_.get(), &AppState::saveEnded);

        state_->saveDocument();
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->isNewDocument(), false);
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::CurrentFileSave);
        QCOMPARE(state_->pendingSaveURL(), urlOf(QStringLiteral("doc.etxt")));
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("old pw")),
                 std::optional<QString>(QStringLiteral("old")));

        state_->confirmPassword(QStringLiteral("typed pw"));
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("typed pw")));
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("typed pw")),
                 std::optional<QString>(QStringLiteral("new")));
        runQueuedSteps();
        QCOMPARE(outcomes(ended), QList<bool>({true}));
    }

    void unwritableLocationIsReportedAtOnceAndNotClaimed() {
        QFile blocker(pathOf(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy failed(state_.get(), &AppState::saveFailed);
        QSignalSpy ended(state_.get(), &AppState::saveEnded);
        state_->setText(QStringLiteral("words"));
        chooser_->saveLocations = {QUrl::fromLocalFile(pathOf(QStringLiteral("blocker/doc.etxt")))};
        state_->saveDocument();

        state_->confirmPassword(QStringLiteral("pw"));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), kSaveFailure);
        QCOMPARE(outcomes(ended), QList<bool>({false}));
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(state_->currentFileURL().isEmpty());
        QVERIFY(!state_->currentPassword().has_value());
        QCOMPARE(state_->passwordErrorMessage(), QString());
        QCOMPARE(state_->isModified(), true);
        runQueuedSteps();
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));
        QCOMPARE(ended.count(), 1);
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("blocker")}));

        state_->saveDocument();
        QCOMPARE(chooser_->proposedNames.size(), 2);
    }

    void interruptedResaveKeepsTheOldFile() {
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("old text"), QStringLiteral("pw"));
        const QByteArray before = bytesOfFile(pathOf(QStringLiteral("doc.etxt")));
        QSignalSpy failed(state_.get(), &AppState::saveFailed);
        QSignalSpy ended(state_.get(), &AppState::saveEnded);
        state_->setText(QStringLiteral("new text that never lands"));
        AppStateTestAccess::setChunkWriter(*state_, fullAfter(before.size() / 2));

        state_->saveDocument();
        runQueuedSteps();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(outcomes(ended), QList<bool>({false}));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("doc.etxt"))), before);
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("doc.etxt")}));
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("old text")));
        QCOMPARE(state_->isModified(), true);
        QCOMPARE(state_->currentFileURL(), urlOf(QStringLiteral("doc.etxt")));
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("pw")));
    }

    // ---- The pending request ------------------------------------------------

    void handedOverFileReplacesAPendingSave() {
        QVERIFY(writeFixture(pathOf(QStringLiteral("given.etxt")), QStringLiteral("given text"),
                             QStringLiteral("given pw")));
        QSignalSpy ended(state_.get(), &AppState::saveEnded);
        state_->setText(QStringLiteral("mine"));
        chooser_->saveLocations = {urlOf(QStringLiteral("target.etxt"))};
        state_->saveDocument();

        state_->openDocument(urlOf(QStringLiteral("given.etxt")));
        QCOMPARE(outcomes(ended), QList<bool>({false}));
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::Open);
        QCOMPARE(state_->pendingSaveURL(), urlOf(QStringLiteral("given.etxt")));
        QCOMPARE(state_->isNewDocument(), false);
        QCOMPARE(state_->showPasswordPrompt(), true);
        QVERIFY(state_->currentFileURL().isEmpty());

        state_->confirmPassword(QStringLiteral("given pw"));
        runQueuedSteps();
        QCOMPARE(state_->text(), QStringLiteral("given text"));
        QCOMPARE(state_->windowTitle(), QStringLiteral("given.etxt"));
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("given.etxt")}));
        QCOMPARE(ended.count(), 1);
    }

    void raisingTheSheetClearsAnEarlierMessage() {
        state_->openDocument(urlOf(QStringLiteral("missing.etxt")));
        state_->confirmPassword(QStringLiteral("pw"));
        QCOMPARE(state_->passwordErrorMessage(), kOpenFailure);

        QString messageWhenRaised = QStringLiteral("unset");
        connect(state_.get(), &AppState::showPasswordPromptChanged, this, [&](bool shown) {
            messageWhenRaised = shown ? state_->passwordErrorMessage() : messageWhenRaised;
        });
        chooser_->saveLocations = {urlOf(QStringLiteral("doc.etxt"))};
        state_->saveDocument();
        QCOMPARE(messageWhenRaised, QString());
        QCOMPARE(state_->isNewDocument(), true);
    }

    void confirmWithoutARequestOnlyClosesTheSheet() {
        state_->setShowPasswordPrompt(true);
        QSignalSpy announced(state_.get(), &AppState::objectWillChange);
        QSignalSpy prompts(state_.get(), &AppState::showPasswordPromptChanged);
        state_->confirmPassword(QStringLiteral("pw"));
        runQueuedSteps();
        QCOMPARE(announced.count(), 1);
        QCOMPARE(prompts.count(), 1);
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(!state_->currentPassword().has_value());
    }

    void resetWhileASaveWaitsEndsThatSave() {
        QSignalSpy ended(state_.get(), &AppState::saveEnded);
        chooser_->saveLocations = {urlOf(QStringLiteral("doc.etxt"))};
        state_->saveDocument();
        state_->newDocument();
        QCOMPARE(outcomes(ended), QList<bool>({false}));
        runQueuedSteps();
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));
        QCOMPARE(ended.count(), 1);
    }
};

QTEST_GUILESS_MAIN(DocumentFlowsTest)
#include "DocumentFlowsTest.moc"
