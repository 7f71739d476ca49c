// The window's content driven through a real AppState: the mode switch, the
// sheets raised from the state's flags, and the editor as the text's holder.

#include "ContentView.h"

#include "AboutView.h"
#include "AppState.h"
#include "EditorView.h"
#include "EncryptedFile.h"
#include "FileChooser.h"
#include "MarkdownView.h"
#include "PasswordPromptView.h"
#include "UrlOpener.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <optional>

#include "RecordingOpener.h"

using namespace plumewick;

namespace {

class FixedChooser final : public FileChooser {
public:
    QUrl chooseFileToOpen() override { return file; }
    QUrl chooseSaveLocation(const QString&) override { return file; }
    QUrl file;
};

struct Window {
    FixedChooser chooser;
    AppState state{&chooser};
    RecordingOpener opener;
    QWidget window;
    ContentView* view = nullptr;

    Window()
    {
        window.resize(590, 324);
        view = new ContentView(state, opener, &window);
        view->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    EditorView* editor() const { return view->findChild<EditorView*>(u"editor"_qs); }
    QWidget* progressLine() const { return view->findChild<QWidget*>(u"progressLine"_qs); }
    MarkdownView* preview() const { return view->findChild<MarkdownView*>(u"preview"_qs); }
    PasswordPromptView* prompt() const { return window.findChild<PasswordPromptView*>(u"passwordPrompt"_qs); }
    AboutView* about() const { return window.findChild<AboutView*>(u"about"_qs); }
};

QString longText()
{
    QString text;
    for (int line = 0; line < 400; ++line)
        text += u"Line %1 of a long document\n"_qs.arg(line);
    return text;
}

// Long enough to load in several slices, about 1.3 MB of UTF-16.
QString textLoadedInSlices() {
    return u"A line of a document that takes a while to load.\n"_qs.repeated(13'000) + u"The last line."_qs;
}

} // namespace

class ContentViewTest : public QObject {
    Q_OBJECT

private slots:
    void asksForItsMinimumSize()
    {
        Window w;
        QCOMPARE(w.view->minimumSizeHint(), QSize(590, 324));
        QCOMPARE(w.view->minimumSize(), QSize(590, 324));
    }

    void typingReachesTheStateAndThePreview()
    {
        Window w;
        w.editor()->setFocus();
        QTest::keyClicks(w.editor(), u"# Title"_qs);
        QCOMPARE(w.state.text(), u"# Title"_qs);
        QVERIFY(w.state.isModified());
        w.state.setMarkdownMode(true);
        QVERIFY(w.preview()->isVisible());
        QVERIFY(!w.editor()->isVisible());
        QTRY_COMPARE(w.preview()->document()->toPlainText().trimmed(), u"Title"_qs); // the underline has blocks of its own
        QCOMPARE(w.preview()->document()->begin().blockFormat().headingLevel(), 1);
        QCOMPARE(w.state.text(), u"# Title"_qs);
    }

    void switchingKeepsTheEditorsPlace()
    {
        Window w;
        w.state.setText(longText());
        QTRY_COMPARE(w.editor()->toPlainText(), longText());
        QTest::keyClicks(w.editor(), u"typed"_qs);
        QTextCursor cursor = w.editor()->textCursor();
        cursor.setPosition(5000);
        w.editor()->setTextCursor(cursor);
        w.editor()->verticalScrollBar()->setValue(150);
        const int scroll = w.editor()->verticalScrollBar()->value();
        QVERIFY(scroll > 0);

        w.state.setMarkdownMode(true);
        QTRY_VERIFY(w.preview()->isVisible());
        w.state.setMarkdownMode(false);
        QTRY_VERIFY(w.editor()->isVisible());

        QCOMPARE(w.editor()->textCursor().position(), 5000);
        QCOMPARE(w.editor()->verticalScrollBar()->value(), scroll);
        QVERIFY(w.editor()->document()->isUndoAvailable());
        w.editor()->undo();
        QCOMPARE(w.state.text(), longText());
    }

