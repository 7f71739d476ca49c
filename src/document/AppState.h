// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "EncryptedFile.h"
#include "LockedDocument.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plumewick {

class DiskChangeQuestion;
class FileChooser;
class TextSource;

namespace document::internal {
class BackgroundSave;
}

// The kind of the request that waits for a password in the sheet. A change
// of password asks twice: the file's current password, then the new one.
enum class PendingRequestKind {
    None,
    Open,
    NewFileSave,
    CurrentFileSave,
    CurrentPasswordCheck,
    NewPasswordForFile,
};

// The observable record of the one open document and its open, save and
// password flows.
//
// Every assignment to a published field emits objectWillChange(), then the
// field's own signal with the new value, then stores the value; there is no
// comparison of old and new. Deferred steps (the title change, the open and the
// save completions) are queued calls on this object's thread and run in the
// order they were queued.
class AppState : public QObject {
    Q_OBJECT

public:
    // The chooser is not owned and must outlive this object; it may be null
    // when no panel will be asked for (the Open and Save panels then do nothing).
    explicit AppState(FileChooser* chooser = nullptr, QObject* parent = nullptr);
    ~AppState() override;

    // Asked before a save overwrites a file that changed on disk. Not owned;
    // must outlive this object. Without one such a file is never overwritten:
    // the save ends unsaved.
    void setDiskChangeQuestion(DiskChangeQuestion* question) { diskQuestion_ = question; }

    // Published fields.
    bool showAbout() const { return showAbout_; }
    void setShowAbout(bool value);
    bool showPasswordPrompt() const { return showPasswordPrompt_; }
    void setShowPasswordPrompt(bool value);
    // The text. While a source is attached the state holds no copy of it: each
    // call reads the whole text out of the source, as costly as a copy of it,
    // and inside textChanged gives what the source holds at that moment (the
    // new text once the source has taken it).
    QString text() const;
    // A change of the document by its user: a published assignment of text,
    // and isModified becomes true.
    void setText(const QString& value);
    bool isMarkdownMode() const { return isMarkdownMode_; }
    void setMarkdownMode(bool value);
    QUrl currentFileURL() const { return currentFileURL_; } // empty: no file
    QString passwordErrorMessage() const { return passwordErrorMessage_; }
    bool isNewDocument() const { return isNewDocument_; }
    QString windowTitle() const { return windowTitle_; }
    bool isModified() const { return isModified_; }

    // True while the text is sealed away (see lockDocument).
    bool isLocked() const { return isLocked_; }

    // Plain fields: changing them notifies nobody but passwordHeldChanged.
    const std::optional<QString>& currentPassword() const { return currentPassword_; }
    void forgetPassword(); // wipes and clears currentPassword
    QUrl pendingSaveURL() const { return pendingSaveURL_; }
    PendingRequestKind pendingRequestKind() const { return pending_.kind; }

    // The editor as the live holder of the text (see TextSource): from now on
    // it holds the text, and the state keeps none. Not owned; detach it
    // (nullptr) before it is destroyed, which leaves the state a copy.
    void attachTextSource(TextSource* source);
    // Called by the attached source after each user edit: announces the change
    // on objectWillChange and sets isModified, but emits no textChanged, since
    // carrying the value would copy the whole text at every keystroke.
    void textSourceEdited();

    void newDocument();
    void setWindowTitle(const QString& title);
    void openDocument(const QUrl& url);
    void presentOpenPanel();

    // The end of one saveDocument() call: true once the file is written and
    // durable and the state says so, false when the save was cancelled (the
    // panel, the sheet, the question about a file changed on disk), failed, or
    // was replaced by another request. Runs exactly once per call, on this
    // thread; false may come before saveDocument() returns.
    using SaveCompletion = std::function<void(bool saved)>;
    // A file that is no longer the one read or written (see KnownFile) is
    // overwritten only once the DiskChangeQuestion has been answered Overwrite.
    //
    // A write takes the text a slice at a time on later turns of the event
    // loop and seals, writes and syncs it on a worker thread; the window goes
    // on meanwhile. Edits made after the text was taken are not in the file
    // and keep isModified. While a write runs (isSaving), another Save, Save
    // As, Change Password, the Save panel and the open of a confirmed file
    // wait for it and then run in the order asked; a new document or an
    // opened one replaces the text at once (the write takes the rest of the
    // old text first) and the write, when it ends, runs its completion
    // without touching the new document. A lock finishes the write first (see
    // lockDocument). Destroying the state waits for a write under way.
    void saveDocument(SaveCompletion done = {});
    void presentSavePanel();
    // Writes text and password to url without the check for a file changed on
    // disk, as a save does; done tells whether it was written, and a failure
    // is also announced by saveFailed.
    void writeEncrypted(const QUrl& url, const QString& password, SaveCompletion done = {});
    // From writeStarting until writeEnded.
    bool isSaving() const { return runningWrite_ != nullptr; }
    void confirmPassword(const QString& password);

