#include "ContentView.h"

#include "AboutView.h"
#include "AppState.h"
#include "EditorView.h"
#include "MarkdownView.h"
#include "PasswordPromptView.h"
#include "SecretString.h"
#include "VersionProvider.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QStackedLayout>

namespace plumewick {

namespace {

constexpr QSize kMinimumSize(590, 324);

// What a rendering was made from: enough to tell that a re-render would give
// the same picture, without keeping a copy of the text.
struct RenderKey {
    qsizetype length = -1;
    size_t hash = 0;
    bool dark = false;
    bool operator==(const RenderKey&) const = default;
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
    void refreshPreview();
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

    editor->loadText(state.text());
    state.attachTextSource(editor);

    connect(editor, &EditorView::edited, this, [this] {
        previewStale = true;
        state.textSourceEdited();
    });
    connect(&state, &AppState::objectWillChange, this, &Private::scheduleRefresh);
    connect(&state, &AppState::textChanged, this, [this](const QString& value) {
        editor->loadText(value);
        previewStale = true;
    });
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
    QWidget* wanted = state.isMarkdownMode() ? static_cast<QWidget*>(preview) : editor;
    if (wanted == preview)
        refreshPreview();
    if (stack->currentWidget() == wanted)
        return;
    const bool hadFocus = stack->currentWidget() && stack->currentWidget()->hasFocus();
    stack->setCurrentWidget(wanted);
    if (hadFocus || q.isActiveWindow())
        wanted->setFocus();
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
    preview->showRendering(std::make_unique<MarkdownRendering>(text, theme), theme);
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
