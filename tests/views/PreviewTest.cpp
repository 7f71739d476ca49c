// SPDX-License-Identifier: Apache-2.0
// The Markdown preview: the document built from the fixture that holds every
// construct, the link policy, and the promise never to reach the network.

#include "MarkdownRenderer.h"
#include "MarkdownView.h"
#include "RecordingOpener.h"
#include "UrlOpener.h"
#include "internal/PreviewObjects.h"
#include "internal/PreviewParseMemory.h"
#include "internal/PreviewStyle.h"
#include "internal/PreviewTextParts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

using namespace plumewick;
using namespace plumewick::views::internal;

namespace {

// Tests the Markdown preview at three levels: the document that renderMarkdown() returns, a
// MarkdownRendering built in time slices through buildFor(), and a MarkdownView on screen with a
// RecordingOpener in place of the desktop's. Helpers find blocks, formats, links and tables by
// their text, and the tests compare them with expected colours, sizes and strings. initTestCase()
// renders the shared fixture once into document_, which later tests read and must leave unchanged.
// ShownPreview joins an opener and a view for layout tests, which wait for complete() before they
// measure. main() can also run as a child process that leaves during a parse.
QString fixture(const QString& imagePath) {
    QFile file(QStringLiteral(PLUMEWICK_VIEWS_FIXTURES "/every-construct.md"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture missing");
    // The image lies in a temporary directory whose path is known only at run time, so the fixture
    // carries a placeholder for it.
    return QString::fromUtf8(file.readAll()).replace(u"@LOCAL_IMAGE@"_qs, imagePath);
}

// Finds the first block in document order that contains the text, or an invalid block if there is
// none. A substring is enough to match, so callers need words that do not occur earlier in the
// document.
QTextBlock blockWithText(QTextDocument& document, const QString& text) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text().contains(text))
            return block;
    }
    return {};
}

// The character format at the first occurrence of text.
QTextCharFormat formatOf(QTextDocument& document, const QString& text) {
    // A text that is not found gives a default format, so a check for something absent would also
    // pass on a misspelt word.
    QTextCursor found = document.find(text);
    if (found.isNull())
        return {};
    QTextCursor at(&document);
    // A cursor's charFormat() describes the character before it, so one step past the start reads
    // the first character of the match.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

// Lists link targets in document order. Qt splits a link with mixed formatting into several
// fragments, so neighbours with the same target count once; a target that returns after a
// different one is listed again.
QList<QString> anchors(QTextDocument& document) {
    QList<QString> hrefs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && (hrefs.isEmpty() || hrefs.last() != format.anchorHref()))
                hrefs.append(format.anchorHref());
        }
    }
    return hrefs;
}

// Builds in slices of five milliseconds until buildFor() reports the end, so that callers compare
// what many interrupted steps produced. The rendering is passed in and handed back with its
// ownership.
std::unique_ptr<MarkdownRendering> builtRendering(std::unique_ptr<MarkdownRendering> rendering) {
    while (!rendering->buildFor(std::chrono::milliseconds(5))) {
    }
    return rendering;
}

// Counts the frame itself and those nested in it at any depth; a root frame without children gives
// 1.
int frameCount(QTextFrame* frame) {
    int count = 1;
    for (QTextFrame* child : frame->childFrames())
        count += frameCount(child);
    return count;
}

// Where a rendering made in parts differs from the one made whole (empty when
// it does not): the blocks, their text and formats, the frames, the position
// of each source line and the position of each named anchor.
QString firstDifference(const MarkdownRendering& whole, const MarkdownRendering& parts, int sourceLines,
                        const QStringList& anchorNames) {
    QTextBlock a = whole.document()->begin();
    QTextBlock b = parts.document()->begin();
    // The loop ends with the shorter document; blocks left over in the other one are reported
    // after it.
    for (; a.isValid() && b.isValid(); a = a.next(), b = b.next()) {
        const QString where = u"block %1 \"%2\""_qs.arg(a.blockNumber()).arg(a.text());
        if (a.text() != b.text())
            return where + u" reads \""_qs + b.text() + u"\" in parts"_qs;
        if (a.blockFormat() != b.blockFormat() || a.charFormat() != b.charFormat())
            return where + u": another format"_qs;
        // A fragment is a run of characters with one format. The blocks' texts are known to be
        // equal here, so comparing formats and lengths shows whether the runs divide them alike.
        auto fa = a.begin();
        auto fb = b.begin();
        for (; !fa.atEnd() && !fb.atEnd(); ++fa, ++fb) {
            if (fa.fragment().charFormat() != fb.fragment().charFormat() ||
                fa.fragment().length() != fb.fragment().length())
                return where + u": another run of text"_qs;
        }
        if (!fa.atEnd() || !fb.atEnd())
            return where + u": another number of runs"_qs;
    }
    if (a.isValid() || b.isValid())
        return u"another number of blocks"_qs;
    if (frameCount(whole.document()->rootFrame()) != frameCount(parts.document()->rootFrame()))
        return u"another number of frames"_qs;
    // Goes one line past the count given, so that a position asked for beyond the last line is
    // compared too.
    for (int line = 1; line <= sourceLines + 1; ++line) {
        if (whole.positionOfSourceLine(line) != parts.positionOfSourceLine(line))
            return u"source line %1 at another position"_qs.arg(line);
    }
    // A name that neither rendering knows passes if both give the same answer, so one list of
    // names can serve many texts.
    for (const QString& name : anchorNames) {
        if (whole.anchorPosition(name) != parts.anchorPosition(name))
            return u"anchor %1 at another position"_qs.arg(name);
    }
    return {};
}

// The first table whose first cell reads text (block quotes are tables too).
QTextTable* tableStartingWith(QTextDocument& document, const QString& text) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        // The table is null for a block outside tables. The first cell has to match in full,
        // unlike in blockWithText().
        QTextTable* table = cursor.currentTable();
        if (table && table->cellAt(0, 0).firstCursorPosition().block().text() == text)
            return table;
    }
    return nullptr;
}

// The marker the view draws in front of a list item's first block.
QTextFormat markerOf(const QTextBlock& block) {
    // A block without the marker flag gives an empty format, whose kind reads as 0 and whose text
    // reads as empty.
    const QTextBlockFormat format = block.blockFormat();
    return format.boolProperty(kListMarker) ? QTextFormat(format) : QTextFormat();
}

// Enough Markdown for the parse to run on its thread for a while.
QString longMarkdown() {
    QString text;
    for (int i = 0; i < 40000; ++i)
        text += u"## Part %1\n\nSome *text* with `code`.\n\n- a\n- b\n\n"_qs.arg(i);
    return text;
}

// Qt stands U+FFFC in the text for an inline object such as a picture or an icon; without it the
// words can be compared exactly.
QString shownText(const QTextBlock& block) {
    return block.text().remove(QChar::ObjectReplacementCharacter);
}

// A view at the usual size with the rendering of markdown complete.
struct ShownPreview {
    explicit ShownPreview(const QString& markdown, QSize size = {590, 324},
                          const MarkdownTheme& theme = MarkdownTheme::light())
        : view(opener) {
        // The size is set before the rendering is handed over, so the layout starts at the width
        // under test.
        view.resize(size);
        view.show();
        view.showRendering(std::make_unique<MarkdownRendering>(markdown, theme), theme);
    }
    // Runs the event loop until the view has the whole document, and gives up with false after a
    // minute. Tests that measure must wait for it, since blocks near the end may not exist before.
    bool complete() {
        return QTest::qWaitFor([&] { return view.isRenderingComplete(); }, 60000);
    }
    QAbstractTextDocumentLayout* layout() { return view.document()->documentLayout(); }
    // Declared before the view because the view is constructed with it: members are initialised in
    // this order and destroyed in the reverse.
    RecordingOpener opener;
    MarkdownView view;
};

} // namespace

