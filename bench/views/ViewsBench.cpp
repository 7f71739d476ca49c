// SPDX-License-Identifier: Apache-2.0
// Measures the views against what they are built from, in one run, and prints
// each ratio with its limit:
//   typing one character into 16 MiB       <= 2   x a bare QPlainTextEdit
//   the preview of 1 and 10 MiB of Markdown: first screen <= 2 x, complete <= 8 x cmark-gfm parse + HTML
//   render, no turn of the event loop longer than 50 ms; long lists and tables linear in the text,
//   100,000 items and 10,000 rows first screen <= 2 x cmark-gfm parse + HTML render
//   loading 1, 16 and 64 MiB into the editor, against a bare setPlainText of the
//   same text: the first screen <= 0.1 x (at 64 MiB), the whole load <= 1.2 x,
//   the longest turn of the event loop <= 50 ms, peak memory <= 1.2 x
//   opening 64 MiB (the format's open path included), first screen and whole
//   the find bar counting in 64 MiB        <= 3   x QString::indexOf over the same text
//   saving an edited 64 MiB document from the window, from Save until the file
//   is durable <= 1.3 x the etxt process encrypting the same text into a file,
//   its peak extra memory <= 2.5 x the text, no turn of the event loop longer
//   than 50 ms; the resident memory with the document open <= 1.05 x a bare
//   QPlainTextEdit holding the same text
//   zooming the preview of 1 MiB, a long list and a large table: no turn longer than 50 ms,
//   while it builds and at the end of the complete document
// Runs offscreen; pass --quick for smaller documents while working on it,
// --preview for the preview alone, --save for the save and the memory of an
// open document alone, --load for the editor's loads alone, and --zoom for the
// preview's zoom alone.
// Peak memory is measured in child processes (bench_views --peak-memory ...),
// one per figure, so that neither side inherits the other's heap.

#include "AppState.h"
#include "ContentView.h"
#include "EncryptedFile.h"
#include "FindBar.h"
#include "MarkdownView.h"
#include "UrlOpener.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSaveFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace plumewick;

namespace {

using Clock = std::chrono::steady_clock;

class NoBrowser final : public UrlOpener {
public:
    void openUrl(const QUrl&) override {}
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timeOnce(const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    return seconds(Clock::now() - start);
}

QString plainText(qsizetype bytes) {
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, again and again.\n");
    QString text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text;
}

void typeOneCharacter(QWidget* editor) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
    // The state's announcement and the view's queued refresh run here.
    QApplication::processEvents();
}

void moveToMiddle(QPlainTextEdit* editor) {
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(editor->document()->characterCount() / 2);
    editor->setTextCursor(cursor);
}

// The editor is read-only while a long text comes in (see EditorView::loadText).
void waitUntilLoaded(QPlainTextEdit* editor) {
    while (editor->isReadOnly())
        QApplication::processEvents();
}

double typingBare(const QString& text, int strokes) {
    QPlainTextEdit editor;
    editor.resize(590, 324);
    editor.show();
    editor.setPlainText(text);
    moveToMiddle(&editor);
    QApplication::processEvents();
    std::vector<double> times;
    for (int i = 0; i < strokes; ++i)
        times.push_back(timeOnce([&] { typeOneCharacter(&editor); }));
    return median(times);
}

double typingOurs(const QString& text, int strokes) {
    AppState state;
    NoBrowser browser;
    ContentView view(state, browser);
    view.resize(590, 324);
    view.show();
    state.setText(text);
    auto* editor = view.findChild<QPlainTextEdit*>(QStringLiteral("editor"));
    waitUntilLoaded(editor);
    moveToMiddle(editor);
    editor->setFocus();
    QApplication::processEvents();
    std::vector<double> times;
    for (int i = 0; i < strokes; ++i)
        times.push_back(timeOnce([&] { typeOneCharacter(editor); }));
    return median(times);
}

double cmarkToHtml(const QString& markdown, int rounds) {
    cmark_gfm_core_extensions_ensure_registered();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        times.push_back(timeOnce([&] {
            cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES);
            for (const char* name : {"autolink", "strikethrough", "tagfilter", "tasklist", "table"})
                cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
            const QByteArray utf8 = markdown.toUtf8();
            cmark_parser_feed(parser, utf8.constData(), static_cast<size_t>(utf8.size()));
            cmark_node* root = cmark_parser_finish(parser);
            char* html =
                cmark_render_html(root, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
            free(html);
            cmark_node_free(root);
            cmark_parser_free(parser);
        }));
    }
    return median(times);
}

