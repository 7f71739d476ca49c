#include "internal/PreviewInlineFormatter.h"

#include "internal/PreviewBlockLayout.h"
#include "internal/PreviewStyle.h"

#include <QTextImageFormat>
#include <QUrl>

namespace plumewick::views::internal {

namespace {

int pixelSizeOf(const QTextCharFormat& format) {
    const int size = format.intProperty(QTextFormat::FontPixelSize);
    return size > 0 ? size : kBodySize;
}

} // namespace

PreviewInlineFormatter::PreviewInlineFormatter(PreviewBlockLayout& blocks, const MarkdownTheme& theme)
    : blocks_(blocks)
    , theme_(theme)
    , monospace_(monospaceFamilies()) {
    formats_.push_back(bodyCharFormat(theme));
}

template <typename Change> void PreviewInlineFormatter::pushFormat(Change change) {
    QTextCharFormat format = formats_.back();
    change(format);
    formats_.push_back(format);
}

void PreviewInlineFormatter::beginBlock(const QTextCharFormat& format) {
    formats_.push_back(format);
}

void PreviewInlineFormatter::beginEmphasis() {
    pushFormat([](QTextCharFormat& f) { f.setFontItalic(true); });
}

void PreviewInlineFormatter::beginStrong() {
    pushFormat([](QTextCharFormat& f) { f.setFontWeight(QFont::DemiBold); });
}

void PreviewInlineFormatter::beginStrikethrough() {
    pushFormat([](QTextCharFormat& f) { f.setFontStrikeOut(true); });
}

void PreviewInlineFormatter::beginLink(const QString& url, const QString& title) {
    pushFormat([&](QTextCharFormat& f) {
        f.setAnchor(true);
        f.setAnchorHref(url);
        f.setForeground(theme_.link);
        f.setToolTip(title.isEmpty() ? url : title);
    });
}

bool PreviewInlineFormatter::beginImage(const QString& source, const QString& title) {
    const QUrl url(source);
    if (!isLocalImageReference(url)) {
        // Shown as a link to the picture; nothing is fetched.
        beginLink(source, title);
        return false;
    }
    QTextCursor& cursor = blocks_.inlineCursor();
    QTextImageFormat image;
    image.setName(url.isLocalFile() ? url.toString() : QUrl::fromLocalFile(url.path()).toString());
    if (!title.isEmpty())
        image.setToolTip(title);
    cursor.insertImage(image);
    return true;
}

void PreviewInlineFormatter::end() {
    formats_.pop_back();
}

void PreviewInlineFormatter::insertText(const QString& text) {
    blocks_.inlineCursor().insertText(text, formats_.back());
}

void PreviewInlineFormatter::insertCode(const QString& code) {
    QTextCursor& cursor = blocks_.inlineCursor();
    QTextCharFormat format = formats_.back();
    format.setFontFamilies(monospace_);
    format.setFontFixedPitch(true);
    format.setProperty(QTextFormat::FontPixelSize, codeSize(pixelSizeOf(formats_.back())));
    format.setBackground(theme_.secondaryBackground);
    // Thin spaces pad the background like the rounded box on the web.
    QTextCharFormat padding = format;
    padding.setFontFixedPitch(false);
    cursor.insertText(QString(QChar(0x2009)), padding);
    cursor.insertText(code, format);
    cursor.insertText(QString(QChar(0x2009)), padding);
}

} // namespace plumewick::views::internal
