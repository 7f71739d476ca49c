// SPDX-License-Identifier: Apache-2.0
#include "MarkdownView.h"

#include "UrlOpener.h"
#include "internal/PreviewDecorations.h"
#include "internal/PreviewObjects.h"
#include "internal/PreviewPlainText.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QUrlQuery>
#include <algorithm>

namespace plumewick {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What one turn of the event loop may spend on the preview, building and
// laying out together; Qt lays out each slice when it is added.
constexpr auto kSliceTarget = 30ms;
constexpr auto kFirstSlice = 8ms;
constexpr auto kMinimumSlice = 1ms;
// Content whose layout costs more than what came before it (a table's rows
// after paragraphs) is first built with the budget of what came before: the
// cap keeps that slice under the stall limit.
constexpr auto kMaximumSlice = 10ms;
// How much of the last multiple of layout to building is kept when a slice
// shows a smaller one: a slice that only measured a table says nothing
// about the rows that follow it.
constexpr double kLayoutFactorMemory = 0.8;

} // namespace

MarkdownView::MarkdownView(UrlOpener& urlOpener, QWidget* parent)
    : QTextBrowser(parent)
    , urlOpener_(urlOpener) {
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
    const MarkdownTheme theme = MarkdownTheme::forPalette(palette());
    showRendering(std::make_unique<MarkdownRendering>(QString(), theme), theme);
}

MarkdownView::~MarkdownView() {
    pending_.reset();
    // The browser must not be left pointing at a document freed before it.
    setDocument(nullptr);
    rendering_.reset();
}

bool MarkdownView::isRenderingComplete() const {
    return !pending_ && rendering_ && rendering_->isComplete();
}

PreviewDocument* MarkdownView::previewDocument() const {
    return rendering_ ? rendering_->document() : nullptr;
}

void MarkdownView::showRendering(std::unique_ptr<MarkdownRendering> rendering, const MarkdownTheme& theme) {
    pending_ = std::move(rendering);
    pendingTheme_ = theme;
    MarkdownRendering* waiting = pending_.get();
    QPointer<MarkdownView> self(this);
    // From the parsing thread: the rest happens on this view's thread. The
    // rendering withdraws the call when it is destroyed, before this view is.
    waiting->whenParsed([this, waiting] {
        QMetaObject::invokeMethod(
            this,
            [this, waiting] {
                if (pending_.get() == waiting)
                    startShowing();
            },
            Qt::QueuedConnection);
    });
    if (pending_ && pending_->isParsed())
        startShowing();
}

// The document is shown while it is still empty, with the view's width, so
// that Qt lays out each slice once as it is added instead of the whole
// document again when it is handed over.
void MarkdownView::startShowing() {
    if (!pending_)
        return;
    renderTimer_->stop();
    std::unique_ptr<MarkdownRendering> previous = std::move(rendering_);
    rendering_ = std::move(pending_);
    applyTheme(pendingTheme_);
    setDocument(rendering_->document());
    previous.reset();
    pendingSourceLine_ = 0;
    pendingAnchor_.clear();
    sliceBudget_ = kFirstSlice;
    layoutFactor_ = 1;
    buildSlice(kFirstSlice);
    if (!rendering_->isComplete())
        renderTimer_->start();
}

void MarkdownView::buildSlice(std::chrono::milliseconds budget) {
    const int blocks = document()->blockCount();
    const auto start = Clock::now();
    rendering_->buildFor(budget);
    const auto spent = Clock::now() - start;
    // A slice that added no block (it measured a table, or waited for a part
    // of the parse) says nothing about the layout of what follows.
    if (document()->blockCount() == blocks) {
        scrollToPending();
        return;
    }
    // Qt's layout of a slice costs a multiple of building it, and the
    // multiple depends on the content: the next budget keeps both together
    // near the target.
    const auto built = std::max<std::chrono::nanoseconds>(rendering_->lastBuildTime(), 100us);
    layoutFactor_ =
        std::max({1.0, double(spent.count()) / double(built.count()), layoutFactor_ * kLayoutFactorMemory});
    const auto next = std::chrono::duration_cast<std::chrono::microseconds>(kSliceTarget / layoutFactor_);
    sliceBudget_ = std::clamp<std::chrono::microseconds>(next, kMinimumSlice, kMaximumSlice);
    scrollToPending();
}

void MarkdownView::continueRendering() {
    if (!rendering_ || rendering_->isComplete()) {
        renderTimer_->stop();
        return;
    }
    buildSlice(std::chrono::duration_cast<std::chrono::milliseconds>(sliceBudget_ + 999us));
    if (rendering_->isComplete())
        renderTimer_->stop();
}

