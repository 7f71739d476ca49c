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

std::optional<QSize> QtPrimaryScreen::availableSize() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return std::nullopt;
    }
    return screen->availableGeometry().size();
}

SaveChangesPrompt::Answer QtSaveChangesPrompt::ask(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("SaveChangesPrompt", "Plumewick"),
                    question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("saveChangesPrompt"));
    // The standard button texts differ between styles ("Discard", "Close
    // without Saving"); the question names the choice the same way everywhere.
    box.button(QMessageBox::Save)->setText(QCoreApplication::translate("SaveChangesPrompt", "Save"));
    box.button(QMessageBox::Discard)->setText(QCoreApplication::translate("SaveChangesPrompt", "Don't Save"));
    box.button(QMessageBox::Cancel)->setText(QCoreApplication::translate("SaveChangesPrompt", "Cancel"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    box.setWindowModality(Qt::WindowModal);
    switch (box.exec()) {
    case QMessageBox::Save:
        return Answer::Save;
    case QMessageBox::Discard:
        return Answer::DontSave;
    default:
        return Answer::Cancel;
    }
}

QtDiskChangeQuestion::QtDiskChangeQuestion(QWidget* window)
    : window_(window) {}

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
    QObject::connect(box, &QMessageBox::finished, box, [box, overwrite, answered = std::move(answered)] {
        answered(box->clickedButton() == overwrite);
    });
    box->open();
}

} // namespace plumewick