bool report(const char* name, double ours, double baseline, double limit);
void show(const char* name, double ours, double baseline);

// Varied Markdown: sections of paragraphs, long lists, large tables and code,
// their sizes drawn from a fixed sequence so that every run sees the same text.
QString previewCorpus(qsizetype bytes) {
    QString text;
    text.reserve(bytes + 64 * 1024);
    quint32 seed = 12345;
    auto next = [&seed](int below) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<quint32>(below));
    };
    for (int section = 0; text.size() < bytes; ++section) {
        text += QStringLiteral("## Section %1\n\n").arg(section);
        text +=
            QStringLiteral("A paragraph with *emphasis*, **strong words**, `inline code` and a "
                           "[link](https://example.org/page). It goes on for a while so that it wraps.\n\n");
        switch (next(4)) {
        case 0:
            for (int item = 0, items = 5 + next(400); item < items; ++item)
                text += QStringLiteral("- item %1 with `code` and **strong** text\n").arg(item);
            break;
        case 1:
            text += QStringLiteral("| Name | Value | Note |\n|:-----|------:|------|\n");
            for (int row = 0, rows = 3 + next(300); row < rows; ++row)
                text += QStringLiteral("| row %1 | %2 | a note in the cell |\n").arg(row).arg(row * 7);
            break;
        case 2:
            text += QStringLiteral("```\n");
            for (int line = 0, lines = 5 + next(60); line < lines; ++line)
                text += QStringLiteral("    value_%1 = compute(value_%1, %1);\n").arg(line);
            text += QStringLiteral("```\n");
            break;
        default:
            text += QStringLiteral("> A quoted remark.\n\n1. one\n2. two\n   1. nested\n\n---\n");
            break;
        }
        text += QLatin1Char('\n');
    }
    return text;
}

QString longList(int items) {
    QString text;
    for (int item = 0; item < items; ++item)
        text += QStringLiteral("- [ ] task %1 of the list\n").arg(item);
    return text;
}

QString largeTable(int rows) {
    QString text = QStringLiteral("| Name | Value | Note |\n|------|------:|------|\n");
    for (int row = 0; row < rows; ++row)
        text += QStringLiteral("| row %1 | %2 | a note |\n").arg(row).arg(row * 7);
    return text;
}

struct PreviewTimes {
    double firstScreen = 0;
    double complete = 0;
    double longestStall = 0;
};

// The preview from the moment it is handed a new text until its last slice,
// with the event loop turning: the first screen is the first paint of the new
// document, the longest stall the longest single turn of the loop.
PreviewTimes previewUntilComplete(const QString& markdown) {
    NoBrowser browser;
    MarkdownView preview(browser);
    preview.resize(590, 324);
    preview.show();
    QApplication::processEvents();
    const QTextDocument* before = preview.document();
    PreviewTimes times;
    const auto start = Clock::now();
    const auto theme = MarkdownTheme::light();
    preview.showRendering(std::make_unique<MarkdownRendering>(markdown, theme), theme);
    times.longestStall = seconds(Clock::now() - start);
    while (!preview.isRenderingComplete()) {
        const auto turn = Clock::now();
        QApplication::processEvents();
        if (times.firstScreen == 0 && preview.document() != before && !preview.document()->isEmpty()) {
            preview.viewport()->repaint();
            times.firstScreen = seconds(Clock::now() - start);
        }
        times.longestStall = std::max(times.longestStall, seconds(Clock::now() - turn));
    }
    times.complete = seconds(Clock::now() - start);
    if (times.firstScreen == 0)
        times.firstScreen = times.complete;
    return times;
}

PreviewTimes medianPreview(const QString& markdown, int rounds) {
    std::vector<double> first, complete, stall;
    for (int i = 0; i < rounds; ++i) {
        const PreviewTimes t = previewUntilComplete(markdown);
        first.push_back(t.firstScreen);
        complete.push_back(t.complete);
        stall.push_back(t.longestStall);
    }
    return {median(first), median(complete), *std::max_element(stall.begin(), stall.end())};
}

bool reportStall(const char* name, double stall) {
    std::printf("%-40s longest stall %7.1f ms              (limit 50 ms) %s\n", name, stall * 1e3,
                stall <= 0.05 ? "ok" : "OVER");
    std::fflush(stdout);
    return stall <= 0.05;
}

