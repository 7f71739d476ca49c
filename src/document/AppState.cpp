#include "AppState.h"

#include "DiskChangeQuestion.h"
#include "FileChooser.h"
#include "PlainText.h"
#include "SecretString.h"
#include "TextSource.h"

#include <QMetaObject>
#include <QPointer>
#include <memory>
#include <new>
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
    if (textIsStale_ && textSource_ != nullptr) {
        QString current = textSource_->currentText();
        document::wipeSecret(text_);
        text_ = std::move(current);
        textIsStale_ = false;
    }
    return text_;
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
    // Bring the cache up to date first, so that a reader inside textChanged gets
    // the old text as the editor showed it.
    if (textIsStale_)
        text();
    textIsStale_ = false;
    QString previous = text_;
    publish(text_, value, &AppState::textChanged);
    // The last holder of the replaced text wipes it; while the editor's load
    // still shares it, the load does.
    document::wipeSecret(previous);
}

void AppState::attachTextSource(TextSource* source) {
    // The outgoing source still exists here; take its last edits before it goes.
    if (textIsStale_)
        text();
    textIsStale_ = false;
    textSource_ = source;
}

void AppState::textSourceEdited() {
    if (textSource_ != nullptr && !textIsStale_) {
        textIsStale_ = true;
        // The editor holds the live text now; the cached copy is dead weight
        // (twice the document's size) until somebody reads the text again.
        document::wipeSecret(text_);
    }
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
        // On failure the sheet stays up with the same file pending, for another try.
        if (!openStep(url, password))
            return;
        closePasswordRequest();
        return;
    case PendingRequestKind::NewFileSave: {
        pending_.live = false;
        SaveCompletion done = std::move(pending_.done);
        const bool written = writeFile(url, password, WriteKind::NewFile, done);
        if (written) {
            adoptPassword(password);
            publish(isNewDocument_, false, &AppState::isNewDocumentChanged);
        } else if (wasLive) {
            // The document does not claim a file that was never written, and keeps
            // no password for it: the next Save asks for a location again.
            restoreFile(fileBeforeSavePanel);
        }
        closePasswordRequest();
        if (!written)
            finish(done, false);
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

// Referred to, never copied: a copy would share the buffer, and the wipe after
// adopting it would then only release the characters instead of clearing them.
void AppState::writeKnownFile(const QUrl& url, std::optional<QString>& newPassword, SaveCompletion& done) {
    const QString& password = newPassword ? *newPassword : *currentPassword_;
    const bool written = writeFile(url, password, WriteKind::KnownFile, done);
    if (written && newPassword)
        adoptPassword(std::exchange(*newPassword, QString()));
    wipe(newPassword);
    if (!written)
        finish(done, false);
}

bool AppState::writeEncrypted(const QUrl& url, const QString& password) {
    SaveCompletion none;
    return writeFile(url, password, WriteKind::NewFile, none);
}

bool AppState::writeFile(const QUrl& url, const QString& password, WriteKind kind, SaveCompletion& done) {
    // The text of a locked document is sealed away; what the state holds then
    // is empty and must never replace a file.
    if (isLocked_)
        return false;
    emit writeStarting();
    const quint64 editsAtWrite = editCount_;
    const QString path = url.toLocalFile();
    const bool follow = kind == WriteKind::NewFile ? document::isSymlink(path)
                                                   : knownFile_.has_value() && knownFile_->path() == path &&
                                                         knownFile_->followsSymlink();
    std::optional<document::FileIdentity> written;
    if (url.isLocalFile()) {
        try {
            // text() may pull the whole document out of the editor.
            written = document::writeEncryptedFile(follow ? document::followedPath(path) : path, text(),
                                                   password, seams_);
        } catch (const std::bad_alloc&) {
            written.reset();
        }
    }
    if (!written) {
        emit saveFailed(tr("Failed to save encrypted file"));
        return false;
    }
    knownFile_.emplace(path, *written, follow);
    QMetaObject::invokeMethod(
        this,
        [this, url, editsAtWrite, done = std::exchange(done, {})]() mutable {
            completeSave(url, editsAtWrite, std::move(done));
        },
        Qt::QueuedConnection);
    return true;
}

void AppState::completeSave(const QUrl& url, quint64 editsAtWrite, SaveCompletion done) {
    publish(currentFileURL_, url, &AppState::currentFileURLChanged);
    setWindowTitle(url.fileName());
    // Text typed between the write and this turn is not in the file.
    if (editCount_ == editsAtWrite)
        publish(isModified_, false, &AppState::isModifiedChanged);
    finish(done, true);
}

// ---- File > New, Save As, Change Password -----------------------------------

void AppState::startNewDocument() {
    forgetPassword();
    newDocument();
    if (isMarkdownMode_)
        setMarkdownMode(false);
}

void AppState::saveDocumentAs(SaveCompletion done) {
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
    if (isLocked_ || !currentPassword_)
        return false;
    view.isMarkdownMode = isMarkdownMode_;
    // A copy that shares text_'s characters: sealing releases it, and the wipe
    // of text_ by assignText below reaches them.
    QString text = this->text();
    QString password = document::privateCopy(*currentPassword_);
    if (!locked_.seal(text, password, view)) {
        document::wipeSecret(password);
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
    return true;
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
