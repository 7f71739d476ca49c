// SPDX-License-Identifier: Apache-2.0
// Not a test: a process for text-residue-scan.py to look into. It opens an
// .etxt file in a real content view, edits, previews and saves it, then
// replaces it with another document and finally closes it the way the window
// does, stopping after each stage until a line arrives on standard input, so
// that the scan can count what is left of the first text in memory.
//
//   TextResidueProbe FIRST.etxt SECOND.etxt   (the password on standard input)

#include "AppState.h"
#include "ContentView.h"
#include "MarkdownView.h"
#include "RecordingOpener.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <cstdio>
#include <iostream>
#include <string>

using namespace plumewick;

namespace {

// Runs the event loop until the condition holds, or gives up after a while.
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

// Lets deferred deletions and queued steps run out.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void stage(const char* name) {
    std::printf("%s\n", name);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

bool open(AppState& state, const QString& path, const QString& password) {
    state.openDocument(QUrl::fromLocalFile(path));
    state.confirmPassword(password);
    return spinUntil(
        [&] { return state.currentFileURL() == QUrl::fromLocalFile(path) && !state.isModified(); });
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: TextResidueProbe FIRST.etxt SECOND.etxt < password\n");
        return 2;
    }
    std::string passwordLine;
    std::getline(std::cin, passwordLine);
    const QString password = QString::fromStdString(passwordLine);

    AppState state;
    RecordingOpener opener;
    QWidget window;
    window.resize(590, 324);
    auto* view = new ContentView(state, opener, &window);
    view->resize(window.size());
    window.show();
    auto* editor = view->findChild<QPlainTextEdit*>(QStringLiteral("editor"));
    auto* preview = view->findChild<MarkdownView*>(QStringLiteral("preview"));

    if (!open(state, QString::fromLocal8Bit(argv[1]), password)) {
        std::fprintf(stderr, "could not open the first document\n");
        return 1;
    }
    // Everything a session does with a text: loading, typing, the preview and a save.
    spinUntil([&] { return !editor->isReadOnly(); });
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("typed"));
    state.setMarkdownMode(true);
    spinUntil([&] { return !preview->document()->isEmpty() && preview->isRenderingComplete(); });
    state.setMarkdownMode(false);
    spinUntil([&] { return editor->isVisible(); });
    state.saveDocument();
    spinUntil([&] { return !state.isModified(); });
    settle();
    stage("open");

    if (!open(state, QString::fromLocal8Bit(argv[2]), password)) {
        std::fprintf(stderr, "could not open the second document\n");
        return 1;
    }
    spinUntil([&] { return !editor->isReadOnly(); });
    settle();
    stage("replaced");

    // What the window's close handler does.
    state.forgetPassword();
    state.newDocument();
    settle();
    stage("closed");
    return 0;
}
