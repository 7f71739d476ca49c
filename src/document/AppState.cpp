// SPDX-License-Identifier: Apache-2.0
#include "AppState.h"

#include "DiskChangeQuestion.h"
#include "FileChooser.h"
#include "PlainText.h"
#include "SecretString.h"
#include "TextSource.h"
#include "internal/BackgroundSave.h"

#include <QMetaObject>
#include <QPointer>
#include <memory>
#include <utility>

namespace plumewick {

namespace {

// A password on its way through the event queue. Wiped if the queued call is
// dropped (its AppState destroyed first) as well as after it was taken.
struct QueuedSecret {
    QString value;
    explicit QueuedSecret(const QString& secret)
        : value(document::privateCopy(secret)) {}
    QueuedSecret(const QueuedSecret&) = delete;
    QueuedSecret& operator=(const QueuedSecret&) = delete;
    ~QueuedSecret() { document::wipeSecret(value); }
};

// Takes the completion out before running it, so that it runs once even when
// it starts another save.
void finish(AppState::SaveCompletion& done, bool saved) {
    if (AppState::SaveCompletion taken = std::exchange(done, {}))
        taken(saved);
}

void wipe(std::optional<QString>& secret) {
    if (secret)
        document::wipeSecret(*secret);
}

} // namespace

AppState::AppState(FileChooser* chooser, QObject* parent)
    : QObject(parent)
    , chooser_(chooser)
    , windowTitle_(tr("Plumewick")) {}

AppState::~AppState() {
    // A write under way is finished before the text and the password go: Quit
    // or a closed window lets a save that was asked for end.
    if (runningWrite_ != nullptr)
        runningWrite_->takeRestNow();
    runningWrite_.reset();
    // Without forgetPassword(): nobody is told of a change while the state goes.
    if (currentPassword_)
        document::wipeSecret(*currentPassword_);
    document::wipeSecret(text_);
    if (waitingOverwrite_)
        wipe(waitingOverwrite_->newPassword);
}

// Announce, deliver, then store: a reader inside either signal still sees the
// old value. No comparison, so every assignment notifies.
template <typename T, typename Signal> void AppState::publish(T& field, T value, Signal changed) {
    emit objectWillChange();
    emit(this->*changed)(value);
    field = std::move(value);
}

void AppState::setShowAbout(bool value) {
    publish(showAbout_, value, &AppState::showAboutChanged);
}

void AppState::setShowPasswordPrompt(bool value) {
    publish(showPasswordPrompt_, value, &AppState::showPasswordPromptChanged);
}

void AppState::setMarkdownMode(bool value) {
    publish(isMarkdownMode_, value, &AppState::isMarkdownModeChanged);
}

QString AppState::text() const {
    return textSource_ != nullptr ? textSource_->currentText() : text_;
}

void AppState::setText(const QString& value) {
    // What cannot be encoded is changed here, where it is shown, not in the file.
    QString encodable = value;
    document::replaceLoneSurrogates(encodable);
    assignText(encodable);
    ++editCount_;
    if (!isModified_)
        publish(isModified_, true, &AppState::isModifiedChanged);
}

void AppState::assignText(const QString& value) {
    // A write still taking the text takes the rest before it is replaced.
    if (runningWrite_ != nullptr)
        runningWrite_->takeRestNow();
    QString previous = std::exchange(text_, QString());
    // A reader inside textChanged gets the old text: the source has not taken
    // the new one yet, or the state still holds the old.
    if (textSource_ == nullptr)
        text_ = previous;
    publish(text_, value, &AppState::textChanged);
    // The attached source has taken the text: the state keeps no copy.
    if (textSource_ != nullptr)
        text_ = QString();
    // The last holder of the replaced text wipes it; while the editor's load
    // still shares it, the load does.
    document::wipeSecret(previous);
}

void AppState::attachTextSource(TextSource* source) {
    if (source == textSource_)
        return;
    if (textSource_ != nullptr) {
        // The outgoing source still exists here: a write takes the rest of its
        // text, and the state keeps the last of its edits.
        if (runningWrite_ != nullptr)
            runningWrite_->takeRestNow();
        text_ = textSource_->currentText();
    }
    textSource_ = source;
    // The new source was handed the text; the state's copy goes.
    if (textSource_ != nullptr)
        document::wipeSecret(text_);
}

void AppState::textSourceEdited() {
    ++editCount_;
    emit objectWillChange();
    // Only on the first edit: one signal per keystroke would be noise.
    if (!isModified_)
        publish(isModified_, true, &AppState::isModifiedChanged);
}

void AppState::forgetPassword() {
    if (!currentPassword_)
        return;
    document::wipeSecret(*currentPassword_);
    currentPassword_.reset();
    emit passwordHeldChanged(false);
}

void AppState::adoptPassword(QString password) {
    const bool held = currentPassword_.has_value();
    if (held)
        document::wipeSecret(*currentPassword_);
    currentPassword_ = document::privateCopy(password);
    document::wipeSecret(password);
    if (!held)
        emit passwordHeldChanged(true);
}

void AppState::newDocument() {
    ++documentCount_;
    assignText(QString());
    publish(currentFileURL_, QUrl(), &AppState::currentFileURLChanged);
    publish(showPasswordPrompt_, false, &AppState::showPasswordPromptChanged);
    publish(isNewDocument_, true, &AppState::isNewDocumentChanged);
    publish(passwordErrorMessage_, QString(), &AppState::passwordErrorMessageChanged);
    publish(isModified_, false, &AppState::isModifiedChanged);
    dropLock();
    setWindowTitle(tr("Plumewick"));
    knownFile_.reset();
    // The sheet is down and the document fresh, so a request it was up for can
    // no longer be carried out; the file was just forgotten, nothing to give back.
    if (pending_.live) {
        pending_.live = false;
        finish(pending_.done, false);
    }
    withdrawOverwriteQuestion();
}

void AppState::setWindowTitle(const QString& title) {
    QMetaObject::invokeMethod(
        this, [this, title] { publish(windowTitle_, title, &AppState::windowTitleChanged); },
        Qt::QueuedConnection);
}

// ---- The password request ---------------------------------------------------

void AppState::raisePasswordRequest(PendingRequestKind kind, const QUrl& url, SaveCompletion done) {
    abandonPendingRequest();
    withdrawOverwriteQuestion();
    const QUrl fileBefore = currentFileURL_;
    // A message left from an earlier request would be read as being about this one.
    publish(passwordErrorMessage_, QString(), &AppState::passwordErrorMessageChanged);
    // The sheet asks for a password to set, or for one the file already has.
    const bool settingPassword =
        kind == PendingRequestKind::NewFileSave || kind == PendingRequestKind::NewPasswordForFile;
    publish(isNewDocument_, settingPassword, &AppState::isNewDocumentChanged);
    publish(showPasswordPrompt_, true, &AppState::showPasswordPromptChanged);
    pendingSaveURL_ = url;
    pending_ = PendingRequest{kind, true, std::move(done), fileBefore};
}

// A request that will not be carried out leaves no trace: a new-file save gives
// back the file it claimed before it was written, and the saveDocument() call
// that raised a save ends unsaved.
void AppState::abandonPendingRequest() {
    if (!pending_.live)
        return;
    pending_.live = false;
    if (pending_.kind == PendingRequestKind::NewFileSave)
        restoreFile(pending_.fileBeforeSavePanel);
    finish(pending_.done, false);
}

// A save waiting for the question ends unsaved when another request comes; an
// answer given to the question afterwards is ignored.
void AppState::withdrawOverwriteQuestion() {
    if (!waitingOverwrite_)
        return;
    SaveCompletion done = std::move(waitingOverwrite_->done);
    wipe(waitingOverwrite_->newPassword);
    waitingOverwrite_.reset();
    finish(done, false);
}

void AppState::restoreFile(const QUrl& file) {
    publish(currentFileURL_, file, &AppState::currentFileURLChanged);
    setWindowTitle(file.isEmpty() ? tr("Plumewick") : file.fileName());
}

void AppState::closePasswordRequest() {
    publish(showPasswordPrompt_, false, &AppState::showPasswordPromptChanged);
    pendingSaveURL_ = QUrl();
    pending_ = PendingRequest{};
}

void AppState::dismissPasswordPrompt() {
    publish(showPasswordPrompt_, false, &AppState::showPasswordPromptChanged);
    abandonPendingRequest();
}

void AppState::confirmPassword(const QString& password) {
    if (pendingSaveURL_.isEmpty()) {
        closePasswordRequest();
        return;
    }
    const QUrl url = pendingSaveURL_;
    const PendingRequestKind kind = pending_.kind;
    const bool wasLive = pending_.live;
    const QUrl fileBeforeSavePanel = pending_.fileBeforeSavePanel;
    switch (kind) {
    case PendingRequestKind::Open:
        // The file may be the one being written: read once the write is over,
        // if the sheet is still up for it then.
        if (confirmAfterWrite(kind, url, password))
            return;
        // On failure the sheet stays up with the same file pending, for another try.
        if (!openStep(url, password))
            return;
        closePasswordRequest();
        return;
    case PendingRequestKind::NewFileSave: {
        pending_.live = false;
        SaveCompletion done = std::move(pending_.done);
        closePasswordRequest();
        auto secret = std::make_shared<QueuedSecret>(password);
        startWrite(url, password, WriteKind::NewFile, std::move(done),
                   [this, secret, wasLive, fileBeforeSavePanel](bool written) {
                       if (written) {
                           adoptPassword(std::exchange(secret->value, QString()));
                           publish(isNewDocument_, false, &AppState::isNewDocumentChanged);
                       } else if (wasLive) {
                           // The document does not claim a file that was never written, and
                           // keeps no password for it: the next Save asks for a location again.
                           restoreFile(fileBeforeSavePanel);
                       }
                   });
        return;
    }
    case PendingRequestKind::CurrentFileSave: {
        pending_.live = false;
        SaveCompletion done = std::move(pending_.done);
        adoptPassword(password);
        closePasswordRequest();
        saveKnownFile(url, std::move(done));
        return;
    }
    case PendingRequestKind::CurrentPasswordCheck: {
        // The check reads the file, which a write under way may be replacing.
        if (confirmAfterWrite(kind, url, password))
            return;
        // A wrong password keeps the sheet up with its message, for another try.
        if (!checkCurrentPassword(url, password))
            return;
        pending_.live = false;
        raisePasswordRequest(PendingRequestKind::NewPasswordForFile, url, std::move(pending_.done));
        return;
    }
    case PendingRequestKind::NewPasswordForFile: {
        pending_.live = false;
        SaveCompletion done = std::move(pending_.done);
        closePasswordRequest();
        publish(isNewDocument_, false, &AppState::isNewDocumentChanged);
        saveKnownFile(url, std::move(done), document::privateCopy(password));
        return;
    }
    case PendingRequestKind::None:
        closePasswordRequest();
        return;
    }
}

// ---- Opening -------------------------------------------------------------------

void AppState::openDocument(const QUrl& url) {
    raisePasswordRequest(PendingRequestKind::Open, url, {});
}

void AppState::presentOpenPanel() {
    if (chooser_ == nullptr)
        return;
    const QUrl url = chooser_->chooseFileToOpen();
    if (url.isEmpty())
        return;
    raisePasswordRequest(PendingRequestKind::Open, url, {});
}

bool AppState::openStep(const QUrl& url, const QString& password) {
    std::optional<document::OpenedDocument> document = openForSheet(url, password);
    if (!document)
        return false;
    publish(passwordErrorMessage_, QString(), &AppState::passwordErrorMessageChanged);

    auto secret = std::make_shared<QueuedSecret>(password);
    auto opened = std::make_shared<document::OpenedDocument>(std::move(*document));
    QMetaObject::invokeMethod(
        this,
        [this, opened, url, secret] {
            ++documentCount_;
            assignText(std::exchange(opened->text, QString()));
            publish(currentFileURL_, url, &AppState::currentFileURLChanged);
            knownFile_ = opened->file;
            adoptPassword(std::exchange(secret->value, QString()));
            publish(isModified_, false, &AppState::isModifiedChanged);
            // Opened from a locked window: the new document takes the locked one's place.
            dropLock();
            setWindowTitle(url.fileName());
        },
        Qt::QueuedConnection);
    return true;
}

// The file is read afresh on every attempt, so one that was missing may be
// back by the next try. A failure is shown in the sheet, which stays up.
std::optional<document::OpenedDocument> AppState::openForSheet(const QUrl& url, const QString& password) {
    document::OpenOutcome outcome;
    if (url.isLocalFile())
        outcome = document::openEncryptedFile(url.toLocalFile(), password, seams_);
    if (!outcome.document) {
        publish(passwordErrorMessage_,
                outcome.failure == document::OpenFailure::TooLarge
                    ? tr("The file is too large to open")
                    : tr("Incorrect password or corrupted file"),
                &AppState::passwordErrorMessageChanged);
        publish(showPasswordPrompt_, true, &AppState::showPasswordPromptChanged);
    }
    return std::move(outcome.document);
}

// ---- Saving --------------------------------------------------------------------

void AppState::saveDocument(SaveCompletion done) {
    if (isLocked_) {
        finish(done, false);
        return;
    }
    if (runningWrite_ != nullptr) {
        afterWrite([this, done = std::move(done)]() mutable { saveDocument(std::move(done)); });
        return;
    }
    // A save still waiting at the sheet or at the question is replaced by this
    // one. Given back first, so that a claimed but unwritten file does not
    // count as "the file".
    if (pending_.live && pending_.kind != PendingRequestKind::Open)
        abandonPendingRequest();
    withdrawOverwriteQuestion();

    if (currentFileURL_.isEmpty()) {
        runSavePanel(std::move(done), tr("Plumewick.etxt"));
        return;
    }
    if (currentPassword_) {
        saveKnownFile(currentFileURL_, std::move(done));
        return;
    }
    raisePasswordRequest(PendingRequestKind::CurrentFileSave, currentFileURL_, std::move(done));
}

void AppState::presentSavePanel() {
    if (runningWrite_ != nullptr) {
        afterWrite([this] { presentSavePanel(); });
        return;
    }
    runSavePanel({}, tr("Plumewick.etxt"));
}

void AppState::runSavePanel(SaveCompletion done, const QString& proposal) {
    if (isLocked_) {
        finish(done, false);
        return;
    }
    if (pending_.live && pending_.kind != PendingRequestKind::Open)
        abandonPendingRequest();

    const QUrl url = chooser_ != nullptr ? chooser_->chooseSaveLocation(proposal) : QUrl();
    if (url.isEmpty()) {
        finish(done, false);
        return;
    }
    raisePasswordRequest(PendingRequestKind::NewFileSave, url, std::move(done));
    publish(currentFileURL_, url, &AppState::currentFileURLChanged);
    setWindowTitle(url.fileName());
}

// The file the document came from, or was last saved to, is written again only
// while it is still that file; otherwise the user is asked first. A change of
// password writes under the new one, which the document keeps once written.
void AppState::saveKnownFile(const QUrl& url, SaveCompletion done, std::optional<QString> newPassword) {
    if (!newPassword && !currentPassword_) {
        finish(done, false);
        return;
    }
    if (knownFile_.has_value() && knownFile_->path() == url.toLocalFile() &&
        knownFile_->isUnchangedOnDisk()) {
        writeKnownFile(url, newPassword, done);
        return;
    }
    if (diskQuestion_ == nullptr) {
        wipe(newPassword);
        finish(done, false);
        return;
    }
    const quint64 ticket = ++lastOverwriteTicket_;
    waitingOverwrite_ = WaitingOverwrite{ticket, url, std::move(done), std::move(newPassword)};
    diskQuestion_->askToOverwrite(url, [self = QPointer<AppState>(this), ticket](bool overwrite) {
        if (self != nullptr)
            self->overwriteAnswered(ticket, overwrite);
    });
}

void AppState::overwriteAnswered(quint64 ticket, bool overwrite) {
    if (!waitingOverwrite_ || waitingOverwrite_->ticket != ticket)
        return;
    WaitingOverwrite waiting = std::move(*waitingOverwrite_);
    waitingOverwrite_.reset();
    // Cancel keeps the text and the modified marker, the file as it is, and the
    // password the document had.
    if (!overwrite || (!waiting.newPassword && !currentPassword_) || currentFileURL_ != waiting.url) {
        wipe(waiting.newPassword);
        finish(waiting.done, false);
        return;
    }
    writeKnownFile(waiting.url, waiting.newPassword, waiting.done);
}

// A change of password hands its new password to the write and adopts it only
// once the file holds the text under it.
void AppState::writeKnownFile(const QUrl& url, std::optional<QString>& newPassword, SaveCompletion& done) {
    if (!newPassword) {
        startWrite(url, *currentPassword_, WriteKind::KnownFile, std::exchange(done, {}));
        return;
    }
    auto secret = std::make_shared<QueuedSecret>(*newPassword);
    wipe(newPassword);
    newPassword.reset();
    startWrite(url, secret->value, WriteKind::KnownFile, std::exchange(done, {}),
               [this, secret](bool written) {
                   if (written)
                       adoptPassword(std::exchange(secret->value, QString()));
               });
}

void AppState::writeEncrypted(const QUrl& url, const QString& password, SaveCompletion done) {
    startWrite(url, password, WriteKind::NewFile, std::move(done));
}

void AppState::startWrite(const QUrl& url, const QString& password, WriteKind kind, SaveCompletion done,
                          std::function<void(bool)> settle) {
    if (runningWrite_ != nullptr) {
        auto secret = std::make_shared<QueuedSecret>(password);
        afterWrite([this, url, secret, kind, done = std::move(done), settle = std::move(settle)]() mutable {
            startWrite(url, secret->value, kind, std::move(done), std::move(settle));
        });
        return;
    }
    // The text of a locked document is sealed away; what the state holds then
    // is empty and must never replace a file.
    if (isLocked_) {
        if (settle)
            settle(false);
        finish(done, false);
        return;
    }
    emit writeStarting();
    const QString path = url.toLocalFile();
    const bool follow = kind == WriteKind::NewFile ? document::isSymlink(path)
                                                   : knownFile_.has_value() && knownFile_->path() == path &&
                                                         knownFile_->followsSymlink();
    // The write reads the text from its holder: the editor, or the state's own.
    std::unique_ptr<TextReader> reader;
    if (url.isLocalFile())
        reader = textSource_ != nullptr ? textSource_->readText() : document::internal::readerOf(text_);
    runningWrite_ = std::make_unique<document::internal::BackgroundSave>(
        std::move(reader), follow ? document::followedPath(path) : path, password, seams_, this);
    auto editsAtWrite = std::make_shared<quint64>(editCount_);
    connect(runningWrite_.get(), &document::internal::BackgroundSave::snapshotTaken, this,
            [this, editsAtWrite] { *editsAtWrite = editCount_; });
    connect(runningWrite_.get(), &document::internal::BackgroundSave::finished, this,
            [this, url, path, follow, editsAtWrite, documentAtWrite = documentCount_, done = std::move(done),
             settle = std::move(settle)](bool written) mutable {
                const std::optional<document::FileIdentity> identity = runningWrite_->written();
                // Its signal is still being delivered; it goes on a later turn.
                runningWrite_.release()->deleteLater();
                emit writeEnded();
                if (!written)
                    emit saveFailed(tr("Failed to save encrypted file"));
                if (documentAtWrite == documentCount_) {
                    if (written)
                        knownFile_.emplace(path, *identity, follow);
                    if (settle)
                        settle(written);
                    if (written)
                        completeSave(url, *editsAtWrite);
                }
                finish(done, written);
                if (!holdWorkAfterWrite_)
                    runWorkAfterWrite();
            });
    runningWrite_->start();
}

void AppState::completeSave(const QUrl& url, quint64 editsAtWrite) {
    publish(currentFileURL_, url, &AppState::currentFileURLChanged);
    setWindowTitle(url.fileName());
    // Text typed after the write took its copy is not in the file.
    if (editCount_ == editsAtWrite)
        publish(isModified_, false, &AppState::isModifiedChanged);
}

void AppState::afterWrite(std::function<void()> work) {
    if (runningWrite_ == nullptr) {
        work();
        return;
    }
    workAfterWrite_.push_back(std::move(work));
}

// In the order asked; a piece of work that starts another write leaves the
// rest waiting for that one.
void AppState::runWorkAfterWrite() {
    while (runningWrite_ == nullptr && !workAfterWrite_.empty()) {
        std::function<void()> work = std::move(workAfterWrite_.front());
        workAfterWrite_.erase(workAfterWrite_.begin());
        work();
    }
}

bool AppState::confirmAfterWrite(PendingRequestKind kind, const QUrl& url, const QString& password) {
    if (runningWrite_ == nullptr)
        return false;
    auto secret = std::make_shared<QueuedSecret>(password);
    afterWrite([this, kind, url, secret] {
        if (pending_.live && pending_.kind == kind && pendingSaveURL_ == url)
            confirmPassword(secret->value);
    });
    return true;
}

// ---- File > New, Save As, Change Password -----------------------------------

void AppState::startNewDocument() {
    forgetPassword();
    newDocument();
    if (isMarkdownMode_)
        setMarkdownMode(false);
}

void AppState::saveDocumentAs(SaveCompletion done) {
    if (runningWrite_ != nullptr) {
        afterWrite([this, done = std::move(done)]() mutable { saveDocumentAs(std::move(done)); });
        return;
    }
    if (pending_.live && pending_.kind != PendingRequestKind::Open)
        abandonPendingRequest();
    withdrawOverwriteQuestion();
    // The file's own path, so that the panel opens in its folder.
    runSavePanel(std::move(done),
                 currentFileURL_.isLocalFile() ? currentFileURL_.toLocalFile() : tr("Plumewick.etxt"));
}

bool AppState::hasFile() const {
    return knownFile_.has_value() && currentFileURL_.isLocalFile() &&
           knownFile_->path() == currentFileURL_.toLocalFile();
}

void AppState::changePassword(SaveCompletion done) {
    // A locked document has no password to change and no text to write.
    if (isLocked_) {
        finish(done, false);
        return;
    }
    // hasFile() is settled once the write under way has ended.
    if (runningWrite_ != nullptr) {
        afterWrite([this, done = std::move(done)]() mutable { changePassword(std::move(done)); });
        return;
    }
    if (pending_.live && pending_.kind != PendingRequestKind::Open)
        abandonPendingRequest();
    withdrawOverwriteQuestion();
    if (!hasFile()) {
        finish(done, false);
        return;
    }
    raisePasswordRequest(PendingRequestKind::CurrentPasswordCheck, currentFileURL_, std::move(done));
}

// The file is opened with the typed password, as its own check of the password
// is part of opening it; what it holds is dropped at once.
bool AppState::checkCurrentPassword(const QUrl& url, const QString& password) {
    std::optional<document::OpenedDocument> opened = openForSheet(url, password);
    if (!opened)
        return false;
    document::wipeSecret(opened->text);
    return true;
}

// ---- Locking -------------------------------------------------------------------

bool AppState::lockDocument(document::LockedViewState view) {
    if (isLocked_)
        return false;
    finishWritesNow();
    if (!currentPassword_) {
        runWorkAfterWrite();
        return false;
    }
    view.isMarkdownMode = isMarkdownMode_;
    QString text = this->text();
    QString password = document::privateCopy(*currentPassword_);
    if (!locked_.seal(text, password, view)) {
        document::wipeSecret(text);
        document::wipeSecret(password);
        runWorkAfterWrite();
        return false;
    }
    forgetPassword();
    // Nothing waits on the document while it is away: a sheet it was up for
    // could only be confirmed into a save of nothing.
    if (showPasswordPrompt_ || pending_.live)
        dismissPasswordPrompt();
    withdrawOverwriteQuestion();
    if (showAbout_)
        setShowAbout(false);
    publish(isLocked_, true, &AppState::isLockedChanged);
    assignText(QString());
    // Saves and panels asked for behind the write find the document locked.
    runWorkAfterWrite();
    return true;
}

// The writes' completions run here, before the caller goes on; what was queued
// behind them waits until the caller runs it.
void AppState::finishWritesNow() {
    holdWorkAfterWrite_ = true;
    // A completion may start a further save at once.
    while (runningWrite_ != nullptr)
        runningWrite_->finishNow();
    holdWorkAfterWrite_ = false;
}

std::optional<document::LockedViewState> AppState::unlockDocument(const QString& typedPassword) {
    if (!isLocked_)
        return std::nullopt;
    document::UnlockResult result = locked_.unlock(typedPassword);
    if (result.outcome != document::UnlockOutcome::Unlocked)
        return std::nullopt;
    // isModified is not part of it: it stayed as it was while locked, and a
    // save that completed meanwhile (written before the lock) is right to
    // have cleared it.
    assignText(std::exchange(result.text, QString()));
    adoptPassword(std::exchange(result.password, QString()));
    publish(isMarkdownMode_, result.view.isMarkdownMode, &AppState::isMarkdownModeChanged);
    publish(isLocked_, false, &AppState::isLockedChanged);
    emit unlocked();
    return result.view;
}

// The sealed copy goes without being opened: another document replaces it.
void AppState::dropLock() {
    if (!isLocked_)
        return;
    locked_ = document::LockedDocument();
    publish(isLocked_, false, &AppState::isLockedChanged);
}

} // namespace plumewick
