// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QCoreApplication>
#include <QDialog>

namespace plumewick {

// A window-modal dialog on the main window, attached to it as a sheet where
// the platform has them (macOS); opened with open(), so it never blocks.
inline void prepareSheet(QDialog& dialog) {
    dialog.setWindowTitle(QCoreApplication::translate("plumewick::Sheet", "Plumewick"));
    dialog.setWindowModality(Qt::WindowModal);
#ifdef Q_OS_MACOS
    dialog.setWindowFlag(Qt::Sheet);
#endif
}

} // namespace plumewick
