// SPDX-License-Identifier: Apache-2.0
#include "MarkdownView.h"

#include "UrlOpener.h"
#include "internal/PreviewDecorations.h"
#include "internal/PreviewObjects.h"
#include "internal/PreviewPlainText.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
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
// Beyond these a page is too small to read or too large to wrap sensibly.
constexpr qreal kSmallestZoom = 0.25;
constexpr qreal kLargestZoom = 4;
// What one turn of the event loop may spend laying out again after a zoom.
constexpr auto kRelayoutSlice = 15ms;
// Qt lays out about a character a microsecond (1 MiB of varied Markdown in
// 1.1 s): steps this long keep the turn close to its budget.
constexpr int kRelayoutStepChars = 4096;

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
    for (QObject* child : children()) {
        if (child->inherits("QWidgetTextControl"))
            control_ = child;
    }
    Q_ASSERT(control_ != nullptr);
    connect(control_, SIGNAL(documentSizeChanged(QSizeF)), this, SLOT(rememberDocumentSize(QSizeF)));
    renderTimer_ = new QTimer(this);
    renderTimer_->setInterval(0);
    connect(renderTimer_, &QTimer::timeout, this, &MarkdownView::continueRendering);
    relayoutTimer_ = new QTimer(this);
    relayoutTimer_->setInterval(0);
    connect(relayoutTimer_, &QTimer::timeout, this, &MarkdownView::continueRelayout);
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
    if (relayingOut_) {
        // The new document is laid out as it is built, at the zoom's width.
        relayingOut_ = false;
        relayoutTimer_->stop();
        viewport()->setUpdatesEnabled(true);
    }
    std::unique_ptr<MarkdownRendering> previous = std::move(rendering_);
    rendering_ = std::move(pending_);
    applyTheme(pendingTheme_);
    documentSize_ = QSizeF();
    setDocument(rendering_->document());
    document()->documentLayout()->installEventFilter(this);
    if (zoom_ != 1)
        adjustZoomedScrollBars();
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
    if (relayingOut_)
        return;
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
    scrollToDocumentHeight(std::max<qreal>(0, rect.top() - document()->documentMargin()));
}

void MarkdownView::scrollToSourceLine(int line) {
    pendingSourceLine_ = std::max(line, 1);
    scrollToPending();
}

int MarkdownView::firstVisibleSourceLine() const {
    if (!rendering_)
        return 1;
    if (relayingOut_)
        return rendering_->sourceLineAt(std::max(relayoutPlace_.position, 0));
    const QTextBlock top = views::internal::blockAtHeight(*document(), verticalScrollBar()->value() / zoom_ +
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
// viewport's background before this. Zoomed, the text is drawn here too,
// under the same scale; at its own size QTextEdit draws it.
void MarkdownView::paintEvent(QPaintEvent* event) {
    const QPointF offset = scrollOffset();
    const QRectF visible(QRectF(event->rect()).translated(offset).topLeft() / zoom_,
                         QRectF(event->rect()).size() / zoom_);
    {
        QPainter painter(viewport());
        painter.translate(-offset);
        painter.scale(zoom_, zoom_);
        views::internal::paintPreviewDecorations(painter, *document(), visible);
        if (zoom_ != 1) {
            paintZoomedText(painter, visible);
            paintContinuationMarks(painter, visible);
            return;
        }
    }
    QTextBrowser::paintEvent(event);
    QPainter painter(viewport());
    painter.translate(-offset);
    paintContinuationMarks(painter, visible);
}

// What QTextEdit's text control paints: the document with the extra
// selections and, in the highlight colours, the selection.
void MarkdownView::paintZoomedText(QPainter& painter, const QRectF& visible) {
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = visible;
    for (const ExtraSelection& extra : extraSelections())
        context.selections.append({extra.cursor, extra.format});
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor;
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        selection.format.setBackground(context.palette.brush(group, QPalette::Highlight));
        selection.format.setForeground(context.palette.brush(group, QPalette::HighlightedText));
        QStyleOption option;
        option.initFrom(this);
        if (style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &option, this))
            selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        context.selections.append(selection);
    }
    painter.save();
    painter.setClipRect(visible, Qt::IntersectClip);
    document()->documentLayout()->draw(&painter, context);
    painter.restore();
}

