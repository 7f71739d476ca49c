// SPDX-License-Identifier: Apache-2.0
// The document state's side of locking: while locked it holds an empty text,
// so nothing may be written; a failed seal changes nothing; what waited on the
// document goes when it locks; another document ends the lock.
#include "AppState.h"
#include "TestSupport.h"
#include "internal/RandomSource.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace plumewick;
using namespace plumewick::test;

namespace {

const QString kPassword = QStringLiteral("pw");

bool failingSource(std::span<std::uint8_t>, void*) {
    return false;
}

} // namespace

class AppStateLockTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<FakeFileChooser> chooser_;
    std::unique_ptr<FakeDiskChangeQuestion> question_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<FakeTextSource> editor_;

    QString path() const { return folder_->filePath(QStringLiteral("notes.etxt")); }

    // The editor takes over the text, and keeps the save's copy waiting as a
    // load under way does.
    void attachLoadingEditor() {
        editor_ = std::make_unique<FakeTextSource>();
        editor_->liveText = state_->text();
        state_->attachTextSource(editor_.get());
        editor_->follow(*state_);
        editor_->loading = true;
    }

private slots:
    // An opened document with unsaved edits.
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        chooser_ = std::make_unique<FakeFileChooser>();
        question_ = std::make_unique<FakeDiskChangeQuestion>();
        state_ = std::make_unique<AppState>(chooser_.get());
        state_->setDiskChangeQuestion(question_.get());
        QVERIFY(writeFixture(path(), QStringLiteral("on disk"), kPassword));
        state_->openDocument(QUrl::fromLocalFile(path()));
        state_->confirmPassword(kPassword);
        runQueuedSteps();
        QCOMPARE(state_->text(), QStringLiteral("on disk"));
        state_->setText(QStringLiteral("on disk, edited"));
    }

    void cleanup() {
        state_.reset();
        editor_.reset();
        runQueuedSteps();
    }

    // A lock waits for the save under way: once it returns no worker holds the
    // text or the password, and the file holds what the save took.
    void aLockFinishesTheSaveUnderWayFirst_data() {
        QTest::addColumn<bool>("copyUnderWay");
        QTest::newRow("copy of the text under way") << true;
        QTest::newRow("worker writing") << false;
    }
    void aLockFinishesTheSaveUnderWayFirst() {
        QFETCH(bool, copyUnderWay);
        if (copyUnderWay)
            attachLoadingEditor();
        SaveOutcomes ended;
        state_->saveDocument(ended.record());
        QVERIFY(state_->isSaving());

        QVERIFY(state_->lockDocument({}));
        QVERIFY2(!state_->isSaving(), "the lock returned with a save still holding the text");
        QCOMPARE(ended.values(), QList<bool>({true}));
        QCOMPARE(document::readEncryptedFile(path(), kPassword),
                 std::optional(QStringLiteral("on disk, edited")));
        QVERIFY(!state_->currentPassword().has_value());

        QVERIFY(settle(*state_));
        QVERIFY(state_->isLocked());
        QVERIFY(state_->unlockDocument(kPassword).has_value());
        QCOMPARE(state_->text(), QStringLiteral("on disk, edited"));
        QVERIFY(!state_->isModified());
    }

    // What was asked for behind the save finds the document locked: nothing
    // more is written, and no panel comes up inside the lock.
    void whatWaitedBehindTheSaveIsRefusedByTheLock() {
        attachLoadingEditor();
        SaveOutcomes ended;
        state_->saveDocument(ended.record());
        state_->saveDocument(ended.record());
        state_->saveDocumentAs(ended.record());
        state_->presentSavePanel();
        QVERIFY(state_->lockDocument({}));
        QCOMPARE(ended.values(), QList<bool>({true, false, false}));
        QVERIFY(chooser_->proposedNames.isEmpty());
        QVERIFY(!state_->isSaving());
        QVERIFY(settle(*state_));
        QVERIFY(state_->isLocked());
    }

    // The first save of a new document brings the password the lock seals with.
    void aFirstSaveUnderWayGivesTheLockItsPassword() {
        state_->startNewDocument();
        state_->setText(QStringLiteral("fresh"));
        const QString fresh = folder_->filePath(QStringLiteral("fresh.etxt"));
        chooser_->saveLocations = {QUrl::fromLocalFile(fresh)};
        state_->saveDocument();
        state_->confirmPassword(QStringLiteral("new pw"));
        QVERIFY(state_->isSaving());
        QVERIFY(!state_->currentPassword().has_value());

        QVERIFY(state_->lockDocument({}));
        QVERIFY(!state_->isSaving());
        QCOMPARE(document::readEncryptedFile(fresh, QStringLiteral("new pw")),
                 std::optional(QStringLiteral("fresh")));
        QVERIFY(state_->unlockDocument(QStringLiteral("new pw")).has_value());
        QCOMPARE(state_->text(), QStringLiteral("fresh"));
    }

    // The text is not there to write: a save of what the state holds would
    // replace the file with an empty document.
    void nothingIsWrittenWhileLocked_data() {
        QTest::addColumn<QString>("write");
        QTest::newRow("save") << u"save"_qs;
        QTest::newRow("save panel") << u"save panel"_qs;
        QTest::newRow("write at once") << u"write at once"_qs;
        QTest::newRow("overwrite answered after the lock") << u"overwrite"_qs;
    }
    void nothingIsWrittenWhileLocked() {
        QFETCH(QString, write);
        SaveOutcomes ended;
        if (write == u"overwrite") {
            // Another program rewrote the file; the save waits for the question.
            QVERIFY(writeFixture(path(), QStringLiteral("another program's"), kPassword));
            state_->saveDocument(ended.record());
            QCOMPARE(question_->asked.size(), 1);
        }
        const QByteArray onDisk = bytesOfFile(path());
        QSignalSpy failures(state_.get(), &AppState::saveFailed);
        QVERIFY(state_->lockDocument({}));

        chooser_->saveLocations = {QUrl::fromLocalFile(path())};
        if (write == u"save") {
            state_->saveDocument(ended.record());
        } else if (write == u"save panel") {
            state_->presentSavePanel();
        } else if (write == u"write at once") {
            state_->writeEncrypted(QUrl::fromLocalFile(path()), kPassword, ended.record());
        } else {
            question_->answer(0, true);
        }
        QVERIFY(settle(*state_));
        QCOMPARE(bytesOfFile(path()), onDisk);
        QVERIFY2(chooser_->proposedNames.isEmpty(), "a save panel came up for a locked document");
        QCOMPARE(ended.values(), write == u"save panel" ? QList<bool>{} : QList<bool>{false});
        QVERIFY(!state_->showPasswordPrompt());
        QCOMPARE(failures.count(), 0);
        QVERIFY(state_->isLocked());
        QVERIFY(state_->isModified());
    }

    // Sealing comes before any change, so a failing random source leaves the
    // document open as it was, sheet and all.
    void aFailedSealChangesNothing() {
        state_->openDocument(QUrl::fromLocalFile(folder_->filePath(QStringLiteral("other.etxt"))));
        state_->setShowAbout(true);
        format::internal::ScopedRandomOverride failing(&failingSource, nullptr);
        QSignalSpy locks(state_.get(), &AppState::isLockedChanged);
        QVERIFY(!state_->lockDocument({}));
        QCOMPARE(locks.count(), 0);
        QCOMPARE(state_->text(), QStringLiteral("on disk, edited"));
        QCOMPARE(state_->currentPassword(), std::optional(kPassword));
        QVERIFY(state_->showPasswordPrompt());
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::Open);
        QVERIFY(state_->showAbout());
    }

    void whatWaitedOnTheDocumentGoesWithTheLock() {
        state_->openDocument(QUrl::fromLocalFile(folder_->filePath(QStringLiteral("other.etxt"))));
        state_->setShowAbout(true);
        QSignalSpy held(state_.get(), &AppState::passwordHeldChanged);
        QVERIFY(state_->lockDocument({}));
        QVERIFY(!state_->showPasswordPrompt());
        QVERIFY(!state_->showAbout());
        QCOMPARE(held.count(), 1);
        QCOMPARE(held.first().first().toBool(), false);
        QVERIFY2(!state_->lockDocument({}), "a second lock must not seal the empty text over the first");
        QCOMPARE(state_->unlockDocument(kPassword).has_value(), true);
        QCOMPARE(state_->text(), QStringLiteral("on disk, edited"));
        QCOMPARE(held.count(), 2);
    }

    // A new document takes the locked one's place: the sealed copy goes, and
    // its password opens nothing any more.
    void aNewDocumentEndsTheLock() {
        QVERIFY(state_->lockDocument({}));
        QSignalSpy unlocked(state_.get(), &AppState::unlocked);
        state_->newDocument();
        QVERIFY(!state_->isLocked());
        QVERIFY(!state_->unlockDocument(kPassword).has_value());
        QCOMPARE(state_->text(), QString());
        QCOMPARE(unlocked.count(), 0);
    }
};

QTEST_GUILESS_MAIN(AppStateLockTest)
#include "AppStateLockTest.moc"
