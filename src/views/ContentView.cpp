// SPDX-License-Identifier: Apache-2.0
#include "ContentView.h"

#include "AboutView.h"
#include "AppState.h"
#include "EditorView.h"
#include "FindBar.h"
#include "LockSheetView.h"
#include "MarkdownListEditing.h"
#include "MarkdownView.h"
#include "PasswordPromptView.h"
#include "ProgressLine.h"
#include "SecretString.h"
#include "VersionProvider.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QCursor>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace plumewick {

namespace {

constexpr QSize kMinimumSize(590, 324);

// Work that ends sooner than this shows no sign of itself: a flash would be noise.
constexpr int kBusyAfterMs = 300;
// The preview's parse runs in one go before its first slice; from about this
// size (a few MiB) it takes longer than kBusyAfterMs, so the sign goes up first.
constexpr qsizetype kLongParseUnits = 4 * 1024 * 1024;

// The zoom levels, as browsers and office programs step through them.
constexpr std::array<int, 12> kZoomSteps{50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};
constexpr int kActualSize = 100;
// One notch of a mouse wheel; finer wheels add up to it.
constexpr int kWheelNotch = 120;

// What a drop holds, as far as the content is concerned.
enum class DropKind {
    NoFiles,    // text or web links: the editor takes them as before
    EtxtFile,   // one .etxt file: opened as by File > Open
    OtherFiles, // refused
};

DropKind dropKind(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls())
        return DropKind::NoFiles;
    const QList<QUrl> urls = data->urls();
    if (std::none_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
        return DropKind::NoFiles;
    // NOTES.ETXT is as much an .etxt file as notes.etxt, as in the Open panel.
    const bool oneEtxt =
        urls.size() == 1 &&
        QFileInfo(urls.constFirst().toLocalFile()).suffix().compare(u"etxt", Qt::CaseInsensitive) == 0;
    return oneEtxt ? DropKind::EtxtFile : DropKind::OtherFiles;
}

// What a rendering was made from: enough to tell that a re-render would give
// the same picture, without keeping a copy of the text.
struct RenderKey {
    qsizetype length = -1;
    size_t hash = 0;
    bool dark = false;
    bool operator==(const RenderKey&) const = default;
};

// Puts the busy cursor on a widget and gives back the one it had.
class BusyCursor {
public:
    void attach(QWidget* widget) { widget_ = widget; }
    void setBusy(bool busy) {
        if (busy == busy_ || widget_ == nullptr)
            return;
        busy_ = busy;
        if (busy) {
            hadOwnCursor_ = widget_->testAttribute(Qt::WA_SetCursor);
            previous_ = widget_->cursor();
            widget_->setCursor(Qt::BusyCursor);
        } else if (hadOwnCursor_) {
            widget_->setCursor(previous_);
        } else {
            widget_->unsetCursor();
        }
    }

private:
    QWidget* widget_ = nullptr;
    QCursor previous_;
    bool hadOwnCursor_ = false;
    bool busy_ = false;
};

} // namespace

class ContentView::Private : public QObject {
public:
    Private(ContentView& view, AppState& state, UrlOpener& urlOpener);
    ~Private() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    void scheduleRefresh();
    void refresh();
    void refreshMode();
    void showMode(bool markdown);
    void showPage(bool locked, bool markdown);
    void showLockChange(bool locked);
    void attemptUnlock(const QString& password);
    document::LockedViewState editorPlace() const;
    void restoreEditorPlace();
    void refreshPreview();
    void clearPreviewUnlessShowing(const QString& text);
    void checkPreviewRendering();
    void updateBusySign();
    void saveStarted();
    void saveEnded();
    void refreshPasswordPrompt();
    void refreshAbout();
    void confirmPassword();
    void showSaveFailure(const QString& message);