// Some tests read the shared fixture, others render a text of their own. Qt Test calls
// initTestCase() before the first of them, so the members below are filled by then.
class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        imagePath_ = dir_.filePath(u"local.png"_qs);
        // The size of 12 by 8 is what later tests expect, both for the loaded picture and for its
        // width on the page.
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // Saved before the fixture is rendered, since the fixture refers to this file.
        QVERIFY(image.save(imagePath_));
        document_ = renderMarkdown(fixture(imagePath_), MarkdownTheme::light());
    }

    void headingsHaveTheirLevels() {
        const QStringList names = {u"one"_qs, u"two"_qs, u"three"_qs, u"four"_qs, u"five"_qs, u"six"_qs};
        // The fixture spells the levels out, so level 3 is looked for as "Heading three".
        for (int level = 1; level <= 6; ++level) {
            const QTextBlock block = blockWithText(*document_, u"Heading "_qs + names[level - 1]);
            QVERIFY2(block.isValid(), qPrintable(names[level - 1]));
            QCOMPARE(block.blockFormat().headingLevel(), level);
        }
        // 16 is the body size in pixels that inlineFormats() expects; a first-level heading must
        // exceed it.
        QVERIFY(formatOf(*document_, u"Heading one"_qs).intProperty(QTextFormat::FontPixelSize) > 16);
    }

    void inlineFormats() {
        const QTextCharFormat body = formatOf(*document_, u"Plain paragraph"_qs);
        QCOMPARE(body.intProperty(QTextFormat::FontPixelSize), 16);
        QCOMPARE(body.foreground().color(), QColor(0x06, 0x06, 0x06));
        QVERIFY(formatOf(*document_, u"emphasis"_qs).fontItalic());
        // Strong text is DemiBold, one step lighter than the Bold a default renderer would use.
        QCOMPARE(formatOf(*document_, u"strong text"_qs).fontWeight(), int(QFont::DemiBold));
        QVERIFY(formatOf(*document_, u"struck words"_qs).fontStrikeOut());
        QVERIFY(!body.fontStrikeOut());

        const QTextCharFormat code = formatOf(*document_, u"inline code"_qs);
        QVERIFY(code.fontFixedPitch());
        QCOMPARE(code.intProperty(QTextFormat::FontPixelSize), 14); // 0.85 em of 16 px
        // On the secondary background, in a rounded box the view draws.
        QCOMPARE(code.property(kInlineCodeFill).value<QColor>(), QColor(0xf7, 0xf7, 0xf9));
        // A background brush here would make Qt paint a plain rectangle under the text besides the
        // view's own box.
        QCOMPARE(code.background().style(), Qt::NoBrush);
    }

    // A code span's box has room on both sides, as GitHub pads it: the
    // character in front of the span and the span's last are set wider (^),
    // and the text stays as it was written.
    void codeSpansHaveRoomOnBothSides_data() {
        // The second column has one character for each character of the rendered text, "^" where
        // it is set wider.
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("widened");
        // The rendered text is "Run make now.": the marks fall on the space at index 3 and on the
        // "e" at index 7.
        QTest::newRow("after a word") << u"Run `make` now."_qs << u"   ^   ^     "_qs;
        // Nothing stands in front of the span, so its last character alone is widened.
        QTest::newRow("at the start") << u"`make` now"_qs << u"   ^    "_qs;
        QTest::newRow("in brackets") << u"(`--plot`)"_qs << u"^     ^ "_qs;
        // The line break in front of the span is left alone, since room there would not fall
        // beside the box.
        QTest::newRow("after a break") << u"a\\\n`x` b"_qs << u"  ^  "_qs;
        QTest::newRow("in emphasis") << u"*see `x`*"_qs << u"   ^^"_qs;
        // Three characters, all wide: the end of the first span, the space in front of the second,
        // and its end.
        QTest::newRow("two spans") << u"`a` `b`"_qs << u"^^^"_qs;
        // The emoji takes two UTF-16 units, and both halves of the pair must carry the spacing.
        QTest::newRow("astral last") << u"`x\U0001F600`."_qs << u" ^^ "_qs;
    }

    void codeSpansHaveRoomOnBothSides() {
        QFETCH(QString, markdown);
        QFETCH(QString, widened);
        const auto document = renderMarkdown(markdown, MarkdownTheme::light());
        const QTextBlock block = document->begin();
        // Compared first, so that index i means the same character in both strings.
        QCOMPARE(block.text().size(), widened.size());
        QString shown;
        for (int i = 0; i < block.text().size(); ++i) {
            QTextCursor at(block);
            // One past the character, because the cursor reports the format of what lies before
            // it.
            at.setPosition(block.position() + i + 1);
            const QTextCharFormat format = at.charFormat();
            // The type is checked with the value, as Qt can also hold letter spacing as a
            // percentage.
            const bool wide = format.fontLetterSpacingType() == QFont::AbsoluteSpacing &&
                              format.fontLetterSpacing() == kCodeSpanRoom;
            shown += wide ? u'^' : u' ';
        }
        QCOMPARE(shown, widened);
    }

    void codeBlocksKeepTheirLines() {
        const QTextBlock line = blockWithText(*document_, u"    return 0;"_qs);
        QVERIFY(line.isValid());
        QCOMPARE(line.text(), u"    return 0;"_qs);
        QCOMPARE(line.next().text(), u"}"_qs);
        QVERIFY(line.charFormat().fontFixedPitch() || QTextCursor(line).charFormat().fontFixedPitch());
        // One box drawn behind the lines: its first and last line hold the padding.
        QList<int> edges;
        // Walks from the first code line until a block is marked as the last one or is no code
        // line at all.
        for (QTextBlock b = blockWithText(*document_, u"int main()"_qs); b.isValid(); b = b.next()) {
            if (!b.blockFormat().boolProperty(kCodeLineBlock))
                break;
            QCOMPARE(b.blockFormat().property(kDecorationFill).value<QColor>(), QColor(0xf7, 0xf7, 0xf9));
            edges.append(b.blockFormat().intProperty(kCodeEdges));
            if (edges.last() & kLastBlock)
                break;
        }
        // Four lines of code: the first and last are marked as edges, the two between them carry
        // no flag.
        QCOMPARE(edges, (QList<int>{kFirstBlock, 0, 0, kLastBlock}));
        const QTextBlock single = blockWithText(*document_, u"indented code block"_qs);
        // A block of one line is first and last at once, so it needs both flags for padding above
        // and below.
        QCOMPARE(single.blockFormat().intProperty(kCodeEdges), kFirstBlock | kLastBlock);
    }

    // Adding a frame makes Qt scan the whole document; a code block used to be
    // one, and was written in one piece however long it was.
    void aLongCodeBlockIsBuiltInSlicesWithoutFrames() {
        QString code;
        for (int i = 0; i < 20000; ++i)
            code += u"line %1\n"_qs.arg(i);
        MarkdownRendering rendering(u"Before.\n\n```\n"_qs + code + u"```\n\n> quote\n\n# After\n"_qs,
                                    MarkdownTheme::light());
        // A budget of one millisecond must run out before 20,000 lines are written; true here
        // would mean that the builder did not look at the clock inside the block.
        QVERIFY2(!rendering.buildFor(std::chrono::milliseconds(1)), "the code block was built in one go");
        // An hour stands for no limit, so this call finishes what the first slice left.
        QVERIFY(rendering.buildFor(std::chrono::hours(1)));
        QTextDocument& document = *rendering.document();
        // Neither the code nor the quote may add a frame.
        QCOMPARE(document.rootFrame()->childFrames().size(), 0);
        // The 20,000 code lines, and one block each for "Before.", the quote and the heading.
        QCOMPARE(document.blockCount(), 20003);
        QCOMPARE(blockWithText(document, u"line 19999"_qs).blockFormat().intProperty(kCodeEdges), kLastBlock);
        QCOMPARE(blockWithText(document, u"line 12345"_qs).text(), u"line 12345"_qs);
    }

    void listsNestAndTasksHaveBoxes() {
        const QTextBlock outer = blockWithText(*document_, u"Bullet one"_qs);
        const QTextBlock nested = blockWithText(*document_, u"Nested bullet"_qs);
        const QTextBlock deeper = blockWithText(*document_, u"Deeper bullet"_qs);
        // The indent is a left margin that grows with depth, and the marker is drawn inside it.
        QVERIFY(outer.blockFormat().leftMargin() < nested.blockFormat().leftMargin());
        QVERIFY(nested.blockFormat().leftMargin() < deeper.blockFormat().leftMargin());
        // The view draws the marker in the indent; the text holds none.
        QCOMPARE(shownText(outer), outer.text());
        // The bullet shape goes by depth: disc, then circle, then square.
        const int kinds[] = {int(MarkerKind::Disc), int(MarkerKind::Circle), int(MarkerKind::Square)};
        QCOMPARE(markerOf(outer).intProperty(kObjectKind), kinds[0]);
        QCOMPARE(markerOf(nested).intProperty(kObjectKind), kinds[1]);
        QCOMPARE(markerOf(deeper).intProperty(kObjectKind), kinds[2]);
        // A task's box takes the place of the bullet, so an item has one marker kind and not two.
        QCOMPARE(markerOf(blockWithText(*document_, u"Unchecked task"_qs)).intProperty(kObjectKind),
                 int(MarkerKind::TaskOpen));
        QCOMPARE(markerOf(blockWithText(*document_, u"Checked task"_qs)).intProperty(kObjectKind),
                 int(MarkerKind::TaskDone));
        QCOMPARE(shownText(blockWithText(*document_, u"Checked task"_qs)), u"Checked task"_qs);
    }

    // Numbers are drawn in the marker column, never written into the text,
    // and count 1., i., a. by nesting as on the web.
    void orderedListsNumberInTheMarkerColumn_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("marker");
        QTest::newRow("first") << u"1. one\n2. two\n"_qs << u"two"_qs << u"2."_qs;
        QTest::newRow("starts at seven") << u"7. seven\n8. eight\n"_qs << u"seven"_qs << u"7."_qs;
        QTest::newRow("past ten") << u"9. nine\n10. ten\n"_qs << u"ten"_qs << u"10."_qs;
        // The inner list is at the second level, where numbers are roman, so its second item shows
        // "ii.".
        QTest::newRow("second level") << u"1. a\n   1. b\n   2. c\n"_qs << u"c"_qs << u"ii."_qs;
        QTest::newRow("third level") << u"1. a\n   1. b\n      1. c\n"_qs << u"c"_qs << u"a."_qs;
        // A bullet list counts as a level too: item 4 inside it is at the second level and becomes
        // "iv.".
        QTest::newRow("under a bullet") << u"- a\n\n  4. b\n"_qs << u"b"_qs << u"iv."_qs;
    }

    void orderedListsNumberInTheMarkerColumn() {
        QFETCH(QString, markdown);
        QFETCH(QString, item);
        QFETCH(QString, marker);
        auto document = renderMarkdown(markdown, MarkdownTheme::light());
        QTextBlock block;
        // Items such as "c" are single letters, so the whole text has to match; blockWithText()
        // would stop at any block containing the letter.
        for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
            if (shownText(b) == item)
                block = b;
        }
        QVERIFY2(block.isValid(), qPrintable(document->toPlainText()));
        QCOMPARE(markerOf(block).intProperty(kObjectKind), int(MarkerKind::Number));
        QCOMPARE(markerOf(block).stringProperty(kObjectText), marker);
        // A number written into the text would be copied along with it and would show up here.
        QVERIFY(!document->toPlainText().contains(marker));
    }

    // Building a list used to walk every item already in it for each new one.
    void aLongListIsBuiltInSlices() {
        QString markdown;
        for (int i = 0; i < 20000; ++i)
            markdown += u"- item %1\n"_qs.arg(i);
        MarkdownRendering rendering(markdown, MarkdownTheme::light());
        QVERIFY2(!rendering.buildFor(std::chrono::milliseconds(1)), "one list was built in one go");
        const int firstSlice = rendering.document()->blockCount();
        // The first slice must have reached beyond the first item, which shows that the build
        // stopped inside the list and not before it.
        QVERIFY(firstSlice > 1);
        QVERIFY(rendering.buildFor(std::chrono::hours(1)));
        // One block for each item; the list adds none of its own.
        QCOMPARE(rendering.document()->blockCount(), 20000);
        QCOMPARE(shownText(rendering.document()->lastBlock()), u"item 19999"_qs);
    }

    void aLongTableIsBuiltInSlicesOfRows() {
        QString markdown = u"| a | b |\n|---|---|\n"_qs;
        for (int i = 0; i < 3000; ++i)
            markdown += u"| %1 | x |\n"_qs.arg(i);
        MarkdownRendering rendering(markdown, MarkdownTheme::light());
        QVERIFY2(!rendering.buildFor(std::chrono::milliseconds(1)), "one table was built in one go");
        QVERIFY(rendering.buildFor(std::chrono::hours(1)));
        // One line a row, all on the same columns, wide enough for the widest cell.
        const QVariant columns = rendering.document()->begin().blockFormat().property(kTableColumns);
        int rows = 0;
        for (QTextBlock b = rendering.document()->begin(); b.isValid(); b = b.next()) {
            // The rows are separate blocks, so they line up only if they carry the same column
            // boundaries.
            QCOMPARE(b.blockFormat().property(kTableColumns), columns);
            ++rows;
        }
        // The header row and 3,000 body rows.
        QCOMPARE(rows, 3001);
        // A tab leads into each cell, the first one included, which is how a cell reaches its
        // column's tab stop.
        QCOMPARE(shownText(rendering.document()->lastBlock()), u"\t2999\tx"_qs);
        const QList<qreal> boundaries = columns.value<QList<qreal>>();
        // Two columns have three boundaries: the outer two and the one between them.
        QCOMPARE(boundaries.size(), 3);
        const qreal widest = QFontMetricsF(rendering.document()->defaultFont()).horizontalAdvance(u"2999"_qs);
        // Asks for room for the widest number and 26 px more, twice the 13 px that wrapped cells
        // have as side padding.
        QVERIFY2(boundaries[1] >= widest + 26, qPrintable(QString::number(boundaries[1])));
    }

    // A table whose cells must wrap is a Qt table, in parts that line up.
    void aWrappingTableIsBuiltInPartsThatLineUp() {
        QString markdown = u"| a | b |\n|---|---|\n"_qs;
        // The long phrase three times over cannot fit on one line, which is what selects a Qt
        // table instead of one block for each row.
        for (int i = 0; i < 500; ++i)
            markdown += u"| %1 | %2 |\n"_qs.arg(i).arg(
                u"words that need more room than the page has "_qs.repeated(3));
        MarkdownRendering rendering(markdown, MarkdownTheme::light());
        // The width is set before the build, because the columns are to be fitted into it.
        rendering.document()->setTextWidth(590);
        QVERIFY(rendering.buildFor(std::chrono::hours(1)));
        QList<QTextLength> widths;
        int parts = 0;
        for (QTextFrame* frame : rendering.document()->rootFrame()->childFrames()) {
            auto* table = qobject_cast<QTextTable*>(frame);
            QVERIFY(table);
            // The first part's widths are the measure for those after it; different ones would
            // show as a step in the vertical rules.
            if (parts++ == 0)
                widths = table->format().columnWidthConstraints();
            QCOMPARE(table->format().columnWidthConstraints(), widths);
        }
        // Several tables for one Markdown table prove that it was divided; a single one would make
        // the comparison above empty.
        QVERIFY(parts > 1);
        QCOMPARE(widths.size(), 2);
        QCOMPARE(widths.first().type(), QTextLength::FixedLength);
        QVERIFY(widths[0].rawValue() + widths[1].rawValue() <= 590 - 40);
    }

    // One-line rows: each cell at its column's tab stop, aligned as its
    // column says; header cells centred unless the column has an alignment.
    void tableHasAlignmentsHeaderAndRules() {
        QList<QTextBlock> rows;
        for (QTextBlock b = blockWithText(*document_, u"Left"_qs); b.isValid(); b = b.next()) {
            // The table ends at the first block without column boundaries.
            if (!b.blockFormat().hasProperty(kTableColumns))
                break;
            rows.append(b);
        }
        QCOMPARE(rows.size(), 4);
        using Tab = QTextOption::TabType;
        // Only the fourth column differs between the two lists. It has no alignment of its own, so
        // its header is centred while its body cells start at the left.
        const Tab header[] = {Tab::LeftTab, Tab::CenterTab, Tab::RightTab, Tab::CenterTab};
        const Tab body[] = {Tab::LeftTab, Tab::CenterTab, Tab::RightTab, Tab::LeftTab};
        for (int row = 0; row < 4; ++row) {
            const QTextBlockFormat format = rows[row].blockFormat();
            const QList<QTextOption::Tab> tabs = format.tabPositions();
            QCOMPARE(tabs.size(), 4);
            for (int column = 0; column < 4; ++column)
                QCOMPARE(tabs[column].type, row == 0 ? header[column] : body[column]);
            QCOMPARE(format.property(kDecorationColour).value<QColor>(), MarkdownTheme::light().border);
            // A row is one line by design; a break in it would carry cells away from their tab
            // stops.
            QVERIFY(format.nonBreakableLines());
            // GitHub's zebra: every second body row.
            QCOMPARE(format.boolProperty(kTableShaded), row == 2);
        }
        // The first and last rows are flagged so that the outer edges can be drawn differently
        // from the rows between.
        QCOMPARE(rows.first().blockFormat().intProperty(kTableEdges), int(kFirstBlock));
        QCOMPARE(rows.last().blockFormat().intProperty(kTableEdges), int(kLastBlock));
        QCOMPARE(rows[2].blockFormat().property(kDecorationFill).value<QColor>(),
                 MarkdownTheme::light().secondaryBackground);
        // The tabs separate the cells, so "42" sits at the third stop, the right-aligned one.
        QCOMPARE(shownText(rows[2]), u"\tlonger cell\tcode\t42\te"_qs);
        QCOMPARE(formatOf(*document_, u"Centre"_qs).fontWeight(), int(QFont::DemiBold));
        QCOMPARE(formatOf(*document_, u"longer cell"_qs).fontWeight(), int(QFont::Normal));
    }

    // Setting a cell's first block format used to replace the cell format.
    void wrappedTableCellsKeepZebraPaddingAndRules() {
        // Too long for one line of the page, so the cells wrap and the table becomes a Qt table.
        const QString wide =
            u"a cell with many words that cannot fit on one line of the page "_qs.repeated(2);
        MarkdownRendering rendering(
            u"| Head | Other |\n|---|---|\n| %1 | x |\n| %1 | y |\n| %1 | z |\n"_qs.arg(wide),
            MarkdownTheme::light());
        rendering.document()->setTextWidth(590);
        QVERIFY(rendering.buildFor(std::chrono::hours(1)));
        QTextTable* table = tableStartingWith(*rendering.document(), u"Head"_qs);
        QVERIFY(table);
        // Row 0 is the header and rows 1 to 3 are the body, so the shaded second body row is row
        // 2.
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 2; ++column) {
                const QTextTableCellFormat cell = table->cellAt(row, column).format().toTableCellFormat();
                // The padding is read from the finished cell and not from the builder, so a format
                // replaced along the way shows up as zero.
                QCOMPARE(cell.leftPadding(), 13.0);
                QCOMPARE(cell.rightPadding(), 13.0);
                // 6 px each way around a line box, the text in the middle of it.
                QCOMPARE(cell.topPadding() + cell.bottomPadding(), 12.0);
                // The 12 px are not shared equally: more lies above the text than below it.
                QVERIFY(cell.topPadding() > cell.bottomPadding());
                const bool zebra = row == 2;
                QCOMPARE(cell.background().style() != Qt::NoBrush, zebra);
                if (zebra)
                    QCOMPARE(cell.background().color(), MarkdownTheme::light().secondaryBackground);
                // Each cell draws its left and top rules, the outer cells the others.
                QCOMPARE(cell.leftBorder(), 1.0);
                QCOMPARE(cell.topBorder(), 1.0);
                // In column 1, the last one, a right border is added; in column 0 the neighbour's
                // left border already draws that line.
                QCOMPARE(cell.rightBorder(), column == 1 ? 1.0 : 0.0);
                QCOMPARE(cell.bottomBorder(), row == 3 ? 1.0 : 0.0);
                QCOMPARE(cell.leftBorderBrush().color(), MarkdownTheme::light().border);
            }
        }
        // Collapsing would have Qt merge borders, while here the cells already divide the rules so
        // that each is drawn once.
        QVERIFY(!table->format().borderCollapse());
        const QTextBlock header = table->cellAt(0, 0).firstCursorPosition().block();
        // The mask leaves out vertical flags, which alignment() may hold as well.
        QCOMPARE(header.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }

    // A column is never narrower than its widest word: the wide table keeps its
    // words whole and scrolls sideways, the text after it stays in the window.
    void aWideTableKeepsItsWordsWhole() {
        QFile file(QStringLiteral(PLUMEWICK_VIEWS_FIXTURES "/wide-table.md"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        ShownPreview shown(QString::fromUtf8(file.readAll()));
        QVERIFY(shown.complete());
        qreal right = 0;
        for (QTextBlock block = blockWithText(*shown.view.document(), u"c1"_qs); block.isValid();
             block = block.next()) {
            if (block.text().contains(u"The text after"_qs))
                break;
            // Asking for the rectangle makes Qt lay the block out, so it has to come before the
            // line count is read.
            const QRectF rect = shown.layout()->blockBoundingRect(block);
            // More than one line would mean that a cell was broken; an empty cell may have none.
            QVERIFY2(block.layout()->lineCount() <= 1, qPrintable(block.text()));
            right = std::max(right, rect.right());
        }
        // The table must really be wider than the view, or whole words would prove nothing.
        QVERIFY(right > shown.view.viewport()->width());
        const QTextBlock after = blockWithText(*shown.view.document(), u"The text after"_qs);
        // The paragraph after the table keeps to the viewport although the document is now wider.
        QVERIFY(shown.layout()->blockBoundingRect(after).right() <= shown.view.viewport()->width());
    }

    // At 590 px the options table used to give its code column most of the
    // width, wrap the last column to a word a line, and make the preview
    // scroll sideways though nothing was wider than the view. Its columns now
    // share the width as a browser's do, and follow the view's width.
    void tableColumnsShareTheWidthAsInABrowser() {
        QFile file(QStringLiteral(PLUMEWICK_VIEWS_FIXTURES "/readme-like.md"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        ShownPreview shown(QString::fromUtf8(file.readAll()));
        QVERIFY(shown.complete());
        // Looks the block up at each call, so that a count taken after a resize belongs to the
        // document and layout of that moment.
        const auto meaningLines = [&] {
            const QTextBlock block = blockWithText(*shown.view.document(), u"Prints every step"_qs);
            // Called for its effect and not its result: the block is laid out before its lines are
            // counted.
            shown.layout()->blockBoundingRect(block);
            return block.layout()->lineCount();
        };
        const auto codeCell = [&] {
            const QTextBlock block = blockWithText(*shown.view.document(), u"--output-directory"_qs);
            shown.layout()->blockBoundingRect(block);
            return block;
        };
        // The count at 590 px, against which both later widths are measured.
        const int narrow = meaningLines();
        QVERIFY2(narrow <= 5, qPrintable(QString::number(narrow))); // not a word a line
        // The code breaks after its hyphens, never inside a word.
        const QTextBlock code = codeCell();
        QVERIFY(code.layout()->lineCount() > 1);
        for (int i = 1; i < code.layout()->lineCount(); ++i)
            QCOMPARE(code.text().at(code.layout()->lineAt(i).textStart() - 1), u'-');
        // A maximum of 0 means that there is nothing to scroll to sideways.
        QCOMPARE(shown.view.horizontalScrollBar()->maximum(), 0);

        shown.view.resize(1000, 324);
        // The new layout may follow the resize only after some turns of the event loop, hence the
        // retry.
        QTRY_VERIFY(meaningLines() < narrow);
        QCOMPARE(shown.view.horizontalScrollBar()->maximum(), 0);
        shown.view.resize(590, 324);
        // Back at the old width the old count must return, so the columns cannot have kept what
        // they were given at 1000 px.
        QTRY_COMPARE(meaningLines(), narrow);
        QCOMPARE(shown.view.horizontalScrollBar()->maximum(), 0);
    }

    // Rules and heading underlines used to be painted in the palette's Dark
    // colour, #9F9F9F in both themes; then a rule was a block background,
    // which Qt paints only over its 1 px text: 2 px instead of 4.
    void rulesAndUnderlinesUseTheBorderColour_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void rulesAndUnderlinesUseTheBorderColour() {
        QFETCH(bool, dark);
        const MarkdownTheme theme = dark ? MarkdownTheme::darkTheme() : MarkdownTheme::light();
        // One ruled heading and one rule between two paragraphs, so the loop below should meet
        // exactly one bar.
        auto document = renderMarkdown(u"# One\n\ntext\n\n---\n\nmore\n"_qs, theme);
        document->setTextWidth(590);
        const QAbstractTextDocumentLayout* layout = document->documentLayout();
        int bars = 0;
        bool underline = false;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QTextBlockFormat format = block.blockFormat();
            // With this property set Qt would draw a ruler of its own as well.
            QVERIFY(!format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
            QCOMPARE(format.background().style(), Qt::NoBrush);
            if (!format.hasProperty(kRuleThickness))
                continue;
            QCOMPARE(format.doubleProperty(kRuleThickness), 4.0); // GitHub's bar
            // Compared with the border colour of the theme in use, so a colour that ignores the
            // theme fails in at least one of the two rows.
            QCOMPARE(format.property(kDecorationColour).value<QColor>(), theme.border);
            // The bar is drawn from the block's top; the layout leaves room for it and 24 px.
            QCOMPARE(layout->blockBoundingRect(block.next()).top() - layout->blockBoundingRect(block).top(),
                     4.0 + 24);
            ++bars;
        }
        // The heading is the first block, and its underline is a property of its own, apart from
        // the rule's thickness.
        const QTextBlockFormat heading = document->begin().blockFormat();
        if (heading.hasProperty(kUnderlineColour)) {
            QCOMPARE(heading.property(kUnderlineColour).value<QColor>(), theme.border);
            underline = true;
        }
        QCOMPARE(bars, 1);
        QVERIFY(underline);
    }

    // Qt collapses a block's margin with the one above it, as CSS collapses
    // margins; but the padding and rule below a heading, a code box, an alert
    // or a table lie in that margin too, and the heading below swallowed them.
    // Distances between the tops of two blocks: a line box, then what CSS puts
    // between them.
    void paddingBelowABlockIsNotSwallowed_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<qreal>("distance");
        // The plainest case: a line box of 24 px and the heading's margin of 24 px put the tops 48
        // px apart.
        QTest::newRow("paragraph, heading")
            << u"text\n\n## Next\n"_qs << u"text"_qs << u"Next"_qs << 24.0 + 24;
        // A line box of 30, padding of 7, a rule of 1 and a margin of 24 make 62 px. If the margin
        // swallowed padding and rule, it would be 54.
        QTest::newRow("ruled heading, heading")
            << u"## Two\n\n### Three\n"_qs << u"Two"_qs << u"Three"_qs << 30.0 + 7 + 1 + 24;
        // The code line is 13.6 times 1.45, or 19.72 px high; with 16 of padding and 24 of margin
        // the distance is 59.72.
        QTest::newRow("code, heading")
            << u"```\ncode\n```\n\n# Next\n"_qs << u"code"_qs << u"Next"_qs << 13.6 * 1.45 + 16 + 24;
        QTest::newRow("alert, heading")
            << u"> [!NOTE]\n> body\n\n## Next\n"_qs << u"body"_qs << u"Next"_qs << 24.0 + 8 + 24;
        QTest::newRow("alert title, body") // GitHub's title line is as high as its text
            << u"> [!NOTE]\n> body\n"_qs << u"Note"_qs << u"body"_qs << 16.0 + 16;
        // A line of 24, padding of 6, a rule of 1 and a margin of 24 give 55 px. The upper text is
        // "\tb" because table rows start their cells with a tab.
        QTest::newRow("table, heading")
            << u"| a |\n|---|\n| b |\n\n## Next\n"_qs << u"\tb"_qs << u"Next"_qs << 24.0 + 6 + 1 + 24;
    }

    void paddingBelowABlockIsNotSwallowed() {
        QFETCH(QString, markdown);
        QFETCH(QString, upper);
        QFETCH(QString, lower);
        QFETCH(qreal, distance);
        auto document = renderMarkdown(markdown, MarkdownTheme::light());
        document->setTextWidth(590);
        QTextBlock top, bottom;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // The full text is compared, as a short one such as "a" might also occur inside other
            // words; if two blocks match, the later one is used.
            if (shownText(block) == upper)
                top = block;
            if (shownText(block) == lower)
                bottom = block;
        }
        QVERIFY(top.isValid() && bottom.isValid());
        const QAbstractTextDocumentLayout* layout = document->documentLayout();
        const qreal measured = layout->blockBoundingRect(bottom).top() - layout->blockBoundingRect(top).top();
        // Some distances are no whole number of pixels, 59.72 for one, so half a pixel either way
        // is accepted.
        QVERIFY2(qAbs(measured - distance) < 0.5,
                 qPrintable(u"%1 against %2"_qs.arg(measured).arg(distance)));
    }

    void quotesAreShownAndRawHtmlIsNot() {
        const QTextCharFormat quoted = formatOf(*document_, u"A block quote"_qs);
        // The muted colour sets a plain quote apart from an alert, whose body keeps the normal
        // text colour.
        QCOMPARE(quoted.foreground().color(), MarkdownTheme::light().mutedText);
        QVERIFY(blockWithText(*document_, u"A nested quote."_qs).isValid());
        const QString plain = document_->toPlainText();
        QVERIFY(!plain.contains(u"<span>"_qs));
        QVERIFY(!plain.contains(u"<script>"_qs));
        // Inline tags are dropped but the words between them stay.
        QVERIFY(plain.contains(u"inline html"_qs));
    }

    void linksKeepTheirTargets() {
        const QList<QString> expected = {
            u"https://example.org/docs"_qs,   u"https://www.example.com/path"_qs,
            u"mailto:someone@example.com"_qs,
            u"https://example.com/x.png"_qs, // a remote image is offered as a link
            u"file:///etc/passwd"_qs,         u"plumewick-test:do-something"_qs,
        };
        // The file link and the made-up scheme keep their targets in the document. Refusing them
        // is the click's business, which onlyWebAndMailLinksOpen() tests.
        QCOMPARE(anchors(*document_), expected);
        QCOMPARE(formatOf(*document_, u"link"_qs).foreground().color(), QColor(0x2c, 0x65, 0xcf));
    }

    void onlyTheLocalImageIsAnImage() {
        QStringList images;
        for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isImageFormat())
                    images.append(it.fragment().charFormat().toImageFormat().name());
            }
        }
        // One picture only, under its file URL: the remote one in the fixture must have become a
        // link.
        QCOMPARE(images, QStringList{QUrl::fromLocalFile(imagePath_).toString()});
        // Asks the document for the data under the name found in the text, which shows that the
        // name leads to the picture of 12 by 8 pixels.
        const QVariant loaded = document_->resource(QTextDocument::ImageResource, QUrl(images.first()));
        QCOMPARE(loaded.value<QImage>().size(), QSize(12, 8));
    }

    void darkThemeColours() {
        auto dark = renderMarkdown(u"text `code` [link](https://a.example)"_qs, MarkdownTheme::darkTheme());
        QCOMPARE(formatOf(*dark, u"text"_qs).foreground().color(), QColor(0xfb, 0xfb, 0xfc));
        QCOMPARE(formatOf(*dark, u"code"_qs).property(kInlineCodeFill).value<QColor>(),
                 QColor(0x25, 0x26, 0x2a));
        QCOMPARE(formatOf(*dark, u"link"_qs).foreground().color(), QColor(0x4c, 0x8e, 0xf8));
        // The theme is chosen by the window colour: 0x1e in each channel is dark, 0xef is light.
        QPalette window;
        window.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
        QVERIFY(MarkdownTheme::forPalette(window).dark);
        window.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
        QVERIFY(!MarkdownTheme::forPalette(window).dark);
    }

    void aLongDocumentFillsInToTheSameResult() {
        QString markdown;
        for (int i = 0; i < 3000; ++i)
            markdown +=
                u"## Section %1\n\nText with `code`.\n\n- [x] a\n- b\n\n> quote\n\n```\nx\n```\n\n| a | b |\n|---|--:|\n| 1 | 2 |\n\n"_qs
                    .arg(i);
        // The reference comes from renderMarkdown(), while the view below builds the same text in
        // slices.
        const QString whole = renderMarkdown(markdown, MarkdownTheme::light())->toPlainText();
        RecordingOpener opener;
        MarkdownView view(opener);
        view.resize(590, 324);
        view.show();
        view.showRendering(std::make_unique<MarkdownRendering>(markdown, MarkdownTheme::light()),
                           MarkdownTheme::light());
        // Waits for the first blocks only, so that the unfinished state can be seen before the
        // rest arrives.
        QTRY_VERIFY_WITH_TIMEOUT(!view.document()->isEmpty(), 60000);
        // Depends on 3,000 sections outlasting one slice; with a shorter text the test would say
        // nothing about filling in.
        QVERIFY2(!view.isRenderingComplete(), "the fixture should need more than one slice");
        // The beginning is built first, so a reader sees the start of the text while the rest is
        // made.
        QVERIFY(view.document()->toPlainText().startsWith(u"Section 0"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(view.isRenderingComplete(), 60000);
        QCOMPARE(view.document()->toPlainText(), whole);
        // toPlainText() alone does not settle how the text is divided, so the blocks are counted
        // too.
        QCOMPARE(view.document()->blockCount(),
                 renderMarkdown(markdown, MarkdownTheme::light())->blockCount());
    }

    // A long text is parsed on a thread of its own; the rendering and the
    // view that waits for it may go away while it runs (run this under the
    // sanitizers: the thread must touch nothing they freed).
    void aRenderingDroppedDuringItsParseLeavesNothingBehind() {
        const QString markdown = longMarkdown();
        // A temporary is destroyed at the end of its statement, while its parse may have hardly
        // begun; three rounds give the two threads more chances to overlap.
        for (int i = 0; i < 3; ++i)
            MarkdownRendering(markdown, MarkdownTheme::light());
        {
            // The inner scope ends the view while it still waits for the parse.
            RecordingOpener opener;
            MarkdownView view(opener);
            view.showRendering(std::make_unique<MarkdownRendering>(markdown, MarkdownTheme::light()),
                               MarkdownTheme::light());
            QVERIFY(!view.isRenderingComplete());
        }
        // Switched away and back: the last rendering shown is the one built.
        RecordingOpener opener;
        MarkdownView view(opener);
        view.resize(590, 324);
        view.showRendering(std::make_unique<MarkdownRendering>(markdown, MarkdownTheme::light()),
                           MarkdownTheme::light());
        // Replaces the long rendering before it is complete. Its late result must not reach the
        // view, which would then show something other than "Short".
        view.showRendering(std::make_unique<MarkdownRendering>(u"# Short\n"_qs, MarkdownTheme::light()),
                           MarkdownTheme::light());
        QTRY_VERIFY_WITH_TIMEOUT(view.isRenderingComplete(), 60000);
        QCOMPARE(view.document()->toPlainText(), u"Short"_qs);
    }

    // cmark-gfm's blocks for the preview: zeroed when given, kept when grown,
    // wiped when freed (they held the document's text).
    void parseMemoryGivesZeroedBlocksAndWipesFreedOnes() {
        cmark_mem* mem = ParseMemory::allocator();
        const QByteArray secret("secret document text");
        // 64 KiB to begin with, so the megabyte asked for further down cannot fit.
        ParseMemory memory(64 * 1024);
        char* kept = nullptr;
        char* text = nullptr;
        {
            // While this object lives, the allocator takes its blocks from memory; the scope ends
            // that without freeing the blocks.
            const ParseMemory::Use use(memory);
            // The order matters: text is allocated last and can grow in place, while kept has a
            // block behind it and must move.
            kept = static_cast<char*>(mem->calloc(1, 24));
            text = static_cast<char*>(mem->calloc(3, 10));
            QVERIFY(std::all_of(text, text + 30, [](char c) { return c == 0; }));
            // The 20 bytes fit in the 30 allocated and serve as the contents that have to be wiped
            // later.
            std::memcpy(text, secret.constData(), size_t(secret.size()));
            // The last block grows where it lies; another moves, with its bytes.
            QCOMPARE(static_cast<char*>(mem->realloc(text, 64)), text);
            char* moved = static_cast<char*>(mem->realloc(kept, 4096));
            QVERIFY(moved != kept);
            kept = moved;
            // The old 24 bytes were zero and the added ones must be as well, though a plain
            // realloc promises nothing about them.
            QVERIFY(std::all_of(kept, kept + 4096, [](char c) { return c == 0; }));
            // Larger than the 64 KiB given at the start; writing the last byte shows that the full
            // size can be used.
            char* large = static_cast<char*>(mem->calloc(1, 1024 * 1024));
            large[1024 * 1024 - 1] = 'x';
            mem->free(large);
        }
        // The block outlives the Use it was allocated in.
        QCOMPARE(QByteArray(text, secret.size()), secret);
        mem->free(text); // on another turn, as the build frees the tree
        // The chunk is still mapped for the block still alive.
        QVERIFY(std::all_of(text, text + 64, [](char c) { return c == 0; }));
        // Freed last on purpose: the read of text just above relies on this block being alive.
        mem->free(kept);
        // Outside any Use, blocks come from malloc and are freed the same way.
        char* loose = static_cast<char*>(mem->realloc(nullptr, 16));
        QVERIFY(loose);
        mem->free(loose);
    }

    // A long text is cut into parts only where cmark-gfm has closed every
    // block: the lines (1-based) where parts begin.
    void textPartsBeginAtHeadingsThatCloseEverything_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QList<int>>("starts");
        const QString filler = u"Some words.\n\n"_qs;
        QTest::newRow("headings") << filler + u"# A\n\ntext\n\n## Bee\n\n###### C\n"_qs
                                  << QList<int>{3, 7, 9};
        // "# B" comes 5 bytes in, less than the minimum of 8, so no part begins there.
        QTest::newRow("too close") << u"# A\n\n# B\n"_qs << QList<int>{};
        QTest::newRow("no blank line before") << filler + u"text\n# A\n"_qs << QList<int>{};
        // "#tag" has no space, seven signs are one too many, and the last line is indented; none
        // of them is taken as a place to cut.
        QTest::newRow("not a heading")
            << filler + u"#tag\n\n####### seven\n\n # indented\n"_qs << QList<int>{};
        QTest::newRow("inside fenced code")
            << filler + u"```\n\n# A\n```\n\n# B\n~~~~\n\n# C\n~~~\n\n# D\n"_qs << QList<int>{8};
        QTest::newRow("inside an HTML comment")
            << filler + u"<!-- a\n\n# A\n-->\n\n# B\n<pre>\n\n# C\n"_qs << QList<int>{8};
        QTest::newRow("CRLF") << u"Some words.\r\n\r\n# A\r\n"_qs << QList<int>{3};
        // A definition applies to the whole text, including what stands before it, so its presence
        // rules out cutting altogether.
        QTest::newRow("a reference definition") << filler + u"# A\n\n[a]: /url\n"_qs << QList<int>{};
        QTest::newRow("a footnote") << filler + u"# A\n\n[^1]: note\n"_qs << QList<int>{};
        // A definition within code defines nothing, but it rules out cuts all the same; the result
        // is then merely slower, not different.
        QTest::newRow("a definition in code") << filler + u"# A\n\n```\n[a]: /url\n```\n"_qs << QList<int>{};
        QTest::newRow("a lone CR") << filler + u"# A\rtext\n"_qs << QList<int>{};
    }

    void textPartsBeginAtHeadingsThatCloseEverything() {
        QFETCH(QString, markdown);
        QFETCH(QList<int>, starts);
        const QByteArray utf8 = markdown.toUtf8();
        QList<int> lines;
        for (const qsizetype offset : partBoundaries(utf8, 8))
            lines.append(int(utf8.first(offset).count('\n')) + 1);
        QCOMPARE(lines, starts);
    }

    // Parsed in parts, a long text gives the document it gives whole: the
    // blocks, their formats and text, the source lines and the anchors.
    void aTextParsedInPartsRendersAsAWhole() {
        QString markdown;
        // The same heading opens each round, so anchor numbers have to be carried across parts.
        // Headings inside quotes, code and comments are there to tempt a cut where none may be.
        for (int i = 0; i < 900; ++i) {
            markdown += u"# Notes\n\nSection %1 with `code`, a[^x] and **strong** text.\n\n"_qs.arg(i);
            markdown += u"- one\n- two\n  1. nested\n\n> quoted\n> # inside\n\n"_qs;
            markdown += u"```\nfenced\n\n# not a heading\n```\n\n<!--\n\n# hidden\n-->\n\n"_qs;
            markdown += u"| a | b |\n|---|--:|\n| %1 | x |\n\n"_qs.arg(i);
        }
        QVERIFY(markdown.toUtf8().size() > MarkdownRendering::kPartBytes); // parsed on its thread
        // Makes sure that the text is really cut, and often; without cuts the comparison below
        // would hold trivially.
        QVERIFY(partBoundaries(markdown.toUtf8(), 1024).size() > 100);
        // A part size no text can reach keeps this rendering in one piece.
        const auto whole = builtRendering(std::make_unique<MarkdownRendering>(
            markdown, MarkdownTheme::light(), std::numeric_limits<qsizetype>::max()));
        const auto parts =
            builtRendering(std::make_unique<MarkdownRendering>(markdown, MarkdownTheme::light(), 1024));
        // The first, second and last of 900 equal headings: the first has no number, so the last
        // is number 899.
        const QString difference = firstDifference(*whole, *parts, int(markdown.count(u'\n')),
                                                   {u"notes"_qs, u"notes-1"_qs, u"notes-899"_qs});
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // Equal answers for an unknown name would pass the comparison, so the name is also shown
        // to exist.
        QVERIFY(whole->anchorPosition(u"notes-899"_qs) > 0);
    }

    // Whatever line a part is cut at (those where a part may not begin are
    // passed over), and with a cut at every line at once, the rendering is
    // the whole text's. The texts put a heading after a blank line inside
    // what the whole parse keeps open or reads differently.
    void cuttingAtAnyLineRendersAsAWhole_data() {
        QTest::addColumn<QString>("markdown");
        // The definition stands after the heading, so a part parsed without it would show "[s]" as
        // plain text.
        QTest::newRow("reference defined later")
            << u"See [the site][s] and [s].\n\n# Next\n\n[s]: /site\n"_qs;
        QTest::newRow("reference defined earlier") << u"[s]: /site\n\n# Next\n\n[s] and [x][s]\n"_qs;
        QTest::newRow("reference only in code") << u"Text [s].\n\n```\n[s]: /site\n```\n\n# Next\n\n[s]\n"_qs;
        QTest::newRow("footnote defined later") << u"A note[^n].\n\n# Next\n\n[^n]: The note.\n"_qs;
        // "lazy" belongs to the quote without a sign of its own, and the same happens again right
        // under the heading.
        QTest::newRow("lazy continuation") << u"> quoted\nlazy\n\n# Next\n> again\nlazy\n"_qs;
        QTest::newRow("fence over a heading") << u"```\n\n# in code\n```\n\n# Next\n"_qs;
        QTest::newRow("indented fence") << u"   ~~~\n\n# in code\n  ~~~\n\n# Next\n"_qs;
        QTest::newRow("unclosed fence") << u"Text\n\n```\n\n# in code\n\n# still\n"_qs;
        // The fence in the item ends with the item, so the marks at the left margin open a new
        // one, and "# in code" lies inside it.
        QTest::newRow("fence in a list, closed at the top")
            << u"- a\n  ```\n```\n\n# in code\n```\n\n# Next\n"_qs;
        // The HTML block lasts until the blank line and its fence opens nothing. "# Next" is a
        // heading, but the fence under it does open and takes in "# After".
        QTest::newRow("fence in an HTML block") << u"<div>\n```\n\n# Next\n```\n\n# After\n"_qs;
        QTest::newRow("HTML comment over a heading") << u"<!--\n\n# hidden\n-->\n\n# Next\n"_qs;
        // A "pre" block is ended by its closing tag and not by a blank line, so the first heading
        // is hidden.
        QTest::newRow("pre over a heading") << u"<pre>\n\n# hidden\n</pre>\n\n# Next\n"_qs;
        QTest::newRow("comment in a list, another at the top")
            << u"- a\n  <!--\n<!--\n\n# hidden\n-->\n\n# Next\n"_qs;
        // A blank line between items makes a list loose, which changes its spacing; a cut must not
        // turn one kind into the other.
        QTest::newRow("loose and tight lists")
            << u"- a\n\n- b\n\n# Next\n\n- c\n- d\n\n# After\n\n1. e\n\n   f\n"_qs;
        QTest::newRow("list item continued") << u"- a\n\n  # in the item\n\n# Next\n\n  indented\n"_qs;
        QTest::newRow("tables") << u"| a | b |\n|---|--:|\n| 1 | 2 |\n\n# Next\n| c |\n|---|\n| 3 |\n"_qs;
        QTest::newRow("setext headings") << u"Title\n=====\n\n# Next\nSub\n---\n\n# After\n"_qs;
        QTest::newRow("block quote") << u"> a\n>\n> # inside\n\n# Next\n> b\n>\n\n# After\n"_qs;
        // The anchors come out as a, a-1 and a-2, and then a-1-1 for "A-1", whose own name is
        // already taken.
        QTest::newRow("same headings") << u"# A\n\n# A\n\n## A\n\n# A-1\n"_qs;
        QTest::newRow("CRLF") << u"Text\r\n\r\n# Next\r\n\r\n```\r\n\r\n# code\r\n"_qs;
        QTest::newRow("lone CR") << u"Text\r\r# Next\n\n# After\n"_qs;
    }

    void cuttingAtAnyLineRendersAsAWhole() {
        QFETCH(QString, markdown);
        const QByteArray utf8 = markdown.toUtf8();
        // Holds the byte after each line break, apart from a break that ends the text, as no line
        // starts there.
        std::vector<qsizetype> lineStarts;
        for (qsizetype at = utf8.indexOf('\n'); at >= 0 && at + 1 < utf8.size();
             at = utf8.indexOf('\n', at + 1))
            lineStarts.push_back(at + 1);
        // The first line has no entry in the list, hence the extra one.
        const int lines = int(lineStarts.size()) + 1;
        // Names from all the rows together; those a row does not have are expected to be equally
        // unknown to both renderings.
        const QStringList anchorNames{u"next"_qs, u"after"_qs, u"a"_qs,    u"a-1"_qs,
                                      u"a-2"_qs,  u"a-1-1"_qs, u"fn-n"_qs, u"fnref-n"_qs};
        // An empty list of cuts gives the reference, parsed in one piece.
        const auto whole = builtRendering(
            std::make_unique<MarkdownRendering>(markdown, MarkdownTheme::light(), std::vector<qsizetype>{}));
        int cutsThatMayBegin = 0;
        for (const qsizetype cut : lineStarts) {
            // Counts the cuts that can take effect; the others are passed in too, to show that
            // they are ignored.
            cutsThatMayBegin += mayBeginPart(utf8, cut) ? 1 : 0;
            const auto parts = builtRendering(std::make_unique<MarkdownRendering>(
                markdown, MarkdownTheme::light(), std::vector<qsizetype>{cut}));
            const QString difference = firstDifference(*whole, *parts, lines, anchorNames);
            QVERIFY2(difference.isEmpty(), qPrintable(u"cut at byte %1: "_qs.arg(cut) + difference));
        }
        // Without one real cut the row would compare a whole rendering with another whole one.
        QVERIFY(cutsThatMayBegin > 0);
        // Offers the cuts together, so a part may now begin and end at a cut, and numbering has to
        // pass through more than one seam.
        const auto everyLine =
            builtRendering(std::make_unique<MarkdownRendering>(markdown, MarkdownTheme::light(), lineStarts));
        const QString difference = firstDifference(*whole, *everyLine, lines, anchorNames);
        QVERIFY2(difference.isEmpty(), qPrintable(u"cut at every line: "_qs + difference));
    }

    // The process ends normally while a parse still runs on its thread.
    void theProcessEndsCleanlyDuringAParse() {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Makes main() take its early branch in the child, which is this same program and would
        // otherwise run the tests again.
        environment.insert(u"PLUMEWICK_PREVIEW_EXIT_DURING_PARSE"_qs, u"1"_qs);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray errors = child.readAllStandardError();
        // The child returns 1 if its parse was already over, so a run that missed the moment fails
        // instead of passing for the wrong reason.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, errors.constData());
        // The reports of address and thread sanitizers name themselves in the error output, and
        // may appear there even if the exit code is not looked at.
        QVERIFY2(!errors.contains("Sanitizer"), errors.constData());
    }

    void emptyTextGivesAnEmptyDocument() {
        auto document = renderMarkdown(QString(), MarkdownTheme::light());
        QCOMPARE(document->toPlainText(), QString());
    }

    void deepNestingDoesNotCrash() {
        // 20,000 quote signs nest that many quotes, enough to exhaust the stack of code that calls
        // itself once for each level.
        ShownPreview shown(QString(20000, u'>') + u" deep"_qs);
        QVERIFY(shown.complete());
        QVERIFY(shown.view.document()->toPlainText().contains(u"deep"_qs));
        // Asks for the size of the whole document, so the layout has to get through the nesting as
        // well as the build.
        QVERIFY(shown.layout()->documentSize().height() > 0);
    }

    // Copy used to carry U+2009 around inline code, list numbers written as
    // text, and tables cell by cell on lines of their own.
    void copyGivesTheRenderedCharacters() {
        ShownPreview shown(
            u"Run `make install` now.\nNext  line\\\nbroken.\n\n"
            "| a | b |\n|---|---|\n| 1 | 2 |\n|  | 4 |\n\n"
            "7. seven\n8. eight\n\n- [x] done\n\n"
            "[![badge](https://ci.example/b.svg)](https://ci.example)\n\n> [!TIP]\n> Hint.\n"_qs);
        QVERIFY(shown.complete());
        shown.view.selectAll();
        shown.view.copy();
        // The soft break becomes a space and the backslash a line break, cells are divided by
        // tabs, and the row with an empty first cell begins with one. List numbers and task boxes
        // are drawn and so not copied, and the badge gives its alternative text.
        QCOMPARE(
            QGuiApplication::clipboard()->text(),
            u"Run make install now. Next line\nbroken.\na\tb\n1\t2\n\t4\nseven\neight\ndone\nbadge\nTip\nHint."_qs);
    }

    // Each block runs in the direction of its first strong character, as
    // GitHub's dir="auto" blocks do; table rows and code run left to right.
    void blocksRunInTheDirectionOfTheirFirstStrongCharacter_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("block");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("latin") << u"Hello \u05e9\u05dc\u05d5\u05dd"_qs << u"Hello"_qs << false;
        QTest::newRow("hebrew") << u"\u05e9\u05dc\u05d5\u05dd hello"_qs << u"hello"_qs << true;
        // Digits and brackets have no strong direction, nor does the digit in the code span, so
        // the first Arabic letter decides.
        QTest::newRow("after digits") << u"12 (`3`) \u0645\u0631\u062d\u0628\u0627"_qs << u"12"_qs << true;
        QTest::newRow("list item") << u"- \u05e9\u05dc\u05d5\u05dd\n- b\n"_qs << u"\u05e9"_qs << true;
        QTest::newRow("heading") << u"# \u05e9\u05dc\u05d5\u05dd\n"_qs << u"\u05e9"_qs << true;
        // Code stays left to right even when its first letter is Hebrew.
        QTest::newRow("code") << u"```\n\u05e9\u05dc\u05d5\u05dd\n```\n"_qs << u"\u05e9"_qs << false;
        QTest::newRow("table row") << u"| \u05e9 |\n|---|\n| \u05dc |\n"_qs << u"\u05dc"_qs << false;
    }

    void blocksRunInTheDirectionOfTheirFirstStrongCharacter() {
        QFETCH(QString, markdown);
        QFETCH(QString, block);
        QFETCH(bool, rightToLeft);
        auto document = renderMarkdown(markdown, MarkdownTheme::light());
        const QTextBlock found = blockWithText(*document, block);
        QVERIFY2(found.isValid(), qPrintable(document->toPlainText()));
        QCOMPARE(found.textDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        // textDirection() can be worked out by Qt from the text when the format leaves it open;
        // this checks that the format states it.
        QCOMPARE(found.blockFormat().layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    }

    void doubleSpacesShowAsOne() {
        // The tab collapses like the double space, while the two spaces in the code span stay.
        auto document = renderMarkdown(u"two  spaces,\ta tab and `code  kept`"_qs, MarkdownTheme::light());
        QCOMPARE(document->toPlainText(), u"two spaces, a tab and code  kept"_qs);
    }

    void headingsGetGitHubAnchors_data() {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("anchor");
        QTest::newRow("words") << u"Usage and options"_qs << u"usage-and-options"_qs;
        // The signs are dropped and each space becomes a hyphen. With "&" gone its two spaces
        // leave two hyphens: "c--qt-why".
        QTest::newRow("punctuation") << u"C++ & Qt: why?"_qs << u"c--qt-why"_qs;
        // Hyphens and underscores are kept, so space, dash and space turn into three hyphens.
        QTest::newRow("kept marks") << u"snake_case - dash"_qs << u"snake_case---dash"_qs;
        QTest::newRow("non-ASCII") << u"Ünïcode Ärger"_qs << u"ünïcode-ärger"_qs;
        QTest::newRow("markup") << u"The `code` *way*"_qs << u"the-code-way"_qs;
    }

    void headingsGetGitHubAnchors() {
        QFETCH(QString, heading);
        QFETCH(QString, anchor);
        MarkdownRendering rendering(u"## "_qs + heading + u"\n"_qs, MarkdownTheme::light());
        QVERIFY(rendering.buildFor(std::chrono::hours(1)));
        // The heading is the first block, so its anchor is at position 0, and a wrong name cannot
        // pass unless it also gives 0.
        QCOMPARE(rendering.anchorPosition(anchor), 0);
        // The name is carried by the heading's own characters, and its first three letters are
        // enough to find them.
        QCOMPARE(
            formatOf(*rendering.document(), shownText(rendering.document()->begin()).left(3)).anchorNames(),
            QStringList{anchor});
    }

    void repeatedHeadingsAreNumbered() {
        // The third heading wants "notes-1", which the second already has, and becomes
        // "notes-1-1"; the fourth goes on counting with "notes-2".
        MarkdownRendering rendering(u"# Notes\n\n# Notes\n\n# Notes-1\n\n# Notes\n"_qs,
                                    MarkdownTheme::light());
        QVERIFY(rendering.buildFor(std::chrono::hours(1)));
        QList<int> positions;
        for (const QString& name : {u"notes"_qs, u"notes-1"_qs, u"notes-1-1"_qs, u"notes-2"_qs})
            positions.append(rendering.anchorPosition(name));
        // The names are listed in the order of their headings, so their positions must rise; the
        // first is checked to be 0 or more, as a missing anchor could sort in front.
        QVERIFY2(std::is_sorted(positions.begin(), positions.end()) && positions.first() >= 0,
                 qPrintable(QString::number(positions.first())));
        // No two neighbours are equal, which together with the order means four different places.
        QCOMPARE(std::adjacent_find(positions.begin(), positions.end()), positions.end());
    }

    void anInPageLinkScrollsToItsHeading() {
        QString markdown = u"[Go](#far-away)\n\n"_qs;
        // 200 paragraphs put the heading far below a view 324 px high, so the scroll bar has to
        // move.
        for (int i = 0; i < 200; ++i)
            markdown += u"Paragraph %1\n\n"_qs.arg(i);
        markdown += u"## Far away\n\nThe end.\n"_qs;
        ShownPreview shown(markdown);
        QVERIFY(shown.complete());
        QCOMPARE(shown.view.verticalScrollBar()->value(), 0);
        // Emitting the signal stands in for the click, so the test does not depend on where the
        // link is painted.
        emit shown.view.anchorClicked(QUrl(u"#far-away"_qs));
        const QTextBlock heading = blockWithText(*shown.view.document(), u"Far away"_qs);
        // The heading ends up below the top edge by the document's margin, the same distance the
        // first block has before scrolling.
        QCOMPARE(
            shown.view.verticalScrollBar()->value(),
            int(shown.layout()->blockBoundingRect(heading).top() - shown.view.document()->documentMargin()));
        // A link within the page is dealt with by the view and not handed to the desktop.
        QVERIFY(shown.opener.opened.isEmpty());
    }

    void footnotesLinkBothWays() {
        MarkdownRendering rendering(u"Text.[^a] Again.[^a]\n\n[^a]: The note.\n"_qs, MarkdownTheme::light());
        QVERIFY(rendering.buildFor(std::chrono::hours(1)));
        QTextDocument& document = *rendering.document();
        const QTextCharFormat reference = formatOf(document, u"Text."_qs.left(1));
        Q_UNUSED(reference);
        QStringList hrefs = anchors(document);
        // Both references lead to "#fn-1" and anchors() joins them, as no other link lies between.
        // The note then has one link back for each reference.
        QCOMPARE(hrefs, (QStringList{u"#fn-1"_qs, u"#fnref-1"_qs, u"#fnref-1-2"_qs}));
        const QTextBlock text = document.begin();
        bool superscript = false;
        for (auto it = text.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorHref() == u"#fn-1"_qs)
                superscript =
                    it.fragment().charFormat().verticalAlignment() == QTextCharFormat::AlignSuperScript;
        }
        QVERIFY(superscript);
        // The label "a" is shown as the note's number, the same for both references.
        QVERIFY2(text.text().startsWith(u"Text.[1] Again.[1]"_qs), qPrintable(text.text()));
        const int note = rendering.anchorPosition(u"fn-1"_qs);
        // The notes stand at the end, after the last reference to them.
        QVERIFY(note > rendering.anchorPosition(u"fnref-1-2"_qs));
        QVERIFY(rendering.anchorPosition(u"fnref-1"_qs) >= 0);
        QVERIFY(blockWithText(document, u"The note."_qs).position() >= note);
        // Notes are set smaller than the body's 16 px.
        QCOMPARE(formatOf(document, u"The note."_qs).intProperty(QTextFormat::FontPixelSize), 12);
    }

    void alertsShowTheirKind_data() {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("kind");
        QTest::newRow("note") << u"[!NOTE]"_qs << u"Note"_qs << int(AlertKind::Note);
        QTest::newRow("tip") << u"[!TIP]"_qs << u"Tip"_qs << int(AlertKind::Tip);
        QTest::newRow("important") << u"[!IMPORTANT]"_qs << u"Important"_qs << int(AlertKind::Important);
        QTest::newRow("warning") << u"[!WARNING]"_qs << u"Warning"_qs << int(AlertKind::Warning);
        // The marker is recognised in lower case too, and the title has its usual capital.
        QTest::newRow("caution") << u"[!caution]"_qs << u"Caution"_qs << int(AlertKind::Caution);
    }

    void alertsShowTheirKind() {
        QFETCH(QString, marker);
        QFETCH(QString, title);
        QFETCH(int, kind);
        for (const bool dark : {false, true}) {
            const MarkdownTheme theme = dark ? MarkdownTheme::darkTheme() : MarkdownTheme::light();
            auto document = renderMarkdown(u"> "_qs + marker + u"\n> Body text.\n"_qs, theme);
            QVERIFY2(!document->toPlainText().contains(u"[!"_qs), qPrintable(document->toPlainText()));
            const QTextBlock heading = blockWithText(*document, title);
            QVERIFY(heading.isValid());
            QCOMPARE(shownText(heading), title);
            // The title block begins with the icon, an inline object in the text. shownText()
            // leaves it out, which is why the comparison above sees the title alone.
            const QTextCharFormat icon = QTextCursor(heading).block().begin().fragment().charFormat();
            QCOMPARE(icon.objectType(), int(kAlertIconObject));
            QCOMPARE(icon.intProperty(kObjectKind), kind);
            const QColor accent = formatOf(*document, title).foreground().color();
            QCOMPARE(icon.colorProperty(kObjectColour), accent);
            // A kind missing from the colours could fall back to one of these two and would still
            // agree with its own icon and bar.
            QVERIFY(accent != theme.text && accent != theme.mutedText);
            const auto bars = heading.blockFormat().property(kQuoteBars).value<QList<QuoteBar>>();
            QCOMPARE(bars.size(), 1);
            QCOMPARE(QColor::fromRgba(bars.first().colour), accent);
            const QTextBlock body = blockWithText(*document, u"Body text."_qs);
            // The same bar on both blocks lets it be drawn without a gap between title and body.
            QCOMPARE(body.blockFormat().property(kQuoteBars).value<QList<QuoteBar>>(), bars);
            QCOMPARE(formatOf(*document, u"Body text."_qs).foreground().color(), theme.text);
        }
    }

    void onlyAWholeMarkerLineMakesAnAlert_data() {
        QTest::addColumn<QString>("markdown");
        // Words after the marker on its line, an unknown kind, or a place inside a list each leave
        // an ordinary quote with the marker readable.
        QTest::newRow("text on the line") << u"> [!NOTE] not alone\n"_qs;
        QTest::newRow("unknown kind") << u"> [!INFO]\n> text\n"_qs;
        QTest::newRow("inside a list") << u"- > [!NOTE]\n  > text\n"_qs;
    }

    void onlyAWholeMarkerLineMakesAnAlert() {
        QFETCH(QString, markdown);
        auto document = renderMarkdown(markdown, MarkdownTheme::light());
        // The brackets still being in the text shows that the marker was not taken for an alert.
        QVERIFY2(document->toPlainText().contains(u"[!"_qs), qPrintable(document->toPlainText()));
    }

    void widePicturesShrinkToTheTextWidth() {
        // Four times as wide as high and wider than the view, so it has to shrink and its
        // proportions are easily checked.
        QImage wide(1200, 300, QImage::Format_RGB32);
        wide.fill(Qt::red);
        const QString widePath = dir_.filePath(u"wide.png"_qs);
        QVERIFY(wide.save(widePath));
        ShownPreview shown(u"![wide](%1)\n\n![small](%2)\n"_qs.arg(widePath, imagePath_));
        QVERIFY(shown.complete());
        // The document's margin is taken off at both sides.
        const qreal textWidth = shown.view.viewport()->width() - 2 * shown.view.document()->documentMargin();
        const QTextBlock first = shown.view.document()->begin();
        const QRectF wideRect = shown.layout()->blockBoundingRect(first);
        QVERIFY2(qAbs(first.layout()->lineAt(0).naturalTextWidth() - textWidth) < 1,
                 qPrintable(QString::number(first.layout()->lineAt(0).naturalTextWidth())));
        // A picture stands on the baseline, so the line's ascent is its height: a quarter of the
        // width, as in the file.
        QVERIFY(qAbs(first.layout()->lineAt(0).ascent() - textWidth / 4) < 1);
        QVERIFY(wideRect.width() <= textWidth + 1);
        const QTextBlock second = first.next();
        QCOMPARE(second.layout()->lineAt(0).naturalTextWidth(), 12.0); // never enlarged
    }

    // Qt gives a line the height of an object it tried and moved to the next
    // line: a picture that wrapped opened a gap of its own height, half above
    // and half below the text in front of it.
    void aWrappedPictureLeavesTheLineBeforeItAlone_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QString>("before");
        // Wider than the page, so it is scaled to the full text width and finds no room beside the
        // words.
        QTest::newRow("wider than the text") << QSize(1200, 300) << u"A picture:"_qs;
        // Narrower than the page, but not than what the eight words leave of the line.
        QTest::newRow("narrower, pushed down") << QSize(300, 100) << u"words "_qs.repeated(8);
    }

    void aWrappedPictureLeavesTheLineBeforeItAlone() {
        QFETCH(QSize, picture);
        QFETCH(QString, before);
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::green);
        // The width is part of the name, so the rows do not overwrite each other's file.
        const QString path = dir_.filePath(u"wrapped-%1.png"_qs.arg(picture.width()));
        QVERIFY(image.save(path));
        ShownPreview shown(u"%1 ![p](%2) and after.\n"_qs.arg(before, path));
        QVERIFY(shown.complete());
        const QTextBlock block = shown.view.document()->begin();
        shown.layout()->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        // The picture's place in the text is a single U+FFFC, and its line is the one holding that
        // position.
        const int at = int(block.text().indexOf(QChar::ObjectReplacementCharacter));
        const int pictureLine = lines->lineForTextPosition(at).lineNumber();
        // A picture that stayed on the first line would make the height checks below meaningless.
        QVERIFY2(pictureLine > 0, "the picture should wrap");
        for (int i = 0; i < lines->lineCount(); ++i) {
            if (i != pictureLine)
                QVERIFY2(lines->lineAt(i).height() < 24,
                         qPrintable(u"line %1: %2"_qs.arg(i).arg(lines->lineAt(i).height())));
        }
        const qreal textWidth = shown.view.viewport()->width() - 2 * shown.view.document()->documentMargin();
        // The height after scaling: 300 by 100 keeps its 100 px, while 1200 by 300 at a text width
        // of 560, say, becomes 140.
        const qreal height = std::min<qreal>(picture.width(), textWidth) * picture.height() / picture.width();
        QVERIFY2(qAbs(lines->lineAt(pictureLine).ascent() - height) < 1,
                 qPrintable(QString::number(lines->lineAt(pictureLine).ascent())));
    }

    void onlyHostlessFileUrlsAreLocal_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("local");
        QTest::newRow("file") << u"file:///tmp/a.png"_qs << true;
        QTest::newRow("path") << u"/tmp/a.png"_qs << true;
        // A host in a file URL can make the system reach for another machine, so it does not count
        // as local.
        QTest::newRow("file host") << u"file://server/share/a.png"_qs << false;
        // Even "localhost" is a host, and no exception is made for it.
        QTest::newRow("localhost") << u"file://localhost/tmp/a.png"_qs << false;
        QTest::newRow("network path") << u"//server/a.png"_qs << false;
        // A relative path has no known directory to start from and is refused.
        QTest::newRow("relative") << u"a.png"_qs << false;
        QTest::newRow("http") << u"http://example.org/a.png"_qs << false;
    }

    void onlyHostlessFileUrlsAreLocal() {
        QFETCH(QString, url);
        QFETCH(bool, local);
        QCOMPARE(isLocalImageReference(QUrl(url)), local);
    }

    void mailLinksLoseAttachments_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("opened");
        QTest::newRow("plain") << u"mailto:a@example.org"_qs << u"mailto:a@example.org"_qs;
        QTest::newRow("subject") << u"mailto:a@example.org?subject=Hi"_qs
                                 << u"mailto:a@example.org?subject=Hi"_qs;
        QTest::newRow("attach") << u"mailto:a@example.org?attach=/etc/passwd"_qs
                                << u"mailto:a@example.org"_qs;
        // The key is matched without regard to case, and the fields before and after it stay in
        // their order.
        QTest::newRow("attachment") << u"mailto:a@example.org?subject=x&Attachment=%2Fetc%2Fshadow&body=y"_qs
                                    << u"mailto:a@example.org?subject=x&body=y"_qs;
        // "%61" is an encoded "a", so the key has to be decoded before it is compared.
        QTest::newRow("encoded key") << u"mailto:a@example.org?%61ttach=~/.ssh/id_rsa"_qs
                                     << u"mailto:a@example.org"_qs;
        QTest::newRow("upper scheme") << u"MAILTO:a@example.org?ATTACH=x"_qs << u"mailto:a@example.org"_qs;
    }

    void mailLinksLoseAttachments() {
        QFETCH(QString, url);
        QFETCH(QString, opened);
        RecordingOpener opener;
        MarkdownView view(opener);
        // The signal brings the URL to the view as a click would, with no document needed.
        emit view.anchorClicked(QUrl(url));
        QCOMPARE(opener.opened, QList<QUrl>{QUrl(opened)});
    }

    void theViewFollowsSourceLines() {
        QString markdown;
        for (int i = 0; i < 400; ++i)
            markdown += u"Paragraph %1 of the text.\n\n"_qs.arg(i); // paragraph i starts on line 2i+1
        ShownPreview shown(markdown);
        // Asked before that part exists: scrolled there once it is built.
        shown.view.scrollToSourceLine(601);
        QVERIFY(shown.complete());
        QCOMPARE(shown.view.firstVisibleSourceLine(), 601);
        const QTextBlock block = blockWithText(*shown.view.document(), u"Paragraph 300 "_qs);
        QCOMPARE(shown.view.verticalScrollBar()->value(), int(shown.layout()->blockBoundingRect(block).top() -
                                                              shown.view.document()->documentMargin()));
        shown.view.scrollToSourceLine(42); // a blank line: the paragraph before it
        QCOMPARE(shown.view.firstVisibleSourceLine(), 41);
        shown.view.scrollToSourceLine(1);
        // The first line scrolls to the very top, margin included, and not just to the first
        // block.
        QCOMPARE(shown.view.verticalScrollBar()->value(), 0);
        QCOMPARE(shown.view.firstVisibleSourceLine(), 1);
    }

    void onlyWebAndMailLinksOpen_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << u"https://example.org/a"_qs << true;
        QTest::newRow("http") << u"http://example.org/a"_qs << true;
        QTest::newRow("mailto") << u"mailto:a@example.org"_qs << true;
        // The scheme's case makes no difference.
        QTest::newRow("upper case") << u"HTTPS://example.org/a"_qs << true;
        QTest::newRow("file") << u"file:///etc/passwd"_qs << false;
        QTest::newRow("custom") << u"plumewick-test:x"_qs << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_qs << false;
        // Without a scheme there is nothing to show that it is a web address, and the view does
        // not guess a file.
        QTest::newRow("relative") << u"notes.md"_qs << false;
        // No heading has this name, and even so the link is not passed to the opener.
        QTest::newRow("fragment") << u"#heading"_qs << false;
    }

    void onlyWebAndMailLinksOpen() {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        RecordingOpener opener;
        MarkdownView view(opener);
        emit view.anchorClicked(QUrl(url));
        // Opened once or not at all, so a link handed over twice fails too.
        QCOMPARE(opener.opened.size(), opened ? 1 : 0);
    }

    void clickingALinkOpensIt() {
        RecordingOpener opener;
        MarkdownView view(opener);
        view.resize(590, 324);
        view.showRendering(
            std::make_unique<MarkdownRendering>(
                u"[web](https://example.org/x) and [local](file:///etc/passwd)"_qs, MarkdownTheme::light()),
            MarkdownTheme::light());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (const QString& word : {u"web"_qs, u"local"_qs}) {
            QTextCursor at = view.document()->find(word);
            // One character into the word, so that the point clicked lies on the link and not at
            // its edge.
            at.setPosition(at.selectionStart() + 1);
            const QPoint point = view.cursorRect(at).center();
            // cursorRect() gives viewport coordinates, so the click goes to the viewport and not
            // to the view around it.
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
        }
        // Both words were clicked and one URL arrived: the file link was refused without
        // disturbing the other.
        QCOMPARE(opener.opened, QList<QUrl>{QUrl(u"https://example.org/x"_qs)});
    }

    void aRemoteImageMakesNoRequest() {
        QTcpServer server;
        // No port is named, so the system picks a free one and tests running side by side do not
        // collide.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString base = u"http://127.0.0.1:%1"_qs.arg(server.serverPort());
        // Three ways to name a remote picture: inline, as raw HTML, and through a reference.
        const QString markdown =
            u"![remote](%1/a.png)\n\n<img src=\"%1/b.png\">\n\n![ref][r]\n\n[r]: %1/c.png\n"_qs.arg(base);
        RecordingOpener opener;
        MarkdownView view(opener);
        view.resize(590, 324);
        view.showRendering(std::make_unique<MarkdownRendering>(markdown, MarkdownTheme::light()),
                           MarkdownTheme::light());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Painting and layout are forced, since either might be the moment when a picture is
        // fetched.
        view.grab();
        view.document()->documentLayout()->documentSize();
        QSignalSpy connections(&server, &QTcpServer::newConnection);
        // wait() returns false when 300 ms go by without a connection, which is the result wanted
        // here.
        QVERIFY2(!connections.wait(300), "the preview connected to the image's server");
        // Catches a connection that came before the spy was set up, as it would still be waiting
        // in the server.
        QVERIFY(!server.hasPendingConnections());
        // Asks for the picture outright, as the layout would, and must get nothing back.
        QVERIFY(view.previewDocument()
                    ->resource(QTextDocument::ImageResource, QUrl(base + u"/a.png"_qs))
                    .isNull());
        // Checked again because the request just made could itself have opened a connection.
        QVERIFY(!server.hasPendingConnections());
    }

private:
    // Holds the pictures the tests write, and removes them together with itself.
    QTemporaryDir dir_;
    QString imagePath_;
    // The rendered fixture, made once in initTestCase() and shared by the tests that only read it.
    std::unique_ptr<PreviewDocument> document_;
};

// Written out in place of QTEST_MAIN because the child process of
// theProcessEndsCleanlyDuringAParse() has to branch off before a test runs.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("PLUMEWICK_PREVIEW_EXIT_DURING_PARSE")) {
        // For theProcessEndsCleanlyDuringAParse: leaves while the parse runs.
        QGuiApplication app(argc, argv);
        MarkdownRendering rendering(longMarkdown(), MarkdownTheme::light());
        // Returning destroys the rendering and then the application while the parse is under way.
        // The result 1 tells the parent that the parse was already done and nothing was tested.
        return rendering.isParsed() ? 1 : 0;
    }
    QApplication app(argc, argv);
    // Fonts given in points are then measured at 96 dpi whatever the screen reports, which keeps
    // the pixel distances in the tests the same on different machines.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PreviewTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "PreviewTest.moc"
