// SPDX-License-Identifier: Apache-2.0
#include "MarkdownRenderer.h"

#include "Appearance.h"
#include "internal/PreviewDocumentBuilder.h"
#include "internal/PreviewObjects.h"
#include "internal/PreviewParseMemory.h"
#include "internal/PreviewStyle.h"
#include "internal/PreviewTableMeasure.h"
#include "internal/PreviewTextParts.h"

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
#include <deque>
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

namespace {

// One part of the text, parsed: its tree, the parser that made it, and the
// number of lines of the text in front of it.
struct ParsedPart {
    std::unique_ptr<cmark_parser, ParserDeleter> parser;
    std::unique_ptr<cmark_node, NodeDeleter> root;
    int lineOffset = 0;
};

ParsedPart parsePart(QByteArrayView utf8) {
    // cmark-gfm copies the text into its line buffers and the tree's
    // literals: every block it gives back is wiped first.
    ParseMemory memory(static_cast<std::size_t>(utf8.size()) * 4);
    const ParseMemory::Use use(memory);
    ParsedPart part;
    part.parser.reset(
        cmark_parser_new_with_mem(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES, ParseMemory::allocator()));
    for (const char* name : {"autolink", "strikethrough", "tagfilter", "tasklist", "table"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(part.parser.get(), extension);
    }
    cmark_parser_feed(part.parser.get(), utf8.data(), static_cast<size_t>(utf8.size()));
    part.root.reset(cmark_parser_finish(part.parser.get()));
    return part;
}

// A part cut before a heading that follows a blank line ends in a fenced code
// block or an HTML block that only its end marker closes when that block is
// still open at the part's end, on its last (blank) line.
bool endsInsideOpenBlock(cmark_node* root, QByteArrayView part) {
    cmark_node* last = cmark_node_last_child(root);
    if (!last)
        return false;
    const cmark_node_type type = cmark_node_get_type(last);
    if (type != CMARK_NODE_CODE_BLOCK && type != CMARK_NODE_HTML_BLOCK)
        return false;
    return cmark_node_get_end_line(last) >= static_cast<int>(std::count(part.begin(), part.end(), '\n'));
}

} // namespace

// The parse, shared with the thread that runs it: a rendering dropped while
// its text is still being parsed leaves the thread to free the trees. A long
// text is parsed in parts (PreviewTextParts.h), so that the first can be
// built while the others are parsed.
struct MarkdownRendering::Parse {
    std::mutex mutex;
    std::condition_variable parsed;
    // In order; a part is emptied once it is built.
    std::deque<ParsedPart> parts;
    bool done = false;
    // Called once the first part is parsed.
    std::function<void()> notify;

    bool started() const { return done || !parts.empty(); }

    void run(QByteArray utf8, const PartCutter& cut) {
        std::vector<qsizetype> boundaries = cut(utf8);
        qsizetype begin = 0;
        int lines = 0;
        for (size_t next = 0;;) {
            qsizetype end = next < boundaries.size() ? boundaries[next++] : utf8.size();
            ParsedPart part = parsePart(QByteArrayView(utf8).sliced(begin, end - begin));
            if (end < utf8.size() &&
                endsInsideOpenBlock(part.root.get(), QByteArrayView(utf8).sliced(begin, end - begin))) {
                // The heading at the cut belongs to that block in the whole
                // text. Everything before this part was cut where all was
                // closed, so the rest read as one part is read as in the whole.
                next = boundaries.size();
                end = utf8.size();
                part = parsePart(QByteArrayView(utf8).sliced(begin, end - begin));
            }
            part.lineOffset = lines;
            lines += static_cast<int>(std::count(utf8.cbegin() + begin, utf8.cbegin() + end, '\n'));
            explicit_bzero(utf8.data() + begin, size_t(end - begin));
            begin = end;
            std::lock_guard lock(mutex);
            parts.push_back(std::move(part));
            done = end == utf8.size();
            parsed.notify_all();
            if (notify)
                std::exchange(notify, nullptr)();
            if (done)
                break;
        }
        wipe(utf8);
    }
};

struct MarkdownRendering::Parts {
    std::shared_ptr<Parse> parse;
    // The part being built, and the walk through its tree.
    size_t part = 0;
    cmark_iter* iter = nullptr;
    std::unique_ptr<PreviewDocumentBuilder> builder;

    // Starts on the next part once it is parsed (waiting for it if asked);
    // false when it is not parsed yet or there is none.
    bool openPart(bool wait) {
        std::unique_lock lock(parse->mutex);
        if (wait)
            parse->parsed.wait(lock, [this] { return part < parse->parts.size() || parse->done; });
        if (part >= parse->parts.size())
            return false;
        const ParsedPart& parsed = parse->parts[part];
        builder->setLineOffset(parsed.lineOffset);
        iter = cmark_iter_new(parsed.root.get());
        return true;
    }