    // Find, zoom, the preview following the editor, dropped files.
    bool isPreviewShown() const;
    bool isEditorLoading() const;
    void attachFindBar(bool keepEditorPlace = false);
    void editorLoadingChanged(bool loading);
    void setZoom(int percent);
    bool zoomByWheel(QWheelEvent* event);
    bool filterDrop(QEvent* event);
    int editorTopLine() const;
    void followEditorInPreview();
    void awaitParse(QTextDocument* shown);
    QString passwordTitle() const;

    ContentView& q;
    AppState& state;
    BuildVersionProvider versions;
    EditorView* editor = nullptr;
    MarkdownView* preview = nullptr;
    LockSheetView* lockSheet = nullptr;
    QStackedLayout* stack = nullptr;
    FindBar* findBar = nullptr;
    ProgressLine* progressLine = nullptr;
    BusyCursor editorCursor;
    BusyCursor previewCursor;
    // While the preview builds: since when, checked a few times a second.
    QTimer previewWatch;
    QElapsedTimer previewBuildingSince;
    bool previewBuilding = false;
    bool previewSignEarly = false;
    // A save runs beside the event loop; from kBusyAfterMs on, it shows.
    QTimer saveWatch;
    bool saving = false;
    QPointer<PasswordPromptView> passwordPrompt;
    QPointer<AboutView> about;
    bool refreshQueued = false;
    bool previewStale = true;
    RenderKey renderedKey;

    int zoom = kActualSize;
    int editorPixelSize = 0; // at 100 %
    int wheelAngle = 0;      // of a notch not yet complete
    // The source line at the top of the editor when it made way for the
    // preview, until the preview has scrolled to it; 0: nothing to follow.
    int followLine = 0;
    // A rendering parsed on a worker thread is shown later, from its top; the
    // line it is to show then, and what tells when it comes.
    bool renderingAwaitsParse = false;
    int lineAfterParse = 0;
    QMetaObject::Connection parsedConnection;
    // Where the editor was when the document locked, until the unlocked text
    // has loaded and the place can be restored.
    std::optional<document::LockedViewState> placeToRestore;
};

ContentView::Private::Private(ContentView& view, AppState& appState, UrlOpener& urlOpener)
    : q(view)
    , state(appState) {
    auto* views = new QWidget(&q);
    editor = new EditorView(views);
    preview = new MarkdownView(urlOpener, views);
    stack = new QStackedLayout(views);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(editor);
    stack->addWidget(preview);
    // The bar at the bottom takes its height from the views when it is shown.
    findBar = new FindBar(&q);
    auto* column = new QVBoxLayout(&q);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(views, 1);
    column->addWidget(findBar);
    MarkdownListEditing::attach(*editor);
    editorPixelSize = editor->font().pixelSize();
    // A page of the stack: while locked nothing of the views shows behind it.
    lockSheet = new LockSheetView(views);
    stack->addWidget(lockSheet);
    // Over the content, outside the layout: showing it moves nothing.
    progressLine = new ProgressLine(&q);
    progressLine->hide();
    editorCursor.attach(editor->viewport());
    previewCursor.attach(preview->viewport());

    editor->loadText(state.text());
    state.attachTextSource(editor);

    connect(editor, &EditorView::edited, this, [this] {
        previewStale = true;
        state.textSourceEdited();
    });
    connect(editor, &EditorView::loadingChanged, this, &Private::updateBusySign);
    connect(editor, &EditorView::loadingChanged, this, &Private::editorLoadingChanged);
    connect(editor, &EditorView::loadingChanged, this, [this](bool loading) {
        if (!loading && placeToRestore)
            restoreEditorPlace();
    });
    connect(editor, &EditorView::loadProgressed, this, &Private::updateBusySign);
    connect(&state, &AppState::objectWillChange, this, &Private::scheduleRefresh);
    // At once, not on the refresh: keys typed right after the switch must reach
    // the widget it switched to.
    connect(&state, &AppState::isMarkdownModeChanged, this, &Private::showMode);
    connect(&state, &AppState::textChanged, this, [this](const QString& value) {
        placeToRestore.reset();
        editor->loadText(value);
        previewStale = true;
        clearPreviewUnlessShowing(value);
    });
    previewWatch.setInterval(50);
    connect(&previewWatch, &QTimer::timeout, this, &Private::checkPreviewRendering);
    saveWatch.setSingleShot(true);
    saveWatch.setInterval(kBusyAfterMs);
    connect(&saveWatch, &QTimer::timeout, this, [this] {
        saving = state.isSaving();
        updateBusySign();
    });
    connect(&state, &AppState::writeStarting, this, &Private::saveStarted);
    connect(&state, &AppState::writeEnded, this, &Private::saveEnded);
    connect(&state, &AppState::saveFailed, this, &Private::showSaveFailure);
    connect(&state, &AppState::isLockedChanged, this, &Private::showLockChange);
    connect(lockSheet, &LockSheetView::unlockRequested, this, &Private::attemptUnlock);
    q.installEventFilter(this);
    // Files dropped anywhere on the content: the views and the find bar's
    // fields would take a file's path as text.
    q.setAcceptDrops(true);
    for (QWidget* target : {editor->viewport(), preview->viewport()})
        target->installEventFilter(this);
    for (QLineEdit* field : findBar->findChildren<QLineEdit*>())
        field->installEventFilter(this);

    refreshMode();
    attachFindBar();
    scheduleRefresh();
}

