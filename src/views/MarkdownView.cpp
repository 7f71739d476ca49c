#include "MarkdownView.h"

#include "UrlOpener.h"

#include <QGuiApplication>

namespace plumewick {

MarkdownView::MarkdownView(UrlOpener& urlOpener, QWidget* parent)
    : QTextBrowser(parent)
    , urlOpener_(urlOpener)
{
    setObjectName(QStringLiteral("preview"));
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUndoRedoEnabled(false);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownView::followLink);
    renderTimer_ = new QTimer(this);
    renderTimer_->setInterval(0);
    connect(renderTimer_, &QTimer::timeout, this, &MarkdownView::continueRendering);
    // Set once: a font change makes the browser re-apply it to the document it
    // holds, which would lay a large document out again.
    QFont body = font();
    body.setPixelSize(PreviewDocument::kBodyPixelSize);
    setFont(body);
    showDocument(renderMarkdown(QString(), MarkdownTheme::forPalette(palette())), MarkdownTheme::forPalette(palette()));
}

MarkdownView::~MarkdownView()
{
    rendering_.reset();
    // The browser must not be left pointing at a document freed before it.
    setDocument(nullptr);
}

void MarkdownView::showDocument(std::unique_ptr<PreviewDocument> document, const MarkdownTheme& theme)
{
    renderTimer_->stop();
    rendering_.reset();
    applyTheme(theme);
    setDocument(document.get());
    document_ = std::move(document);
}

void MarkdownView::showRendering(std::unique_ptr<MarkdownRendering> rendering, const MarkdownTheme& theme)
{
    // Enough for the first screen; the view lays out no further than it shows.
    const bool complete = rendering->buildFor(std::chrono::milliseconds(10));
    std::unique_ptr<PreviewDocument> document = rendering->takeDocumentKeepingBuilder();
    showDocument(std::move(document), theme);
    if (!complete) {
        rendering_ = std::move(rendering);
        renderTimer_->start();
    }
}

void MarkdownView::continueRendering()
{
    // Short slices keep the window responsive while a long document fills in.
    if (!rendering_ || rendering_->buildFor(std::chrono::milliseconds(25))) {
        renderTimer_->stop();
        rendering_.reset();
    }
}

bool MarkdownView::isOpenableLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

QVariant MarkdownView::loadResource(int, const QUrl&)
{
    return {};
}

void MarkdownView::applyTheme(const MarkdownTheme& theme)
{
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, theme.background);
        colours.setColor(group, QPalette::Window, theme.background);
        colours.setColor(group, QPalette::Text, theme.text);
        // Qt draws horizontal rules in the inactive window-text colour.
        colours.setColor(group, QPalette::WindowText, theme.border);
    }
    setPalette(colours);
}

void MarkdownView::followLink(const QUrl& url)
{
    if (isOpenableLink(url))
        urlOpener_.openUrl(url);
}

} // namespace plumewick