// First screen, completion and stalls of the preview against cmark-gfm's
// parse and HTML rendering of the same text.
bool benchPreviewCorpus(qsizetype bytes, const char* label, int rounds) {
    const QString markdown = previewCorpus(bytes);
    const double html = cmarkToHtml(markdown, rounds);
    const PreviewTimes ours = medianPreview(markdown, rounds);
    const std::string name = std::string("preview ") + label;
    bool within = report((name + ", first screen").c_str(), ours.firstScreen, html, 2.0);
    within &= report((name + ", complete").c_str(), ours.complete, html, 8.0);
    within &= reportStall((name + ",").c_str(), ours.longestStall);
    // A text that may define a link reference is parsed whole before its
    // first screen: shown for what it costs, not held to the limits above.
    const PreviewTimes whole =
        medianPreview(markdown + QStringLiteral("\n[reference]: /defined-at-the-end\n"), rounds);
    report((name + " parsed whole, first screen").c_str(), whole.firstScreen, html, 2.0);
    report((name + " parsed whole, complete").c_str(), whole.complete, html, 8.0);
    return within;
}

// Long lists and large tables: time per MiB at two sizes, which stays level
// when the building is linear in the text.
bool benchPreviewScaling(const char* name, const std::function<QString(int)>& make, int small, int large) {
    bool within = true;
    double perMiB[2] = {};
    int index = 0;
    for (int count : {small, large}) {
        const QString markdown = make(count);
        const double mib = double(markdown.toUtf8().size()) / (1024 * 1024);
        const PreviewTimes t = medianPreview(markdown, 1);
        perMiB[index++] = t.complete / mib;
        std::printf("%-40s %7d: complete %8.1f ms, %7.1f ms per MiB\n", name, count, t.complete * 1e3,
                    t.complete / mib * 1e3);
        // The first screen is held to its limit at the large size; a small
        // text's is mostly the fixed cost of a first slice and a paint.
        const std::string label = std::string(name) + " " + std::to_string(count) + ", first screen";
        const double html = cmarkToHtml(markdown, 1);
        if (count == large)
            within &= report(label.c_str(), t.firstScreen, html, 2.0);
        else
            show(label.c_str(), t.firstScreen, html);
        within &= reportStall(name, t.longestStall);
    }
    std::printf("%-40s per-MiB ratio large/small %.2f (linear: about 1)\n", name, perMiB[1] / perMiB[0]);
    std::fflush(stdout);
    return within;
}

// ---- Zooming the preview ---------------------------------------------------------

struct ZoomTurns {
    double whileBuilding = 0; // the longest turn while building, with six zoom steps ten turns apart
    double step = 0;          // the longest zoom step itself, at the end of the complete document
    double afterStep = 0;     // the longest turn after it while Qt lays the rest out again
};

double longestTurnFor(std::chrono::milliseconds span) {
    double longest = 0;
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
        const auto turn = Clock::now();
        QApplication::processEvents();
        longest = std::max(longest, seconds(Clock::now() - turn));
    }
    return longest;
}

ZoomTurns zoomTurns(const QString& markdown) {
    NoBrowser browser;
    MarkdownView preview(browser);
    preview.resize(590, 324);
    preview.show();
    QApplication::processEvents();
    const auto theme = MarkdownTheme::light();
    preview.showRendering(std::make_unique<MarkdownRendering>(markdown, theme), theme);
    const std::array<qreal, 6> factors{1.1, 1.25, 1.5, 2, 3, 0.5};
    ZoomTurns turns;
    size_t next = 0;
    for (int turn = 1; !preview.isRenderingComplete(); ++turn) {
        const auto start = Clock::now();
        if (turn % 10 == 0 && next < factors.size())
            preview.setZoomFactor(factors[next++]);
        QApplication::processEvents();
        turns.whileBuilding = std::max(turns.whileBuilding, seconds(Clock::now() - start));
    }
    preview.verticalScrollBar()->setValue(preview.verticalScrollBar()->maximum());
    (void)longestTurnFor(std::chrono::milliseconds(500));
    for (qreal factor : {2.0, 3.0, 1.0, 0.5, 1.0}) {
        const auto start = Clock::now();
        preview.setZoomFactor(factor);
        turns.step = std::max(turns.step, seconds(Clock::now() - start));
        turns.afterStep = std::max(turns.afterStep, longestTurnFor(std::chrono::milliseconds(500)));
    }
    return turns;
}

