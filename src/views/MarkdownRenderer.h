// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>
#include <QHash>
#include <QPalette>
#include <QString>
#include <QTextDocument>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace plumewick {

namespace views::internal {
struct SourceAnchor;
struct WrappedTable;
} // namespace views::internal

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
// URLs without a host (a host would mean a fetch from another machine).
// Relative references have no base to resolve against and stay unloaded.
bool isLocalImageReference(const QUrl& url);

// One rendering of a text, built in slices so that a long document shows its
// beginning at once and the rest follows on later turns of the event loop.
// A long text is parsed on a worker thread, so that the parse does not hold
// up the window; the document grows with each slice and is never rebuilt.
class MarkdownRendering {
public:
    // A long text is parsed in parts of about partBytes (as far as it can be
    // cut, see internal/PreviewTextParts.h); the rendering is the same.
    static constexpr qsizetype kPartBytes = 128 * 1024;
    MarkdownRendering(const QString& markdown, const MarkdownTheme& theme, qsizetype partBytes = kPartBytes);
    // Parts that begin at those of the given offsets into the text's UTF-8
    // where a part may begin (for tests: the rendering is still the same).
    MarkdownRendering(const QString& markdown, const MarkdownTheme& theme, std::vector<qsizetype> cuts);
    ~MarkdownRendering();
    MarkdownRendering(const MarkdownRendering&) = delete;
    MarkdownRendering& operator=(const MarkdownRendering&) = delete;

    // True once the first part of the text is parsed.
    bool isParsed() const;
    // Calls done once the first part is parsed: at once when it is,
    // otherwise from the parsing thread. Never after this rendering is destroyed.
    void whenParsed(std::function<void()> done);

    // Adds blocks until about budget has passed (an hour or more: no limit);
    // true once complete. Waits for the first part of the parse; a later part
    // not parsed yet ends the slice early, unless there is no limit.
    bool buildFor(std::chrono::milliseconds budget);
    bool isComplete() const;
    // How long the last slice spent building, without Qt's layout of it.
    std::chrono::nanoseconds lastBuildTime() const { return lastBuildTime_; }
    PreviewDocument* document() const { return document_.get(); }
    // The document, whatever has been built of it; the rendering stops here.
    std::unique_ptr<PreviewDocument> takeDocument();

    // The document position of the rendered block nearest to a source line
    // (1-based) at or before it; -1 when that part is not built yet.
    int positionOfSourceLine(int line) const;
    // The source line of the rendered block at or before a position.
    int sourceLineAt(int position) const;
    // The position of a link target (`#name`: a heading or a footnote); -1
    // when there is none, or none yet.
    int anchorPosition(const QString& name) const;
    // Gives the tables whose cells wrap the column widths for the document's
    // width, after it has changed.
    void fitTablesToWidth();

private:
    // Where the parts of the text's UTF-8 begin.
    using PartCutter = std::function<std::vector<qsizetype>(QByteArrayView)>;
    MarkdownRendering(const QString& markdown, const MarkdownTheme& theme, PartCutter cut);

    struct Parse;
    struct Parts;
    void startBuilding();

    MarkdownTheme theme_;
    std::unique_ptr<PreviewDocument> document_;
    std::shared_ptr<Parse> parse_;
    std::unique_ptr<Parts> parts_;
    std::vector<views::internal::SourceAnchor> sources_;
    QHash<QString, int> anchors_;
    std::unique_ptr<std::deque<views::internal::WrappedTable>> wrappedTables_;
    bool complete_ = false;
    std::chrono::nanoseconds lastBuildTime_{};
};

// Parses the text as GitHub-flavoured Markdown (cmark-gfm with autolink,
// strikethrough, tagfilter, tasklist and table, and footnotes; raw HTML is
// dropped) and builds the rich-text document directly from the parse tree.
// The document has no layout yet: a view that takes it lays out lazily.
std::unique_ptr<PreviewDocument> renderMarkdown(const QString& markdown, const MarkdownTheme& theme);

} // namespace plumewick