// Qt gives the document the new width; the columns of tables whose cells
// wrap follow it (those already at their widths are left alone).
void MarkdownView::resizeEvent(QResizeEvent* event) {
    if (zoom_ == 1) {
        QTextBrowser::resizeEvent(event);
    } else {
        // Past QTextEdit's own: it would set the scroll bars in the
        // document's units, and below actual size show a horizontal one that
        // takes the height that brings the next resize.
        QAbstractScrollArea::resizeEvent(event);
        if (event->oldSize().width() != event->size().width())
            startRelayout();
        else
            adjustZoomedScrollBars();
    }
    if (rendering_)
        rendering_->fitTablesToWidth();
}

// A code line too long for the width wraps; each continuation is marked in
// front, so that a reader can tell it from a line of its own.
void MarkdownView::paintContinuationMarks(QPainter& painter, const QRectF& visible) {
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    QFont font = document()->defaultFont();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(rendering_ ? palette().color(QPalette::PlaceholderText) : QColor());
    for (QTextBlock block = views::internal::blockAtHeight(*document(), visible.top()); block.isValid();
         block = block.next()) {
        const QRectF rect = layout->blockBoundingRect(block);
        if (rect.top() > visible.bottom())
            break;
        if (!block.blockFormat().boolProperty(views::internal::kCodeLineBlock))
            continue;
        const QTextLayout* lines = block.layout();
        for (int index = 1; index < lines->lineCount(); ++index) {
            const QTextLine line = lines->lineAt(index);
            const QPointF at = rect.topLeft() + QPointF(line.x() - 16, line.y() + line.ascent());
            painter.drawText(at, QStringLiteral("\u21aa"));
        }
    }
}

// ---- Zoom -------------------------------------------------------------------------

void MarkdownView::setZoomFactor(qreal factor) {
    factor = std::clamp(factor, kSmallestZoom, kLargestZoom);
    if (qFuzzyCompare(factor, zoom_))
        return;
    // The place is taken before the first of several quick steps.
    const Place place = relayingOut_ ? relayoutPlace_ : placeAtTop();
    zoom_ = qFuzzyCompare(factor, 1) ? 1 : factor;
    // Until the relayout is done the scroll bars are this view's, at every size.
    takeOverScrolling(true);
    relayoutPlace_ = place;
    startRelayout();
}

// Qt lays out at once what lies above the scroll position: at the top, that
// is one screen. The rest follows in slices, the picture held until the
// whole document is laid out at the new width.
void MarkdownView::startRelayout() {
    if (!relayingOut_) {
        relayoutPlace_ = relayoutPlace_.position >= 0 ? relayoutPlace_ : placeAtTop();
        relayingOut_ = true;
        viewport()->setUpdatesEnabled(false);
    }
    renderTimer_->stop();
    relaidUpTo_ = 0;
    {
        const QSignalBlocker quiet(verticalScrollBar());
        verticalScrollBar()->setValue(0);
    }
    layOutForZoom();
    continueRelayout();
    if (relayingOut_)
        relayoutTimer_->start();
}

void MarkdownView::continueRelayout() {
    if (!relayingOut_) {
        relayoutTimer_->stop();
        return;
    }
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int end = std::max(0, document()->characterCount() - 1);
    const auto start = Clock::now();
    while (relaidUpTo_ < end && Clock::now() - start < kRelayoutSlice) {
        const QTextBlock block = document()->findBlock(std::min(end, relaidUpTo_ + kRelayoutStepChars));
        (void)layout->blockBoundingRect(block);
        relaidUpTo_ = std::min(end, block.position() + block.length());
    }
    if (relaidUpTo_ >= end)
        finishRelayout();
}

