#include "ContentView.h"

#include "AboutView.h"
#include "AppState.h"
#include "EditorView.h"
#include "MarkdownView.h"
#include "PasswordPromptView.h"
#include "ProgressLine.h"
#include "SecretString.h"
#include "VersionProvider.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>

namespace plumewick {

namespace {

constexpr QSize kMinimumSize(590, 324);

// Work that ends sooner than this shows no sign of itself: a flash would be noise.
constexpr int kBusyAfterMs = 300;
// The preview's parse runs in one go before its first slice; from about this
// size (a few MiB) it takes longer than kBusyAfterMs, so the sign goes up first.
constexpr qsizetype kLongParseUnits = 4 * 1024 * 1024;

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
    void setBusy(bool busy)
    {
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

    ContentView& q;
    AppState& state;
    BuildVersionProvider versions;
    EditorView* editor = nullptr;
    MarkdownView* preview = nullptr;
    QStackedLayout* stack = nullptr;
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
};

ContentView::Private::Private(ContentView& view, AppState& appState, UrlOpener& urlOpener)
    : q(view)
    , state(appState)
{
    editor = new EditorView(&q);
    preview = new MarkdownView(urlOpener, &q);
    stack = new QStackedLayout(&q);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(editor);
    stack->addWidget(preview);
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
    connect(editor, &EditorView::loadProgressed, this, &Private::updateBusySign);
    connect(&state, &AppState::objectWillChange, this, &Private::scheduleRefresh);
    // At once, not on the refresh: keys typed right after the switch must reach
    // the widget it switched to.
    connect(&state, &AppState::isMarkdownModeChanged, this, &Private::showMode);
    connect(&state, &AppState::textChanged, this, [this](const QString& value) {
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
    q.installEventFilter(this);

    refreshMode();
    scheduleRefresh();
}

ContentView::Private::~Private()
{
    state.attachTextSource(nullptr);
    // The sheets belong to the window, which may outlive this view.
    delete passwordPrompt.data();
    delete about.data();
}

bool ContentView::Private::eventFilter(QObject* watched, QEvent* event)
{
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
void ContentView::Private::scheduleRefresh()
{
    if (refreshQueued)
        return;
    refreshQueued = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void ContentView::Private::refresh()
{
    refreshQueued = false;
    refreshMode();
    refreshPasswordPrompt();
    refreshAbout();
}

void ContentView::Private::refreshMode()
{
    if (state.isMarkdownMode())
        refreshPreview();
    showMode(state.isMarkdownMode());
}

void ContentView::Private::showMode(bool markdown)
{
    QWidget* wanted = markdown ? static_cast<QWidget*>(preview) : editor;
    if (stack->currentWidget() == wanted)
        return;
    const bool hadFocus = stack->currentWidget() && stack->currentWidget()->hasFocus();
    stack->setCurrentWidget(wanted);
    if (hadFocus || q.isActiveWindow())
        wanted->setFocus();
    updateBusySign();
}

void ContentView::Private::refreshPreview()
{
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
    preview->showRendering(std::make_unique<MarkdownRendering>(text, theme), theme);
    checkPreviewRendering();
}

// The previous text's rendering goes when the text is replaced, not when the
// preview is next shown; the same text assigned again keeps it.
void ContentView::Private::clearPreviewUnlessShowing(const QString& text)
{
    if (renderedKey == RenderKey{} || (renderedKey.length == text.size() && renderedKey.hash == qHash(text)))
        return;
    renderedKey = RenderKey{};
    // An empty rendering takes the place of the previous document, which is freed.
    const MarkdownTheme theme = MarkdownTheme::forPalette(q.palette());
    preview->showRendering(std::make_unique<MarkdownRendering>(QString(), theme), theme);
    checkPreviewRendering();
}

void ContentView::Private::checkPreviewRendering()
{
    previewBuilding = !preview->isRenderingComplete();
    if (!previewBuilding)
        previewWatch.stop();
    else if (!previewWatch.isActive())
        previewWatch.start();
    updateBusySign();
}

// The sign of long work, over the widget shown: the progress line and a busy
// cursor while the editor loads or, from kBusyAfterMs on, while the preview
// builds or a save runs.
void ContentView::Private::updateBusySign()
{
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
void ContentView::Private::saveStarted()
{
    if (!saveWatch.isActive() && !saving)
        saveWatch.start();
}

void ContentView::Private::saveEnded()
{
    saveWatch.stop();
    saving = false;
    updateBusySign();
}

void ContentView::Private::refreshPasswordPrompt()
{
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
    prompt->setErrorMessage(state.passwordErrorMessage());
    if (wanted && !prompt->isVisible()) {
        prompt->open();
    } else if (!wanted && prompt->isVisible()) {
        // hide(), not reject(): lowering the flag is not a dismissal by the user.
        prompt->hide();
    }
}

void ContentView::Private::refreshAbout()
{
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

void ContentView::Private::confirmPassword()
{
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

void ContentView::Private::showSaveFailure(const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("plumewick::ContentView", "Plumewick"), message, QMessageBox::Ok, q.window());
    box->setObjectName(QStringLiteral("saveFailedMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

ContentView::ContentView(AppState& state, UrlOpener& urlOpener, QWidget* parent)
    : QWidget(parent)
    , d_(new Private(*this, state, urlOpener))
{
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(kMinimumSize);
}

ContentView::~ContentView()
{
    delete d_;
}

QSize ContentView::minimumSizeHint() const
{
    return kMinimumSize;
}

} // namespace plumewick