bool benchPreviewZoom(const QString& markdown, const char* label) {
    const ZoomTurns turns = zoomTurns(markdown);
    const std::string name = std::string("preview zoom ") + label;
    bool within = reportStall((name + ", while building").c_str(), turns.whileBuilding);
    within &= reportStall((name + ", a step at the end").c_str(), turns.step);
    within &= reportStall((name + ", after that step").c_str(), turns.afterStep);
    return within;
}

// ---- Loading large texts into the editor ------------------------------------

struct LoadFigures {
    double firstScreen = 0; // from handing the text over until its first screen is painted
    double whole = 0;       // until the whole text is in
    double longestTurn = 0; // the longest the event loop was held, the first screen included
};

LoadFigures loadBare(const QString& text) {
    QPlainTextEdit editor;
    editor.resize(590, 324);
    editor.show();
    QApplication::processEvents();
    const double t = timeOnce([&] {
        editor.setPlainText(text);
        editor.viewport()->repaint();
    });
    return {t, t, t};
}

// Spins the event loop one turn at a time until the editor has the whole text,
// timing each turn: a turn is how long a key press could wait.
double longestTurnUntilLoaded(QPlainTextEdit* editor) {
    double longest = 0;
    while (editor->isReadOnly())
        longest = std::max(longest, timeOnce([] { QApplication::processEvents(); }));
    return longest;
}

// The window's content with its document state, shown at the window's size.
struct ShownContent {
    AppState state;
    NoBrowser browser;
    ContentView view{state, browser};
    QPlainTextEdit* editor = view.findChild<QPlainTextEdit*>(QStringLiteral("editor"));

    ShownContent() {
        view.resize(590, 324);
        view.show();
        QApplication::processEvents();
    }
};

LoadFigures loadOurs(const QString& text) {
    ShownContent content;
    QPlainTextEdit* editor = content.editor;
    LoadFigures figures;
    const auto start = Clock::now();
    content.state.setText(text);
    editor->viewport()->repaint();
    figures.firstScreen = seconds(Clock::now() - start);
    figures.longestTurn = std::max(figures.firstScreen, longestTurnUntilLoaded(editor));
    figures.whole = seconds(Clock::now() - start);
    return figures;
}

LoadFigures medianFigures(const std::vector<LoadFigures>& runs) {
    std::vector<double> first, whole, turn;
    for (const LoadFigures& run : runs) {
        first.push_back(run.firstScreen);
        whole.push_back(run.whole);
        turn.push_back(run.longestTurn);
    }
    return {median(first), median(whole), median(turn)};
}

long statusFieldKiB(const char* field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1L;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1L;
}

// Resets the high-water mark to the current size (Linux 4.0 and later).
bool resetPeakMemory() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// The caller's copy of the text stays in memory beside the editor in both cases.
long peakMemoryKiB(const QString& which, qsizetype bytes) {
    const QString text = plainText(bytes);
    AppState state;
    NoBrowser browser;
    ContentView view(state, browser);
    QPlainTextEdit bare;
    QWidget* shown = which == QLatin1String("bare") ? static_cast<QWidget*>(&bare) : &view;
    shown->resize(590, 324);
    shown->show();
    QApplication::processEvents();
    const long before = statusFieldKiB("VmRSS:");
    if (!resetPeakMemory())
        return -1;
    if (shown == &bare) {
        bare.setPlainText(text);
        bare.viewport()->repaint();
    } else {
        state.setText(text);
        waitUntilLoaded(view.findChild<QPlainTextEdit*>(QStringLiteral("editor")));
    }
    QApplication::processEvents();
    return statusFieldKiB("VmHWM:") - before;
}

long peakMemoryInChild(const char* which, qsizetype bytes) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak-memory"), QLatin1String(which), QString::number(bytes)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLong();
}

struct OpenFigures {
    double firstScreen = 0;
    double whole = 0;
};

OpenFigures openBare(const QString& path, const QString& password) {
    QPlainTextEdit editor;
    editor.resize(590, 324);
    editor.show();
    QApplication::processEvents();
    const double t = timeOnce([&] {
        const std::optional<QString> text = document::readEncryptedFile(path, password);
        editor.setPlainText(text.value_or(QString()));
        editor.viewport()->repaint();
    });
    return {t, t};
}

