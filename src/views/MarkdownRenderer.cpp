#include "MarkdownRenderer.h"

#include "Appearance.h"

#include "internal/PreviewDocumentBuilder.h"
#include "internal/PreviewStyle.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTextCursor>
#include <chrono>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

namespace plumewick {

namespace {

using views::internal::kBodySize;
using views::internal::kIndentWidth;
using views::internal::PreviewDocumentBuilder;
using Clock = PreviewDocumentBuilder::Clock;

// An image bigger than this is not decoded: a hostile file must not make the
// preview allocate gigabytes.
constexpr qint64 kMaxImagePixels = 64LL * 1024 * 1024;

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

} // namespace

MarkdownTheme MarkdownTheme::light() {
    MarkdownTheme theme;
    theme.dark = false;
    theme.text = QColor(0x06, 0x06, 0x06);
    theme.background = QColor(Qt::white);
    theme.secondaryBackground = QColor(0xf7, 0xf7, 0xf9);
    theme.link = QColor(0x2c, 0x65, 0xcf);
    theme.border = QColor(0xd1, 0xd9, 0xe0);
    theme.mutedText = QColor(0x59, 0x63, 0x6e);
    return theme;
}

MarkdownTheme MarkdownTheme::darkTheme() {
    MarkdownTheme theme;
    theme.dark = true;
    theme.text = QColor(0xfb, 0xfb, 0xfc);
    theme.background = QColor(0x18, 0x19, 0x1d);
    theme.secondaryBackground = QColor(0x25, 0x26, 0x2a);
    theme.link = QColor(0x4c, 0x8e, 0xf8);
    theme.border = QColor(0x3d, 0x44, 0x4d);
    theme.mutedText = QColor(0x91, 0x98, 0xa1);
    return theme;
}

MarkdownTheme MarkdownTheme::forPalette(const QPalette& palette) {
    return isDarkAppearance(palette) ? darkTheme() : light();
}

bool isLocalImageReference(const QUrl& url) {
    if (url.isLocalFile())
        return true;
    return url.scheme().isEmpty() && url.host().isEmpty() && url.path().startsWith(QLatin1Char('/'));
}

QVariant PreviewDocument::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource || !isLocalImageReference(name))
        return {};
    const QString path = name.isLocalFile() ? name.toLocalFile() : name.path();
    if (!QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxImagePixels)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image;
}

struct MarkdownRendering::Parts {
    std::unique_ptr<cmark_parser, ParserDeleter> parser;
    std::unique_ptr<cmark_node, NodeDeleter> root;
    cmark_iter* iter = nullptr;
    std::unique_ptr<PreviewDocumentBuilder> builder;
    ~Parts() {
        if (iter)
            cmark_iter_free(iter);
    }
};

MarkdownRendering::MarkdownRendering(const QString& markdown, const MarkdownTheme& theme)
    : theme_(theme)
    , owned_(std::make_unique<PreviewDocument>())
    , document_(owned_.get())
    , parts_(std::make_unique<Parts>()) {
    document_->setUndoRedoEnabled(false);
    document_->setDocumentMargin(20);
    document_->setIndentWidth(kIndentWidth);
    QFont body = QGuiApplication::font();
    body.setPixelSize(kBodySize);
    document_->setDefaultFont(body);

    cmark_gfm_core_extensions_ensure_registered();
    parts_->parser.reset(cmark_parser_new(CMARK_OPT_DEFAULT));
    for (const char* name : {"autolink", "strikethrough", "tagfilter", "tasklist", "table"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parts_->parser.get(), extension);
    }
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parts_->parser.get(), utf8.constData(), static_cast<size_t>(utf8.size()));
    parts_->root.reset(cmark_parser_finish(parts_->parser.get()));
    if (!parts_->root) {
        parts_.reset();
        return;
    }
    parts_->iter = cmark_iter_new(parts_->root.get());
    parts_->builder = std::make_unique<PreviewDocumentBuilder>(*document_, theme_);
}

MarkdownRendering::~MarkdownRendering() = default;

bool MarkdownRendering::isComplete() const {
    return !parts_;
}

bool MarkdownRendering::buildFor(std::chrono::milliseconds budget) {
    if (!parts_)
        return true;
    // One change notification per slice, not one per inserted piece.
    QTextCursor batch(document_);
    batch.beginEditBlock();
    // Clock::now() + budget would overflow for the "no limit" budget.
    const auto deadline = budget >= std::chrono::hours(1) ? Clock::time_point::max() : Clock::now() + budget;
    const bool done = parts_->builder->buildUntil(parts_->iter, deadline);
    batch.endEditBlock();
    if (done)
        parts_.reset();
    return done;
}

std::unique_ptr<PreviewDocument> MarkdownRendering::takeDocument() {
    parts_.reset();
    return std::move(owned_);
}

std::unique_ptr<PreviewDocument> MarkdownRendering::takeDocumentKeepingBuilder() {
    return std::move(owned_);
}

std::unique_ptr<PreviewDocument> renderMarkdown(const QString& markdown, const MarkdownTheme& theme) {
    MarkdownRendering rendering(markdown, theme);
    rendering.buildFor(std::chrono::hours(1));
    return rendering.takeDocument();
}

} // namespace plumewick