ContentView::Private::~Private() {
    state.attachTextSource(nullptr);
    // The sheets belong to the window, which may outlive this view.
    delete passwordPrompt.data();
    delete about.data();
}

bool ContentView::Private::eventFilter(QObject* watched, QEvent* event) {
    if (filterDrop(event))
        return true;
    if (event->type() == QEvent::Wheel && (watched == editor->viewport() || watched == preview->viewport()) &&
        zoomByWheel(static_cast<QWheelEvent*>(event)))
        return true;
    if (watched == &q) {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
            // The preview's colours follow the appearance; the key notices a flip.
            previewStale = true;
            scheduleRefresh();
            break;
        case QEvent::Show:
            scheduleRefresh();
            break;
        case QEvent::Resize:
            progressLine->setGeometry(0, 0, q.width(), ProgressLine::kHeight);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Several changes in one turn of the loop are shown together, after the
// assignments are complete (objectWillChange fires before the value is stored).
void ContentView::Private::scheduleRefresh() {
    if (refreshQueued)
        return;
    refreshQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void ContentView::Private::refresh() {
    refreshQueued = false;
    refreshMode();
    refreshPasswordPrompt();
    refreshAbout();
}

void ContentView::Private::refreshMode() {
    const bool markdown = state.isMarkdownMode();
    const bool locked = state.isLocked();
    if (markdown && !locked)
        refreshPreview();
    showMode(markdown);
    if (markdown && !locked && followLine > 0)
        followEditorInPreview();
}

void ContentView::Private::showMode(bool markdown) {
    showPage(state.isLocked(), markdown);
}

// From the signals, which come before the state stores the new value: the
// value changing is the one passed, the other is read from the state.
void ContentView::Private::showPage(bool locked, bool markdown) {
    QWidget* wanted = locked     ? static_cast<QWidget*>(lockSheet)
                      : markdown ? static_cast<QWidget*>(preview)
                                 : editor;
    if (stack->currentWidget() == wanted)
        return;
    // Read while the editor is still laid out as the user saw it; the preview
    // scrolls there once its rendering is up to date (refreshMode).
    followLine = markdown && !locked ? editorTopLine() : 0;
    const bool hadFocus = stack->currentWidget() && stack->currentWidget()->hasFocus();
    stack->setCurrentWidget(wanted);
    if (hadFocus || q.isActiveWindow())
        wanted->setFocus();
    updateBusySign();
    if (!markdown && !locked)
        attachFindBar(true);
    emit q.commandsChanged();
}

void ContentView::Private::showLockChange(bool locked) {
    // Set up afresh either way: a lock that ends by an open leaves nothing typed behind.
    lockSheet->showLocked(locked ? state.currentFileURL().fileName() : QString());
    if (locked) {
        // What was searched for and its replacement are words of the document.
        findBar->closeBar();
        for (QLineEdit* field : findBar->findChildren<QLineEdit*>())
            field->setText(QString());
    }
    showPage(locked, state.isMarkdownMode());
}

// The typed password is the sheet's only copy, wiped when this returns.
void ContentView::Private::attemptUnlock(const QString& password) {
    const std::optional<document::LockedViewState> view = state.unlockDocument(password);
    if (!view) {
        lockSheet->showIncorrectPassword();
        return;
    }
    // The text came back through textChanged, which has started its load.
    placeToRestore = *view;
    if (!editor->isLoading())
        restoreEditorPlace();
}

document::LockedViewState ContentView::Private::editorPlace() const {
    // A place not restored yet (the unlocked text is still loading) is still the place.
    if (placeToRestore)
        return *placeToRestore;
    document::LockedViewState place;
    place.cursorPosition = editor->textCursor().position();
    // Not the vertical scroll bar's value: it counts the lines of the blocks
    // laid out so far, and the text that comes back has not been laid out.
    // The first character shown is what brings the same view back.
    place.verticalScroll = editor->cursorForPosition(QPoint(0, 0)).position();
    place.horizontalScroll = editor->horizontalScrollBar()->value();
    return place;
}

void ContentView::Private::restoreEditorPlace() {
    const document::LockedViewState place = *std::exchange(placeToRestore, std::nullopt);
    QTextCursor cursor(editor->document());
    cursor.setPosition(std::clamp(place.cursorPosition, 0, editor->document()->characterCount() - 1));
    // The cursor first: setting it scrolls to make it visible, and the scroll
    // position it had goes over that.
    editor->setTextCursor(cursor);
    // The editor reads its scroll bar as a line number in the lines known so
    // far: the lines of the blocks above are counted as they are now, those of
    // the top block once it is laid out.
    const QTextBlock top = editor->document()->findBlock(place.verticalScroll);
    if (top.isValid()) {
        editor->document()->documentLayout()->blockBoundingRect(top);
        const QTextLine line = top.layout()->lineForTextPosition(place.verticalScroll - top.position());
        editor->verticalScrollBar()->setValue(top.firstLineNumber() +
                                              (line.isValid() ? line.lineNumber() : 0));
    }
    editor->horizontalScrollBar()->setValue(place.horizontalScroll);
}

void ContentView::Private::refreshPreview() {
    if (!previewStale)
        return;
    previewStale = false;
    const QString text = state.text();
    const MarkdownTheme theme = MarkdownTheme::forPalette(q.palette());
    const RenderKey key{text.size(), qHash(text), theme.dark};
    if (key == renderedKey)
        return;
    renderedKey = key;
    previewBuilding = true;
    previewBuildingSince.start();
    // The parse holds the event loop; for a long text the sign must be on the
    // screen before it starts.
    previewSignEarly = text.size() >= kLongParseUnits;
    if (previewSignEarly) {
        updateBusySign();
        progressLine->repaint();
    }
    QTextDocument* shown = preview->previewDocument();
    preview->showRendering(std::make_unique<MarkdownRendering>(text, theme), theme);
    if (shown != nullptr && preview->previewDocument() == shown)
        awaitParse(shown);
    checkPreviewRendering();
}

// The document shown goes when the parsed rendering takes its place. The line
// to follow is asked for then, on a queued call, which runs after the first
// slice is built and before the low-priority paint would show the top.
void ContentView::Private::awaitParse(QTextDocument* shown) {
    disconnect(parsedConnection);
    renderingAwaitsParse = true;
    parsedConnection = connect(shown, &QObject::destroyed, this, [this] {
        renderingAwaitsParse = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                const int line = std::exchange(lineAfterParse, 0);
                if (line > 0 && isPreviewShown())
                    preview->scrollToSourceLine(line);
            },
            Qt::QueuedConnection);
    });
}

// The previous text's rendering goes when the text is replaced, not when the
// preview is next shown; the same text assigned again keeps it.
void ContentView::Private::clearPreviewUnlessShowing(const QString& text) {
    if (renderedKey == RenderKey{} || (renderedKey.length == text.size() && renderedKey.hash == qHash(text)))
        return;
    renderedKey = RenderKey{};
    // An empty rendering takes the place of the previous document, which is freed.
    const MarkdownTheme theme = MarkdownTheme::forPalette(q.palette());
    preview->showRendering(std::make_unique<MarkdownRendering>(QString(), theme), theme);
    checkPreviewRendering();
}

void ContentView::Private::checkPreviewRendering() {
    const bool wasBuilding = previewBuilding;
    previewBuilding = !preview->isRenderingComplete();
    if (!previewBuilding)
        previewWatch.stop();
    else if (!previewWatch.isActive())
        previewWatch.start();
    updateBusySign();
    // A follow still to come attaches the bar once it has scrolled.
    if (previewBuilding != wasBuilding && isPreviewShown() && followLine == 0) {
        attachFindBar();
        emit q.commandsChanged();
    }
}

// The sign of long work, over the widget shown: the progress line and a busy
// cursor while the editor loads or, from kBusyAfterMs on, while the preview
// builds or a save runs.
void ContentView::Private::updateBusySign() {
    const bool editorBusy = editor->isLoading();
    const bool previewBusy =
        previewBuilding && (previewSignEarly || previewBuildingSince.elapsed() >= kBusyAfterMs);
    editorCursor.setBusy(editorBusy || saving);
    previewCursor.setBusy(previewBusy);
    const bool onEditor = stack->currentWidget() == editor;
    if (saving || (onEditor ? editorBusy : previewBusy)) {
        progressLine->setProgress(onEditor && !saving ? editor->loadProgress() : -1);
        progressLine->show();
        progressLine->raise();
    } else {
        progressLine->hide();
    }
}

// A save that ends within kBusyAfterMs shows nothing; a longer one shows the
// progress line and a busy cursor until it ends. The window stays usable.
void ContentView::Private::saveStarted() {
    if (!saveWatch.isActive() && !saving)
        saveWatch.start();
}

void ContentView::Private::saveEnded() {
    saveWatch.stop();
    saving = false;
    updateBusySign();
}

void ContentView::Private::refreshPasswordPrompt() {
    const bool wanted = state.showPasswordPrompt();
    PasswordPromptView* prompt = passwordPrompt.data();
    if (prompt == nullptr) {
        if (!wanted)
            return;
        prompt = new PasswordPromptView(q.window());
        passwordPrompt = prompt;
        connect(prompt, &PasswordPromptView::confirmed, this, &Private::confirmPassword);
        // Escape or the window manager: the sheet is dismissed, nothing confirmed.
        connect(prompt, &QDialog::rejected, this, [this] { state.dismissPasswordPrompt(); });
    }
    prompt->setNewDocument(state.isNewDocument());
    prompt->setTitle(passwordTitle());
    // The sheet names the file it is for: the one to open, to write or to re-key.
    prompt->setFileName(state.pendingSaveURL().fileName());
    prompt->setErrorMessage(state.passwordErrorMessage());
    if (wanted && !prompt->isVisible()) {
        prompt->open();
    } else if (!wanted && prompt->isVisible()) {
        // hide(), not reject(): lowering the flag is not a dismissal by the user.
        prompt->hide();
    }
}

void ContentView::Private::refreshAbout() {
    const bool wanted = state.showAbout();
    AboutView* panel = about.data();
    if (panel == nullptr) {
        if (!wanted)
            return;
        panel = new AboutView(versions, q.window());
        about = panel;
        connect(panel, &QDialog::rejected, this, [this] { state.setShowAbout(false); });
    }
    if (wanted && !panel->isVisible()) {
        panel->refresh();
        panel->open();
    } else if (!wanted && panel->isVisible()) {
        panel->hide();
    }
}

void ContentView::Private::confirmPassword() {
    PasswordPromptView* prompt = passwordPrompt.data();
    if (prompt == nullptr)
        return;
    QString typed = prompt->password();
    state.confirmPassword(typed);
    // Emptied whatever the outcome: a failed attempt leaves an empty field under
    // its message.
    if (PasswordPromptView* stillThere = passwordPrompt.data())
        stillThere->clearPassword();
    document::wipeSecret(typed);
}

void ContentView::Private::showSaveFailure(const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Warning,
                                QCoreApplication::translate("plumewick::ContentView", "Plumewick"), message,
                                QMessageBox::Ok, q.window());
    box->setObjectName(QStringLiteral("saveFailedMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// ---- Find -----------------------------------------------------------------------

bool ContentView::Private::isPreviewShown() const {
    return stack->currentWidget() == preview;
}

bool ContentView::Private::isEditorLoading() const {
    return editor->isLoading();
}

// The bar searches the view shown, once the whole text is in it: the editor
// after a long load, the preview once its rendering is built. Attached afresh
// it also learns whether the view takes a replacement (the editor turns
// read-only while it loads), and an open bar goes on searching there from the
// view's cursor: in the preview that is put at the top of what it shows, so
// that the next match is found from the place in view; the editor, come back
// to, stays where it was shown.
void ContentView::Private::attachFindBar(bool keepEditorPlace) {
    const bool ready = isPreviewShown() ? preview->isRenderingComplete() : !isEditorLoading();
    findBar->setEnabled(ready);
    if (!ready)
        return;
    if (isPreviewShown()) {
        // Inside the document's margin: a point in the margin hits the
        // rendering's first block, wherever the view is scrolled.
        const qreal margin = (preview->document()->documentMargin() + 1) * preview->zoomFactor();
        if (findBar->isVisible())
            preview->setTextCursor(preview->cursorAt(QPointF(margin, margin)));
        findBar->attachTo(*preview);
        return;
    }
    QScrollBar* vertical = editor->verticalScrollBar();
    QScrollBar* horizontal = editor->horizontalScrollBar();
    const int top = vertical->value();
    const int left = horizontal->value();
    findBar->attachTo(*editor);
    if (keepEditorPlace) {
        vertical->setValue(top);
        horizontal->setValue(left);
    }
}

void ContentView::Private::editorLoadingChanged(bool loading) {
    if (!isPreviewShown()) {
        if (loading)
            findBar->setEnabled(false);
        else
            attachFindBar();
    }
    emit q.commandsChanged();
}

bool ContentView::canFind() const {
    if (d_->state.isLocked())
        return false;
    return d_->isPreviewShown() ? d_->preview->isRenderingComplete() : !d_->isEditorLoading();
}

bool ContentView::canReplace() const {
    return !d_->state.isLocked() && !d_->isPreviewShown() && !d_->isEditorLoading();
}

void ContentView::showFind() {
    if (canFind())
        d_->findBar->showFind();
}

void ContentView::showReplace() {
    if (canReplace())
        d_->findBar->showReplace();
}

void ContentView::findNext() {
    if (canFind())
        d_->findBar->findNext();
}

void ContentView::findPrevious() {
    if (canFind())
        d_->findBar->findPrevious();
}

// ---- Zoom -----------------------------------------------------------------------

void ContentView::Private::setZoom(int percent) {
    percent = std::clamp(percent, kZoomSteps.front(), kZoomSteps.back());
    if (percent == zoom)
        return;
    zoom = percent;
    // The editor lays out lazily, so even a long text pays only for what is
    // on the screen.
    QFont font = editor->font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(editorPixelSize * zoom / 100.0))));
    editor->setFont(font);
    // The preview scales what it has built, hidden or not: switching keeps the size.
    preview->setZoomFactor(zoom / 100.0);
    emit q.commandsChanged();
}

