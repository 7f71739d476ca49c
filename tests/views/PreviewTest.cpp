// The Markdown preview: the document built from the fixture that holds every
// construct, the link policy, and the promise never to reach the network.

#include "MarkdownRenderer.h"
#include "MarkdownView.h"
#include "UrlOpener.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include "RecordingOpener.h"

using namespace plumewick;

namespace {

QString fixture(const QString& imagePath)
{
    QFile file(QStringLiteral(PLUMEWICK_VIEWS_FIXTURES "/every-construct.md"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture missing");
    return QString::fromUtf8(file.readAll()).replace(u"@LOCAL_IMAGE@"_qs, imagePath);
}

QTextBlock blockWithText(QTextDocument& document, const QString& text)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.text().contains(text))
            return block;
    }
    return {};
}

// The character format at the first occurrence of text.
QTextCharFormat formatOf(QTextDocument& document, const QString& text)
{
    QTextCursor found = document.find(text);
    if (found.isNull())
        return {};
    QTextCursor at(&document);
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

QList<QString> anchors(QTextDocument& document)
{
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

// The first table whose first cell reads text (block quotes are tables too).
QTextTable* tableStartingWith(QTextDocument& document, const QString& text)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextTable* table = cursor.currentTable();
        if (table && table->cellAt(0, 0).firstCursorPosition().block().text() == text)
            return table;
    }
    return nullptr;
}

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        imagePath_ = dir_.filePath(u"local.png"_qs);
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(imagePath_));
        document_ = renderMarkdown(fixture(imagePath_), MarkdownTheme::light());
    }

    void headingsHaveTheirLevels()
    {
        const QStringList names = {u"one"_qs, u"two"_qs, u"three"_qs, u"four"_qs, u"five"_qs, u"six"_qs};
        for (int level = 1; level <= 6; ++level) {
            const QTextBlock block = blockWithText(*document_, u"Heading "_qs + names[level - 1]);
            QVERIFY2(block.isValid(), qPrintable(names[level - 1]));
            QCOMPARE(block.blockFormat().headingLevel(), level);
        }
        QVERIFY(formatOf(*document_, u"Heading one"_qs).intProperty(QTextFormat::FontPixelSize) > 16);
    }

    void inlineFormats()
    {
        const QTextCharFormat body = formatOf(*document_, u"Plain paragraph"_qs);
        QCOMPARE(body.intProperty(QTextFormat::FontPixelSize), 16);
        QCOMPARE(body.foreground().color(), QColor(0x06, 0x06, 0x06));
        QVERIFY(formatOf(*document_, u"emphasis"_qs).fontItalic());
        QCOMPARE(formatOf(*document_, u"strong text"_qs).fontWeight(), int(QFont::DemiBold));
        QVERIFY(formatOf(*document_, u"struck words"_qs).fontStrikeOut());
        QVERIFY(!body.fontStrikeOut());

        const QTextCharFormat code = formatOf(*document_, u"inline code"_qs);
        QVERIFY(code.fontFixedPitch());
        QCOMPARE(code.intProperty(QTextFormat::FontPixelSize), 14); // 0.85 em of 16 px
        QCOMPARE(code.background().color(), QColor(0xf7, 0xf7, 0xf9));
    }

    void codeBlocksKeepTheirLines()
    {
        const QTextBlock line = blockWithText(*document_, u"    return 0;"_qs);
        QVERIFY(line.isValid());
        QCOMPARE(line.text(), u"    return 0;"_qs);
        QCOMPARE(line.next().text(), u"}"_qs);
        QVERIFY(line.charFormat().fontFixedPitch() || QTextCursor(line).charFormat().fontFixedPitch());
        QTextFrame* frame = QTextCursor(line).currentFrame();
        QVERIFY(frame != document_->rootFrame());
        QCOMPARE(frame->frameFormat().background().color(), QColor(0xf7, 0xf7, 0xf9));
        QVERIFY(blockWithText(*document_, u"indented code block"_qs).isValid());
    }

    void listsNestAndTasksHaveBoxes()
    {
        const QTextBlock outer = blockWithText(*document_, u"Bullet one"_qs);
        const QTextBlock nested = blockWithText(*document_, u"Nested bullet"_qs);
        const QTextBlock deeper = blockWithText(*document_, u"Deeper bullet"_qs);
        QVERIFY(outer.textList() && nested.textList() && deeper.textList());
        QVERIFY(outer.textList()->format().indent() < nested.textList()->format().indent());
        QVERIFY(nested.textList()->format().indent() < deeper.textList()->format().indent());
        QCOMPARE(blockWithText(*document_, u"Bullet three"_qs).textList(), outer.textList());

        const QTextBlock first = blockWithText(*document_, u"First"_qs);
        QVERIFY(first.textList());
        QCOMPARE(first.textList()->format().style(), QTextListFormat::ListDecimal);
        QCOMPARE(first.textList()->itemNumber(blockWithText(*document_, u"Third"_qs)), 2);

        QCOMPARE(blockWithText(*document_, u"Unchecked task"_qs).blockFormat().marker(),
            QTextBlockFormat::MarkerType::Unchecked);
        QCOMPARE(blockWithText(*document_, u"Checked task"_qs).blockFormat().marker(),
            QTextBlockFormat::MarkerType::Checked);
        QCOMPARE(outer.blockFormat().marker(), QTextBlockFormat::MarkerType::NoMarker);
    }

    void orderedListsKeepTheirStart()
    {
        auto document = renderMarkdown(u"7. seven\n8. eight\n"_qs, MarkdownTheme::light());
        QCOMPARE(document->begin().text(), u"7. seven"_qs);
        QCOMPARE(document->begin().next().text(), u"8. eight"_qs);
    }

    void tableHasAlignmentsHeaderAndBorders()
    {
        QTextTable* table = tableStartingWith(*document_, u"Left"_qs);
        QVERIFY(table);
        QCOMPARE(table->rows(), 3);
        QCOMPARE(table->format().border(), 1.0);
        QCOMPARE(table->format().headerRowCount(), 1);
        const Qt::Alignment expected[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row) {
                const QTextBlock block = table->cellAt(row, column).firstCursorPosition().block();
                QCOMPARE(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, expected[column]);
            }
        }
        QCOMPARE(table->cellAt(0, 0).firstCursorPosition().block().text(), u"Left"_qs);
        QCOMPARE(formatOf(*document_, u"Centre"_qs).fontWeight(), int(QFont::DemiBold));
        QCOMPARE(table->cellAt(2, 2).firstCursorPosition().block().text(), u"42"_qs);
    }

    void quotesAreShownAndRawHtmlIsNot()
    {
        const QTextCharFormat quoted = formatOf(*document_, u"A block quote"_qs);
        QCOMPARE(quoted.foreground().color(), MarkdownTheme::light().mutedText);
        QVERIFY(blockWithText(*document_, u"A nested quote."_qs).isValid());
        const QString plain = document_->toPlainText();
        QVERIFY(!plain.contains(u"<span>"_qs));
        QVERIFY(!plain.contains(u"<script>"_qs));
        QVERIFY(plain.contains(u"inline html"_qs));
    }

    void linksKeepTheirTargets()
    {
        const QList<QString> expected = {
            u"https://example.org/docs"_qs,
            u"https://www.example.com/path"_qs,
            u"mailto:someone@example.com"_qs,
            u"https://example.com/x.png"_qs, // a remote image is offered as a link
            u"file:///etc/passwd"_qs,
            u"plumewick-test:do-something"_qs,
        };
        QCOMPARE(anchors(*document_), expected);
        QCOMPARE(formatOf(*document_, u"link"_qs).foreground().color(), QColor(0x2c, 0x65, 0xcf));
    }

    void onlyTheLocalImageIsAnImage()
    {
        QStringList images;
        for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isImageFormat())
                    images.append(it.fragment().charFormat().toImageFormat().name());
            }
        }
        QCOMPARE(images, QStringList{QUrl::fromLocalFile(imagePath_).toString()});
        const QVariant loaded = document_->resource(QTextDocument::ImageResource, QUrl(images.first()));
        QCOMPARE(loaded.value<QImage>().size(), QSize(12, 8));
    }

    void darkThemeColours()
    {
        auto dark = renderMarkdown(u"text `code` [link](https://a.example)"_qs, MarkdownTheme::darkTheme());
        QCOMPARE(formatOf(*dark, u"text"_qs).foreground().color(), QColor(0xfb, 0xfb, 0xfc));
        QCOMPARE(formatOf(*dark, u"code"_qs).background().color(), QColor(0x25, 0x26, 0x2a));
        QCOMPARE(formatOf(*dark, u"link"_qs).foreground().color(), QColor(0x4c, 0x8e, 0xf8));
        QPalette window;
        window.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
        QVERIFY(MarkdownTheme::forPalette(window).dark);
        window.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
        QVERIFY(!MarkdownTheme::forPalette(window).dark);
    }

    void aLongDocumentFillsInToTheSameResult()
    {
        QString markdown;
        for (int i = 0; i < 3000; ++i)
            markdown += u"## Section %1\n\nText with `code`.\n\n- [x] a\n- b\n\n> quote\n\n```\nx\n```\n\n| a | b |\n|---|--:|\n| 1 | 2 |\n\n"_qs.arg(i);
        const QString whole = renderMarkdown(markdown, MarkdownTheme::light())->toPlainText();
        RecordingOpener opener;
        MarkdownView view(opener);
        view.showRendering(std::make_unique<MarkdownRendering>(markdown, MarkdownTheme::light()), MarkdownTheme::light());
        QVERIFY2(!view.isRenderingComplete(), "the fixture should need more than one slice");
        QVERIFY(view.document()->toPlainText().startsWith(u"Section 0"_qs));
        QTRY_VERIFY_WITH_TIMEOUT(view.isRenderingComplete(), 60000);
        QCOMPARE(view.document()->toPlainText(), whole);
        QCOMPARE(view.document()->blockCount(), renderMarkdown(markdown, MarkdownTheme::light())->blockCount());
    }

    void emptyTextGivesAnEmptyDocument()
    {
        auto document = renderMarkdown(QString(), MarkdownTheme::light());
        QCOMPARE(document->toPlainText(), QString());
    }

    void deepNestingDoesNotCrash()
    {
        auto document = renderMarkdown(QString(20000, u'>') + u" deep"_qs, MarkdownTheme::light());
        QVERIFY(document->toPlainText().contains(u"deep"_qs));
    }

    void onlyWebAndMailLinksOpen_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https")      << u"https://example.org/a"_qs << true;
        QTest::newRow("http")       << u"http://example.org/a"_qs  << true;
        QTest::newRow("mailto")     << u"mailto:a@example.org"_qs  << true;
        QTest::newRow("upper case") << u"HTTPS://example.org/a"_qs << true;
        QTest::newRow("file")       << u"file:///etc/passwd"_qs    << false;
        QTest::newRow("custom")     << u"plumewick-test:x"_qs      << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_qs   << false;
        QTest::newRow("relative")   << u"notes.md"_qs              << false;
        QTest::newRow("fragment")   << u"#heading"_qs              << false;
    }

    void onlyWebAndMailLinksOpen()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        RecordingOpener opener;
        MarkdownView view(opener);
        emit view.anchorClicked(QUrl(url));
        QCOMPARE(opener.opened.size(), opened ? 1 : 0);
    }

    void clickingALinkOpensIt()
    {
        RecordingOpener opener;
        MarkdownView view(opener);
        view.resize(590, 324);
        view.showRendering(std::make_unique<MarkdownRendering>(
                               u"[web](https://example.org/x) and [local](file:///etc/passwd)"_qs, MarkdownTheme::light()),
            MarkdownTheme::light());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (const QString& word : {u"web"_qs, u"local"_qs}) {
            QTextCursor at = view.document()->find(word);
            at.setPosition(at.selectionStart() + 1);
            const QPoint point = view.cursorRect(at).center();
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
        }
        QCOMPARE(opener.opened, QList<QUrl>{QUrl(u"https://example.org/x"_qs)});
    }

    void aRemoteImageMakesNoRequest()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString base = u"http://127.0.0.1:%1"_qs.arg(server.serverPort());
        const QString markdown = u"![remote](%1/a.png)\n\n<img src=\"%1/b.png\">\n\n![ref][r]\n\n[r]: %1/c.png\n"_qs.arg(base);
        RecordingOpener opener;
        MarkdownView view(opener);
        view.resize(590, 324);
        view.showRendering(std::make_unique<MarkdownRendering>(markdown, MarkdownTheme::light()), MarkdownTheme::light());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.grab();
        view.document()->documentLayout()->documentSize();
        QSignalSpy connections(&server, &QTcpServer::newConnection);
        QVERIFY2(!connections.wait(300), "the preview connected to the image's server");
        QVERIFY(!server.hasPendingConnections());
        QVERIFY(view.previewDocument()->resource(QTextDocument::ImageResource, QUrl(base + u"/a.png"_qs)).isNull());
        QVERIFY(!server.hasPendingConnections());
    }

private:
    QTemporaryDir dir_;
    QString imagePath_;
    std::unique_ptr<PreviewDocument> document_;
};

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
