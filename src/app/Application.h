// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace plumewick {

// The files a launch hands over: each argument that names a local file, as a
// path (relative ones against workingDirectory) or a file: URL. Options and
// URLs of any other scheme are left out, as the desktop hands over only files.
QList<QUrl> handedOverFiles(const QStringList& arguments, const QString& workingDirectory);

// Installs the translations of Plumewick's texts and of Qt's own (standard
// buttons, the file dialog) for the first of the user's languages, most wanted
// first as QLocale::uiLanguages() lists them, that Plumewick speaks. English,
// the language of the sources, ends the search with nothing installed, so that
// the window never mixes languages.
void installTranslations(const QStringList& uiLanguages);

// Points Qt's user-scope settings of this process at a place that is never
// written, so that Qt's file dialog keeps no history (the folders of the
// user's notes) in ~/.config/QtProject.conf. Called before any dialog exists.
void keepQtStateOffDisk();

// Runs Plumewick in the QApplication that exists: hands the launch over to a
// running instance, or becomes it, creates the application delegate and runs
// the event loop. Returns the process's exit code.
int runApplication();

} // namespace plumewick
