#include "PrimaryScreen.h"
#include "SaveChangesPrompt.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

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

} // namespace plumewick
