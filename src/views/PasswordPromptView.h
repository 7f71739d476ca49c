#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace plumewick {

// The password sheet: a title naming the kind of password wanted, a masked
// field (two when a new password is set, so that a typing slip cannot lock the
// user out of the file), the failure message of the last attempt in red, and
// Confirm. Return does nothing; Escape or the window manager dismisses it.
//
// The typed text stays in the fields while the sheet is merely hidden, so that
// reopening shows it again; the owner empties it after a confirmation, and the
// destructor wipes it.
class PasswordPromptView : public QDialog {
    Q_OBJECT

public:
    explicit PasswordPromptView(QWidget* parent = nullptr);
    ~PasswordPromptView() override;

    void setNewDocument(bool isNewDocument);
    void setErrorMessage(const QString& message);

    // The password as typed in the first field.
    QString password() const;
    // Empties both fields, with their undo histories, and overwrites what the
    // view still holds of them.
    void clearPassword();

signals:
    // Confirm was pressed with an acceptable password.
    void confirmed();

private:
    void updateConfirmEnabled();
    void updateHeight();

    bool isNewDocument_ = false;
    QLabel* title_ = nullptr;
    QLineEdit* passwordField_ = nullptr;
    QLineEdit* repeatField_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace plumewick