OpenFigures openOurs(const QString& path, const QString& password) {
    ShownContent content;
    QPlainTextEdit* editor = content.editor;
    OpenFigures figures;
    const auto start = Clock::now();
    content.state.openDocument(QUrl::fromLocalFile(path));
    content.state.confirmPassword(password);
    // The open completion runs on a later turn of the loop.
    while (editor->document()->isEmpty())
        QApplication::processEvents();
    editor->viewport()->repaint();
    figures.firstScreen = seconds(Clock::now() - start);
    waitUntilLoaded(editor);
    figures.whole = seconds(Clock::now() - start);
    return figures;
}

bool report(const char* name, double ours, double baseline, double limit) {
    const double ratio = ours / baseline;
    std::printf("%-40s ours %9.2f ms  baseline %9.2f ms  ratio %5.2f  (limit %.1f) %s\n", name, ours * 1e3,
                baseline * 1e3, ratio, limit, ratio <= limit ? "ok" : "OVER");
    std::fflush(stdout);
    return ratio <= limit;
}

// A figure without a limit of its own, shown beside its baseline.
void show(const char* name, double ours, double baseline) {
    std::printf("%-40s ours %9.2f ms  baseline %9.2f ms  ratio %5.2f\n", name, ours * 1e3, baseline * 1e3,
                ours / baseline);
    std::fflush(stdout);
}

bool reportLongestTurn(const char* name, double ours, double baseline, double limitMs) {
    std::printf("%-40s ours %9.2f ms  baseline %9.2f ms  (limit %.0f ms) %s\n", name, ours * 1e3,
                baseline * 1e3, limitMs, ours * 1e3 <= limitMs ? "ok" : "OVER");
    std::fflush(stdout);
    return ours * 1e3 <= limitMs;
}

bool reportMemory(const char* name, long oursKiB, long bareKiB, double limit) {
    if (oursKiB < 0 || bareKiB <= 0) {
        std::printf("%-40s could not be measured\n", name);
        return false;
    }
    const double ratio = double(oursKiB) / double(bareKiB);
    std::printf("%-40s ours %9.1f MB  baseline %9.1f MB  ratio %5.2f  (limit %.2f) %s\n", name,
                double(oursKiB) / 1024.0, double(bareKiB) / 1024.0, ratio, limit,
                ratio <= limit ? "ok" : "OVER");
    std::fflush(stdout);
    return ratio <= limit;
}

