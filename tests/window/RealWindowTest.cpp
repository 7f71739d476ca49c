// SPDX-License-Identifier: Apache-2.0
// The main window on Qt's xcb platform in a private X server (under-xvfb.sh),
// for what the offscreen platform lays out and hit-tests differently.

#include "AppState.h"
#include "ContentView.h"
#include "Fakes.h"
#include "MainWindowController.h"
#include "MarkdownView.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

using namespace plumewick;
using namespace plumewick::testing;

class RealWindowTest : public QObject {
    Q_OBJECT

private slots:
    // A point in the preview's left margin hit its first block wherever the
    // view was scrolled: the open bar went on from the top of the rendering
    // and took the preview there, away from the editor's place.
    void thePreviewFollowsTheEditorWithTheFindBarOpen() {
        FakeScreen screen;
        FakePrompt prompt;
        FakeChooser chooser;
        FakeUrlOpener urlOpener;
        MainWindowController controller(MainWindowServices{&screen, &prompt, &chooser, &urlOpener});
        controller.showWindow();
        QVERIFY(QTest::qWaitForWindowActive(controller.window()));
        QString text = QStringLiteral("# Travel notes\n\n- pack the bag\n- [ ] book the train\n\n");
        for (int n = 1; n <= 200; ++n)
            text += QStringLiteral("Paragraph %1 about the trip, with a cat now and then.\n\n").arg(n);
        AppState& state = controller.appState();
        state.setText(text);
        ContentView* content = controller.contentView();
        auto* editor = content->findChild<QPlainTextEdit*>(QStringLiteral("editor"));
        auto* preview = content->findChild<MarkdownView*>(QStringLiteral("preview"));
        content->showFind();
        QTest::keyClicks(content->findChild<QLineEdit*>(QStringLiteral("findField")), QStringLiteral("cat"));
        editor->verticalScrollBar()->setValue(200);
        const int editorLine = editor->cursorForPosition(QPoint(0, 0)).blockNumber() + 1;
        QVERIFY(editorLine > 150);

        state.setMarkdownMode(true);
        QTRY_VERIFY(preview->isRenderingComplete() && !preview->document()->isEmpty());
        QTRY_VERIFY(preview->textCursor().hasSelection());
        const int previewLine = preview->firstVisibleSourceLine();
        QVERIFY2(std::abs(previewLine - editorLine) <= 1,
                 qPrintable(QStringLiteral("the editor showed line %1, the preview line %2")
                                .arg(editorLine)
                                .arg(previewLine)));
        QVERIFY(preview->viewport()->rect().contains(preview->cursorRect().center()));
    }
};

QTEST_MAIN(RealWindowTest)
#include "RealWindowTest.moc"