    // What was built of the part is freed; true when it was the last.
    bool closePart() {
        cmark_iter_free(std::exchange(iter, nullptr));
        std::lock_guard lock(parse->mutex);
        ParsedPart& built = parse->parts[part];
        built.root.reset();
        built.parser.reset();
        part += 1;
        return parse->done && part >= parse->parts.size();
    }

    ~Parts() {
        if (iter)
            cmark_iter_free(iter);
    }
};

MarkdownRendering::MarkdownRendering(const QString& markdown, const MarkdownTheme& theme, qsizetype partBytes)
    : MarkdownRendering(markdown, theme, [partBytes](QByteArrayView utf8) {
        return views::internal::partBoundaries(utf8, partBytes);
    }) {}

MarkdownRendering::MarkdownRendering(const QString& markdown, const MarkdownTheme& theme,
                                     std::vector<qsizetype> cuts)
    : MarkdownRendering(markdown, theme, [cuts = std::move(cuts)](QByteArrayView utf8) {
        std::vector<qsizetype> usable;
        if (views::internal::mustParseWhole(utf8))
            return usable;
        for (const qsizetype cut : cuts) {
            if ((usable.empty() || cut > usable.back()) && views::internal::mayBeginPart(utf8, cut))
                usable.push_back(cut);
        }
        return usable;
    }) {}

MarkdownRendering::MarkdownRendering(const QString& markdown, const MarkdownTheme& theme, PartCutter cut)
    : theme_(theme)
    , document_(std::make_unique<PreviewDocument>())
    , parse_(std::make_shared<Parse>())
    , wrappedTables_(std::make_unique<std::deque<views::internal::WrappedTable>>()) {
    document_->setUndoRedoEnabled(false);
    document_->setDocumentMargin(kDocumentMargin);
    QFont body = QGuiApplication::font();
    body.setPixelSize(kBodySize);
    // Latin text set from the font's glyphs without shaping (no kerning):
    // with shaping a long preview takes about 30 % longer to complete and its
    // slices hold the event loop past 50 ms. Other scripts are still shaped.
    body.setStyleStrategy(QFont::PreferNoShaping);
    document_->setDefaultFont(body);
    views::internal::registerPreviewObjects(*document_);

    cmark_gfm_core_extensions_ensure_registered();
    QByteArray utf8 = markdown.toUtf8();
    if (utf8.size() <= kParseInPlaceBytes) {
        parse_->run(std::move(utf8), cut);
        return;
    }
    std::thread([parse = parse_, text = std::move(utf8), cut = std::move(cut)]() mutable {
        parse->run(std::move(text), cut);
    }).detach();
}

MarkdownRendering::~MarkdownRendering() {
    parts_.reset();
    std::lock_guard lock(parse_->mutex);
    parse_->notify = nullptr;
}

bool MarkdownRendering::isParsed() const {
    std::lock_guard lock(parse_->mutex);
    return parse_->started();
}

void MarkdownRendering::whenParsed(std::function<void()> done) {
    std::unique_lock lock(parse_->mutex);
    if (!parse_->started()) {
        parse_->notify = std::move(done);
        return;
    }
    lock.unlock();
    done();
}

void MarkdownRendering::startBuilding() {
    parts_ = std::make_unique<Parts>();
    parts_->parse = parse_;
    parts_->builder =
        std::make_unique<PreviewDocumentBuilder>(*document_, theme_, sources_, anchors_, *wrappedTables_);
}

bool MarkdownRendering::isComplete() const {
    return complete_;
}

bool MarkdownRendering::buildFor(std::chrono::milliseconds budget) {
    if (complete_)
        return true;
    if (!parts_) {
        startBuilding();
        // The first part is waited for, outside the budget.
        parts_->openPart(true);
    }
    // Clock::now() + budget would overflow for the "no limit" budget.
    const auto start = Clock::now();
    const auto deadline = budget >= std::chrono::hours(1) ? Clock::time_point::max() : start + budget;
    const bool unlimited = deadline == Clock::time_point::max();
    // One change notification, and so one layout, per slice.
    QTextCursor batch(document_.get());
    batch.beginEditBlock();
    // A part not parsed yet ends the slice: the next one looks again.
    while (parts_->iter || parts_->openPart(unlimited)) {
        if (parts_->builder->buildUntil(parts_->iter, deadline) == BuildProgress::Paused)
            break;
        if (parts_->closePart()) {
            parts_->builder->finish();
            complete_ = true;
            break;
        }
        if (Clock::now() >= deadline)
            break;
    }
    lastBuildTime_ = Clock::now() - start;
    batch.endEditBlock();
    if (complete_)
        parts_.reset();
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
