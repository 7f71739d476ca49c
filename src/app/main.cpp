// SPDX-License-Identifier: Apache-2.0
#include "Application.h"
#include "ProcessHardening.h"

#include <QApplication>
#include <QLocale>

// Switches core dumps off, then builds the Qt application, sets its identity and translations, and
// returns what runApplication() returns as the exit code.
int main(int argc, char* argv[]) {
    // Before anything can hold a document or a password.
    plumewick::secure::disableCoreDumps();

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plumewick"));
    // PLUMEWICK_VERSION must expand to a quoted string literal, since QStringLiteral builds its
    // data at compile time; a bare 1.2 would not compile.
    QCoreApplication::setApplicationVersion(QStringLiteral(PLUMEWICK_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.plumewick.Plumewick"));
    plumewick::installTranslations(QLocale::system().uiLanguages());
    return plumewick::runApplication();
}
