// SPDX-License-Identifier: Apache-2.0
// Not a test: a process for lock-residue-scan.py to look into. It opens an
// .etxt file in a real main window offscreen, typing the password into the
// sheet as a user does, edits, previews and saves it, then locks the window,
// and unlocks it with the password typed again, stopping after each stage
// until a line arrives on standard input (the password, after "locked"), so
// that the scan can count what is left of the text and of the password in
// memory. It tells on standard error how long locking and unlocking took.
//
//   LockResidueProbe [--in-preview | --no-preview] FILE.etxt   (the password first on standard input)
//
// --in-preview locks while the preview is shown rather than the editor;
// --no-preview never shows it (for timing large documents, whose preview
// takes minutes).
//
// Standard input is read with read(2) into a buffer that is wiped, not through
// stdio, whose buffer would keep the password line for the scan to find.

#include "AppState.h"
#include "MainWindowController.h"
#include "MarkdownView.h"
#include "PasswordPromptView.h"
#include "SecretString.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace plumewick;

namespace {

template <typename Condition> bool spinUntil(Condition condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.hasExpired(60000))
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void wipe(std::string& bytes) {
    volatile char* data = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        data[i] = 0;
    bytes.clear();
}

std::string readLine() {
    std::string line;
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n')
        line.push_back(byte);
    byte = 0;
    return line;
}

// Returns the line that lets the probe go on.
std::string stage(const char* name) {
    std::printf("%s\n", name);
    std::fflush(stdout);
    return readLine();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool inPreview = argc == 3 && qstrcmp(argv[1], "--in-preview") == 0;
    const bool noPreview = argc == 3 && qstrcmp(argv[1], "--no-preview") == 0;
    if (argc != (inPreview || noPreview ? 3 : 2)) {
        std::fprintf(stderr, "usage: LockResidueProbe [--in-preview | --no-preview] FILE.etxt < password\n");
        return 2;
    }
    std::string passwordLine = readLine();
    QString password = QString::fromStdString(passwordLine);
    wipe(passwordLine);

    MainWindowController controller;
    controller.showWindow();
    AppState& state = controller.appState();
    QMainWindow* window = controller.window();
    auto* editor = window->findChild<QPlainTextEdit*>(QStringLiteral("editor"));
    auto* preview = window->findChild<MarkdownView*>(QStringLiteral("preview"));

    const QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[argc - 1]));
    state.openDocument(url);
    PasswordPromptView* prompt = nullptr;
    spinUntil([&] { return (prompt = window->findChild<PasswordPromptView*>()) && prompt->isVisible(); });
    QTest::keyClicks(prompt->findChild<QLineEdit*>(QStringLiteral("passwordField")), password);
    prompt->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    document::wipeSecret(password);
    if (!spinUntil([&] { return state.currentFileURL() == url && !state.isModified(); })) {
        std::fprintf(stderr, "could not open the document\n");
        return 1;
    }
    spinUntil([&] { return !editor->isReadOnly(); });
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("typed"));
    if (!noPreview) {
        state.setMarkdownMode(true);
        spinUntil([&] { return !preview->document()->isEmpty() && preview->isRenderingComplete(); });
        state.setMarkdownMode(false);
        spinUntil([&] { return editor->isVisible(); });
    }
    state.saveDocument();
    spinUntil([&] { return !state.isModified(); });
    // Unsaved edits too, as a locked window usually has.
    QTest::keyClicks(editor, QStringLiteral(" unsaved"));
    if (inPreview) {
        state.setMarkdownMode(true);
        spinUntil([&] { return preview->isRenderingComplete(); });
    }
    settle();
    static_cast<void>(stage("open"));

    QElapsedTimer timer;
    timer.start();
    controller.lockDocument();
    const qint64 lockMs = timer.elapsed();
    if (!state.isLocked()) {
        std::fprintf(stderr, "the window did not lock\n");
        return 1;
    }
    // A while in an event loop, as the window's: there, unlike under
    // processEvents() alone, objects whose deletion was deferred go at once.
    QEventLoop idle;
    QTimer::singleShot(1500, &idle, &QEventLoop::quit);
    idle.exec();
    settle();
    // The script sends the password again, to be typed into the lock sheet.
    passwordLine = stage("locked");
    password = QString::fromStdString(passwordLine);
    wipe(passwordLine);
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("lockPasswordField"));
    QTest::keyClicks(field, password);
    document::wipeSecret(password);
    timer.start();
    QTest::keyClick(field, Qt::Key_Return);
    const qint64 unlockMs = timer.elapsed();
    spinUntil([&] { return !editor->isReadOnly(); });
    const qint64 loadedMs = timer.elapsed();
    std::fprintf(stderr, "lock %lld ms, unlock to the first screen %lld ms, to the whole text %lld ms\n",
                 static_cast<long long>(lockMs), static_cast<long long>(unlockMs),
                 static_cast<long long>(loadedMs));
    settle();
    static_cast<void>(stage("unlocked"));
    return 0;
}