// The editor's part: large texts handed to it, and large files opened.
bool benchmarkLargeDocuments(bool quick) {
    const qsizetype mib = 1024 * 1024;
    bool allWithin = true;
    const std::vector<qsizetype> sizes =
        quick ? std::vector<qsizetype>{1, 8} : std::vector<qsizetype>{1, 16, 64};
    for (const qsizetype size : sizes) {
        const QString text = plainText(size * mib);
        const int rounds = size >= 64 ? 3 : 5;
        std::vector<LoadFigures> bareRuns, ourRuns;
        for (int i = 0; i < rounds; ++i) {
            bareRuns.push_back(loadBare(text));
            ourRuns.push_back(loadOurs(text));
        }
        const LoadFigures bare = medianFigures(bareRuns);
        const LoadFigures ours = medianFigures(ourRuns);
        const QByteArray label = QByteArray::number(size) + " MiB";
        const bool largest = size == sizes.back();
        if (largest)
            allWithin &=
                report(("load " + label + ": first screen").constData(), ours.firstScreen, bare.whole, 0.1);
        else
            show(("load " + label + ": first screen").constData(), ours.firstScreen, bare.whole);
        allWithin &= report(("load " + label + ": whole text").constData(), ours.whole, bare.whole, 1.2);
        allWithin &= reportLongestTurn(("load " + label + ": longest turn").constData(), ours.longestTurn,
                                       bare.longestTurn, 50);
        allWithin &=
            reportMemory(("load " + label + ": peak memory").constData(),
                         peakMemoryInChild("ours", size * mib), peakMemoryInChild("bare", size * mib), 1.2);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.etxt"));
    const QString password = QStringLiteral("benchmark password");
    const qsizetype size = quick ? 8 : 64;
    if (!document::writeEncryptedFile(path, plainText(size * mib), password)) {
        std::printf("could not write the document to open\n");
        return false;
    }
    std::vector<double> bareTimes, firstScreens, wholes;
    for (int i = 0; i < 3; ++i) {
        bareTimes.push_back(openBare(path, password).whole);
        const OpenFigures ours = openOurs(path, password);
        firstScreens.push_back(ours.firstScreen);
        wholes.push_back(ours.whole);
    }
    const QByteArray label = "open " + QByteArray::number(size) + " MiB";
    show((label + ": first screen").constData(), median(firstScreens), median(bareTimes));
    allWithin &= report((label + ": whole text").constData(), median(wholes), median(bareTimes), 1.2);
    return allWithin;
}

// The find bar counting every match in a long document, from the needle's
// arrival in the field until the count is complete, through the event loop as a
// user waits for it; against a loop of QString::indexOf over the same text. The
// first search includes the one copy of the document's text; the second (as
// after another key in the find field) reuses it. The longest turn of the event
// loop during the search says how long the window could not paint.
bool findInLargeDocument(qsizetype bytes, const char* size) {
    const QString text = plainText(bytes);
    QPlainTextEdit editor;
    editor.resize(590, 324);
    editor.show();
    editor.setPlainText(text);
    FindBar bar;
    bar.attachTo(editor);
    bar.show();
    auto* field = bar.findChild<QLineEdit*>(QStringLiteral("findField"));
    auto* matchCase = bar.findChild<QAbstractButton*>(QStringLiteral("matchCase"));
    QApplication::processEvents();

    bool allWithin = true;
    for (const bool caseMatters : {true, false}) {
        for (const QString& needle : {QStringLiteral("lazy dog"), QStringLiteral("qwertyzz")}) {
            const Qt::CaseSensitivity cs = caseMatters ? Qt::CaseSensitive : Qt::CaseInsensitive;
            size_t expected = 0;
            const double baseline = timeOnce([&] {
                for (qsizetype p = text.indexOf(needle, 0, cs); p >= 0;
                     p = text.indexOf(needle, p + needle.size(), cs))
                    ++expected;
            });

            double longestTurn = 0;
            const auto searchUntilComplete = [&] {
                auto turnStart = Clock::now();
                while (!bar.search().isComplete()) {
                    QApplication::processEvents();
                    const auto now = Clock::now();
                    longestTurn = std::max(longestTurn, seconds(now - turnStart));
                    turnStart = now;
                }
            };
            field->clear();
            matchCase->setChecked(caseMatters);
            // Leaving a document untouched since the last search would let the
            // first search reuse the copy; an edit drops it, as in real use.
            editor.moveCursor(QTextCursor::Start);
            editor.insertPlainText(QStringLiteral(" "));
            editor.undo();
            QApplication::processEvents();
            // The needle's arrival copies the text and searches the first
            // slice before the event loop turns again.
            const double copyAndFirstSlice = timeOnce([&] { field->setText(needle); });
            const double first = copyAndFirstSlice + timeOnce(searchUntilComplete);
            const double longestSliceTurn = longestTurn;
            const double again = timeOnce([&] {
                bar.search().searchAgain();
                searchUntilComplete();
            });
            if (bar.search().matches().size() != expected) {
                std::printf("find \"%s\": %zu matches, indexOf found %zu\n", qPrintable(needle),
                            bar.search().matches().size(), expected);
                return false;
            }
            char name[96];
            std::snprintf(name, sizeof name, "find \"%s\" %s, %s", qPrintable(needle),
                          caseMatters ? "case" : "any case", size);
            allWithin &= report(name, first, baseline, 3.0);
            std::snprintf(name, sizeof name, "  again, text copied already");
            allWithin &= report(name, again, baseline, 3.0);
            std::printf("  %zu matches; the first turn (copy and first slice) %.1f ms, the longest later one "
                        "%.1f ms\n",
                        expected, copyAndFirstSlice * 1e3, longestSliceTurn * 1e3);
        }
    }
    return allWithin;
}

// ---- Saving, and the memory of an open document -------------------------------

const QString kSavePassword = QStringLiteral("benchmark password");

// The document at path opened through the password sheet's path, as a user
// opens it, until the editor takes edits.
bool openInto(ShownContent& content, const QString& path) {
    content.state.openDocument(QUrl::fromLocalFile(path));
    content.state.confirmPassword(kSavePassword);
    while (content.editor->document()->isEmpty())
        QApplication::processEvents();
    waitUntilLoaded(content.editor);
    QApplication::processEvents();
    return content.state.currentPassword().has_value();
}

void typeAtEnd(QPlainTextEdit* editor) {
    editor->moveCursor(QTextCursor::End);
    editor->setFocus();
    typeOneCharacter(editor);
}

struct SaveFigures {
    double whole = 0;       // from Save until the save completion: the file is durable
    double longestTurn = 0; // the longest the event loop was held meanwhile, Save's own turn included
};

// Saves the edited document as Ctrl+S does, turning the event loop as the
// window does until the save completion runs.
SaveFigures saveOurs(ShownContent& content) {
    typeAtEnd(content.editor);
    bool ended = false;
    bool saved = false;
    SaveFigures figures;
    const auto start = Clock::now();
    figures.longestTurn = timeOnce([&] {
        content.state.saveDocument([&](bool ok) {
            ended = true;
            saved = ok;
        });
    });
    while (!ended)
        figures.longestTurn = std::max(figures.longestTurn, timeOnce([] { QApplication::processEvents(); }));
    figures.whole = seconds(Clock::now() - start);
    if (!saved)
        figures.whole = -1;
    return figures;
}

// The etxt process sealing the same text into a file, started and waited for.
double saveWithEtxt(const QString& textPath, const QString& passwordPath, const QString& outPath) {
    QProcess etxt;
    const auto start = Clock::now();
    etxt.start(QStringLiteral(PLUMEWICK_ETXT_PATH),
               {QStringLiteral("encrypt"), QStringLiteral("--password-file"), passwordPath,
                QStringLiteral("-o"), outPath, textPath});
    if (!etxt.waitForFinished(600000) || etxt.exitStatus() != QProcess::NormalExit || etxt.exitCode() != 0)
        return -1;
    return seconds(Clock::now() - start);
}

bool writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// In a child process of its own, so that no other figure's heap is inherited:
//   open-ours PATH   resident memory with the document at PATH open in the window's content
//   open-bare PATH   the same text in a bare QPlainTextEdit, its QString released
//   save-ours PATH   the growth of the resident set during a save of the edited document
long memoryFigureKiB(const QString& which, const QString& path) {
    if (which == QLatin1String("open-bare")) {
        QPlainTextEdit bare;
        bare.resize(590, 324);
        bare.show();
        QApplication::processEvents();
        {
            const std::optional<QString> text = document::readEncryptedFile(path, kSavePassword);
            if (!text)
                return -1;
            bare.setPlainText(*text);
        }
        bare.viewport()->repaint();
        QApplication::processEvents();
        return statusFieldKiB("VmRSS:");
    }
    ShownContent content;
    if (!openInto(content, path))
        return -1;
    if (which == QLatin1String("open-ours"))
        return statusFieldKiB("VmRSS:");
    typeAtEnd(content.editor);
    QApplication::processEvents();
    const long before = statusFieldKiB("VmRSS:");
    if (!resetPeakMemory())
        return -1;
    if (saveOurs(content).whole < 0)
        return -1;
    return statusFieldKiB("VmHWM:") - before;
}

long memoryInChild(const char* which, const QString& path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--memory"), QLatin1String(which), path});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLong();
}

void reportSpread(const char* name, const std::vector<double>& values) {
    std::printf("%-40s runs:", name);
    for (const double v : values)
        std::printf(" %.1f", v * 1e3);
    std::printf(" ms\n");
    std::fflush(stdout);
}

// The window's save against etxt: the same text, the same kind of file, each
// made durable; runs interleaved so that both see the same machine.
bool benchmarkSave(bool quick) {
    const qsizetype mib = 1024 * 1024;
    const qsizetype size = quick ? 8 : 64;
    const QString text = plainText(size * mib);
    QTemporaryDir dir;
    const QString documentPath = dir.filePath(QStringLiteral("saved.etxt"));
    const QString textPath = dir.filePath(QStringLiteral("text.txt"));
    const QString passwordPath = dir.filePath(QStringLiteral("password"));
    const QString etxtOut = dir.filePath(QStringLiteral("etxt.etxt"));
    const QByteArray utf8 = text.toUtf8();
    if (!document::writeEncryptedFile(documentPath, text, kSavePassword) || !writeWhole(textPath, utf8) ||
        !writeWhole(passwordPath, kSavePassword.toUtf8())) {
        std::printf("could not write the files to save\n");
        return false;
    }
    const QByteArray label = QByteArray::number(size) + " MiB";

    ShownContent content;
    if (!openInto(content, documentPath)) {
        std::printf("could not open the document to save\n");
        return false;
    }
    const int rounds = 5;
    std::vector<double> ours, theirs, turns;
    for (int i = 0; i < rounds; ++i) {
        const double etxt = saveWithEtxt(textPath, passwordPath, etxtOut);
        const SaveFigures figures = saveOurs(content);
        if (etxt < 0 || figures.whole < 0) {
            std::printf("a save failed (etxt %.3f, ours %.3f)\n", etxt, figures.whole);
            return false;
        }
        theirs.push_back(etxt);
        ours.push_back(figures.whole);
        turns.push_back(figures.longestTurn);
    }
    bool allWithin =
        report(("save " + label + ", until durable").constData(), median(ours), median(theirs), 1.3);
    reportSpread("  ours", ours);
    reportSpread("  etxt encrypt -o FILE", theirs);
    const double longestTurn = *std::max_element(turns.begin(), turns.end());
    allWithin &=
        reportLongestTurn(("save " + label + ": longest turn").constData(), longestTurn, median(theirs), 50);
    const std::optional<QString> reopened = document::readEncryptedFile(documentPath, kSavePassword);
    if (!reopened || reopened->size() != text.size() + rounds) {
        std::printf("the saved document does not hold the text typed\n");
        return false;
    }

    const long savePeak = memoryInChild("save-ours", documentPath);
    const long textKiB = long(utf8.size() / 1024);
    if (savePeak < 0) {
        std::printf("%-40s could not be measured\n", "save peak memory");
        allWithin = false;
    } else {
        const double ratio = double(savePeak) / double(textKiB);
        std::printf("%-40s ours %9.1f MB  text %9.1f MB  ratio %5.2f  (limit 2.5) %s\n",
                    ("save " + label + ": peak extra memory").constData(), double(savePeak) / 1024.0,
                    double(textKiB) / 1024.0, ratio, ratio <= 2.5 ? "ok" : "OVER");
        allWithin &= ratio <= 2.5;
    }
    allWithin &= reportMemory(("open " + label + ": resident memory").constData(),
                              memoryInChild("open-ours", documentPath),
                              memoryInChild("open-bare", documentPath), 1.05);
    return allWithin;
}
} // namespace

