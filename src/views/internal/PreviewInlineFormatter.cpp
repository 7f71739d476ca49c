// SPDX-License-Identifier: Apache-2.0
#include "internal/PreviewInlineFormatter.h"

#include "internal/PreviewBlockLayout.h"
#include "internal/PreviewObjects.h"
#include "internal/PreviewStyle.h"

#include <QFileInfo>
#include <QTextImageFormat>
#include <QUrl>

namespace plumewick::views::internal {

namespace {

// Writes the inline content of a block with a stack of character formats. Each begin method pushes
// a format made from the one on top, or the block's own, and end takes it off, so calls must come
// in matching pairs. The insert methods write through blocks_ with the top format, or with a copy
// changed for that one piece, and leave the stack alone. afterSpace_ carries over from one piece
// to the next, so that white space collapses across node borders as it does in HTML.
int pixelSizeOf(const QTextCharFormat& format) {
    const int size = format.intProperty(QTextFormat::FontPixelSize);
    return size > 0 ? size : kBodySize;
}

// A no-break space is not among these, so it is kept as written.
bool isCollapsibleSpace(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

QString localPath(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

} // namespace

PreviewInlineFormatter::PreviewInlineFormatter(PreviewBlockLayout& blocks, const MarkdownTheme& theme)
    : blocks_(blocks)
    , theme_(theme)
    , monospace_(monospaceFamilies()) {
    // The body format lies at the bottom, so formats_.back() is valid even outside a block as long
    // as begin and end calls balance.
    formats_.push_back(bodyCharFormat(theme));
}

template <typename Change> void PreviewInlineFormatter::pushFormat(Change change) {
    // Works on a copy, so the enclosing format comes back unchanged when end removes this one.
    QTextCharFormat format = formats_.back();
    change(format);
    formats_.push_back(format);
}

template <typename Change>
const QTextCharFormat& PreviewInlineFormatter::derive(DerivedKind kind, Change change) {
    // Keeps the last result for each kind and reuses it while the format on top equals the one it
    // was made from, as for many code spans in one paragraph. The change may therefore depend only
    // on that format and the kind, which is why links, with their own address, use pushFormat. The
    // returned reference holds until the kind is next derived from another format.
    Derived& derived = derived_[kind];
    if (derived.ready && derived.from == formats_.back())
        return derived.made;
    derived.ready = true;
    derived.from = formats_.back();
    derived.made = derived.from;
    change(derived.made);
    return derived.made;
}

void PreviewInlineFormatter::beginBlock(const QTextCharFormat& format) {
    formats_.push_back(format);
    // The start of a block counts as behind a space, so leading white space is dropped.
    afterSpace_ = true;
}

void PreviewInlineFormatter::beginEmphasis() {
    formats_.push_back(derive(kEmphasis, [](QTextCharFormat& f) { f.setFontItalic(true); }));
}

void PreviewInlineFormatter::beginStrong() {
    formats_.push_back(derive(kStrong, [](QTextCharFormat& f) { f.setFontWeight(QFont::DemiBold); }));
}

void PreviewInlineFormatter::beginStrikethrough() {
    formats_.push_back(derive(kStrikethrough, [](QTextCharFormat& f) { f.setFontStrikeOut(true); }));
}

void PreviewInlineFormatter::beginLink(const QString& url, const QString& title) {
    pushFormat([&](QTextCharFormat& f) {
        f.setAnchor(true);
        f.setAnchorHref(url);
        f.setForeground(theme_.link);
        f.setToolTip(title.isEmpty() ? url : title);
    });
}

void PreviewInlineFormatter::end() {
    formats_.pop_back();
}

void PreviewInlineFormatter::insertText(const QString& text) {
    // Most text has nothing to collapse and goes in as it is.
    qsizetype collapse = 0;
    // Stops at the first character that has to change: a tab or line feed, which becomes a space,
    // or a space behind another one. afterSpace_ is kept up to date on the way, so the slow loop
    // can take over from there.
    for (; collapse < text.size(); ++collapse) {
        const QChar c = text.at(collapse);
        if (isCollapsibleSpace(c) && (c != QLatin1Char(' ') || afterSpace_))
            break;
        afterSpace_ = c == QLatin1Char(' ');
    }
    if (collapse == text.size()) {
        if (!text.isEmpty())
            blocks_.insertInline(text, formats_.back());
        return;
    }
    QString shown = text.left(collapse);
    shown.reserve(text.size());
    // At the start of a block, " a", a line feed and " b" come out as "a b": the first space is
    // dropped, the line feed becomes a space and the space behind it is dropped.
    for (qsizetype i = collapse; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isCollapsibleSpace(c)) {
            if (!afterSpace_)
                shown += QLatin1Char(' ');
            afterSpace_ = true;
        } else {
            shown += c;
            afterSpace_ = false;
        }
    }
    // Nothing may be left, as when the text is a single space behind another.
    if (!shown.isEmpty())
        blocks_.insertInline(shown, formats_.back());
}

void PreviewInlineFormatter::insertLineBreak() {
    // A line separator breaks the line inside the block, where a line feed would start a new
    // block. Spaces at the start of the new line are dropped.
    blocks_.insertInline(QString(QChar::LineSeparator), formats_.back());
    afterSpace_ = true;
}

void PreviewInlineFormatter::insertCode(const QString& code) {
    const bool inQtTable = blocks_.inQtTable();
    // The two cases need separate kinds: the format on top does not show whether the text is in a
    // Qt table, so one shared entry could return the wrong background.
    const QTextCharFormat& format = derive(inQtTable ? kCodeInQtTable : kCode, [&](QTextCharFormat& f) {
        f.setFontFamilies(monospace_);
        f.setFontFixedPitch(true);
        // Taken from the size of the text around it, so code in a heading grows with the heading.
        f.setProperty(QTextFormat::FontPixelSize, codeSize(pixelSizeOf(f)));
        if (inQtTable) {
            // The cell's shading would cover a drawn box: Qt's own background.
            f.setBackground(theme_.secondaryBackground);
            return;
        }
        f.setProperty(kInlineCodeFill, theme_.secondaryBackground);
        // A faint outline, so that a span shows on a shaded table row too,
        // whose shade is the same colour.
        QColor outline = theme_.border;
        outline.setAlpha(160);
        f.setProperty(kObjectLineColour, outline);
    });
    // Code keeps its spaces; only the characters of the code are written, so
    // that a copied command is exactly the command.
    afterSpace_ = code.endsWith(QLatin1Char(' '));
    // Code in a Qt table has no drawn box to make room for. With empty code, both calls below
    // would widen the character in front of the span.
    if (inQtTable || code.isEmpty()) {
        blocks_.insertInline(code, format);
        return;
    }
    // The box's room on each side is letter spacing: after the character in
    // front of the span and after the span's last character.
    blocks_.widenLastCharacter(kCodeSpanRoom);
    blocks_.insertInline(code, format);
    blocks_.widenLastCharacter(kCodeSpanRoom);
}

void PreviewInlineFormatter::insertImage(const QString& source, const QString& title,
                                         const QString& alternative) {
    const QUrl url(source);
    afterSpace_ = false;
    // A picture is shown only if its file exists at this moment; a remote or missing one becomes a
    // placeholder.
    if (isLocalImageReference(url) && QFileInfo(localPath(url)).isFile()) {
        QTextImageFormat image;
        // Takes over the surrounding format, so a picture inside a link keeps the link's target.
        image.merge(formats_.back());
        image.setObjectType(QTextFormat::ImageObject);
        image.setName(url.isLocalFile() ? url.toString() : QUrl::fromLocalFile(url.path()).toString());
        image.setProperty(kImageInset, blocks_.textInset());
        if (!title.isEmpty())
            image.setToolTip(title);
        // A second object character with the same properties but its own object type follows
        // directly, so a picture takes up two characters of the document.
        QTextCharFormat strut = image;
        strut.setObjectType(kImageStrutObject);
        blocks_.insertInline(QString(QChar::ObjectReplacementCharacter), image);
        blocks_.insertInline(QString(QChar::ObjectReplacementCharacter), strut);
        return;
    }
    QTextCharFormat placeholder = formats_.back();
    placeholder.setObjectType(kPlaceholderObject);
    placeholder.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    placeholder.setProperty(QTextFormat::FontPixelSize, 12);
    QString text = alternative;
    // Without a description the file name is shown: a.png for pics/a.png, and "image" for pics/,
    // which has none.
    if (text.isEmpty())
        text = url.fileName().isEmpty() ? QStringLiteral("image") : url.fileName();
    placeholder.setProperty(kObjectText, text);
    placeholder.setProperty(kObjectColour, theme_.mutedText);
    placeholder.setProperty(kObjectLineColour, theme_.border);
    placeholder.setProperty(kObjectFillColour, theme_.secondaryBackground);
    // A picture inside a link already has an anchor, and the link's target is kept.
    if (!placeholder.isAnchor()) {
        // Offered as a link to the picture, as the web does.
        placeholder.setAnchor(true);
        placeholder.setAnchorHref(source);
    }
    placeholder.setToolTip(title.isEmpty() ? source : title);
    blocks_.insertInline(QString(QChar::ObjectReplacementCharacter), placeholder);
}

void PreviewInlineFormatter::insertFootnoteReference(int number, int reference) {
    QTextCharFormat format = formats_.back();
    format.setAnchor(true);
    // The target is the name under which PreviewDocumentBuilder records the note's own position.
    // The second reference to note 3 reads [3], leads to #fn-3 and is itself named fnref-3-2, so
    // that the note can link back to it.
    format.setAnchorHref(QStringLiteral("#fn-%1").arg(number));
    const QString name = QStringLiteral("fnref-%1").arg(number) +
                         (reference > 1 ? QStringLiteral("-%1").arg(reference) : QString());
    format.setAnchorNames({name});
    format.setForeground(theme_.link);
    format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    // In brackets, as GitHub shows a reference.
    blocks_.insertInline(QLatin1Char('[') + QString::number(number) + QLatin1Char(']'), format);
    afterSpace_ = false;
}

} // namespace plumewick::views::internal
