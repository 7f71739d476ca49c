#include "QtFileChooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace plumewick {

namespace {

const QString kExtension = QStringLiteral("etxt");

QString etxtFilter()
{
    return QCoreApplication::translate("plumewick::QtFileChooser", "Encrypted text (*.etxt)");
}

} // namespace

QtFileChooser::QtFileChooser(QWidget* parent)
    : parent_(parent)
{
}

QUrl QtFileChooser::chooseFileToOpen()
{
    QFileDialog dialog(parent_.data());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(etxtFilter());
    dialog.setDefaultSuffix(kExtension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return {};
    const QUrl chosen = dialog.selectedUrls().constFirst();
    // A name typed into the panel bypasses the filter; only .etxt files are ours.
    if (QFileInfo(chosen.toLocalFile()).suffix() != kExtension)
        return {};
    return chosen;
}

QUrl QtFileChooser::chooseSaveLocation(const QString& defaultName)
{
    QFileDialog dialog(parent_.data());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(etxtFilter());
    dialog.setDefaultSuffix(kExtension);
    dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    QString path = dialog.selectedFiles().constFirst();
    // Native panels do not always apply the default suffix.
    if (QFileInfo(path).suffix() != kExtension)
        path += QLatin1Char('.') + kExtension;
    return QUrl::fromLocalFile(path);
}

} // namespace plumewick
