// SPDX-License-Identifier: Apache-2.0
// Renders the views offscreen into PNG files, for looking at them while they
// are being worked on: views_screenshots <output folder>.

#include "AboutView.h"
#include "AppState.h"
#include "ContentView.h"
#include "DarkPalette.h"
#include "KeyboardState.h"
#include "LockSheetView.h"
#include "MarkdownView.h"
#include "PasswordPromptView.h"
#include "UrlOpener.h"
#include "VersionProvider.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <tuple>

namespace {

// Draws the views once in light and once in dark colours and writes each picture into the output
// folder. For each theme, main first sets the application palette, because the widgets built after
// it take their colours from there, and only then makes the views. savePreviews draws the Markdown
// fixtures by themselves, and main goes on to the editor, the sheets, the find bar and the About
// panel. All the pictures go through save, which lets pending events run before it grabs the
// widget. The opener here ignores the address it is given.
class NoBrowser final : public plumewick::UrlOpener {
public:
    void openUrl(const QUrl&) override {}
};

// Reports the lock as on whatever the real key's state, so the picture with the note does not
// depend on the machine.
class CapsLockOn final : public plumewick::KeyboardState {
public:
    std::optional<bool> isCapsLockOn() const override { return true; }
};

void save(QWidget& widget, const QString& path) {
    // qWait runs the event loop while it waits, unlike a plain sleep, so posted layout and paint
    // events and short timers get their turn before the grab.
    QTest::qWait(50);
    QApplication::processEvents();
    widget.grab().save(path);
}

// The Markdown sample for the editor and find bar pictures. Its placeholder becomes the path of
// the picture that main has drawn, so that picture must be saved first. A sample that cannot be
// opened gives a null string.
QString fixture(const QString& imagePath) {
    QFile file(QStringLiteral(PLUMEWICK_VIEWS_FIXTURES "/every-construct.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("@LOCAL_IMAGE@"), imagePath);
}

// Each Markdown file of the fixtures at the two widths the preview is compared
// at, as tall as its content: preview-<name>-<width>-<theme>.png.
void savePreviews(plumewick::UrlOpener& browser, const QString& imagePath, const QString& out, bool dark) {
    const QDir fixtures(QStringLiteral(PLUMEWICK_VIEWS_FIXTURES));
    // Sorted by name, so the files are drawn in the same order on each run. One that cannot be
    // opened is passed over and the rest are still drawn.
    for (const QFileInfo& file : fixtures.entryInfoList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        QFile source(file.filePath());
        if (!source.open(QIODevice::ReadOnly))
            continue;
        const QString text =
            QString::fromUtf8(source.readAll()).replace(QStringLiteral("@LOCAL_IMAGE@"), imagePath);
        for (const int width : {590, 1000}) {
            // A new view for each width, so that no scroll position or layout carries over from
            // the narrower one.
            plumewick::MarkdownView view(browser);
            // As tall as the document: a vertical scroll bar would only narrow it.
            view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Only the width matters yet, since the text wraps at it. The 800 is a starting
            // height, replaced once the document has been measured.
            view.resize(width, 800);
            view.show();
            const auto theme =
                dark ? plumewick::MarkdownTheme::darkTheme() : plumewick::MarkdownTheme::light();
            view.showRendering(std::make_unique<plumewick::MarkdownRendering>(text, theme), theme);
            // The height read below is that of the whole document only when the rendering has
            // finished, and events must keep running until then.
            while (!view.isRenderingComplete())
                QApplication::processEvents();
            // The cast drops the fraction and the 4 pixels added below more than make up for it:
            // 1234.6 becomes 1234, then 1238. A document of 41000 pixels is cut at 30000, which
            // bounds the size of the grabbed picture.
            const int height = static_cast<int>(view.document()->documentLayout()->documentSize().height());
            view.resize(width, std::min(height + 4, 30000));
            // baseName stops at the first dot, so fixtures need names that differ before it or
            // they would share a picture.
            save(view, out + QStringLiteral("/preview-%1-%2-%3.png")
                                 .arg(file.baseName())
                                 .arg(width)
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Fusion is drawn by Qt itself and follows the palette, so the pictures do not take on the
    // desktop's native look.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The folder is the first argument, in the system's encoding. mkpath makes missing parents too
    // and is content with a folder that is already there.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots");
    QDir().mkpath(out);

    // Drawn before the views, because the fixtures refer to it by path. At 1200 pixels it is wider
    // than either preview width.
    QImage picture(1200, 300, QImage::Format_ARGB32);
    picture.fill(QColor(0x7a, 0xa7, 0xe8));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("local.png"));
    // Painting has to be finished before the image is saved.
    painter.end();
    const QString imagePath = out + QStringLiteral("/local.png");
    picture.save(imagePath);

    NoBrowser browser;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? plumewick::testing::darkPalette()
                                      : QApplication::style()->standardPalette());
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        savePreviews(browser, imagePath, out, dark);
        // Recognised only as the second argument, after the folder. Both themes still get their
        // Markdown previews; the rest of the pass is skipped.
        if (argc > 2 && qstrcmp(argv[2], "--preview") == 0)
            continue;
        plumewick::AppState state;
        QWidget window;
        window.resize(760, 1500);
        // A child of the window, yet on the stack: it is declared later, so it is destroyed first
        // and leaves its parent before the window would delete its children. The state is declared
        // before both and outlives them.
        plumewick::ContentView view(state, browser, &window);
        // The window has no layout, so the view is given its size by hand.
        view.resize(window.size());
        window.show();
        state.setText(fixture(imagePath));
        save(window, out + QStringLiteral("/editor") + suffix + QStringLiteral(".png"));
        state.setMarkdownMode(true);
        save(window, out + QStringLiteral("/preview") + suffix + QStringLiteral(".png"));

        plumewick::PasswordPromptView prompt;
        prompt.setNewDocument(false);
        prompt.setErrorMessage(QStringLiteral("Incorrect password or corrupted file"));
        prompt.show();
        save(prompt, out + QStringLiteral("/password-open") + suffix + QStringLiteral(".png"));
        prompt.setNewDocument(true);
        // The same prompt serves both pictures, so the message of the first is taken away for the
        // second.
        prompt.setErrorMessage(QString());
        save(prompt, out + QStringLiteral("/password-new") + suffix + QStringLiteral(".png"));

        // The sheets' new parts: the file's name, the eyes, Caps Lock, the
        // strength hint and the mismatch line.
        plumewick::PasswordPromptView unlock(std::make_unique<CapsLockOn>());
        unlock.setFileName(QStringLiteral("Travel notes 2024.etxt"));
        unlock.show();
        // Key events instead of setText, because a key press makes the sheet ask the keyboard
        // about Caps Lock.
        QTest::keyClicks(unlock.findChild<QLineEdit*>(QStringLiteral("passwordField")),
                         QStringLiteral("HUNTER"));
        save(unlock, out + QStringLiteral("/password-open-caps") + suffix + QStringLiteral(".png"));

        // The first repeat stops two characters short of its password, which brings up the
        // mismatch line next to the hint. The second is left empty, so only the hint shows.
        for (const auto& [typed, repeated, name] :
             {std::tuple{QStringLiteral("Tr0ub4dor&3"), QStringLiteral("Tr0ub4dor"), QStringLiteral("weak")},
              std::tuple{QStringLiteral("correct horse battery staple"), QString(),
                         QStringLiteral("strong")}}) {
            plumewick::PasswordPromptView choose;
            choose.setNewDocument(true);
            choose.setFileName(QStringLiteral("Plumewick.etxt"));
            choose.show();
            auto* field = choose.findChild<QLineEdit*>(QStringLiteral("passwordField"));
            QTest::keyClicks(field, typed);
            QTest::keyClicks(choose.findChild<QLineEdit*>(QStringLiteral("repeatPasswordField")), repeated);
            // The field's first action is its eye, so the long password is pictured in clear text.
            if (repeated.isEmpty())
                field->actions().constFirst()->trigger();
            save(choose, out + QStringLiteral("/password-new-") + name + suffix + QStringLiteral(".png"));
        }

        // The sheet in the steps of a change of password, naming its file.
        for (const auto& [title, isNew, name] :
             {std::tuple{QStringLiteral("Enter the current password"), false, QStringLiteral("current")},
              std::tuple{QStringLiteral("Set a new password"), true, QStringLiteral("changed")}}) {
            plumewick::PasswordPromptView step;
            step.setNewDocument(isNew);
            // Set after setNewDocument, which brings a title of its own.
            step.setTitle(title);
            step.setFileName(QStringLiteral("Travel notes 2024.etxt"));
            step.show();
            save(step, out + QStringLiteral("/password-") + name + suffix + QStringLiteral(".png"));
        }

        // The window's own find bar under the editor with Replace, and under the preview.
        {
            plumewick::AppState findState;
            QWidget findWindow;
            findWindow.resize(760, 520);
            // Owned by the window, which deletes it at the end of the block, while findState is
            // still alive.
            auto* content = new plumewick::ContentView(findState, browser, &findWindow);
            content->resize(findWindow.size());
            findWindow.show();
            findState.setText(fixture(imagePath));
            content->showReplace();
            auto* findField = content->findChild<QLineEdit*>(QStringLiteral("findField"));
            QTest::keyClicks(findField, QStringLiteral("Heading"));
            QTest::keyClicks(content->findChild<QLineEdit*>(QStringLiteral("replaceField")),
                             QStringLiteral("grid"));
            content->findNext();
            save(findWindow, out + QStringLiteral("/find-editor") + suffix + QStringLiteral(".png"));
            findField->setText(QStringLiteral("no such words"));
            save(findWindow, out + QStringLiteral("/find-none") + suffix + QStringLiteral(".png"));

            findState.setMarkdownMode(true);
            auto* preview = content->findChild<plumewick::MarkdownView*>(QStringLiteral("preview"));
            // Both conditions are needed: a preview that has not been given its text yet could
            // count as complete while its document is still empty. The search below needs the
            // finished text.
            while (!preview->isRenderingComplete() || preview->document()->isEmpty())
                QApplication::processEvents();
            QApplication::processEvents();
            findField->setText(QStringLiteral("Heading"));
            content->findNext();
            save(findWindow, out + QStringLiteral("/find-preview") + suffix + QStringLiteral(".png"));
        }

        plumewick::LockSheetView lock;
        lock.resize(590, 400);
        lock.showLocked(QStringLiteral("Travel notes 2024.etxt"));
        lock.show();
        save(lock, out + QStringLiteral("/locked") + suffix + QStringLiteral(".png"));
        // The same sheet goes on from the locked state to the refused password, so the order of
        // these calls is the order of the pictures.
        lock.showIncorrectPassword();
        save(lock, out + QStringLiteral("/locked-incorrect") + suffix + QStringLiteral(".png"));

        plumewick::BuildVersionProvider versions;
        plumewick::AboutView about(versions);
        about.show();
        save(about, out + QStringLiteral("/about") + suffix + QStringLiteral(".png"));
    }
    return 0;
}