void MarkdownView::finishRelayout() {
    relayingOut_ = false;
    relayoutTimer_->stop();
    const Place place = std::exchange(relayoutPlace_, Place{});
    if (zoom_ == 1) {
        // QTextEdit's own scroll bars again, set as it sets them.
        takeOverScrolling(false);
        QMetaObject::invokeMethod(this, "_q_adjustScrollbars", Qt::DirectConnection);
    } else {
        documentSize_ = document()->documentLayout()->documentSize();
        adjustZoomedScrollBars();
    }
    restorePlace(place);
    if (rendering_)
        rendering_->fitTablesToWidth();
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
    if (rendering_ && !rendering_->isComplete())
        renderTimer_->start();
}

// Qt's own layout steps are left out while the relayout is under way: they
// grow to 200,000 characters at a time.
bool MarkdownView::eventFilter(QObject* watched, QEvent* event) {
    if (relayingOut_ && event->type() == QEvent::Timer && watched == document()->documentLayout())
        return true;
    return QTextBrowser::eventFilter(watched, event);
}

// Zoomed, the scroll bars are the view's: QTextEdit's adjustments would set
// them in the document's units, clamping the value on the way.
void MarkdownView::takeOverScrolling(bool zoomed) {
    if (zoomed == scrollingTakenOver_)
        return;
    scrollingTakenOver_ = zoomed;
    if (zoomed) {
        disconnect(control_, SIGNAL(documentSizeChanged(QSizeF)), this, SLOT(_q_adjustScrollbars()));
        disconnect(control_, SIGNAL(visibilityRequest(QRectF)), this, SLOT(_q_ensureVisible(QRectF)));
        connect(control_, SIGNAL(visibilityRequest(QRectF)), this, SLOT(ensureZoomedVisible(QRectF)));
    } else {
        disconnect(control_, SIGNAL(visibilityRequest(QRectF)), this, SLOT(ensureZoomedVisible(QRectF)));
        connect(control_, SIGNAL(documentSizeChanged(QSizeF)), this, SLOT(_q_adjustScrollbars()));
        connect(control_, SIGNAL(visibilityRequest(QRectF)), this, SLOT(_q_ensureVisible(QRectF)));
    }
}

// Each relays out the whole document: Qt lays out what the view shows at
// once and the rest in the background.
void MarkdownView::layOutForZoom() {
    if (zoom_ == 1) {
        setLineWrapMode(WidgetWidth);
        return;
    }
    const int width = std::max(1, static_cast<int>(viewport()->width() / zoom_));
    if (lineWrapMode() == FixedPixelWidth && lineWrapColumnOrWidth() == width)
        return;
    setLineWrapColumnOrWidth(width);
    setLineWrapMode(FixedPixelWidth);
}

void MarkdownView::rememberDocumentSize(const QSizeF& size) {
    documentSize_ = size;
    if (zoom_ != 1)
        adjustZoomedScrollBars();
}

// As QTextEdit sets them, with the document's size scaled. The height is what
// Qt has laid out so far; it grows while Qt lays out the rest.
void MarkdownView::adjustZoomedScrollBars() {
    if (zoom_ == 1 || adjustingScrollBars_ || relayingOut_)
        return;
    const QScopedValueRollback guard(adjustingScrollBars_, true);
    const QSize view = viewport()->size();
    const QSize scaled = (documentSize_ * zoom_).toSize();
    QScrollBar* horizontal = horizontalScrollBar();
    QScrollBar* vertical = verticalScrollBar();
    horizontal->setRange(0, std::max(0, scaled.width() - view.width()));
    horizontal->setPageStep(view.width());
    vertical->setRange(0, std::max(0, scaled.height() - view.height()));
    vertical->setPageStep(view.height());
}

// QTextEdit's own rule (the rectangle comes in the document's units): the
// least scroll that brings it into view.
void MarkdownView::ensureZoomedVisible(const QRectF& documentRect) {
    const QRect rect(QPointF(documentRect.topLeft() * zoom_).toPoint(),
                     QSizeF(documentRect.size() * zoom_).toSize());
    QScrollBar* horizontal = horizontalScrollBar();
    QScrollBar* vertical = verticalScrollBar();
    if (rect.bottom() > vertical->maximum() + viewport()->height())
        vertical->setMaximum(rect.bottom() - viewport()->height());
    if (rect.x() < horizontal->value())
        horizontal->setValue(rect.x());
    else if (rect.right() > horizontal->value() + viewport()->width())
        horizontal->setValue(rect.right() - viewport()->width());
    if (rect.y() < vertical->value())
        vertical->setValue(rect.y());
    else if (rect.bottom() > vertical->value() + viewport()->height())
        vertical->setValue(rect.bottom() - viewport()->height());
}

