#pragma once

#include "MarkdownRenderer.h"

#include <QTextBrowser>
#include <QTimer>

#include <memory>

namespace plumewick {

class UrlOpener;

// The read-only, selectable, vertically scrolling preview. It shows documents
// made by renderMarkdown() and opens a clicked link in the browser only for
// http, https and mailto; every other scheme does nothing.
class MarkdownView : public QTextBrowser {
    Q_OBJECT

public:
    // The opener is not owned and must outlive the view.
    explicit MarkdownView(UrlOpener& urlOpener, QWidget* parent = nullptr);
    ~MarkdownView() override;

    // Takes the document over and frees the one shown before.
    void showDocument(std::unique_ptr<PreviewDocument> document, const MarkdownTheme& theme);
    // Shows the rendering's first slice now and builds the rest on later turns
    // of the event loop.
    void showRendering(std::unique_ptr<MarkdownRendering> rendering, const MarkdownTheme& theme);
    bool isRenderingComplete() const { return !rendering_; }
    PreviewDocument* previewDocument() const { return document_.get(); }

    static bool isOpenableLink(const QUrl& url);

protected:
    // Nothing is loaded through the browser itself: the document decides.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void applyTheme(const MarkdownTheme& theme);
    void followLink(const QUrl& url);

    void continueRendering();

    UrlOpener& urlOpener_;
    // Declared after the document it builds into, so that it is freed first.
    std::unique_ptr<PreviewDocument> document_;
    std::unique_ptr<MarkdownRendering> rendering_;
    QTimer* renderTimer_ = nullptr;
};

} // namespace plumewick
