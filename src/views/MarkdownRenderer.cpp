#include "MarkdownRenderer.h"

#include "Appearance.h"
#include "internal/PreviewDocumentBuilder.h"
#include "internal/PreviewObjects.h"
#include "internal/PreviewParseMemory.h"
#include "internal/PreviewStyle.h"
#include "internal/PreviewTableMeasure.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTextCursor>
#include <QTextTable>
#include <algorithm>
#include <chrono>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace plumewick {

namespace {

using views::internal::BuildProgress;
using views::internal::kBodySize;
using views::internal::kDocumentMargin;
using views::internal::ParseMemory;
using views::internal::PreviewDocumentBuilder;
using views::internal::SourceAnchor;
using Clock = PreviewDocumentBuilder::Clock;

// An image bigger than this is not decoded: a hostile file must not make the
// preview allocate gigabytes.
constexpr qint64 kMaxImagePixels = 64LL * 1024 * 1024;
// Texts up to this size parse in a few milliseconds: on the calling thread,
// so that they show at once.
constexpr qsizetype kParseInPlaceBytes = 128 * 1024;

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

// The UTF-8 copy holds the document text; it is cleared before it is freed.
void wipe(QByteArray& bytes) {
    explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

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
        return url.host().isEmpty();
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

// The parse, shared with the thread that runs it: a rendering dropped while
// its text is still being parsed leaves the thread to free the tree.
struct MarkdownRendering::Parse {
    // Outlives the parser and the tree it holds.
    std::unique_ptr<ParseMemory> memory;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::function<void()> notify;
    std::unique_ptr<cmark_parser, ParserDeleter> parser;
    std::unique_ptr<cmark_node, NodeDeleter> root;

    void run(QByteArray utf8) {
        // cmark-gfm copies the text into its line buffers and the tree's
        // literals: every block it gives back is wiped first.
        memory = std::make_unique<ParseMemory>(static_cast<std::size_t>(utf8.size()) * 4);
        const ParseMemory::Use use(*memory);
        std::unique_ptr<cmark_parser, ParserDeleter> made(
            cmark_parser_new_with_mem(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES, ParseMemory::allocator()));
        for (const char* name : {"autolink", "strikethrough", "tagfilter", "tasklist", "table"}) {
            if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
                cmark_parser_attach_syntax_extension(made.get(), extension);
        }
        cmark_parser_feed(made.get(), utf8.constData(), static_cast<size_t>(utf8.size()));
        wipe(utf8);
        std::unique_ptr<cmark_node, NodeDeleter> tree(cmark_parser_finish(made.get()));
        std::lock_guard lock(mutex);
        parser = std::move(made);
        root = std::move(tree);
        done = true;
        finished.notify_all();
        if (notify)
            std::exchange(notify, nullptr)();
    }
};

struct MarkdownRendering::Parts {
    std::shared_ptr<Parse> parse;
    cmark_iter* iter = nullptr;
    std::unique_ptr<PreviewDocumentBuilder> builder;
    ~Parts() {
        if (iter)
            cmark_iter_free(iter);
    }
};

MarkdownRendering::MarkdownRendering(const QString& markdown, const MarkdownTheme& theme)
    : theme_(theme)
    , document_(std::make_unique<PreviewDocument>())
    , parse_(std::make_shared<Parse>())
    , wrappedTables_(std::make_unique<std::deque<views::internal::WrappedTable>>()) {
    document_->setUndoRedoEnabled(false);
    document_->setDocumentMargin(kDocumentMargin);
    QFont body = QGuiApplication::font();
    body.setPixelSize(kBodySize);
    // Latin text set from the font's glyphs without shaping (no kerning):
    // shaping was a third of laying a long preview out. Other scripts are
    // still shaped.
    body.setStyleStrategy(QFont::PreferNoShaping);
    document_->setDefaultFont(body);
    views::internal::registerPreviewObjects(*document_);

    cmark_gfm_core_extensions_ensure_registered();
    QByteArray utf8 = markdown.toUtf8();
    if (utf8.size() <= kParseInPlaceBytes) {
        parse_->run(std::move(utf8));
        return;
    }
    std::thread([parse = parse_, text = std::move(utf8)]() mutable { parse->run(std::move(text)); }).detach();
}

MarkdownRendering::~MarkdownRendering() {
    parts_.reset();
    std::lock_guard lock(parse_->mutex);
    parse_->notify = nullptr;
}

bool MarkdownRendering::isParsed() const {
    std::lock_guard lock(parse_->mutex);
    return parse_->done;
}

void MarkdownRendering::whenParsed(std::function<void()> done) {
    std::unique_lock lock(parse_->mutex);
    if (!parse_->done) {
        parse_->notify = std::move(done);
        return;
    }
    lock.unlock();
    done();
}

void MarkdownRendering::startBuilding() {
    {
        std::unique_lock lock(parse_->mutex);
        parse_->finished.wait(lock, [this] { return parse_->done; });
    }
    parts_ = std::make_unique<Parts>();
    parts_->parse = parse_;
    if (!parse_->root) {
        complete_ = true;
        parts_.reset();
        return;
    }
    parts_->iter = cmark_iter_new(parse_->root.get());
    parts_->builder =
        std::make_unique<PreviewDocumentBuilder>(*document_, theme_, sources_, anchors_, *wrappedTables_);
}

bool MarkdownRendering::isComplete() const {
    return complete_;
}

bool MarkdownRendering::buildFor(std::chrono::milliseconds budget) {
    if (complete_)
        return true;
    if (!parts_)
        startBuilding();
    if (complete_)
        return true;
    // Clock::now() + budget would overflow for the "no limit" budget.
    const auto start = Clock::now();
    const auto deadline = budget >= std::chrono::hours(1) ? Clock::time_point::max() : start + budget;
    // One change notification, and so one layout, per slice.
    QTextCursor batch(document_.get());
    batch.beginEditBlock();
    const BuildProgress progress = parts_->builder->buildUntil(parts_->iter, deadline);
    lastBuildTime_ = Clock::now() - start;
    batch.endEditBlock();
    if (progress == BuildProgress::Done) {
        complete_ = true;
        parts_.reset();
        std::lock_guard lock(parse_->mutex);
        parse_->root.reset();
        parse_->parser.reset();
    }
    return complete_;
}

std::unique_ptr<PreviewDocument> MarkdownRendering::takeDocument() {
    parts_.reset();
    complete_ = true;
    return std::move(document_);
}

int MarkdownRendering::positionOfSourceLine(int line) const {
    const auto after =
        std::upper_bound(sources_.begin(), sources_.end(), line,
                         [](int wanted, const SourceAnchor& anchor) { return wanted < anchor.line; });
    if (after == sources_.end() && !complete_)
        return -1;
    if (after == sources_.begin())
        return sources_.empty() ? (complete_ ? 0 : -1) : sources_.front().position;
    return std::prev(after)->position;
}

int MarkdownRendering::sourceLineAt(int position) const {
    const auto after =
        std::upper_bound(sources_.begin(), sources_.end(), position,
                         [](int wanted, const SourceAnchor& anchor) { return wanted < anchor.position; });
    if (after == sources_.begin())
        return sources_.empty() ? 1 : sources_.front().line;
    return std::prev(after)->line;
}

int MarkdownRendering::anchorPosition(const QString& name) const {
    return anchors_.value(name, -1);
}

void MarkdownRendering::fitTablesToWidth() {
    if (!document_)
        return;
    const qreal page = document_->pageSize().width();
    if (page <= 0)
        return;
    QTextCursor batch(document_.get());
    batch.beginEditBlock();
    for (const views::internal::WrappedTable& table : *wrappedTables_) {
        views::internal::ColumnMeasures measures;
        measures.narrowest = table.narrowest;
        measures.widest = table.widest;
        const std::vector<qreal> widths = views::internal::automaticColumnWidths(
            measures, page - 2 * document_->documentMargin() - table.inset);
        QList<QTextLength> constraints;
        for (qreal width : widths)
            constraints.append(QTextLength(QTextLength::FixedLength, width));
        for (const QPointer<QTextTable>& part : table.parts) {
            if (!part || part->format().columnWidthConstraints() == constraints)
                continue;
            QTextTableFormat format = part->format();
            format.setColumnWidthConstraints(constraints);
            part->setFormat(format);
        }
    }
    batch.endEditBlock();
}

std::unique_ptr<PreviewDocument> renderMarkdown(const QString& markdown, const MarkdownTheme& theme) {
    MarkdownRendering rendering(markdown, theme);
    rendering.buildFor(std::chrono::hours(1));
    return rendering.takeDocument();
}

} // namespace plumewick