int main(int argc, char** argv) {
    // Offscreen unless asked otherwise (xcb under Xvfb for a real window).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--peak-memory") == 0) {
        std::printf("%ld\n", peakMemoryKiB(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toLongLong()));
        return 0;
    }
    if (argc == 4 && qstrcmp(argv[1], "--memory") == 0) {
        std::printf("%ld\n", memoryFigureKiB(QString::fromLatin1(argv[2]), QString::fromLocal8Bit(argv[3])));
        return 0;
    }
    const QStringList options = QApplication::arguments().mid(1);
    const bool quick = options.contains(QStringLiteral("--quick"));
    // --preview: the preview's measurements alone; --save: the save's; --load: the loads'.
    const bool previewOnly = options.contains(QStringLiteral("--preview"));
    if (options.contains(QStringLiteral("--save")))
        return benchmarkSave(quick) ? 0 : 1;
    if (options.contains(QStringLiteral("--load")))
        return benchmarkLargeDocuments(quick) ? 0 : 1;
    const qsizetype mib = 1024 * 1024;
    bool allWithin = true;
    const auto benchZoom = [mib] {
        bool within = benchPreviewZoom(previewCorpus(mib), "1 MiB");
        within &= benchPreviewZoom(longList(30000), "list, 30000 items");
        within &= benchPreviewZoom(largeTable(10000), "table, 10000 rows");
        return within;
    };
    // --zoom: the preview's zoom steps alone.
    if (options.contains(QStringLiteral("--zoom")))
        return benchZoom() ? 0 : 1;

    if (!previewOnly) {
        const QString text = plainText((quick ? 4 : 16) * mib);
        const double bare = typingBare(text, 41);
        const double ours = typingOurs(text, 41);
        allWithin &=
            report(quick ? "type one character, 4 MiB" : "type one character, 16 MiB", ours, bare, 2.0);
    }
    allWithin &= benchPreviewCorpus(mib, "1 MiB", 3);
    if (!quick)
        allWithin &= benchPreviewCorpus(10 * mib, "10 MiB", 3);
    allWithin &=
        benchPreviewScaling("preview list items", longList, quick ? 10000 : 25000, quick ? 30000 : 100000);
    allWithin &= benchPreviewScaling("preview table rows", largeTable, quick ? 2500 : 2500, 10000);
    allWithin &= benchZoom();
    if (previewOnly)
        return allWithin ? 0 : 1;
    allWithin &= benchmarkLargeDocuments(quick);
    allWithin &= findInLargeDocument((quick ? 8 : 64) * mib, quick ? "8 MiB" : "64 MiB");
    allWithin &= benchmarkSave(quick);
    return allWithin ? 0 : 1;
}
