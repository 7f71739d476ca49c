// SPDX-License-Identifier: Apache-2.0
// The open, save and password flows end to end, on real files in a fresh
// temporary folder per test, with the panels answered by a fake chooser.
#include "AppState.h"
#include "EncryptedFile.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace plumewick;
using namespace plumewick::test;

namespace {

// The messages are compared word for word with what the state reports. Wrong passwords and damaged
// files share the first one; the size limit has its own, so a test can tell which check refused a
// file.
const QString kOpenFailure = QStringLiteral("Incorrect password or corrupted file");
const QString kSaveFailure = QStringLiteral("Failed to save encrypted file");
const QString kTooLarge = QStringLiteral("The file is too large to open");

// An editor that cannot hand out its text while memory is exhausted: the copy
// needs more than is left.
class ExhaustedTextSource final : public TextSource {
public:
    // Starts out exhausted. A test clears the flag before it detaches the source, because the
    // state asks for the text once more at that point and would otherwise meet the exception
    // there.
    bool exhausted = true;
    QString currentText() const override {
        if (exhausted)
            throw std::bad_alloc();
        return QStringLiteral("typed");
    }
    // Handing out the reader succeeds even while memory is short. The failure comes later, at the
    // first piece, when the copy is already under way.
    std::unique_ptr<TextReader> readText() const override { return std::make_unique<Reader>(); }

private:
    // Ready at once and not stale, so the copy neither waits nor starts over: it goes straight to
    // readPiece, which throws before it has added anything to the text.
    struct Reader final : TextReader {
        bool isReady() const override { return true; }
        void makeReady() override {}
        bool isStale() const override { return false; }
        void restart() override {}
        bool readPiece(QString&, qsizetype) override { throw std::bad_alloc(); }
    };
};

// A socket bound at a path, as a local server leaves one.
class BoundSocket {
public:
    explicit BoundSocket(const QString& path)
        : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        // The address is zeroed and at most its size less one is copied, so the path keeps a zero
        // byte at its end. bound_ becomes true only if both socket() and bind() succeed; the
        // constructor does not throw, so the caller has to ask bound().
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(),
                    std::min(sizeof address.sun_path - 1, size_t(name.size())));
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing the descriptor leaves the socket's entry in the folder. It goes with the temporary
    // folder when the test's cleanup removes that.
    ~BoundSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool bound() const { return bound_; }

private:
    // Is -1 when socket() failed; bind() is then not tried and the destructor closes nothing.
    int fd_;
    bool bound_ = false;
};

} // namespace

