#include "AppState.h"

#include "FileChooser.h"
#include "PlainText.h"
#include "SecretString.h"
#include "TextSource.h"

#include <QMetaObject>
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

} // namespace

AppState::AppState(FileChooser* chooser, QObject* parent)
    : QObject(parent)
    , chooser_(chooser)
    , windowTitle_(tr("Plumewick")) {}

AppState::~AppState() {
    forgetPassword();
    document::wipeSecret(text_);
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
    if (currentPassword_)
        document::wipeSecret(*currentPassword_);
    currentPassword_.reset();
}

void AppState::adoptPassword(QString password) {
    forgetPassword();
    currentPassword_ = document::privateCopy(password);
    document::wipeSecret(password);
}

void AppState::newDocument() {
    assignText(QString());
    publish(currentFileURL_, QUrl(), &AppState::currentFileURLChanged);
    publish(showPasswordPrompt_, false, &AppState::showPasswordPromptChanged);
    publish(isNewDocument_, true, &AppState::isNewDocumentChanged);
    publish(passwordErrorMessage_, QString(), &AppState::passwordErrorMessageChanged);
    publish(isModified_, false, &AppState::isModifiedChanged);
    setWindowTitle(tr("Plumewick"));
    // The sheet is down and the document fresh, so a request it was up for can
    // no longer be carried out; the file was just forgotten, nothing to give back.
    if (pending_.live) {
        pending_.live = false;
        if (pending_.endsSaveCall)
            emit saveEnded(false);
    }
}

void AppState::setWindowTitle(const QString& title) {
    QMetaObject::invokeMethod(
        this, [this, title] { publish(windowTitle_, title, &AppState::windowTitleChanged); },
        Qt::QueuedConnection);
}

// ---- The password request ---------------------------------------------------

void AppState::raisePasswordRequest(PendingRequestKind kind, const QUrl& url, bool endsSaveCall) {
    abandonPendingRequest();
    const QUrl fileBefore = currentFileURL_;
    // A message left from an earlier request would be read as being about this one.
    publish(passwordErrorMessage_, QString(), &AppState::passwordErrorMessageChanged);
    publish(isNewDocument_, kind == PendingRequestKind::NewFileSave, &AppState::isNewDocumentChanged);
    publish(showPasswordPrompt_, true, &AppState::showPasswordPromptChanged);
    pendingSaveURL_ = url;
    pending_ = PendingRequest{kind, true, endsSaveCall, fileBefore};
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
    if (pending_.endsSaveCall)
        emit saveEnded(false);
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
    const PendingRequest request = pending_;
    switch (request.kind) {
    case PendingRequestKind::Open:
        // On failure the sheet stays up with the same file pending, for another try.
        if (!openStep(url, password))
            return;
        closePasswordRequest();
        return;
    case PendingRequestKind::NewFileSave: {
        pending_.live = false;
        const bool written = writeFile(url, password, request.endsSaveCall);
        if (written) {
            adoptPassword(password);
            publish(isNewDocument_, false, &AppState::isNewDocumentChanged);
        } else if (request.live) {
            // The document does not claim a file that was never written, and keeps
            // no password for it: the next Save asks for a location again.
            restoreFile(request.fileBeforeSavePanel);
        }
        closePasswordRequest();
        if (!written && request.endsSaveCall)
            emit saveEnded(false);
        return;
    }
    case PendingRequestKind::CurrentFileSave: {
        pending_.live = false;
        const bool written = writeFile(url, password, request.endsSaveCall);
        adoptPassword(password);
        closePasswordRequest();
        if (!written && request.endsSaveCall)
            emit saveEnded(false);
        return;
    }
    case PendingRequestKind::None:
        closePasswordRequest();
        return;
    }
}

// ---- Opening -------------------------------------------------------------------

void AppState::openDocument(const QUrl& url) {
    raisePasswordRequest(PendingRequestKind::Open, url, false);
}

