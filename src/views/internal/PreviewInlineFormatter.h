// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the views: the character formatting of the preview document.

#include "MarkdownRenderer.h"

#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <vector>

namespace plumewick::views::internal {

class PreviewBlockLayout;

// Writes text, code spans and pictures into the block the layout provides,
// with emphasis, strong, strikethrough and links nesting as a stack of
// character formats.
class PreviewInlineFormatter {
public:
    PreviewInlineFormatter(PreviewBlockLayout& blocks, const MarkdownTheme& theme);

    // A block's content starts from the format the layout gave the block.
    void beginBlock(const QTextCharFormat& format);
    void beginEmphasis();
    void beginStrong();
    void beginStrikethrough();
    void beginLink(const QString& url, const QString& title);
    // Ends the innermost block or span begun above.
    void end();

    // Text as a browser shows it: a run of spaces reads as one.
    void insertText(const QString& text);
    void insertLineBreak();
    void insertCode(const QString& code);
    // A local picture is shown; any other is a placeholder framing its
    // alternative text, and nothing is fetched.
    void insertImage(const QString& source, const QString& title, const QString& alternative);
    void insertFootnoteReference(int number, int reference);

private:
    // A span's format made from the format around it, kept for the next span
    // of its kind: Qt looks every format up by its hash, which a copy keeps.
    struct Derived {
        QTextCharFormat from;
        QTextCharFormat made;
        bool ready = false;
    };
    enum DerivedKind { kEmphasis, kStrong, kStrikethrough, kCode, kCodeInQtTable, kDerivedKinds };
    template <typename Change> const QTextCharFormat& derive(DerivedKind kind, Change change);
    template <typename Change> void pushFormat(Change change);

    PreviewBlockLayout& blocks_;
    const MarkdownTheme& theme_;
    QStringList monospace_;
    std::vector<QTextCharFormat> formats_;
    bool afterSpace_ = true;
    Derived derived_[kDerivedKinds];
};

} // namespace plumewick::views::internal