// Ctrl with the wheel zooms instead of scrolling, over either view (the
// preview's own Ctrl+wheel would set a base font that none of its text uses).
bool ContentView::Private::zoomByWheel(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier))
        return false;
    wheelAngle += event->angleDelta().y();
    for (; wheelAngle >= kWheelNotch; wheelAngle -= kWheelNotch)
        q.zoomIn();
    for (; wheelAngle <= -kWheelNotch; wheelAngle += kWheelNotch)
        q.zoomOut();
    event->accept();
    return true;
}

int ContentView::zoomPercent() const {
    return d_->zoom;
}

bool ContentView::canZoomIn() const {
    return !d_->state.isLocked() && d_->zoom < kZoomSteps.back();
}

bool ContentView::canZoomOut() const {
    return !d_->state.isLocked() && d_->zoom > kZoomSteps.front();
}

void ContentView::zoomIn() {
    if (!canZoomIn())
        return;
    const auto* next = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), d_->zoom);
    d_->setZoom(*next);
}

void ContentView::zoomOut() {
    if (!canZoomOut())
        return;
    const auto* next = std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), d_->zoom);
    d_->setZoom(*(next - 1));
}

void ContentView::resetZoom() {
    if (!d_->state.isLocked())
        d_->setZoom(kActualSize);
}