    void aLoadedTextIsNotAnEdit()
    {
        Window w;
        w.state.newDocument();
        QCOMPARE(w.editor()->toPlainText(), QString());
        QVERIFY(!w.editor()->document()->isUndoAvailable());
        QVERIFY(!w.state.isModified());
    }

    void theSameTextIsRenderedOnce()
    {
        Window w;
        w.state.setText(u"Some *text*"_qs);
        w.state.setMarkdownMode(true);
        QTRY_COMPARE(w.preview()->document()->toPlainText(), u"Some text"_qs);
        QTextDocument* first = w.preview()->document();
        w.state.setWindowTitle(u"Other"_qs);
        w.state.setText(u"Some *text*"_qs);
        QTRY_COMPARE(w.state.windowTitle(), u"Other"_qs);
        QApplication::processEvents();
        QCOMPARE(w.preview()->document(), first);

        w.state.setText(u"Other *text*"_qs);
        QTRY_VERIFY(w.preview()->document() != first);
        QTRY_COMPARE(w.preview()->document()->toPlainText(), u"Other text"_qs);
    }

    void nothingIsRenderedInEditMode()
    {
        Window w;
        QTextDocument* empty = w.preview()->document();
        w.state.setText(u"# Not shown yet"_qs);
        QTest::keyClicks(w.editor(), u"x"_qs);
        QApplication::processEvents();
        QCOMPARE(w.preview()->document(), empty);
    }

    void previewFollowsTheAppearance()
    {
        Window w;
        w.state.setText(u"text"_qs);
        w.state.setMarkdownMode(true);
        QTRY_VERIFY(w.preview()->isVisible());
        QCOMPARE(w.preview()->palette().color(QPalette::Base), QColor(Qt::white));
        QPalette dark = w.view->palette();
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
        w.view->setPalette(dark);
        QTRY_COMPARE(w.preview()->palette().color(QPalette::Base), QColor(0x18, 0x19, 0x1d));
    }

    void passwordSheetFollowsTheState()
    {
        Window w;
        QTemporaryDir dir;
        const QUrl missing = QUrl::fromLocalFile(dir.filePath(u"gone.etxt"_qs));
        w.state.openDocument(missing);
        QTRY_VERIFY(w.prompt() && w.prompt()->isVisible());
        QCOMPARE(w.prompt()->windowModality(), Qt::WindowModal);
        auto* title = w.prompt()->findChild<QLabel*>(u"passwordTitle"_qs);
        QCOMPARE(title->text(), u"Enter password"_qs);
        auto* field = w.prompt()->findChild<QLineEdit*>(u"passwordField"_qs);
        auto* confirm = w.prompt()->findChild<QPushButton*>(u"confirmButton"_qs);

        // A failed attempt: the sheet stays, the field is empty, the message shows.
        QTest::keyClicks(field, u"wrong"_qs);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(w.prompt()->findChild<QLabel*>(u"passwordMessage"_qs)->isVisible());
        QCOMPARE(w.prompt()->findChild<QLabel*>(u"passwordMessage"_qs)->text(), w.state.passwordErrorMessage());
        QVERIFY(w.prompt()->isVisible());
        QCOMPARE(field->text(), QString());
        QVERIFY(!confirm->isEnabled());

        // Escape dismisses without confirming; what was typed comes back next time.
        QTest::keyClicks(field, u"again"_qs);
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!w.state.showPasswordPrompt());
        QVERIFY(!w.prompt()->isVisible());
        w.state.openDocument(missing);
        QTRY_VERIFY(w.prompt()->isVisible());
        QCOMPARE(field->text(), u"again"_qs);

        // The state lowering the flag closes the sheet without a dismissal.
        QSignalSpy rejected(w.prompt(), &QDialog::rejected);
        w.state.newDocument();
        QTRY_VERIFY(!w.prompt()->isVisible());
        QCOMPARE(rejected.count(), 0);
    }

