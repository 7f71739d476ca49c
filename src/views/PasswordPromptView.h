// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace plumewick {

class KeyboardState;

// The password sheet: a title naming the kind of password wanted, the name of
// the file it is for, a masked field (two when a new password is set, so that a
// typing slip cannot lock the user out of the file), the failure message of the
// last attempt in red, and Confirm. Return in a field does nothing; Return or
// Space on the focused Confirm button confirms, as with any button; Escape or
// the window manager dismisses the sheet.
//
// Each field has an eye to show what was typed; every raising of the sheet
// masks the fields again. Caps Lock is reported while it is on, where the
// platform tells. For a new password the sheet says how fast it could be
// guessed and whether the two fields differ, but never refuses a weak one.
//
// The typed text stays in the fields while the sheet is merely hidden, so that
// reopening shows it again; the owner empties it after a confirmation, and the
// destructor wipes it.
class PasswordPromptView : public QDialog {
    Q_OBJECT

public:
    explicit PasswordPromptView(QWidget* parent = nullptr);
    // Asks the given keyboard about Caps Lock instead of the platform's.
    explicit PasswordPromptView(std::unique_ptr<KeyboardState> keyboard, QWidget* parent = nullptr);
    ~PasswordPromptView() override;

    void setNewDocument(bool isNewDocument);
    // A title for a request of its own, such as a change of password; empty:
    // the one that setNewDocument() chooses.
    void setTitle(const QString& title);
    void setErrorMessage(const QString& message);
    // The name shown under the title; empty for a document without a file.
    void setFileName(const QString& fileName);

    // The password as typed in the first field.
    QString password() const;
    // Empties both fields, with their undo histories, and overwrites what the
    // view still holds of them.
    void clearPassword();

signals:
    // Confirm was pressed with an acceptable password.
    void confirmed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* addPasswordField(const char* objectName, const QString& placeholder);
    void setShown(QLineEdit* field, bool shown);
    void applyColours();
    void updateConfirmEnabled();
    void updateStrength();
    void updateMismatch();
    void updateCapsLock();
    void updateHeight();

    std::unique_ptr<KeyboardState> keyboard_;
    bool isNewDocument_ = false;
    QString titleOverride_;
    QString fileName_;
    QLabel* title_ = nullptr;
    QLabel* fileNameLabel_ = nullptr;
    QLineEdit* passwordField_ = nullptr;
    QLabel* strength_ = nullptr;
    QLineEdit* repeatField_ = nullptr;
    QLabel* mismatch_ = nullptr;
    QLabel* capsLock_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace plumewick