// Drives one AppState per test through its public calls. A request is made (open, save, save as,
// change password), the fake chooser answers the panel at once, confirmPassword answers the sheet,
// and settle() lets the rest run. Checks before settle() pin down what a call does by itself,
// checks after it the outcome, so moving a check across that line changes its meaning. Results are
// read back from the file as well as from the state.
class DocumentFlowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder_;
    // The state is given plain pointers to the chooser and the question, so both have to outlive
    // it. cleanup() resets the state before either of them.
    std::unique_ptr<FakeFileChooser> chooser_;
    std::unique_ptr<FakeDiskChangeQuestion> question_;
    std::unique_ptr<AppState> state_;

    QDir dir() const { return QDir(folder_->path()); }
    QString pathOf(const QString& name) const { return dir().filePath(name); }
    QUrl urlOf(const QString& name) const { return fileIn(dir(), name); }

    // Hidden files are listed too, so a temporary file left behind by a broken save shows up in
    // the comparison. Sorting by name gives the lists a fixed order.
    QStringList filesInFolder() const {
        return dir().entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A first save of text to name under password, run to its completion.
    void saveFirstTime(const QString& name, const QString& text, const QString& password) {
        // Works on a document that has no file yet; with a file, saveDocument would write there
        // and ask for no location. It uses up one save panel, so a later test counts its own
        // panels from one. A failing check leaves this helper alone, not the test that called it.
        state_->setText(text);
        chooser_->saveLocations = {urlOf(name)};
        state_->saveDocument();
        state_->confirmPassword(password);
        QVERIFY(settle(*state_));
        // The file is read back with the password and not merely looked for, so tests built on
        // this helper start from content known to be on the disk.
        QVERIFY2(document::readEncryptedFile(pathOf(name), password) == text, "the first save did not write");
    }

    // A document sealed elsewhere, opened to its completion.
    void openFixture(const QString& name, const QString& text, const QString& password) {
        // The file is written past the state, then opened through it, so the state knows the file
        // as it was read. Tests that change it on disk afterwards rely on that. The password is
        // held when this returns.
        QVERIFY(writeFixture(pathOf(name), text, password));
        state_->openDocument(urlOf(name));
        state_->confirmPassword(password);
        // The text and the password are taken over by queued steps, so they are checked after
        // settle(), not directly after the confirmation.
        QVERIFY(settle(*state_));
        QVERIFY2(state_->text() == text && state_->currentPassword(), "the fixture did not open");
    }

private slots:
    void init() {
        // The folder comes first, since the tests make their paths from it, and the state comes
        // after the chooser it is given. The question is handed over separately; a test may take
        // it away again.
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        chooser_ = std::make_unique<FakeFileChooser>();
        question_ = std::make_unique<FakeDiskChangeQuestion>();
        state_ = std::make_unique<AppState>(chooser_.get());
        state_->setDiskChangeQuestion(question_.get());
    }

    void cleanup() {
        // The state goes first: destroying it finishes a save under way, which needs the folder to
        // be there. Steps still queued then run without a state, and the folder is removed last.
        state_.reset();
        runQueuedSteps();
        question_.reset();
        chooser_.reset();
        folder_.reset();
    }

    // ---- Opening ------------------------------------------------------------

    void opensWithTheRightPassword() {
        QVERIFY(writeFixture(pathOf(QStringLiteral("notes.etxt")), QStringLiteral("Hello\nworld"),
                             QStringLiteral("s3cret")));
        // Kept to show at the end of the test that opening a document only reads it: the bytes
        // have to be the same afterwards.
        const QByteArray fileBefore = bytesOfFile(pathOf(QStringLiteral("notes.etxt")));
        const QUrl url = urlOf(QStringLiteral("notes.etxt"));
        state_->setText(QStringLiteral("previous"));
        chooser_->filesToOpen = {url};

        // Choosing a file reads nothing into the document yet. It raises the sheet and stores the
        // request. pendingSaveURL carries the file of an open as well as of a save;
        // pendingRequestKind tells which of them it is.
        state_->presentOpenPanel();
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->isNewDocument(), false);
        QCOMPARE(state_->pendingSaveURL(), url);
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::Open);
        QCOMPARE(state_->text(), QStringLiteral("previous"));

        const QString typed = QStringLiteral("s3cret");
        // The confirmation splits in two. Closing the sheet and clearing the request happen inside
        // the call, while the text, the file and the password change in a step that is still
        // queued. Between the two the old text "previous" is shown.
        state_->confirmPassword(typed);
        QCOMPARE(typed, QStringLiteral("s3cret")); // the view's own string is not ours to wipe
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(state_->pendingSaveURL().isEmpty());
        QCOMPARE(state_->text(), QStringLiteral("previous")); // the completion is still queued
        QVERIFY(state_->currentFileURL().isEmpty());

        QVERIFY(settle(*state_));
        QCOMPARE(state_->text(), QStringLiteral("Hello\nworld"));
        QCOMPARE(state_->currentFileURL(), url);
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("s3cret")));
        QCOMPARE(state_->isModified(), false);
        QCOMPARE(state_->windowTitle(), QStringLiteral("notes.etxt"));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("notes.etxt"))), fileBefore);

        // newDocument leaves the password in place, so one more call is needed to drop it.
        // startNewDocument, used further down, drops it by itself.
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

        // After a wrong password the sheet is up again, the request is the same and the shown text
        // is untouched. The password that failed is not kept as the document's.
        state_->confirmPassword(QStringLiteral("wrong"));
        QVERIFY(settle(*state_));
        QCOMPARE(state_->passwordErrorMessage(), kOpenFailure);
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->pendingSaveURL(), url);
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::Open);
        QCOMPARE(state_->text(), QStringLiteral("shown"));
        QVERIFY(state_->currentFileURL().isEmpty());
        QVERIFY(!state_->currentPassword().has_value());

        // No second openDocument: the request survived the failure, so the right password alone
        // completes it. The old message is cleared within the call, before the outcome is known.
        state_->confirmPassword(QStringLiteral("right"));
        QCOMPARE(state_->passwordErrorMessage(), QString());
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(settle(*state_));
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

    // The file is chosen while it is intact and spoiled afterwards, so the failure must come from
    // reading at the confirmation. The five ways end in the same message, and the request stays
    // usable once the good bytes are back.
    void unopenableFilesFailAlikeAndCanBeRetried() {
        QFETCH(QString, spoil);
        const QString path = pathOf(QStringLiteral("doc.etxt"));
        QVERIFY(writeFixture(path, QStringLiteral("the text"), QStringLiteral("pw")));
        const QByteArray good = bytesOfFile(path);
        chooser_->filesToOpen = {urlOf(QStringLiteral("doc.etxt"))};
        state_->presentOpenPanel();

        // Stays empty for the "empty" row, which matches none of the branches below: the file is
        // then truncated and zero bytes are written to it.
        QByteArray spoiled;
        if (spoil == QLatin1String("plain"))
            spoiled = "just some words\n";
        else if (spoil == QLatin1String("flip")) {
            spoiled = good;
            // Changes one byte and keeps the length. In a file of 100 bytes it is the one at index
            // 50; an A becomes a B and anything else becomes an A, so the byte differs whatever it
            // was.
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
        QVERIFY(settle(*state_));
        QCOMPARE(state_->passwordErrorMessage(), kOpenFailure);
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->pendingSaveURL(), urlOf(QStringLiteral("doc.etxt")));
        QCOMPARE(state_->text(), QString());
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));

        // Puts the original bytes back under the same name; for the deleted file, opening it for
        // writing creates it anew. The next confirmation then reads a good file without a new
        // request.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(good), good.size());
        file.close();
        state_->confirmPassword(QStringLiteral("pw"));
        QVERIFY(settle(*state_));
        QCOMPARE(state_->text(), QStringLiteral("the text"));
    }

    // The chooser has been given no file, which stands for a cancelled panel. No announcement at
    // all is allowed, so views have nothing to redraw.
    void cancelledOpenPanelChangesNothing() {
        QSignalSpy announced(state_.get(), &AppState::objectWillChange);
        state_->presentOpenPanel();
        QVERIFY(settle(*state_));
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
        // One answer for each panel, taken in this order: the first panel yields a.etxt, the
        // second b.etxt.
        chooser_->filesToOpen = {urlOf(QStringLiteral("a.etxt")), urlOf(QStringLiteral("b.etxt"))};
        state_->presentOpenPanel();
        state_->confirmPassword(QStringLiteral("pw A"));
        QVERIFY(settle(*state_));
        state_->presentOpenPanel();
        state_->confirmPassword(QStringLiteral("pw B"));
        QVERIFY(settle(*state_));

        // The text, the file, the password and the title all have to belong to the second file.
        // One of them left over from the first would make the next save write to the wrong place
        // or under the wrong password. The Markdown mode is not part of a file and stays on.
        QCOMPARE(state_->text(), QStringLiteral("text B"));
        QCOMPARE(state_->currentFileURL(), urlOf(QStringLiteral("b.etxt")));
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("pw B")));
        QCOMPARE(state_->windowTitle(), QStringLiteral("b.etxt"));
        QCOMPARE(state_->isMarkdownMode(), true);
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("a.etxt"))), bytesA);
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("b.etxt"))), bytesB);

        // The spy is created after both opens, so their sheets are not counted. The save must use
        // the remembered file and password without raising another.
        QSignalSpy prompts(state_.get(), &AppState::showPasswordPromptChanged);
        state_->setText(QStringLiteral("text B, edited"));
        state_->saveDocument();
        QVERIFY(settle(*state_));
        QCOMPARE(prompts.count(), 0);
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("b.etxt")), QStringLiteral("pw B")),
                 std::optional<QString>(QStringLiteral("text B, edited")));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("a.etxt"))), bytesA);
    }

    // ---- Saving -------------------------------------------------------------

    void firstSaveAsksWhereThenForANewPassword() {
        // Follows a first save through its stages: the panel, the sheet, the write. With no file
        // to go by, the panel is offered "Plumewick.etxt".
        const QUrl url = urlOf(QStringLiteral("first.etxt"));
        SaveOutcomes ended;
        state_->setText(QStringLiteral("first words"));
        chooser_->saveLocations = {url};

        state_->saveDocument(ended.record());
        QCOMPARE(chooser_->proposedNames, QStringList({QStringLiteral("Plumewick.etxt")}));
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->isNewDocument(), true);
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::NewFileSave);
        // The chosen file counts as the current one from here on, before it exists, and the title
        // follows. This is provisional: other tests show it being taken back when the sheet is
        // dismissed or the write fails.
        QCOMPARE(state_->pendingSaveURL(), url);
        QCOMPARE(state_->currentFileURL(), url);
        QVERIFY(settle(*state_));
        QCOMPARE(state_->windowTitle(), QStringLiteral("first.etxt"));
        QVERIFY2(filesInFolder().isEmpty(), "nothing may be written before the password is confirmed");

        // The sheet closes and the save starts inside this call, but the completion has not been
        // called and the document still counts as modified. Neither may change before the file is
        // on the disk.
        state_->confirmPassword(QStringLiteral("new pw"));
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(state_->pendingSaveURL().isEmpty());
        QVERIFY(state_->isSaving());
        QCOMPARE(ended.values().size(), 0);
        QCOMPARE(state_->isModified(), true);

        QVERIFY(settle(*state_));
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("first.etxt")}));
        // The new password becomes the document's once the file is written under it, and
        // isNewDocument turns false with it. From here a save needs neither panel nor sheet.
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("new pw")));
        QCOMPARE(state_->isNewDocument(), false);
        QCOMPARE(ended.values(), QList<bool>({true}));
        QCOMPARE(state_->isModified(), false);
        QCOMPARE(state_->currentFileURL(), url);
        QCOMPARE(state_->windowTitle(), QStringLiteral("first.etxt"));
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("first.etxt")), QStringLiteral("new pw")),
                 std::optional<QString>(QStringLiteral("first words")));
    }

    void resaveUsesTheRememberedPassword() {
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("one"), QStringLiteral("pw"));
        QSignalSpy prompts(state_.get(), &AppState::showPasswordPromptChanged);
        SaveOutcomes ended;
        state_->setText(QStringLiteral("two"));

        // The write of the first save must not look like a change by another program, or each save
        // would ask about the one before it. No question, no sheet, and the panel count stays at
        // the 1 of the first save.
        state_->saveDocument(ended.record());
        QVERIFY(settle(*state_));
        QCOMPARE(prompts.count(), 0);
        QVERIFY2(question_->asked.isEmpty(), "the file written by the first save is still ours");
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("two")));
        QCOMPARE(ended.values(), QList<bool>({true}));
        QCOMPARE(state_->isModified(), false);
        QCOMPARE(chooser_->proposedNames.size(), 1);
    }

    void textTypedAfterTheWriteStaysUnsaved() {
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("one"), QStringLiteral("pw"));
        FakeTextSource editor;
        state_->attachTextSource(&editor);
        editor.liveText = QStringLiteral("one and");
        state_->textSourceEdited();
        // This short text has to be copied before saveDocument returns, since the editor is
        // changed directly afterwards and the file must still hold "one and".
        state_->saveDocument();
        editor.liveText = QStringLiteral("one and more");
        state_->textSourceEdited();
        QVERIFY(settle(*state_));
        // A save clears the modified flag only if the text has not been edited since it was
        // copied. "one and more" is not in the file, so the document stays modified although the
        // save succeeded.
        QCOMPARE(state_->isModified(), true);
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("one and")));
        state_->attachTextSource(nullptr);
    }

    // No location was given to the chooser, so its panel counts as cancelled. The completion still
    // comes, with false: a caller waiting for it, to close a window for instance, is not left
    // hanging.
    void cancelledSavePanelChangesNothing() {
        state_->setText(QStringLiteral("unsaved"));
        QSignalSpy announced(state_.get(), &AppState::objectWillChange);
        SaveOutcomes ended;
        state_->saveDocument(ended.record());
        QVERIFY(settle(*state_));
        QCOMPARE(chooser_->proposedNames.size(), 1);
        QCOMPARE(announced.count(), 0);
        QCOMPARE(ended.values(), QList<bool>({false}));
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));
        QVERIFY(filesInFolder().isEmpty());
    }

    void saveDismissedAtTheSheetLeavesNoTrace() {
        SaveOutcomes ended;
        state_->setText(QStringLiteral("unsaved"));
        chooser_->saveLocations = {urlOf(QStringLiteral("never.etxt"))};
        state_->saveDocument(ended.record());
        QVERIFY(settle(*state_));
        QCOMPARE(state_->windowTitle(), QStringLiteral("never.etxt"));

        // Dismissing ends the save at once with false and takes back the chosen file. The title
        // follows through the queue, which is why it is checked after settle().
        state_->dismissPasswordPrompt();
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(state_->currentFileURL().isEmpty());
        QCOMPARE(ended.values(), QList<bool>({false}));
        QVERIFY(settle(*state_));
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));
        QVERIFY(filesInFolder().isEmpty());
        QVERIFY(!state_->currentPassword().has_value());
        QCOMPARE(state_->isModified(), true);

        // Since the chosen file was given up, the second save has to ask for a place again. The
        // chooser has no location left, so this panel is cancelled and a second false is recorded.
        state_->saveDocument(ended.record());
        QCOMPARE(chooser_->proposedNames.size(), 2);
        QCOMPARE(ended.values(), QList<bool>({false, false}));
    }

    void fileWithoutPasswordAsksForItBeforeWriting() {
        QVERIFY(writeFixture(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("old"),
                             QStringLiteral("old pw")));
        state_->openDocument(urlOf(QStringLiteral("doc.etxt")));
        state_->confirmPassword(QStringLiteral("old pw"));
        QVERIFY(settle(*state_));
        // Leaves a document that has a file but no password. That is the case between a first save
        // and an ordinary one: the place is known, so there is no panel, but the sheet has to come
        // up.
        state_->forgetPassword();
        state_->setText(QStringLiteral("new"));
        SaveOutcomes ended;

        state_->saveDocument(ended.record());
        // isNewDocument stays false although a password is asked for: the file exists already. Its
        // old content must be untouched while the sheet is open.
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->isNewDocument(), false);
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::CurrentFileSave);
        QCOMPARE(state_->pendingSaveURL(), urlOf(QStringLiteral("doc.etxt")));
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("old pw")),
                 std::optional<QString>(QStringLiteral("old")));

        // The typed password is not held against the file's old one; the file is simply sealed
        // under it. It also becomes the document's password within the call, whereas a first save
        // adopts it after the write.
        state_->confirmPassword(QStringLiteral("typed pw"));
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("typed pw")));
        QVERIFY(settle(*state_));
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("typed pw")),
                 std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(ended.values(), QList<bool>({true}));
    }

    void unwritableLocationIsReportedAndNotClaimed() {
        // A plain file stands where the path needs a folder, so nothing can be created at
        // blocker/doc.etxt. Unlike taking away write permission, this also fails for a user with
        // all rights.
        QFile blocker(pathOf(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy failed(state_.get(), &AppState::saveFailed);
        SaveOutcomes ended;
        state_->setText(QStringLiteral("words"));
        chooser_->saveLocations = {QUrl::fromLocalFile(pathOf(QStringLiteral("blocker/doc.etxt")))};
        state_->saveDocument(ended.record());

        state_->confirmPassword(QStringLiteral("pw"));
        // The sheet closes before the failure is known, so the failure comes through saveFailed
        // and not as the sheet's message. passwordErrorMessage has to stay empty.
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(settle(*state_));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), kSaveFailure);
        QCOMPARE(ended.values(), QList<bool>({false}));
        // The chosen file, its title and the typed password are all given up again. If the state
        // kept them, the next save would go to the same bad place without asking; the second panel
        // below shows that it asks.
        QVERIFY(state_->currentFileURL().isEmpty());
        QVERIFY(!state_->currentPassword().has_value());
        QCOMPARE(state_->passwordErrorMessage(), QString());
        QCOMPARE(state_->isModified(), true);
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));
        QCOMPARE(ended.values().size(), 1);
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("blocker")}));

        state_->saveDocument(ended.record());
        QCOMPARE(chooser_->proposedNames.size(), 2);
    }

    void interruptedResaveKeepsTheOldFile() {
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("old text"), QStringLiteral("pw"));
        const QByteArray before = bytesOfFile(pathOf(QStringLiteral("doc.etxt")));
        QSignalSpy failed(state_.get(), &AppState::saveFailed);
        SaveOutcomes ended;
        state_->setText(QStringLiteral("new text that never lands"));
        // Lets the write run out of room at half the size of the existing file, so it fails with
        // part of the data written. A save that wrote straight into doc.etxt would have destroyed
        // the old text by then.
        AppStateTestAccess::seams(*state_).writeChunk = diskFullAfter(before.size() / 2);

        state_->saveDocument(ended.record());
        QVERIFY(settle(*state_));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(ended.values(), QList<bool>({false}));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("doc.etxt"))), before);
        // The folder lists hidden files as well, so a half-written file left beside the document
        // would fail here.
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("doc.etxt")}));
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("old text")));
        // The edit is still unsaved, but file and password stay the document's: they belong to the
        // last good save, and the user can try again without a panel.
        QCOMPARE(state_->isModified(), true);
        QCOMPARE(state_->currentFileURL(), urlOf(QStringLiteral("doc.etxt")));
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("pw")));
    }

    // ---- Saving beside the event loop ------------------------------------------

    // The file is sealed and written on a thread of its own: while a chunk of
    // it is on its way to the disk, this thread's event loop goes on (a timer
    // fires), and an edit made meanwhile stays unsaved.
    void theEventLoopRunsWhileTheFileIsWritten() {
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("before"), QStringLiteral("pw"));
        FakeTextSource editor;
        editor.liveText = state_->text();
        editor.follow(*state_);
        state_->attachTextSource(&editor);
        // "before" has six characters, so inserting at 6 with nothing removed gives "before,
        // saved". That is the text the save has to copy.
        editor.edit(6, 0, QStringLiteral(", saved"));
        state_->textSourceEdited();

        struct Latch {
            std::mutex mutex;
            std::condition_variable changed;
            bool ticked = false;
        };
        // Shared pointers, because the function that captures them stays in the state's seams
        // after this test method has returned; the state itself lives until cleanup(). The flag is
        // atomic as it is set on the writing thread and read on this one.
        auto latch = std::make_shared<Latch>();
        auto tickedBeforeWriting = std::make_shared<std::atomic<bool>>(false);
        AppStateTestAccess::seams(*state_).writeChunk = [latch, tickedBeforeWriting](int fd, const char* data,
                                                                                     qint64 size) -> qint64 {
            // The writer stops here until the timer has fired. Waiting releases the mutex, so the
            // timer's slot can take it and set ticked. Once that is set, later chunks pass without
            // waiting, as the condition holds from the start.
            std::unique_lock lock(latch->mutex);
            // Bounded, so that a write on the event loop's own thread fails the test instead of hanging.
            *tickedBeforeWriting =
                latch->changed.wait_for(lock, std::chrono::seconds(5), [&] { return latch->ticked; });
            return ::write(fd, data, size_t(size));
        };
        QTimer tick;
        // Runs on the event loop's thread. The first tick appends " and typed", after which the
        // text no longer ends in "saved", so further ticks edit nothing and merely signal the
        // latch again.
        connect(&tick, &QTimer::timeout, this, [&] {
            if (editor.liveText.endsWith(QLatin1String("saved"))) {
                editor.edit(editor.liveText.size(), 0, QStringLiteral(" and typed"));
                state_->textSourceEdited();
            }
            const std::lock_guard lock(latch->mutex);
            latch->ticked = true;
            latch->changed.notify_all();
        });
        // A zero timer fires when the event loop turns, not here. Nothing happens before settle(),
        // by which time the save has its copy of "before, saved".
        tick.start(0);
        SaveOutcomes ended;
        state_->saveDocument(ended.record());
        QVERIFY(settle(*state_));
        tick.stop();
        QVERIFY2(*tickedBeforeWriting, "the event loop did not turn while the file was written");
        QCOMPARE(ended.values(), QList<bool>({true}));
        // The file holds the text from before the tick and the document stays modified because of
        // the words typed during the write. Both together show that the worker used its own copy.
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("before, saved")));
        QCOMPARE(state_->isModified(), true);
        state_->attachTextSource(nullptr);
    }

    // Edits between the slices of the copy: one behind the part already read
    // starts the copy over, one further on is read with the rest. Either way
    // the file holds one text, the one the editor held when the copy ended,
    // never a mix of before and after.
    void editsDuringTheCopyGiveOneText_data() {
        QTest::addColumn<bool>("behind");
        QTest::newRow("behind the part read") << true;
        QTest::newRow("ahead of it") << false;
    }

    // Both rows edit at the same moment, after the first piece, and differ in the place. At
    // position 0 the edit changes text already read, at the end it changes text still to come. The
    // expected file holds the edit in both.
    void editsDuringTheCopyGiveOneText() {
        QFETCH(bool, behind);
        // The line has 28 characters with its line break, so 20000 of them make 560000, more than
        // the copy reads in one piece. The hook below depends on there being a second piece.
        const QString line = QStringLiteral("a line of the long document\n");
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("short"), QStringLiteral("pw"));
        FakeTextSource editor;
        editor.follow(*state_);
        state_->attachTextSource(&editor);
        // Long enough for several pieces; the edit comes while the first is read.
        editor.edit(0, editor.liveText.size(), line.repeated(20000));
        state_->textSourceEdited();
        // Worked out before the save starts, from the text without the edit. The hook makes the
        // same change later, so this is what the editor holds when the copy ends.
        const QString edited =
            behind ? QStringLiteral("EDIT ") + editor.liveText : editor.liveText + QStringLiteral("EDIT");
        // The counter lives in the lambda and lets the second call alone make the edit. If the
        // copy starts over, its pieces are the third call and later, so the text is not edited
        // again and the copy can come to an end.
        editor.beforePiece = [&editor, behind, pieces = 0]() mutable {
            // After the first piece, before the second.
            if (++pieces != 2)
                return;
            editor.edit(behind ? 0 : editor.liveText.size(), 0,
                        behind ? QStringLiteral("EDIT ") : QStringLiteral("EDIT"));
        };
        SaveOutcomes ended;
        state_->saveDocument(ended.record());
        QVERIFY(settle(*state_));
        // The hook is taken off before detaching, so that no later read of the editor runs it.
        editor.beforePiece = nullptr;
        QCOMPARE(ended.values(), QList<bool>({true}));
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("pw")),
                 std::optional<QString>(edited));
        state_->attachTextSource(nullptr);
    }

    // A save asked for while another runs waits for it, then saves what the
    // text is by then; each call ends with its own completion, in order.
    void aSecondSaveWaitsForTheFirst() {
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("one"), QStringLiteral("pw"));
        SaveOutcomes first;
        SaveOutcomes second;
        QList<int> order;
        // The first save gets "two", and "three" is assigned while it runs. The second save must
        // not copy the text when it is asked for but when its turn comes, though here both moments
        // give "three".
        state_->setText(QStringLiteral("two"));
        state_->saveDocument([&order](bool) { order << 1; });
        QVERIFY(state_->isSaving());
        state_->setText(QStringLiteral("three"));
        // A failed second save would add -2, so the single comparison with 1 and 2 checks the
        // order and the success together.
        state_->saveDocument([&order](bool saved) { order << (saved ? 2 : -2); });
        QVERIFY(settle(*state_));
        QCOMPARE(order, QList<int>({1, 2}));
        QVERIFY2(question_->asked.isEmpty(), "the second save compares with the file the first wrote");
        // The first save alone would leave the document modified, as "three" came after its copy.
        // The second covers it, and since it compares with the file just written by the first, no
        // question is asked.
        QCOMPARE(state_->isModified(), false);
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("three")));
    }

    // A new document while a save runs: the save still writes the text it was
    // given, and the new document claims neither the file nor its password.
    void aNewDocumentDuringASaveLeavesTheSaveItsText() {
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("one"), QStringLiteral("pw"));
        FakeTextSource editor;
        editor.follow(*state_);
        state_->attachTextSource(&editor);
        // A loading editor keeps the save's copy waiting, so newDocument arrives while the text
        // exists nowhere but in the editor. The save has to get "edited" before the reset empties
        // the editor.
        editor.loading = true; // the copy cannot start: the new document comes first
        editor.edit(0, editor.liveText.size(), QStringLiteral("edited"));
        state_->textSourceEdited();
        SaveOutcomes ended;
        state_->saveDocument(ended.record());
        state_->newDocument();
        // Loading ends after the new document was made. What the editor holds now is the empty
        // text, so "edited" in the file proves that the save did not read from it at this point.
        editor.loading = false;
        QVERIFY(settle(*state_));
        QCOMPARE(ended.values(), QList<bool>({true}));
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("edited")));
        // The completed save must not put its file, its title or its unmodified state onto a
        // document it does not belong to. The write counts as a success for its caller all the
        // same.
        QVERIFY(state_->currentFileURL().isEmpty());
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));
        QCOMPARE(state_->isModified(), false);
        QCOMPARE(editor.liveText, QString());
        state_->attachTextSource(nullptr);
    }

    // Quitting or closing destroys the state: a save under way is finished
    // first, even one that has not taken its copy of the text yet.
    void destroyingTheStateFinishesTheWrite() {
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("one"), QStringLiteral("pw"));
        FakeTextSource editor;
        editor.liveText = QStringLiteral("two");
        // With the editor loading, the save cannot have taken its copy when the state is
        // destroyed. The destructor has to take it and write it, so "two" must be in the file when
        // reset() returns.
        editor.loading = true;
        state_->attachTextSource(&editor);
        state_->textSourceEdited();
        state_->saveDocument();
        QVERIFY(state_->isSaving());
        // No settle() here: the result has to be there without the event loop, as none runs any
        // more when a program quits. The editor outlives the state, which still reads from it, so
        // it needs no detaching.
        state_.reset();
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("two")));
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("doc.etxt")}));
    }

    // The open of a file confirmed while it is being written reads it once the
    // write is over: the document is then the file as written.
    void anOpenWaitsForTheWrite() {
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("one"), QStringLiteral("pw"));
        state_->setText(QStringLiteral("two"));
        // The save is left running, so the open below meets a file that is about to be replaced.
        // Read too early, it would give "one".
        state_->saveDocument();
        state_->openDocument(urlOf(QStringLiteral("doc.etxt")));
        state_->confirmPassword(QStringLiteral("pw"));
        // Normally the confirmation closes the sheet within the call. Here the open has to wait
        // for the write, and the sheet stays up until it has been carried out.
        QCOMPARE(state_->showPasswordPrompt(), true);
        QVERIFY(settle(*state_));
        QCOMPARE(state_->showPasswordPrompt(), false);
        QCOMPARE(state_->text(), QStringLiteral("two"));
        // The open must remember the file as it was after the write. Had it noted the earlier one,
        // this save would take its own document for one changed by another program and ask.
        state_->setText(QStringLiteral("three"));
        state_->saveDocument();
        QVERIFY(settle(*state_));
        QVERIFY(question_->asked.isEmpty());
    }

    // ---- The pending request ------------------------------------------------

    void handedOverFileReplacesAPendingSave() {
        QVERIFY(writeFixture(pathOf(QStringLiteral("given.etxt")), QStringLiteral("given text"),
                             QStringLiteral("given pw")));
        SaveOutcomes ended;
        state_->setText(QStringLiteral("mine"));
        chooser_->saveLocations = {urlOf(QStringLiteral("target.etxt"))};
        // Leaves a save waiting at the sheet for target.etxt, which is already the current file
        // for the time being.
        state_->saveDocument(ended.record());

        // One request can wait at a time. The new one ends the save with false within the call and
        // takes over the sheet, which stays up. The provisional file is given up too, so the
        // opened text cannot end up in target.etxt.
        state_->openDocument(urlOf(QStringLiteral("given.etxt")));
        QCOMPARE(ended.values(), QList<bool>({false}));
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::Open);
        QCOMPARE(state_->pendingSaveURL(), urlOf(QStringLiteral("given.etxt")));
        QCOMPARE(state_->isNewDocument(), false);
        QCOMPARE(state_->showPasswordPrompt(), true);
        QVERIFY(state_->currentFileURL().isEmpty());

        state_->confirmPassword(QStringLiteral("given pw"));
        QVERIFY(settle(*state_));
        QCOMPARE(state_->text(), QStringLiteral("given text"));
        QCOMPARE(state_->windowTitle(), QStringLiteral("given.etxt"));
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("given.etxt")}));
        // The save was ended when it was replaced. Confirming the open must not report it a second
        // time.
        QCOMPARE(ended.values().size(), 1);
    }

    void raisingTheSheetClearsAnEarlierMessage() {
        // The file does not exist, and that is found out within confirmPassword: the message is
        // checked without letting the queue run.
        state_->openDocument(urlOf(QStringLiteral("missing.etxt")));
        state_->confirmPassword(QStringLiteral("pw"));
        QCOMPARE(state_->passwordErrorMessage(), kOpenFailure);

        // The start value differs from an empty string, so the test also fails if the signal does
        // not come. The slot ignores the sheet being lowered and records the message at the moment
        // it is raised: cleared afterwards, the old error would flash up on the new sheet.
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
        // Raises the sheet by its setter, so there is no request behind it. The confirmation has
        // nothing to carry out: one announcement for the closing sheet, and the typed password is
        // thrown away.
        state_->setShowPasswordPrompt(true);
        QSignalSpy announced(state_.get(), &AppState::objectWillChange);
        QSignalSpy prompts(state_.get(), &AppState::showPasswordPromptChanged);
        state_->confirmPassword(QStringLiteral("pw"));
        QVERIFY(settle(*state_));
        QCOMPARE(announced.count(), 1);
        QCOMPARE(prompts.count(), 1);
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(!state_->currentPassword().has_value());
    }

    void resetWhileASaveWaitsEndsThatSave() {
        SaveOutcomes ended;
        chooser_->saveLocations = {urlOf(QStringLiteral("doc.etxt"))};
        state_->saveDocument(ended.record());
        // A save waiting at the sheet belongs to the old document. The reset ends it with false
        // within the call and takes its title back; the count checked at the end shows that it is
        // not reported again once the queue has run.
        state_->newDocument();
        QCOMPARE(ended.values(), QList<bool>({false}));
        QVERIFY(settle(*state_));
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));
        QCOMPARE(ended.values().size(), 1);
    }

    // ---- What the window does not read ---------------------------------------

    void onlyRegularFilesAreRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO with bytes waiting") << QStringLiteral("fifo");
        QTest::newRow("/dev/zero behind a link") << QStringLiteral("device");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("socket") << QStringLiteral("socket");
    }

    // A FIFO used to freeze the window for good (reading waits for a writer),
    // /dev/zero grew until the process aborted; the test's timeout catches a hang.
    void onlyRegularFilesAreRead() {
        QFETCH(QString, kind);
        const QString path = pathOf(QStringLiteral("doc.etxt"));
        std::unique_ptr<BoundSocket> socket;
        // Bytes waiting in the FIFO, held open by this end, show whether the open read any.
        const QByteArray waiting = QByteArrayLiteral("UExXSw==");
        // Stays -1 for the kinds other than the FIFO and so decides at the end whether there are
        // bytes to look for.
        int fifo = -1;
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            // Opened for reading and writing, the FIFO has both ends in this process, so neither
            // the opening nor the write waits for another one. The bytes stay in the pipe's buffer
            // until somebody reads them.
            fifo = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(fifo >= 0);
            QCOMPARE(::write(fifo, waiting.constData(), size_t(waiting.size())), ssize_t(waiting.size()));
        } else if (kind == QLatin1String("device"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == QLatin1String("folder"))
            QVERIFY(dir().mkdir(QStringLiteral("doc.etxt")));
        else {
            socket = std::make_unique<BoundSocket>(path);
            QVERIFY(socket->bound());
        }
        state_->setText(QStringLiteral("shown"));
        state_->openDocument(urlOf(QStringLiteral("doc.etxt")));

        state_->confirmPassword(QStringLiteral("pw"));
        QVERIFY(settle(*state_));
        QCOMPARE(state_->passwordErrorMessage(), kOpenFailure);
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->text(), QStringLiteral("shown"));
        QVERIFY(state_->currentFileURL().isEmpty());
        if (fifo >= 0) {
            // The descriptor does not block, so had the open taken the bytes, read() would return
            // -1 here instead of waiting. That counts as nothing read, and the comparison with the
            // eight bytes written fails.
            QByteArray left(64, '\0');
            const ssize_t got = ::read(fifo, left.data(), size_t(left.size()));
            ::close(fifo);
            QCOMPARE(left.left(got > 0 ? qsizetype(got) : 0), waiting);
        }
    }

    void aFileLargerThanAnyDocumentIsRefusedWithItsOwnMessage() {
        // Sparse, so it takes no room on the disk; it must not be read either.
        QFile big(pathOf(QStringLiteral("big.etxt")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte above the limit is the smallest size that is refused, so this also catches a
        // comparison that is off by one.
        QVERIFY(big.resize(document::kMaxDocumentFileSize + 1));
        big.close();
        state_->openDocument(urlOf(QStringLiteral("big.etxt")));

        state_->confirmPassword(QStringLiteral("pw"));
        // No settle() before this check: the refusal comes within the call, from the size alone.
        // The request stays pending, as after other failures.
        QCOMPARE(state_->passwordErrorMessage(), kTooLarge);
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->pendingSaveURL(), urlOf(QStringLiteral("big.etxt")));
    }

    void runningOutOfMemoryIsAFailedOpenOrSave_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("open") << QStringLiteral("open");
        QTest::newRow("save, while sealing") << QStringLiteral("sealing");
        QTest::newRow("save, taking the editor's text") << QStringLiteral("editor");
    }

    void runningOutOfMemoryIsAFailedOpenOrSave() {
        QFETCH(QString, where);
        saveFirstTime(QStringLiteral("doc.etxt"), QStringLiteral("saved text"), QStringLiteral("pw"));
        const QByteArray before = bytesOfFile(pathOf(QStringLiteral("doc.etxt")));
        // A reference to the state's own seams, so setting or clearing a function here takes
        // effect for the next file operation without handing anything back.
        document::FileSeams& seams = AppStateTestAccess::seams(*state_);
        const auto exhausted = [] {
            throw std::bad_alloc();
        };

        // An exception that escaped would end the program and take unsaved text with it. For an
        // open it has to become the usual message with the sheet still up; with the seam cleared,
        // the same request then succeeds.
        if (where == QLatin1String("open")) {
            seams.allocating = exhausted;
            state_->openDocument(urlOf(QStringLiteral("doc.etxt")));
            state_->confirmPassword(QStringLiteral("pw"));
            QVERIFY(settle(*state_));
            QCOMPARE(state_->passwordErrorMessage(), kOpenFailure);
            QCOMPARE(state_->showPasswordPrompt(), true);
            seams.allocating = nullptr;
            state_->confirmPassword(QStringLiteral("pw"));
            QVERIFY(settle(*state_));
            QCOMPARE(state_->showPasswordPrompt(), false);
            QCOMPARE(state_->text(), QStringLiteral("saved text"));
            return;
        }
        // Attached for the "editor" row alone. There the exception comes from reading the text, in
        // the "sealing" row from an allocation on the way to the file; both must end as the same
        // failed save.
        ExhaustedTextSource editor;
        if (where == QLatin1String("sealing")) {
            seams.allocating = exhausted;
            state_->setText(QStringLiteral("edited"));
        } else {
            state_->attachTextSource(&editor);
            state_->textSourceEdited();
        }
        QSignalSpy failed(state_.get(), &AppState::saveFailed);
        SaveOutcomes ended;
        state_->saveDocument(ended.record());
        QVERIFY(settle(*state_));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(ended.values(), QList<bool>({false}));
        // The document stays modified and the old file keeps its bytes, so nothing is lost: the
        // text is still in the editor or the state and can be saved once memory is free.
        QCOMPARE(state_->isModified(), true);
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("doc.etxt"))), before);
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("doc.etxt")}));
        // Detaching makes the state take over the editor's last text, so the source must be able
        // to hand it out again before the next line.
        editor.exhausted = false;
        state_->attachTextSource(nullptr);
    }

    // ---- A file changed on disk -----------------------------------------------

    void aFileChangedOnDiskIsAskedAbout_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("overwrite");
        const char* const changes[] = {"rewritten in place", "same size, newer time", "replaced by a rename",
                                       "replaced by a link", "deleted"};
        // Five changes with two answers each give ten rows. The row names carry the answer, so a
        // failure shows at once which branch of the test it came from.
        for (const char* change : changes) {
            QTest::addRow("%s, overwrite", change) << QString::fromLatin1(change) << true;
            QTest::addRow("%s, cancel", change) << QString::fromLatin1(change) << false;
        }
    }

    void aFileChangedOnDiskIsAskedAbout() {
        QFETCH(QString, change);
        QFETCH(bool, overwrite);
        const QString path = pathOf(QStringLiteral("doc.etxt"));
        const QString elsewhere = pathOf(QStringLiteral("elsewhere.etxt"));
        // The state notes the file as it was read here. The changes below are made past the state
        // and have to be noticed from the file itself at the next save.
        openFixture(QStringLiteral("doc.etxt"), QStringLiteral("mine"), QStringLiteral("pw"));
        state_->setText(QStringLiteral("mine, edited"));
        // Another program's document, under another password and of another length.
        QVERIFY(
            writeFixture(elsewhere, QStringLiteral("theirs, a little longer"), QStringLiteral("their pw")));
        const QByteArray theirs = bytesOfFile(elsewhere);

        if (change == QLatin1String("rewritten in place")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(theirs), theirs.size());
        } else if (change == QLatin1String("same size, newer time")) {
            // The content and the size stay as they were and only the time moves, by two seconds.
            // A comparison of sizes alone would miss this row.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(2),
                                     QFileDevice::FileModificationTime));
        } else if (change == QLatin1String("replaced by a rename")) {
            // The other file takes over the name, so the path now leads to a different file, not
            // to the old one with new content.
            QCOMPARE(::rename(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()),
                     0);
        } else if (change == QLatin1String("replaced by a link")) {
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::link(elsewhere, path));
        } else {
            // A file that has gone counts as changed as well: the save asks before it creates the
            // file again.
            QVERIFY(QFile::remove(path));
        }
        const QByteArray onDisk = bytesOfFile(path);
        const bool wasLink = document::isSymlink(path);

        SaveOutcomes ended;
        // Up to the answer nothing is final: the file is untouched and the completion has not been
        // called. The save waits as a request of its own, without a sheet.
        state_->saveDocument(ended.record());
        QCOMPARE(question_->asked, QList<QUrl>({urlOf(QStringLiteral("doc.etxt"))}));
        QVERIFY(ended.values().isEmpty());
        QCOMPARE(bytesOfFile(path), onDisk);

        question_->answer(0, overwrite);
        QVERIFY(settle(*state_));
        // Cancelling must not make the state accept the file it found. The file is still an
        // unknown one, so the next save asks again instead of overwriting it silently.
        if (!overwrite) {
            QCOMPARE(ended.values(), QList<bool>({false}));
            QCOMPARE(state_->isModified(), true);
            QCOMPARE(state_->text(), QStringLiteral("mine, edited"));
            QCOMPARE(bytesOfFile(path), onDisk);
            QCOMPARE(document::isSymlink(path), wasLink);
            state_->saveDocument();
            QCOMPARE(question_->asked.size(), 2); // still not the file we know
            return;
        }
        QCOMPARE(ended.values(), QList<bool>({true}));
        QCOMPARE(state_->isModified(), false);
        // The link was not the user's choice but was put there later. Writing through it would
        // overwrite elsewhere.etxt, whose bytes are compared below.
        QVERIFY2(!document::isSymlink(path), "a link put in place of the document is replaced, not followed");
        QCOMPARE(document::readEncryptedFile(path, QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("mine, edited")));
        if (wasLink)
            QCOMPARE(bytesOfFile(elsewhere), theirs);
        // The file is ours again: the next save asks nothing.
        state_->setText(QStringLiteral("again"));
        state_->saveDocument();
        QVERIFY(settle(*state_));
        QCOMPARE(question_->asked.size(), 1);
        QCOMPARE(document::readEncryptedFile(path, QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("again")));
    }

    void aLinkTheUserChoseIsFollowed_data() {
        QTest::addColumn<bool>("opened"); // else chosen in the save panel
        QTest::newRow("opened through the link") << true;
        QTest::newRow("chosen in the save panel") << false;
    }

    // The counterpart of the link put in place later: here the path was a link when the user chose
    // it, by opening or in the save panel. Saves go to its target, and the link has to stay a
    // link.
    void aLinkTheUserChoseIsFollowed() {
        QFETCH(bool, opened);
        QVERIFY(dir().mkdir(QStringLiteral("real")));
        // The target lies in another folder than the link, so a save that worked beside the link
        // instead of beside the target would show.
        const QString target = pathOf(QStringLiteral("real/doc.etxt"));
        const QString link = pathOf(QStringLiteral("link.etxt"));
        QVERIFY(writeFixture(target, QStringLiteral("first"), QStringLiteral("pw")));
        QVERIFY(QFile::link(target, link));
        if (opened) {
            state_->openDocument(urlOf(QStringLiteral("link.etxt")));
        } else {
            // The panel is answered with a link to an existing file. Choosing it there is consent
            // enough: this first save replaces the target without a question.
            state_->setText(QStringLiteral("first"));
            chooser_->saveLocations = {urlOf(QStringLiteral("link.etxt"))};
            state_->saveDocument();
        }
        state_->confirmPassword(QStringLiteral("pw"));
        QVERIFY(settle(*state_));

        // Two saves, because the second compares with what the first one left behind. If the state
        // had noted the link instead of its target after writing, the second would ask.
        for (const QString& edit : {QStringLiteral("edit 1"), QStringLiteral("edit 2")}) {
            state_->setText(edit);
            SaveOutcomes ended;
            state_->saveDocument(ended.record());
            QVERIFY(settle(*state_));
            QCOMPARE(ended.values(), QList<bool>({true}));
        }
        QVERIFY(question_->asked.isEmpty());
        QVERIFY(document::isSymlink(link));
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
        QCOMPARE(document::readEncryptedFile(target, QStringLiteral("pw")),
                 std::optional<QString>(QStringLiteral("edit 2")));

        // The chosen link, pointed at another file since: that file is not the one read.
        const QString other = pathOf(QStringLiteral("other.etxt"));
        // Another file under the same password, so only its identity sets it apart. Being led to
        // it by the chosen link is not enough to overwrite it.
        QVERIFY(writeFixture(other, QStringLiteral("other"), QStringLiteral("pw")));
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(other, link));
        state_->saveDocument();
        // The question names the link, the path the user knows, and not the file behind it.
        QCOMPARE(question_->asked, QList<QUrl>({urlOf(QStringLiteral("link.etxt"))}));
    }

    void aChangedFileIsAskedAboutAfterThePasswordSheetToo() {
        openFixture(QStringLiteral("doc.etxt"), QStringLiteral("old"), QStringLiteral("old pw"));
        state_->forgetPassword();
        state_->setText(QStringLiteral("new"));
        QVERIFY(writeFixture(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("a sync tool's copy"),
                             QStringLiteral("x")));
        SaveOutcomes ended;
        // The password comes first: while the sheet is up the file is not asked about. The
        // comparison is made at the confirmation, so it also covers changes made while the sheet
        // was open.
        state_->saveDocument(ended.record());
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::CurrentFileSave);
        QVERIFY(question_->asked.isEmpty());

        state_->confirmPassword(QStringLiteral("typed pw"));
        // The sheet closes before the question appears, so the two are not on the screen together.
        // The typed password is kept for the write that follows the answer.
        QCOMPARE(state_->showPasswordPrompt(), false);
        QCOMPARE(question_->asked.size(), 1);
        question_->answer(0, true);
        QVERIFY(settle(*state_));
        QCOMPARE(ended.values(), QList<bool>({true}));
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("typed pw")),
                 std::optional<QString>(QStringLiteral("new")));
    }

    void anotherRequestWithdrawsAWaitingQuestion() {
        openFixture(QStringLiteral("doc.etxt"), QStringLiteral("mine"), QStringLiteral("pw"));
        state_->setText(QStringLiteral("edited"));
        QVERIFY(
            writeFixture(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("theirs"), QStringLiteral("x")));
        const QByteArray theirs = bytesOfFile(pathOf(QStringLiteral("doc.etxt")));

        SaveOutcomes first;
        SaveOutcomes second;
        state_->saveDocument(first.record());
        // The second save takes the place of the first, which ends with false at once, and asks a
        // question of its own. From here question 0 has no save behind it and question 1 belongs
        // to the second.
        state_->saveDocument(second.record());
        QCOMPARE(first.values(), QList<bool>({false}));
        QCOMPARE(question_->asked.size(), 2);
        question_->answer(0, true); // a late answer to the withdrawn question
        QVERIFY(settle(*state_));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("doc.etxt"))), theirs);
        // The late answer must not be taken for one to question 1: the second save is still
        // waiting and the other program's bytes are still in the file.
        QVERIFY(second.values().isEmpty());

        // A reset withdraws the question as well. Answering it afterwards with "overwrite" must
        // not write the old document's text over the file.
        state_->newDocument();
        QCOMPARE(second.values(), QList<bool>({false}));
        question_->answer(1, true);
        QVERIFY(settle(*state_));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("doc.etxt"))), theirs);
    }

    void withoutAQuestionAChangedFileIsNeverOverwritten() {
        openFixture(QStringLiteral("doc.etxt"), QStringLiteral("mine"), QStringLiteral("pw"));
        // With nobody to ask, a changed file is treated as if the answer had been to cancel. The
        // completion comes within saveDocument, so no settle() is needed before the check.
        state_->setDiskChangeQuestion(nullptr);
        state_->setText(QStringLiteral("edited"));
        QVERIFY(
            writeFixture(pathOf(QStringLiteral("doc.etxt")), QStringLiteral("theirs"), QStringLiteral("x")));
        const QByteArray theirs = bytesOfFile(pathOf(QStringLiteral("doc.etxt")));
        SaveOutcomes ended;
        state_->saveDocument(ended.record());
        QCOMPARE(ended.values(), QList<bool>({false}));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("doc.etxt"))), theirs);
        QCOMPARE(state_->isModified(), true);
    }

    // ---- File > New, Save As, Change Password --------------------------------

    void newDocumentForgetsTheFileThePasswordAndAWaitingSave() {
        openFixture(QStringLiteral("doc.etxt"), QStringLiteral("text"), QStringLiteral("pw"));
        const QByteArray before = bytesOfFile(pathOf(QStringLiteral("doc.etxt")));
        state_->setMarkdownMode(true);
        state_->setText(QStringLiteral("edited"));
        SaveOutcomes ended;
        chooser_->saveLocations = {urlOf(QStringLiteral("copy.etxt"))};
        // Leaves a Save As waiting at the sheet with copy.etxt as its goal, on top of an edited
        // document that has a file and a password. All of this has to go.
        state_->saveDocumentAs(ended.record());

        // Goes further than newDocument, which keeps the password and the Markdown mode. The
        // waiting save ends within the call, and neither file is written.
        state_->startNewDocument();
        QCOMPARE(ended.values(), QList<bool>({false}));
        QVERIFY(settle(*state_));
        QCOMPARE(state_->text(), QString());
        QVERIFY(state_->currentFileURL().isEmpty());
        QVERIFY(!state_->currentPassword().has_value());
        QVERIFY(!state_->hasFile());
        QCOMPARE(state_->isMarkdownMode(), false);
        QCOMPARE(state_->isModified(), false);
        QCOMPARE(state_->showPasswordPrompt(), false);
        QCOMPARE(state_->windowTitle(), QStringLiteral("Plumewick"));
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("doc.etxt")}));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("doc.etxt"))), before);

        // Proves that the old file is really forgotten: this save goes through the panel with the
        // default name and asks for a new password, where a remembered file would have been
        // overwritten.
        state_->setText(QStringLiteral("new words"));
        state_->saveDocument();
        QCOMPARE(chooser_->proposedNames.last(), QStringLiteral("Plumewick.etxt"));
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::NewFileSave);
    }

    void saveAsMovesTheDocumentToTheNewFileAndLeavesTheOldOne() {
        openFixture(QStringLiteral("old.etxt"), QStringLiteral("old text"), QStringLiteral("old pw"));
        const QByteArray oldBytes = bytesOfFile(pathOf(QStringLiteral("old.etxt")));
        const QString newPath = pathOf(QStringLiteral("new.etxt"));
        state_->setText(QStringLiteral("edited text"));
        chooser_->saveLocations = {urlOf(QStringLiteral("new.etxt"))};
        SaveOutcomes ended;

        state_->saveDocumentAs(ended.record());
        // The panel is offered the full path of the current file, so it can open in that folder
        // with that name; a document without a file offers a bare name.
        QCOMPARE(chooser_->proposedNames, QStringList({pathOf(QStringLiteral("old.etxt"))}));
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::NewFileSave);
        // isNewDocument is true here although the document has a file. It tells the sheet to ask
        // for a new password, as the old one is not carried over to the new file.
        QCOMPARE(state_->isNewDocument(), true);
        QCOMPARE(state_->pendingSaveURL(), urlOf(QStringLiteral("new.etxt")));
        QVERIFY(!QFile::exists(newPath));

        state_->confirmPassword(QStringLiteral("new pw"));
        QVERIFY(settle(*state_));
        QCOMPARE(ended.values(), QList<bool>({true}));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("old.etxt"))), oldBytes);
        QCOMPARE(document::readEncryptedFile(newPath, QStringLiteral("new pw")),
                 std::optional<QString>(QStringLiteral("edited text")));
        QCOMPARE(state_->currentFileURL(), urlOf(QStringLiteral("new.etxt")));
        QCOMPARE(state_->windowTitle(), QStringLiteral("new.etxt"));
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("new pw")));
        QCOMPARE(state_->isModified(), false);
        // Takes the owner's read and write rights away and expects nothing to remain. Mode 0600
        // passes; 0644 would leave reading for group and others and fail.
        QCOMPARE(QFileInfo(newPath).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());

        // The document belongs to the new file now: Save goes there at once.
        state_->setText(QStringLiteral("again"));
        state_->saveDocument();
        QVERIFY(settle(*state_));
        QVERIFY(question_->asked.isEmpty());
        QCOMPARE(document::readEncryptedFile(newPath, QStringLiteral("new pw")),
                 std::optional<QString>(QStringLiteral("again")));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("old.etxt"))), oldBytes);
    }

    void saveAsNotCarriedOutKeepsTheFileAndThePassword_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("panel cancelled") << QStringLiteral("cancel");
        QTest::newRow("sheet dismissed") << QStringLiteral("dismiss");
        QTest::newRow("disk full") << QStringLiteral("disk full");
    }

    // Stops a Save As at three different points: before a file is chosen, before a password is
    // given, and during the write. The document must come out the same each time, with its old
    // file, title and password and its edit still unsaved.
    void saveAsNotCarriedOutKeepsTheFileAndThePassword() {
        QFETCH(QString, how);
        openFixture(QStringLiteral("old.etxt"), QStringLiteral("old text"), QStringLiteral("old pw"));
        const QByteArray oldBytes = bytesOfFile(pathOf(QStringLiteral("old.etxt")));
        state_->setText(QStringLiteral("edited"));
        // Without a location the chooser cancels the panel, which is all the "cancel" row needs.
        if (how != QLatin1String("cancel"))
            chooser_->saveLocations = {urlOf(QStringLiteral("new.etxt"))};
        SaveOutcomes ended;

        state_->saveDocumentAs(ended.record());
        if (how == QLatin1String("dismiss")) {
            state_->dismissPasswordPrompt();
        } else if (how == QLatin1String("disk full")) {
            // The failing writer is in place while the confirmation starts the save and is removed
            // straight afterwards. The save still has to fail, so it goes by what was set when it
            // started, and the ordinary save at the end of the test writes normally.
            AppStateTestAccess::seams(*state_).writeChunk = diskFullAfter(64);
            state_->confirmPassword(QStringLiteral("new pw"));
            AppStateTestAccess::seams(*state_).writeChunk = nullptr;
        }
        QVERIFY(settle(*state_));
        QCOMPARE(ended.values(), QList<bool>({false}));
        QCOMPARE(state_->showPasswordPrompt(), false);
        QCOMPARE(state_->currentFileURL(), urlOf(QStringLiteral("old.etxt")));
        QCOMPARE(state_->windowTitle(), QStringLiteral("old.etxt"));
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("old pw")));
        QCOMPARE(state_->isModified(), true);
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("old.etxt")}));
        QCOMPARE(bytesOfFile(pathOf(QStringLiteral("old.etxt"))), oldBytes);

        // The final proof that nothing moved: a plain save reaches old.etxt under the old password
        // and finds it unchanged, without a question.
        state_->saveDocument();
        QVERIFY(settle(*state_));
        QVERIFY(question_->asked.isEmpty());
        QCOMPARE(document::readEncryptedFile(pathOf(QStringLiteral("old.etxt")), QStringLiteral("old pw")),
                 std::optional<QString>(QStringLiteral("edited")));
    }

    void changePasswordRewritesTheFileUnderTheNewOne_data() {
        QTest::addColumn<bool>("changedOnDisk");
        QTest::newRow("the file as it was read") << false;
        QTest::newRow("changed on disk, overwrite") << true;
    }

    // Changing the password takes two confirmations on the same sheet: the current password first,
    // then the new one. The file is written after the second, and it gets the edited text, so the
    // change is a save as well.
    void changePasswordRewritesTheFileUnderTheNewOne() {
        QFETCH(bool, changedOnDisk);
        const QString path = pathOf(QStringLiteral("doc.etxt"));
        openFixture(QStringLiteral("doc.etxt"), QStringLiteral("text"), QStringLiteral("old pw"));
        state_->setText(QStringLiteral("text, edited"));
        if (changedOnDisk) // the same password, as a sync tool's copy of the same file would have
            QVERIFY(writeFixture(path, QStringLiteral("their copy"), QStringLiteral("old pw")));
        const QByteArray before = bytesOfFile(path);
        SaveOutcomes ended;

        state_->changePassword(ended.record());
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::CurrentPasswordCheck);
        QCOMPARE(state_->isNewDocument(), false);
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(state_->pendingSaveURL(), urlOf(QStringLiteral("doc.etxt")));

        // A wrong current password keeps the first step open for another try. The result is there
        // within the call, without running the queue, and the file is untouched.
        state_->confirmPassword(QStringLiteral("wrong"));
        QCOMPARE(state_->passwordErrorMessage(), kOpenFailure);
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::CurrentPasswordCheck);
        QCOMPARE(state_->showPasswordPrompt(), true);
        QCOMPARE(bytesOfFile(path), before);

        // The right password moves the request on to its second step and the sheet stays up.
        // isNewDocument turns true so that it asks for a new password, and nothing has been
        // written or reported yet.
        state_->confirmPassword(QStringLiteral("old pw"));
        QCOMPARE(state_->pendingRequestKind(), PendingRequestKind::NewPasswordForFile);
        QCOMPARE(state_->isNewDocument(), true);
        QCOMPARE(state_->passwordErrorMessage(), QString());
        QCOMPARE(bytesOfFile(path), before);
        QVERIFY(ended.values().isEmpty());

        state_->confirmPassword(QStringLiteral("new pw"));
        QCOMPARE(state_->showPasswordPrompt(), false);
        // The comparison with the disk is made after both passwords are known, so a change on disk
        // is asked about once and an unchanged file not at all.
        QCOMPARE(question_->asked.size(), changedOnDisk ? 1 : 0);
        if (changedOnDisk) {
            QCOMPARE(bytesOfFile(path), before);
            // While the question waits, the old password is still the document's. Taken over too
            // early, the new one would remain after a cancel and no longer fit the file.
            QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("old pw")));
            question_->answer(0, true);
        }
        QVERIFY(settle(*state_));
        QCOMPARE(ended.values(), QList<bool>({true}));
        QCOMPARE(document::readEncryptedFile(path, QStringLiteral("new pw")),
                 std::optional<QString>(QStringLiteral("text, edited")));
        // Reading with the old password has to give nothing. Without this check, a file that was
        // never rewritten would be noticed only by the line before.
        QCOMPARE(document::readEncryptedFile(path, QStringLiteral("old pw")), std::nullopt);
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("new pw")));
        QCOMPARE(state_->isModified(), false);

        // The document keeps the new password: Save writes under it without a sheet.
        state_->setText(QStringLiteral("later"));
        state_->saveDocument();
        QCOMPARE(state_->showPasswordPrompt(), false);
        QVERIFY(settle(*state_));
        QCOMPARE(document::readEncryptedFile(path, QStringLiteral("new pw")),
                 std::optional<QString>(QStringLiteral("later")));
    }

    void changePasswordNotCarriedOutChangesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("wrong current password, then dismissed") << QStringLiteral("wrong");
        QTest::newRow("dismissed at the new password") << QStringLiteral("dismiss");
        QTest::newRow("changed on disk, cancel") << QStringLiteral("changed");
        QTest::newRow("disk full") << QStringLiteral("disk full");
    }

    // Each row stops the change at a later point: at the first password, at the second, at the
    // question, during the write. The checks at the end are shared, since the document must look
    // the same after each.
    void changePasswordNotCarriedOutChangesNothing() {
        QFETCH(QString, how);
        const QString path = pathOf(QStringLiteral("doc.etxt"));
        openFixture(QStringLiteral("doc.etxt"), QStringLiteral("text"), QStringLiteral("old pw"));
        state_->setText(QStringLiteral("edited"));
        // Their copy is under the old password too, so the first step passes as usual and the row
        // gets as far as the question.
        if (how == QLatin1String("changed"))
            QVERIFY(writeFixture(path, QStringLiteral("their copy"), QStringLiteral("old pw")));
        // Taken after the other program's change, so for the "changed" row it holds their bytes:
        // cancelling has to leave those in place, not the ones the state had read.
        const QByteArray before = bytesOfFile(path);
        SaveOutcomes ended;

        state_->changePassword(ended.record());
        if (how == QLatin1String("wrong")) {
            state_->confirmPassword(QStringLiteral("wrong"));
            state_->dismissPasswordPrompt();
        } else {
            state_->confirmPassword(QStringLiteral("old pw"));
            if (how == QLatin1String("dismiss")) {
                state_->dismissPasswordPrompt();
            } else if (how == QLatin1String("changed")) {
                state_->confirmPassword(QStringLiteral("new pw"));
                question_->answer(0, false);
            } else {
                // As with Save As, the failing writer is needed only while the confirmation starts
                // the write. Sixty-four bytes are accepted before it fails, so the write breaks
                // off partway.
                AppStateTestAccess::seams(*state_).writeChunk = diskFullAfter(64);
                state_->confirmPassword(QStringLiteral("new pw"));
                AppStateTestAccess::seams(*state_).writeChunk = nullptr;
            }
        }
        QVERIFY(settle(*state_));
        QCOMPARE(ended.values(), QList<bool>({false}));
        QCOMPARE(state_->showPasswordPrompt(), false);
        QCOMPARE(bytesOfFile(path), before);
        QCOMPARE(filesInFolder(), QStringList({QStringLiteral("doc.etxt")}));
        // A failed write must not leave the new password behind: the file is still sealed under
        // the old one, and the next save has to use that.
        QCOMPARE(state_->currentPassword(), std::optional<QString>(QStringLiteral("old pw")));
        QCOMPARE(state_->isModified(), true);
        QCOMPARE(state_->currentFileURL(), urlOf(QStringLiteral("doc.etxt")));
    }

    void changePasswordNeedsAFileThatWasWritten() {
        SaveOutcomes ended;
        state_->setText(QStringLiteral("never saved"));
        // Without a file there is nothing to seal again. The call ends at once with false and
        // raises no sheet.
        state_->changePassword(ended.record());
        QCOMPARE(ended.values(), QList<bool>({false}));
        QCOMPARE(state_->showPasswordPrompt(), false);

        // A file chosen in the panel is not the document's until it is written.
        chooser_->saveLocations = {urlOf(QStringLiteral("doc.etxt"))};
        state_->saveDocument();
        // Choosing a place already makes it the current file, but hasFile goes by what has been
        // written. Offering a password change here would act on a file that does not exist yet.
        QVERIFY(!state_->hasFile());
        state_->confirmPassword(QStringLiteral("pw"));
        QVERIFY(settle(*state_));
        QVERIFY(state_->hasFile());
    }
};

QTEST_GUILESS_MAIN(DocumentFlowsTest)
#include "DocumentFlowsTest.moc"