    void newPasswordIsTypedTwiceThenSaved()
    {
        Window w;
        QTemporaryDir dir;
        w.chooser.file = QUrl::fromLocalFile(dir.filePath(u"new.etxt"_qs));
        QTest::keyClicks(w.editor(), u"text"_qs);
        w.state.saveDocument();
        QTRY_VERIFY(w.prompt() && w.prompt()->isVisible());
        QCOMPARE(w.prompt()->findChild<QLabel*>(u"passwordTitle"_qs)->text(), u"Set a password"_qs);
        auto* field = w.prompt()->findChild<QLineEdit*>(u"passwordField"_qs);
        auto* repeat = w.prompt()->findChild<QLineEdit*>(u"repeatPasswordField"_qs);
        auto* confirm = w.prompt()->findChild<QPushButton*>(u"confirmButton"_qs);
        QVERIFY(repeat->isVisible());
        QTest::keyClicks(field, u"pw"_qs);
        QTest::keyClicks(repeat, u"pW"_qs);
        QVERIFY(!confirm->isEnabled());
        repeat->clear();
        QTest::keyClicks(repeat, u"pw"_qs);
        QVERIFY(confirm->isEnabled());
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(!w.prompt()->isVisible());
        QCOMPARE(field->text(), QString());
        QCOMPARE(repeat->text(), QString());
        QTRY_VERIFY(!w.state.isSaving());
        QVERIFY(QFile::exists(w.chooser.file.toLocalFile()));
        QCOMPARE(w.state.currentPassword(), std::optional<QString>(u"pw"_qs));
    }

    void aboutPanelFollowsTheState()
    {
        Window w;
        w.state.setShowAbout(true);
        QTRY_VERIFY(w.about() && w.about()->isVisible());
        QTest::keyClick(w.about(), Qt::Key_Escape);
        QTRY_VERIFY(!w.state.showAbout());
        QVERIFY(!w.about()->isVisible());
        w.state.setShowAbout(true);
        QTRY_VERIFY(w.about()->isVisible());
    }

    void aFailedSaveIsShownInAWarning()
    {
        Window w;
        QTemporaryDir dir;
        const QUrl inMissingFolder = QUrl::fromLocalFile(dir.filePath(u"no/such/folder/x.etxt"_qs));
        std::optional<bool> written;
        w.state.writeEncrypted(inMissingFolder, u"pw"_qs, [&written](bool ok) { written = ok; });
        QTRY_VERIFY(written.has_value());
        QVERIFY(!*written);
        QMessageBox* box = w.window.findChild<QMessageBox*>(u"saveFailedMessage"_qs);
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->text(), u"Failed to save encrypted file"_qs);
    }

