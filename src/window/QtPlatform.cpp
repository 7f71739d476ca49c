// SPDX-License-Identifier: Apache-2.0
#include "PrimaryScreen.h"
#include "QtDiskChangeQuestion.h"
#include "SaveChangesPrompt.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <utility>

namespace plumewick {

// The screen's origin is dropped here, so a panel at the top or left does not shift the window.
// MainWindowController::contentRect reads an empty value as 0 x 0.
std::optional<QSize> QtPrimaryScreen::availableSize() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return std::nullopt;
    }
    return screen->availableGeometry().size();
}

// Returns as soon as the box is up. The box holds the completion and passes it the answer later;
// if parent is destroyed first, the box goes with it and no answer comes.
void QtSaveChangesPrompt::ask(QWidget* parent, const SaveChangesQuestion& question,
                              std::function<void(Answer)> answered) {
    auto* box = new QMessageBox(QMessageBox::Warning,
                                QCoreApplication::translate("SaveChangesPrompt", "Plumewick"), question.text,
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box->setObjectName(QStringLiteral("saveChangesPrompt"));
    // The standard button texts differ between styles ("Discard", "Close
    // without Saving"); the question names the choice the same way everywhere.
    QAbstractButton* save = box->button(QMessageBox::Save);
    QAbstractButton* dontSave = box->button(QMessageBox::Discard);
    QAbstractButton* cancel = box->button(QMessageBox::Cancel);
    save->setObjectName(QStringLiteral("saveButton"));
    dontSave->setObjectName(QStringLiteral("dontSaveButton"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    const bool locked = question.documentLocked;
    save->setText(locked ? QCoreApplication::translate("SaveChangesPrompt", "Unlock to save")
                         : QCoreApplication::translate("SaveChangesPrompt", "Save"));
    // With documentLocked and "Quit without saving" the button reads just that. An unlocked
    // document shows "Don't Save" even when withoutSaving is filled in.
    dontSave->setText(locked && !question.withoutSaving.isEmpty()
                          ? question.withoutSaving
                          : QCoreApplication::translate("SaveChangesPrompt", "Don't Save"));
    cancel->setText(QCoreApplication::translate("SaveChangesPrompt", "Cancel"));
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    // The box frees itself after closing. That deletion is deferred, so the finished handler may
    // still read its buttons.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The choice is read from the clicked button, not from the result code. closeDialogs() ends
    // the box with reject(), which clicks nothing, so the comparison falls through to Cancel.
    QObject::connect(box, &QMessageBox::finished, box, [box, save, dontSave, answered = std::move(answered)] {
        const QAbstractButton* clicked = box->clickedButton();
        answered(clicked == save ? Answer::Save : clicked == dontSave ? Answer::DontSave : Answer::Cancel);
    });
    box->open();
}

QtDiskChangeQuestion::QtDiskChangeQuestion(QWidget* window)
    : window_(window) {}

// The file's URL is not used, as the text speaks of "the file" alone. The completion gets true for
// the Overwrite button and false for any other end, a reject() from closeDialogs() included.
void QtDiskChangeQuestion::askToOverwrite(const QUrl&, std::function<void(bool overwrite)> answered) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("DiskChangeQuestion", "Plumewick"),
                        QCoreApplication::translate("DiskChangeQuestion",
                                                    "The file has changed on disk since it was opened."),
                        QMessageBox::NoButton, window_.data());
    box->setObjectName(QStringLiteral("diskChangeQuestion"));
    QPushButton* overwrite = box->addButton(QCoreApplication::translate("DiskChangeQuestion", "Overwrite"),
                                            QMessageBox::AcceptRole);
    overwrite->setObjectName(QStringLiteral("overwriteButton"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setText(QCoreApplication::translate("DiskChangeQuestion", "Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Keeping the other program's file is the answer that loses nothing.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is also the connection's context, so the handler and the completion it holds are
    // dropped with the box.
    QObject::connect(box, &QMessageBox::finished, box, [box, overwrite, answered = std::move(answered)] {
        answered(box->clickedButton() == overwrite);
    });
    box->open();
}

} // namespace plumewick
