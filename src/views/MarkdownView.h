// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "MarkdownRenderer.h"

#include <QTextBrowser>
#include <QTimer>
#include <chrono>
#include <memory>

namespace plumewick {

class UrlOpener;

// The read-only, selectable, vertically scrolling preview. It shows renderings
// of Markdown text, built in slices while the window stays responsive. A
// clicked link to `#name` scrolls to that heading or footnote; other links
// open in the browser only for http, https and mailto (without attachments);
// every other scheme does nothing.
class MarkdownView : public QTextBrowser {
    Q_OBJECT

public:
    // The opener is not owned and must outlive the view.
    explicit MarkdownView(UrlOpener& urlOpener, QWidget* parent = nullptr);
    ~MarkdownView() override;

    // Shows the rendering once its text is parsed: the first slice at once,
    // the rest on later turns of the event loop. The document shown before
    // stays until then.
    void showRendering(std::unique_ptr<MarkdownRendering> rendering, const MarkdownTheme& theme);
    bool isRenderingComplete() const;
    PreviewDocument* previewDocument() const;

    // Scrolls the block rendered from a source line (1-based) of the Markdown
    // text, or the nearest one before it, to the top. A part not built yet is
    // scrolled to as soon as it is.
    void scrollToSourceLine(int line);
    // The source line of the block at the top of the view.
    int firstVisibleSourceLine() const;
    // True while a zoom is still being laid out; the view shows the last
    // picture until it is done.
    bool isRelayingOut() const { return relayingOut_; }

    // How large the rendering is drawn: 1 is its own size. The document is
    // laid out at the viewport's width divided by the factor and painted
    // scaled, so that it wraps to the view at every size and a zoom keeps what
    // has been built, the selection and the place: the block at the top of the
    // view stays there. The scroll bars count the viewport's pixels.
    void setZoomFactor(qreal factor);
    qreal zoomFactor() const { return zoom_; }
    // Where a point of the viewport falls in the document, and the cursor
    // there (QTextEdit's own cursorForPosition knows no zoom).
    QPointF documentPoint(const QPointF& viewportPoint) const;
    QTextCursor cursorAt(const QPointF& viewportPoint) const;

    static bool isOpenableLink(const QUrl& url);
    // The link as it goes to the browser: a mailto: link loses the query
    // items that would make a mail program attach local files.
    static QUrl openableUrl(const QUrl& url);

protected:
    // Nothing is loaded through the browser itself: the document decides.
    QVariant loadResource(int type, const QUrl& name) override;
    QMimeData* createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private slots:
    // While zoomed, in place of QTextEdit's own: it counts the scroll bars
    // in the document's units.
    void rememberDocumentSize(const QSizeF& size);
    void adjustZoomedScrollBars();
    void ensureZoomedVisible(const QRectF& documentRect);

private:
    void applyTheme(const MarkdownTheme& theme);
    void followLink(const QUrl& url);
    void startShowing();
    void continueRendering();
    void buildSlice(std::chrono::milliseconds budget);
    void scrollToPending();
    void scrollToPosition(int position);
    void paintContinuationMarks(QPainter& painter, const QRectF& visible);
    void paintZoomedText(QPainter& painter, const QRectF& visible);
    // The top block of the view and how far into it the view begins, as a
    // share of its height: a zoom rewraps it.
    struct Place {
        int position = -1;
        qreal depth = 0;
    };
    Place placeAtTop() const;
    void restorePlace(const Place& place);
    void scrollToDocumentHeight(qreal y);
    void takeOverScrolling(bool zoomed);
    void layOutForZoom();
    void startRelayout();
    void continueRelayout();
    void finishRelayout();
    bool eventFilter(QObject* watched, QEvent* event) override;
    QPointF scrollOffset() const;
    QPointF controlPoint(const QPointF& viewportPoint) const;
    template <typename Handler> void sendMapped(QMouseEvent* event, Handler handler);

    UrlOpener& urlOpener_;
    std::unique_ptr<MarkdownRendering> rendering_;
    // Waiting for its parse; shown when it is done.
    std::unique_ptr<MarkdownRendering> pending_;
    MarkdownTheme pendingTheme_;
    QTimer* renderTimer_ = nullptr;
    std::chrono::microseconds sliceBudget_{};
    // Qt's layout of a slice against the building of it, as last seen.
    double layoutFactor_ = 1;
    int pendingSourceLine_ = 0;
    qreal zoom_ = 1;
    // QTextEdit's text control: its signals drive the scroll bars.
    QObject* control_ = nullptr;
    QSizeF documentSize_;
    bool adjustingScrollBars_ = false;
    bool scrollingTakenOver_ = false;
    // After a zoom or a resize while zoomed, the document is laid out again
    // here, a slice per turn, with the last picture left on the screen and
    // the building paused: Qt's own layout would do it in steps of up to
    // 200,000 characters, and anything that asks for a place further down
    // (a paint, the next slice) would force the rest in one go.
    QTimer* relayoutTimer_ = nullptr;
    bool relayingOut_ = false;
    int relaidUpTo_ = 0;
    Place relayoutPlace_;
    QString pendingAnchor_;
};

} // namespace plumewick
