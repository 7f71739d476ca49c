// SPDX-License-Identifier: Apache-2.0
// A whole session in a home folder of its own, through the real file dialogs:
// a first save through the Save panel, an open through the Open panel, an edit
// saved again. Afterwards the home folder differs by the chosen .etxt file
// alone: no dialog history, no recent files, no settings.
#include "AppDelegate.h"
#include "AppState.h"
#include "Application.h"
#include "Fakes.h"
#include "FileDialogDriver.h"
#include "MainMenu.h"
#include "MainWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QMainWindow>
#include <QMap>
#include <QTest>
#include <cstdlib>
#include <string>

using namespace plumewick;
using namespace plumewick::testing;

namespace {

// Every entry below a folder: a folder by its kind alone (its times change with
// any entry), a file or link by its content.
QMap<QString, QByteArray> snapshot(const QString& root) {
    // Keyed by path relative to the root and sorted by it, so two snapshots can be compared key by
    // key and the differences come out in a fixed order.
    QMap<QString, QByteArray> entries;
    // Hidden is needed to see .config, .cache and the like at all; System adds entries such as
    // broken links and sockets. Links to folders are listed but not descended into, because
    // FollowSymlinks is left out.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(root).relativeFilePath(info.filePath());
        // Must come before isDir(), which follows links: a link to a folder would otherwise be
        // recorded as a plain folder and a changed target would go unnoticed.
        if (info.isSymLink()) {
            entries.insert(name, "link to " + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            entries.insert(name, "folder");
        } else {
            QFile file(info.filePath());
            entries.insert(name, file.open(QIODevice::ReadOnly)
                                     ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                     : QByteArray("unreadable"));
        }
    }
    return entries;
}

// Takes two passes, since a path missing from one map can only be found by walking the other.
// Equal maps give an empty list; one new file gives a single line such as "added
// Documents/notes.etxt".
QStringList differences(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after) {
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key())) {
            changed << QStringLiteral("added ") + it.key();
        } else if (before.value(it.key()) != it.value()) {
            changed << QStringLiteral("changed ") + it.key();
        }
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key())) {
            changed << QStringLiteral("removed ") + it.key();
        }
    }
    return changed;
}

} // namespace

class NoStateOnDiskTest : public QObject {
    Q_OBJECT

public:
    explicit NoStateOnDiskTest(QString home)
        : home_(std::move(home)) {}

private slots:
    void aWholeSessionLeavesOnlyTheDocument() {
        const QDir home(home_);
        // The places where desktops keep settings, histories and recent files.
        for (const char* folder : {".config", ".local/share", ".cache", "Documents"}) {
            // Made before the first snapshot, so the folders themselves don't count as added while
            // anything written into them does.
            QVERIFY(home.mkpath(QString::fromLatin1(folder)));
        }
        const QString documents = home.filePath(QStringLiteral("Documents"));
        const QString notes = home.filePath(QStringLiteral("Documents/notes.etxt"));
        const QMap<QString, QByteArray> before = snapshot(home_);

        {
            // This inner scope ends before the second snapshot, so whatever the delegate writes
            // while being destroyed is caught too. The fakes are declared ahead of the delegate
            // because it is given their addresses and must be destroyed first.
            FakeScreen screen;
            FakePrompt prompt;
            FakeUrlOpener windowUrls;
            FakeUrlOpener browser;
            AppDelegateOptions options;
            options.windowServices = MainWindowServices{&screen, &prompt, nullptr, &windowUrls};
            options.helpOpener = &browser;
            options.quitWhenWindowCloses = false;
            // Does nothing, so that closing the window at the end of the session cannot end the
            // test run.
            options.quit = [] {
            };
            AppDelegate delegate(options);
            delegate.applicationDidFinishLaunching();
            AppState& state = delegate.windowController()->appState();
            MainMenu& menu = *delegate.mainMenu();

            state.setText(QStringLiteral("a note"));
            // The answer is set up before the trigger: the dialog has come and gone by the time
            // trigger() returns, as the next check doesn't wait. The typed name has no suffix, yet
            // the pending URL must end in .etxt.
            answerNextFileDialog(QStringLiteral("savePanel"),
                                 typeAndAccept(documents, QStringLiteral("notes")));
            menu.saveAction()->trigger();
            QCOMPARE(state.pendingSaveURL(), QUrl::fromLocalFile(notes));
            state.confirmPassword(QStringLiteral("pw"));
            QTRY_VERIFY(!state.isModified());

            answerNextFileDialog(QStringLiteral("openPanel"),
                                 typeAndAccept(documents, QStringLiteral("notes.etxt")));
            menu.openAction()->trigger();
            QCOMPARE(state.pendingSaveURL(), QUrl::fromLocalFile(notes));
            state.confirmPassword(QStringLiteral("pw"));
            QTRY_COMPARE(state.currentFileURL(), QUrl::fromLocalFile(notes));
            QCOMPARE(state.text(), QStringLiteral("a note"));

            state.setText(QStringLiteral("a note, edited"));
            // No dialog answer and no password this time: the save has to finish with the file and
            // password the session already holds.
            menu.saveAction()->trigger();
            QTRY_VERIFY(!state.isModified());
            delegate.windowController()->window()->close();
            // Destroys objects queued with deleteLater() now, inside the scope, as no event loop
            // will return to do it before the snapshot.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }

        const QStringList changed = differences(before, snapshot(home_));
        // Compares the whole list, so one extra entry anywhere fails the test, and the message
        // names every path that differs.
        QVERIFY2(changed == QStringList({QStringLiteral("added Documents/notes.etxt")}),
                 qPrintable(changed.join(QStringLiteral(", "))));
    }

private:
    QString home_;
};

int main(int argc, char* argv[]) {
    // A home of its own, set before Qt first looks at it.
    std::string home = "/tmp/NoStateOnDiskTest-XXXXXX";
    // mkdtemp fills in the six X's inside the string itself, so home holds the real path from here
    // on.
    if (::mkdtemp(home.data()) == nullptr) {
        return 2;
    }
    ::setenv("HOME", home.c_str(), 1);
    // These take precedence over HOME when Qt looks up its standard folders. An inherited value
    // would send files outside the home folder, where the snapshots can't see them.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        ::unsetenv(variable);
    }
    QApplication app(argc, argv);
    keepQtStateOffDisk();
    NoStateOnDiskTest test(QString::fromStdString(home));
    // The result is kept so that the home folder is removed after a failed run as well.
    const int result = QTest::qExec(&test, argc, argv);
    QDir(QString::fromStdString(home)).removeRecursively();
    return result;
}

#include "NoStateOnDiskTest.moc"
