// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace plumewick {

// What a locked window shows in place of its content, so that neither the
// editor nor the preview can be seen behind it: "Locked", the file name, a
// masked password field, Unlock, and "Incorrect password" in red after a
// failed attempt. Unlike the password sheet, Return in the field unlocks: it
// is the one action here, and desktop lock screens work that way.
//
// The field is emptied, with its undo history, at every attempt; the typed
// characters are wiped once unlockRequested has returned.
class LockSheetView : public QWidget {
    Q_OBJECT

public:
    explicit LockSheetView(QWidget* parent = nullptr);
    ~LockSheetView() override;

    // Sets the sheet up for a document just locked: its file name (none: no
    // line), an empty field, no message.
    void showLocked(const QString& fileName);
    // The last attempt had the wrong password.
    void showIncorrectPassword();

    QSize minimumSizeHint() const override;

signals:
    // Unlock or Return with a non-empty field. The password is the only copy
    // of the typed text and is wiped when the signal returns: connect directly
    // and copy what must be kept. Receivers may hide the sheet, not delete it.
    void unlockRequested(const QString& password);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void attemptUnlock();
    void clearField();
    void applyAppearance();

    QLabel* title_ = nullptr;
    QLabel* fileName_ = nullptr;
    QLineEdit* passwordField_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* unlock_ = nullptr;
};

} // namespace plumewick