void MarkdownView::scrollToPending() {
    if (!rendering_)
        return;
    if (pendingSourceLine_ > 0) {
        const int position = rendering_->positionOfSourceLine(pendingSourceLine_);
        if (position >= 0) {
            pendingSourceLine_ = 0;
            scrollToPosition(position);
        }
    }
    if (!pendingAnchor_.isEmpty()) {
        const int position = rendering_->anchorPosition(pendingAnchor_);
        if (position >= 0 || rendering_->isComplete()) {
            pendingAnchor_.clear();
            if (position >= 0)
                scrollToPosition(position);
        }
    }
}

void MarkdownView::scrollToPosition(int position) {
    const QTextBlock block = document()->findBlock(position);
    const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
    // The block lands where the first block of the document sits.
    verticalScrollBar()->setValue(
        static_cast<int>(std::max<qreal>(0, rect.top() - document()->documentMargin())));
}

void MarkdownView::scrollToSourceLine(int line) {
    pendingSourceLine_ = std::max(line, 1);
    scrollToPending();
}

int MarkdownView::firstVisibleSourceLine() const {
    if (!rendering_)
        return 1;
    const QTextBlock top = views::internal::blockAtHeight(*document(), verticalScrollBar()->value() +
                                                                           document()->documentMargin());
    return rendering_->sourceLineAt(std::max(top.position(), 0));
}

bool MarkdownView::isOpenableLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

QUrl MarkdownView::openableUrl(const QUrl& url) {
    if (!isOpenableLink(url))
        return {};
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0 || !url.hasQuery())
        return url;
    // Mail programs read attach= and attachment= as files to send along.
    QUrlQuery query(url);
    QUrlQuery kept;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded)) {
        const QString name = QUrl::fromPercentEncoding(key.toUtf8()).trimmed().toLower();
        if (name != QLatin1String("attach") && name != QLatin1String("attachment"))
            kept.addQueryItem(key, value);
    }
    QUrl cleaned = url;
    cleaned.setQuery(kept.isEmpty() ? QString() : kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (kept.isEmpty())
        cleaned.setQuery(QString());
    return cleaned;
}

QVariant MarkdownView::loadResource(int, const QUrl&) {
    return {};
}

QMimeData* MarkdownView::createMimeDataFromSelection() const {
    const QTextCursor selection = textCursor();
    auto* mime = new QMimeData;
    mime->setText(
        views::internal::previewPlainText(*document(), selection.selectionStart(), selection.selectionEnd()));
    return mime;
}

// Code backgrounds, bars and table rules go under the text; Qt fills the
// viewport's background before this.
void MarkdownView::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
        painter.translate(-offset);
        views::internal::paintPreviewDecorations(painter, *document(),
                                                 QRectF(event->rect()).translated(offset));
    }
    QTextBrowser::paintEvent(event);
    paintContinuationMarks();
}

// Qt gives the document the new width; the columns of tables whose cells
// wrap follow it (those already at their widths are left alone).
void MarkdownView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    if (rendering_)
        rendering_->fitTablesToWidth();
}

// A code line too long for the width wraps; each continuation is marked in
// front, so that a reader can tell it from a line of its own.
void MarkdownView::paintContinuationMarks() {
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const qreal bottom = offset.y() + viewport()->height();
    QPainter painter(viewport());
    QFont font = document()->defaultFont();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(rendering_ ? palette().color(QPalette::PlaceholderText) : QColor());
    for (QTextBlock block = views::internal::blockAtHeight(*document(), offset.y()); block.isValid();
         block = block.next()) {
        const QRectF rect = layout->blockBoundingRect(block);
        if (rect.top() > bottom)
            break;
        if (!block.blockFormat().boolProperty(views::internal::kCodeLineBlock))
            continue;
        const QTextLayout* lines = block.layout();
        for (int index = 1; index < lines->lineCount(); ++index) {
            const QTextLine line = lines->lineAt(index);
            const QPointF at = rect.topLeft() + QPointF(line.x() - 16, line.y() + line.ascent()) - offset;
            painter.drawText(at, QStringLiteral("\u21aa"));
        }
    }
}

void MarkdownView::applyTheme(const MarkdownTheme& theme) {
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, theme.background);
        colours.setColor(group, QPalette::Window, theme.background);
        colours.setColor(group, QPalette::Text, theme.text);
        colours.setColor(group, QPalette::PlaceholderText, theme.mutedText);
        colours.setColor(group, QPalette::WindowText, theme.border);
    }
    setPalette(colours);
}

void MarkdownView::followLink(const QUrl& url) {
    if (url.isRelative() && url.path().isEmpty() && url.hasFragment()) {
        const QString name = url.fragment(QUrl::FullyDecoded);
        pendingAnchor_ = name;
        if (rendering_ && rendering_->anchorPosition(name) < 0 &&
            rendering_->anchorPosition(name.toLower()) >= 0)
            pendingAnchor_ = name.toLower();
        scrollToPending();
        return;
    }
    const QUrl target = openableUrl(url);
    if (!target.isEmpty())
        urlOpener_.openUrl(target);
}

} // namespace plumewick