    // ---- File > New, Save As, Change Password ----
    // File > New once the window has settled unsaved changes: the password and
    // the file are forgotten, the text emptied and the mode set back to
    // editing, as a closed window leaves its state; a request waiting at the
    // sheet or at the changed-on-disk question ends unsaved.
    void startNewDocument();
    // Save As: the save panel, proposing the file's own path, then the sheet
    // for a new password; once written the document belongs to the new file
    // and its password. The file it had is not touched. done as for
    // saveDocument(); cancelled or failed, the document keeps its file,
    // password and title.
    void saveDocumentAs(SaveCompletion done = {});
    // Whether the document has a file it was read from or written to (not one
    // merely chosen for a save still waiting at the sheet).
    [[nodiscard]] bool hasFile() const;
    // Change Password: the sheet asks for the file's current password, checked
    // by opening the file, then for the new one twice; the document's text is
    // then written to its file under the new password as any save of the
    // known file (the changed-on-disk question included), and the document
    // keeps the new password once written. A wrong current password keeps the
    // sheet up with its message; a dismissal, a cancelled question or a failed
    // write change nothing. done(true) once written; without a file, done(false)
    // at once.
    void changePassword(SaveCompletion done = {});
    // The sheet was closed without a confirmation (Escape, the window manager):
    // lowers it, and a new-file save gives back the file and title it had
    // before its panel. Nothing is written.
    void dismissPasswordPrompt();

    // ---- Locking
    // Seals the text, unsaved edits included, in memory under the current
    // password (see document::LockedDocument), with view kept beside it; the
    // state fills in the mode itself. Then the password is forgotten, the
    // state's copy of the text is wiped and an empty text is assigned, so that
    // the editor and the preview drop theirs with their undo history. The
    // file, the title and isModified stay as they are. A request waiting at
    // the password sheet is dismissed, a save waiting for the question about a
    // changed file withdrawn, and About lowered. Returns false, changing
    // nothing, without a password, when already locked or when sealing failed.
    //
    // A write under way is finished first, on this thread (the window waits
    // for it), so that no worker holds the text or a password once the lock
    // has returned; its completion runs before the lock, and work queued
    // behind it runs after the lock, where what needs the text is refused.
    //
    // While locked nothing is saved (the text is not there to write); an open
    // may go ahead, and once it has completed the opened document takes the
    // locked one's place. newDocument() drops the locked one too.
    [[nodiscard]] bool lockDocument(document::LockedViewState view);
    // Opens the sealed text with the typed password. When it opens, the text
    // comes back (not an edit), the password is adopted again and the mode is
    // set as it was, unlocked() is emitted, and the view state kept at the lock
    // is returned for the window to restore. Otherwise (a wrong password, or a
    // sealed copy that does not open) nothing changes and nothing is returned.
    [[nodiscard]] std::optional<document::LockedViewState> unlockDocument(const QString& typedPassword);

signals:
    void objectWillChange();
    void showAboutChanged(bool value);
    void showPasswordPromptChanged(bool value);
    void textChanged(const QString& value);
    void isMarkdownModeChanged(bool value);
    void currentFileURLChanged(const QUrl& value);
    void passwordErrorMessageChanged(const QString& value);
    void isNewDocumentChanged(bool value);
    void windowTitleChanged(const QString& value);
    void isModifiedChanged(bool value);
    void isLockedChanged(bool value);

    // currentPassword came or went; emitted after the change.
    void passwordHeldChanged(bool held);
    // The typed password opened the locked document; emitted once the
    // document is back in place. Not emitted when a lock ends otherwise (an
    // open, newDocument()).
    void unlocked();

    // A write begins (see saveDocument), and ends, either way, before its
    // completion runs: a window shows it is busy in between.
    void writeStarting();
    void writeEnded();
    // A save failed; message is the fixed text "Failed to save encrypted file".
    // Emitted at once, for the window to show.
    void saveFailed(const QString& message);

private:
    // Tests reach the write seam through this (see EncryptedFile.h).
    friend class AppStateTestAccess;