void AppState::presentOpenPanel() {
    if (chooser_ == nullptr)
        return;
    const QUrl url = chooser_->chooseFileToOpen();
    if (url.isEmpty())
        return;
    raisePasswordRequest(PendingRequestKind::Open, url, false);
}

bool AppState::openStep(const QUrl& url, const QString& password) {
    // The file is read afresh on every attempt, so one that was missing may be
    // back by the next try.
    std::optional<QString> opened;
    if (url.isLocalFile())
        opened = document::readEncryptedFile(url.toLocalFile(), password);
    if (!opened) {
        publish(passwordErrorMessage_, tr("Incorrect password or corrupted file"),
                &AppState::passwordErrorMessageChanged);
        publish(showPasswordPrompt_, true, &AppState::showPasswordPromptChanged);
        return false;
    }
    publish(passwordErrorMessage_, QString(), &AppState::passwordErrorMessageChanged);

    auto secret = std::make_shared<QueuedSecret>(password);
    QMetaObject::invokeMethod(
        this,
        [this, text = std::move(*opened), url, secret] {
            assignText(text);
            publish(currentFileURL_, url, &AppState::currentFileURLChanged);
            adoptPassword(std::exchange(secret->value, QString()));
            publish(isModified_, false, &AppState::isModifiedChanged);
            setWindowTitle(url.fileName());
        },
        Qt::QueuedConnection);
    return true;
}

// ---- Saving --------------------------------------------------------------------

void AppState::saveDocument() {
    // A save still waiting at the sheet is replaced by this one. Given back
    // first, so that a claimed but unwritten file does not count as "the file".
    if (pending_.live && pending_.kind != PendingRequestKind::Open)
        abandonPendingRequest();

    if (currentFileURL_.isEmpty()) {
        runSavePanel(true);
        return;
    }
    if (currentPassword_) {
        if (!writeFile(currentFileURL_, *currentPassword_, true))
            emit saveEnded(false);
        return;
    }
    raisePasswordRequest(PendingRequestKind::CurrentFileSave, currentFileURL_, true);
}

void AppState::presentSavePanel() {
    runSavePanel(false);
}

void AppState::runSavePanel(bool endsSaveCall) {
    if (pending_.live && pending_.kind != PendingRequestKind::Open)
        abandonPendingRequest();

    const QUrl url = chooser_ != nullptr ? chooser_->chooseSaveLocation(tr("Plumewick.etxt")) : QUrl();
    if (url.isEmpty()) {
        if (endsSaveCall)
            emit saveEnded(false);
        return;
    }
    raisePasswordRequest(PendingRequestKind::NewFileSave, url, endsSaveCall);
    publish(currentFileURL_, url, &AppState::currentFileURLChanged);
    setWindowTitle(url.fileName());
}

bool AppState::writeEncrypted(const QUrl& url, const QString& password) {
    return writeFile(url, password, false);
}

bool AppState::writeFile(const QUrl& url, const QString& password, bool endsSaveCall) {
    emit writeStarting();
    const quint64 editsAtWrite = editCount_;
    const bool written =
        url.isLocalFile() && document::writeEncryptedFile(url.toLocalFile(), text(), password, writeChunk_);
    if (!written) {
        emit saveFailed(tr("Failed to save encrypted file"));
        return false;
    }
    QMetaObject::invokeMethod(
        this, [this, url, editsAtWrite, endsSaveCall] { completeSave(url, editsAtWrite, endsSaveCall); },
        Qt::QueuedConnection);
    return true;
}

void AppState::completeSave(const QUrl& url, quint64 editsAtWrite, bool endsSaveCall) {
    publish(currentFileURL_, url, &AppState::currentFileURLChanged);
    setWindowTitle(url.fileName());
    // Text typed between the write and this turn is not in the file.
    if (editCount_ == editsAtWrite)
        publish(isModified_, false, &AppState::isModifiedChanged);
    if (endsSaveCall)
        emit saveEnded(true);
}

} // namespace plumewick
