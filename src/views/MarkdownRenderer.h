#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QTextDocument>

#include <chrono>
#include <memory>

namespace plumewick {

// The preview's colours. Text, background, secondary background and link are
// the GitHub-style values for each appearance; border, muted text and rule
// complete the set for tables, block quotes and thematic breaks.
struct MarkdownTheme {
    bool dark = false;
    QColor text;
    QColor background;
    QColor secondaryBackground;
    QColor link;
    QColor border;
    QColor mutedText;

    static MarkdownTheme light();
    static MarkdownTheme darkTheme();
    // Dark when the palette's window colour is dark: the desktop's appearance
    // reaches Qt 6.4 only through the palette.
    static MarkdownTheme forPalette(const QPalette& palette);
};

// The document the preview shows. It loads no resource but local image files,
// so that a document never makes the program reach the network.
class PreviewDocument : public QTextDocument {
    Q_OBJECT

public:
    using QTextDocument::QTextDocument;

    // Pixel size of the body text.
    static constexpr int kBodyPixelSize = 16;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// True for the image references the preview loads: absolute paths and file:
// URLs. Relative references have no base to resolve against and stay unloaded.
bool isLocalImageReference(const QUrl& url);

// One rendering of a text, built in slices so that a long document shows its
// beginning at once and the rest follows on later turns of the event loop. The
// text is parsed completely at construction; the document grows with each
// slice and is never rebuilt.
class MarkdownRendering {
public:
    MarkdownRendering(const QString& markdown, const MarkdownTheme& theme);
    ~MarkdownRendering();
    MarkdownRendering(const MarkdownRendering&) = delete;
    MarkdownRendering& operator=(const MarkdownRendering&) = delete;

    // Adds top-level blocks until about budget has passed (an hour or more: no
    // limit); true once complete.
    bool buildFor(std::chrono::milliseconds budget);
    bool isComplete() const;
    PreviewDocument* document() const { return document_; }
    // The document, whatever has been built of it; the rendering stops here.
    std::unique_ptr<PreviewDocument> takeDocument();
    // Hands the document over while further slices still build into it: the
    // new owner keeps it alive for as long as this rendering exists.
    std::unique_ptr<PreviewDocument> takeDocumentKeepingBuilder();

private:
    struct Parts;
    MarkdownTheme theme_;
    std::unique_ptr<PreviewDocument> owned_;
    PreviewDocument* document_ = nullptr;
    std::unique_ptr<Parts> parts_;
};

// Parses the text as GitHub-flavoured Markdown (cmark-gfm with autolink,
// strikethrough, tagfilter, tasklist and table; raw HTML is dropped) and builds
// the rich-text document directly from the parse tree. The document has no
// layout yet: a view that takes it lays out lazily, visible part first.
std::unique_ptr<PreviewDocument> renderMarkdown(const QString& markdown, const MarkdownTheme& theme);

} // namespace plumewick
