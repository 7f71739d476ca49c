// SPDX-License-Identifier: Apache-2.0
#include "QtFileChooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace plumewick {

namespace {

const QString kExtension = QStringLiteral("etxt");

QString etxtFilter() {
    return QCoreApplication::translate("plumewick::QtFileChooser", "Encrypted text (*.etxt)");
}

// NOTES.ETXT is as much an .etxt file as notes.etxt.
bool hasEtxtSuffix(const QString& path) {
    return QFileInfo(path).suffix().compare(kExtension, Qt::CaseInsensitive) == 0;
}

void configure(QFileDialog& dialog) {
    dialog.setNameFilter(etxtFilter());
    dialog.setDefaultSuffix(kExtension);
#if !defined(Q_OS_MACOS) && !defined(Q_OS_WIN)
    // The platform dialogs of Linux desktops record every chosen file (GTK's in
    // recently-used.xbel, in this process or in the portal's), which would leave
    // the names of the user's notes on disk. Qt's own dialog records only its
    // history in QtProject.conf, and the application points that away from the
    // disk (keepQtStateOffDisk).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
#endif
}

} // namespace

QtFileChooser::QtFileChooser(QWidget* parent)
    : parent_(parent) {}

QUrl QtFileChooser::chooseFileToOpen() {
    QFileDialog dialog(parent_.data());
    dialog.setObjectName(QStringLiteral("openPanel"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    configure(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return {};
    const QUrl chosen = dialog.selectedUrls().constFirst();
    // A name typed into the panel bypasses the filter; only .etxt files are ours.
    if (!hasEtxtSuffix(chosen.toLocalFile()))
        return {};
    return chosen;
}

QUrl QtFileChooser::chooseSaveLocation(const QString& defaultName) {
    QFileDialog dialog(parent_.data());
    dialog.setObjectName(QStringLiteral("savePanel"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    configure(dialog);
    dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    QString path = dialog.selectedFiles().constFirst();
    // Native panels do not always apply the default suffix.
    if (!hasEtxtSuffix(path))
        path += QLatin1Char('.') + kExtension;
    return QUrl::fromLocalFile(path);
}

} // namespace plumewick