    // The request the sheet is up for, beside pendingSaveURL_. "live" until it
    // is confirmed, dismissed, replaced by another request or reset.
    struct PendingRequest {
        PendingRequestKind kind = PendingRequestKind::None;
        bool live = false;
        SaveCompletion done;      // of the saveDocument() call that raised it
        QUrl fileBeforeSavePanel; // what a new-file save gives back when it does not happen
    };

    // A save waiting for the answer to the DiskChangeQuestion. The ticket tells
    // the answer to this question from a late one to a question withdrawn.
    struct WaitingOverwrite {
        quint64 ticket = 0;
        QUrl url;
        SaveCompletion done;
        // A change of password writes with this private copy and adopts it once
        // written; wiped wherever the wait ends (dropWaitingOverwrite()).
        std::optional<QString> newPassword;
    };

    // A new-file save follows a link the user chose in the panel; a save of the
    // known file follows one only as KnownFile::followsSymlink() says.
    enum class WriteKind { NewFile, KnownFile };

    template <typename T, typename Signal> void publish(T& field, T value, Signal changed);
    void assignText(const QString& value);

    void raisePasswordRequest(PendingRequestKind kind, const QUrl& url, SaveCompletion done);
    void abandonPendingRequest();
    void withdrawOverwriteQuestion();
    void closePasswordRequest();
    void restoreFile(const QUrl& file);
    bool openStep(const QUrl& url, const QString& password);
    void saveKnownFile(const QUrl& url, SaveCompletion done, std::optional<QString> newPassword = {});
    void writeKnownFile(const QUrl& url, std::optional<QString>& newPassword, SaveCompletion& done);
    void overwriteAnswered(quint64 ticket, bool overwrite);
    void runSavePanel(SaveCompletion done, const QString& proposal);
    bool checkCurrentPassword(const QUrl& url, const QString& password);
    std::optional<document::OpenedDocument> openForSheet(const QUrl& url, const QString& password);
    // Starts a write, or queues it behind the one under way. settle runs at
    // the end, before the completion and only while the document is still
    // the one written, with whether the file was written.
    void startWrite(const QUrl& url, const QString& password, WriteKind kind, SaveCompletion done,
                    std::function<void(bool written)> settle = {});
    void completeSave(const QUrl& url, quint64 editsAtWrite);
    // Runs work now, or once the write under way has ended.
    void afterWrite(std::function<void()> work);
    void runWorkAfterWrite();
    // Confirms the sheet's request once the write under way has ended, if
    // the sheet is still up for it then; false when no write runs.
    bool confirmAfterWrite(PendingRequestKind kind, const QUrl& url, const QString& password);
    // Ends every write now, on this thread, holding back what waits behind them.
    void finishWritesNow();
    void adoptPassword(QString password);
    void dropLock();

    FileChooser* chooser_ = nullptr;
    DiskChangeQuestion* diskQuestion_ = nullptr;
    TextSource* textSource_ = nullptr;
    // Counts edits, so that a save completion does not call text typed after
    // the write "saved".
    quint64 editCount_ = 0;
    // Counts the documents shown (new, opened), so that a write that ends
    // after its document was replaced leaves the new one alone.
    quint64 documentCount_ = 0;
    std::unique_ptr<document::internal::BackgroundSave> runningWrite_;
    std::vector<std::function<void()>> workAfterWrite_;
    // Set while a lock finishes the write under way: what waits behind it
    // runs once the lock is in place.
    bool holdWorkAfterWrite_ = false;

    bool showAbout_ = false;
    bool showPasswordPrompt_ = false;
    QString text_; // empty while a source is attached
    bool isMarkdownMode_ = false;
    QUrl currentFileURL_;
    QString passwordErrorMessage_;
    bool isNewDocument_ = true;
    QString windowTitle_;
    bool isModified_ = false;
    bool isLocked_ = false;

    std::optional<QString> currentPassword_;
    QUrl pendingSaveURL_;
    PendingRequest pending_;
    std::optional<WaitingOverwrite> waitingOverwrite_;
    quint64 lastOverwriteTicket_ = 0;
    // The current file as last read or written: set by the open completion
    // and by the end of a write, before anything waiting behind the write runs.
    std::optional<document::KnownFile> knownFile_;
    // The text and the view state while locked; empty otherwise.
    document::LockedDocument locked_;

    document::FileSeams seams_;
};

} // namespace plumewick