// ---- The preview follows the editor ------------------------------------------------

// The editor's blocks are the text's lines, numbered as the Markdown source's are.
int ContentView::Private::editorTopLine() const {
    return editor->cursorForPosition(QPoint(0, 0)).blockNumber() + 1;
}

void ContentView::Private::followEditorInPreview() {
    const int line = std::exchange(followLine, 0);
    preview->scrollToSourceLine(line);
    lineAfterParse = renderingAwaitsParse ? line : 0;
    attachFindBar();
}

// ---- Dropped files ----------------------------------------------------------------

// A drag that holds files is the content's, wherever it is over it: an .etxt
// file is taken, anything else refused. Other drags go where they went before.
bool ContentView::Private::filterDrop(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const DropKind kind = dropKind(drop->mimeData());
    if (kind == DropKind::NoFiles)
        return false;
    if (kind == DropKind::OtherFiles) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // After the drop has returned to the window system: the question about
    // unsaved changes runs an event loop of its own, which must not sit inside
    // the drop.
    if (type == QEvent::Drop) {
        const QUrl file = drop->mimeData()->urls().constFirst();
        QMetaObject::invokeMethod(
            &q, [this, file] { emit q.fileDropped(file); }, Qt::QueuedConnection);
    }
    return true;
}

// ---- The password sheet's title ------------------------------------------------------

QString ContentView::Private::passwordTitle() const {
    switch (state.pendingRequestKind()) {
    case PendingRequestKind::CurrentPasswordCheck:
        return QCoreApplication::translate("plumewick::ContentView", "Enter the current password");
    case PendingRequestKind::NewPasswordForFile:
        return QCoreApplication::translate("plumewick::ContentView", "Set a new password");
    default:
        return QString();
    }
}

ContentView::ContentView(AppState& state, UrlOpener& urlOpener, QWidget* parent)
    : QWidget(parent)
    , d_(new Private(*this, state, urlOpener)) {
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(kMinimumSize);
}

ContentView::~ContentView() {
    delete d_;
}

QSize ContentView::minimumSizeHint() const {
    return kMinimumSize;
}

bool ContentView::lockDocument() {
    return d_->state.lockDocument(d_->editorPlace());
}

} // namespace plumewick