// Measured a margin below the view's top, as firstVisibleSourceLine reads
// it: scrolled to a block, the view shows the document's margin above it.
MarkdownView::Place MarkdownView::placeAtTop() const {
    const qreal top = verticalScrollBar()->value() / zoom_ + document()->documentMargin();
    const QTextBlock block = views::internal::blockAtHeight(*document(), top);
    if (!block.isValid())
        return {};
    const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
    const qreal depth = rect.height() > 0 ? std::clamp((top - rect.top()) / rect.height(), 0.0, 1.0) : 0;
    return {block.position(), depth};
}

void MarkdownView::restorePlace(const Place& place) {
    if (place.position < 0)
        return;
    const QTextBlock block = document()->findBlock(place.position);
    const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
    scrollToDocumentHeight(
        std::max<qreal>(0, rect.top() + place.depth * rect.height() - document()->documentMargin()));
}

void MarkdownView::scrollToDocumentHeight(qreal y) {
    const int value = static_cast<int>(y * zoom_);
    QScrollBar* vertical = verticalScrollBar();
    // Zoomed, the layout's new size reaches the scroll bar on a later turn.
    if (zoom_ != 1 && value > vertical->maximum())
        vertical->setMaximum(value);
    vertical->setValue(value);
}

QPointF MarkdownView::scrollOffset() const {
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPointF MarkdownView::documentPoint(const QPointF& viewportPoint) const {
    return (viewportPoint + scrollOffset()) / zoom_;
}

QTextCursor MarkdownView::cursorAt(const QPointF& viewportPoint) const {
    return cursorForPosition(controlPoint(viewportPoint).toPoint());
}

// QTextEdit adds its scroll offset to a point of the viewport to find it in
// the document; the point it is handed instead comes out where the zoom puts it.
QPointF MarkdownView::controlPoint(const QPointF& viewportPoint) const {
    return documentPoint(viewportPoint) - scrollOffset();
}

template <typename Handler> void MarkdownView::sendMapped(QMouseEvent* event, Handler handler) {
    // The picture on the screen is not the layout the event would hit.
    if (relayingOut_) {
        event->accept();
        return;
    }
    if (zoom_ == 1) {
        handler(event);
        return;
    }
    const QPointF local = controlPoint(event->position());
    QMouseEvent mapped(event->type(), local, mapTo(window(), local.toPoint()), event->globalPosition(),
                       event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
    mapped.setTimestamp(event->timestamp());
    mapped.setAccepted(false);
    handler(&mapped);
    event->setAccepted(mapped.isAccepted());
}

void MarkdownView::mousePressEvent(QMouseEvent* event) {
    sendMapped(event, [this](QMouseEvent* e) { QTextBrowser::mousePressEvent(e); });
}

void MarkdownView::mouseMoveEvent(QMouseEvent* event) {
    sendMapped(event, [this](QMouseEvent* e) { QTextBrowser::mouseMoveEvent(e); });
}

void MarkdownView::mouseReleaseEvent(QMouseEvent* event) {
    sendMapped(event, [this](QMouseEvent* e) { QTextBrowser::mouseReleaseEvent(e); });
}

void MarkdownView::mouseDoubleClickEvent(QMouseEvent* event) {
    sendMapped(event, [this](QMouseEvent* e) { QTextBrowser::mouseDoubleClickEvent(e); });
}

void MarkdownView::contextMenuEvent(QContextMenuEvent* event) {
    if (zoom_ == 1 || event->reason() != QContextMenuEvent::Mouse) {
        QTextBrowser::contextMenuEvent(event);
        return;
    }
    QContextMenuEvent mapped(event->reason(), controlPoint(event->pos()).toPoint(), event->globalPos(),
                             event->modifiers());
    QTextBrowser::contextMenuEvent(&mapped);
    event->setAccepted(mapped.isAccepted());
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