    // Ctrl+M as the menu does it (AppDelegate::toggleMode). Between the keys the
    // event loop turns, as it does between key presses from the window system:
    // before the switch moved the focus at once, the q after each second Ctrl+M
    // went to the read-only preview, which still had the focus.
    void keysTypedRightAfterTheModeSwitchReachTheEditor() {
        Window w;
        auto* toggle = new QAction(&w.window);
        toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
        w.window.addAction(toggle);
        connect(toggle, &QAction::triggered, &w.state,
                [&w] { w.state.setMarkdownMode(!w.state.isMarkdownMode()); });
        w.state.setText(u"# Notes\n"_qs);
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.editor()->setFocus();
        w.editor()->moveCursor(QTextCursor::End);
        for (int round = 0; round < 3; ++round) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
            QVERIFY(w.preview()->hasFocus());
            QApplication::processEvents();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
            QVERIFY(w.editor()->hasFocus());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q);
        }
        QCOMPARE(w.state.text(), u"# Notes\nqqq"_qs);
    }

    void aLongTextShowsItsFirstScreenAtOnceAndTheRestLater() {
        Window w;
        const QString text = textLoadedInSlices();
        w.state.setText(text);
        // The first screen is there before the event loop has turned.
        QCOMPARE(w.editor()->document()->firstBlock().text(),
                 u"A line of a document that takes a while to load."_qs);
        QVERIFY(w.editor()->document()->characterCount() < text.size());
        QVERIFY(w.editor()->isReadOnly());
        QVERIFY(w.progressLine()->isVisible());
        QCOMPARE(w.editor()->viewport()->cursor().shape(), Qt::BusyCursor);
        // Typing waits for the load: nothing typed now lands anywhere.
        QTest::keyClicks(w.editor(), u"lost"_qs);

        QTRY_VERIFY_WITH_TIMEOUT(!w.editor()->isLoading(), 30000);
        QCOMPARE(w.editor()->document()->lastBlock().text(), u"The last line."_qs);
        QVERIFY(!w.editor()->isReadOnly());
        QVERIFY(!w.progressLine()->isVisible());
        QCOMPARE(w.editor()->viewport()->cursor().shape(), Qt::IBeamCursor);
        QCOMPARE(w.editor()->textCursor().position(), 0);
        QVERIFY(!w.editor()->document()->isUndoAvailable());
        QCOMPARE(w.state.text(), text);
        QTest::keyClicks(w.editor(), u"typed "_qs);
        QVERIFY(w.state.text().startsWith(u"typed A line"_qs));
    }

    // Neither a save nor the preview may see a half-loaded text.
    void aSaveDuringTheLoadWritesTheWholeText() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"long.etxt"_qs);
        const QString text = textLoadedInSlices();
        QVERIFY(document::writeEncryptedFile(path, text, u"pw"_qs));
        Window w;
        w.state.openDocument(QUrl::fromLocalFile(path));
        w.state.confirmPassword(u"pw"_qs);
        QTRY_VERIFY(w.state.currentFileURL().isValid());
        QVERIFY(w.editor()->isLoading());
        std::optional<bool> saved;
        w.state.saveDocument([&saved](bool ok) { saved = ok; });
        // The save waits for the load, which goes on at its own pace.
        QTRY_VERIFY_WITH_TIMEOUT(saved.has_value(), 30000);
        QCOMPARE(*saved, true);
        QCOMPARE(document::readEncryptedFile(path, u"pw"_qs), std::optional<QString>(text));
    }

    void thePreviewDuringTheLoadShowsTheWholeText() {
        Window w;
        w.state.setText(textLoadedInSlices());
        QVERIFY(w.editor()->isLoading());
        w.state.setMarkdownMode(true);
        QTRY_VERIFY_WITH_TIMEOUT(w.preview()->isRenderingComplete() && !w.preview()->document()->isEmpty(),
                                 30000);
        QVERIFY(w.preview()->document()->toPlainText().endsWith(u"The last line."_qs));
    }

    void replacingTheTextStopsTheLoad() {
        Window w;
        w.state.setText(textLoadedInSlices());
        QVERIFY(w.editor()->isLoading());
        w.state.newDocument();
        QVERIFY(!w.editor()->isLoading());
        QVERIFY(!w.editor()->isReadOnly());
        QVERIFY(!w.progressLine()->isVisible());
        for (int turn = 0; turn < 10; ++turn)
            QApplication::processEvents();
        QVERIFY2(w.editor()->document()->isEmpty(), "a slice of the old text arrived after the replacement");
        QCOMPARE(w.state.text(), QString());
    }

    // The previous text's rendering is freed with the text, not when the
    // preview is next shown.
    void replacingTheTextClearsThePreview() {
        Window w;
        w.state.setText(u"# Private"_qs);
        w.state.setMarkdownMode(true);
        QTRY_COMPARE(w.preview()->document()->toPlainText().trimmed(), u"Private"_qs);
        w.state.setMarkdownMode(false);
        w.state.newDocument();
        QVERIFY(w.preview()->document()->isEmpty());
        QVERIFY(!w.editor()->document()->isUndoAvailable());
    }
};

QTEST_MAIN(ContentViewTest)
#include "ContentViewTest.moc"
