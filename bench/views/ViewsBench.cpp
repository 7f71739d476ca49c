// Measures the views against what they are built from, in one run, and prints
// each ratio with its limit:
//   typing one character into 16 MiB       <= 2   x a bare QPlainTextEdit
//   switching 1 MiB of Markdown to preview <= 3   x cmark-gfm parse + HTML render
//   loading 1, 16 and 64 MiB into the editor, against a bare setPlainText of the
//   same text: the first screen <= 0.1 x (at 64 MiB), the whole load <= 1.2 x,
//   the longest turn of the event loop <= 50 ms, peak memory <= 1.2 x
//   opening 64 MiB (the format's open path included), first screen and whole
// Runs offscreen; pass --quick for smaller documents while working on it.
// Peak memory is measured in child processes (bench_views --peak-memory ...),
// one per figure, so that neither side inherits the other's heap.

#include "AppState.h"
#include "ContentView.h"
#include "EncryptedFile.h"
#include "MarkdownView.h"
#include "UrlOpener.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace plumewick;

namespace {

using Clock = std::chrono::steady_clock;

class NoBrowser final : public UrlOpener {
public:
    void openUrl(const QUrl&) override {}
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timeOnce(const std::function<void()>& step)
{
    const auto start = Clock::now();
    step();
    return seconds(Clock::now() - start);
}

QString plainText(qsizetype bytes)
{
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, again and again.\n");
    QString text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text;
}

QString markdownText(qsizetype bytes)
{
    const QString section = QStringLiteral(
        "## Section heading\n\n"
        "A paragraph with *emphasis*, **strong words**, ~~struck text~~, `inline code` and a "
        "[link](https://example.org/page). It goes on for a while so that it wraps over two lines "
        "in a window of the usual width.\n\n"
        "- first item\n- second item with `code`\n  - nested item\n- [x] done task\n- [ ] open task\n\n"
        "1. one\n2. two\n3. three\n\n"
        "> A quoted remark with **strong** text.\n\n"
        "```\nint main()\n{\n    return 0;\n}\n```\n\n"
        "| Name | Value | Note |\n|:-----|------:|:----:|\n| a | 1 | x |\n| b | 22 | y |\n\n"
        "---\n\n");
    QString text;
    text.reserve(bytes + section.size());
    while (text.size() < bytes)
        text += section;
    return text;
}

void typeOneCharacter(QWidget* editor)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
    // The state's announcement and the view's queued refresh run here.
    QApplication::processEvents();
}

void moveToMiddle(QPlainTextEdit* editor)
{
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(editor->document()->characterCount() / 2);
    editor->setTextCursor(cursor);
}

// The editor is read-only while a long text comes in (see EditorView::loadText).
void waitUntilLoaded(QPlainTextEdit* editor)
{
    while (editor->isReadOnly())
        QApplication::processEvents();
}

double typingBare(const QString& text, int strokes)
{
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

double typingOurs(const QString& text, int strokes)
{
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

double cmarkToHtml(const QString& markdown, int rounds)
{
    cmark_gfm_core_extensions_ensure_registered();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        times.push_back(timeOnce([&] {
            cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
            for (const char* name : {"autolink", "strikethrough", "tagfilter", "tasklist", "table"})
                cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
            const QByteArray utf8 = markdown.toUtf8();
            cmark_parser_feed(parser, utf8.constData(), static_cast<size_t>(utf8.size()));
            cmark_node* root = cmark_parser_finish(parser);
            char* html = cmark_render_html(root, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
            free(html);
            cmark_node_free(root);
            cmark_parser_free(parser);
        }));
    }
    return median(times);
}

double switchToPreview(const QString& markdown, int rounds)
{
    AppState state;
    NoBrowser browser;
    ContentView view(state, browser);
    view.resize(590, 324);
    view.show();
    auto* preview = view.findChild<MarkdownView*>(QStringLiteral("preview"));
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        state.setMarkdownMode(false);
        // A different text each round, so that no rendering can be reused.
        state.setText(markdown + QString::number(i));
        QApplication::processEvents();
        times.push_back(timeOnce([&] {
            state.setMarkdownMode(true);
            QApplication::processEvents();
            preview->viewport()->repaint();
        }));
    }
    return median(times);
}

// ---- Loading large texts into the editor ------------------------------------

struct LoadFigures {
    double firstScreen = 0; // from handing the text over until its first screen is painted
    double whole = 0;       // until the whole text is in
    double longestTurn = 0; // the longest the event loop was held, the first screen included
};

LoadFigures loadBare(const QString& text)
{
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
double longestTurnUntilLoaded(QPlainTextEdit* editor)
{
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

    ShownContent()
    {
        view.resize(590, 324);
        view.show();
        QApplication::processEvents();
    }
};

LoadFigures loadOurs(const QString& text)
{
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

LoadFigures medianFigures(const std::vector<LoadFigures>& runs)
{
    std::vector<double> first, whole, turn;
    for (const LoadFigures& run : runs) {
        first.push_back(run.firstScreen);
        whole.push_back(run.whole);
        turn.push_back(run.longestTurn);
    }
    return {median(first), median(whole), median(turn)};
}

// The text stays in memory beside the editor in both cases, as it does in the
// window (the document state holds it).
long peakMemoryKiB(const QString& which, qsizetype bytes)
{
    const auto status = [](const char* field) {
        QFile file(QStringLiteral("/proc/self/status"));
        if (!file.open(QIODevice::ReadOnly))
            return -1L;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
        }
        return -1L;
    };
    const QString text = plainText(bytes);
    AppState state;
    NoBrowser browser;
    ContentView view(state, browser);
    QPlainTextEdit bare;
    QWidget* shown = which == QLatin1String("bare") ? static_cast<QWidget*>(&bare) : &view;
    shown->resize(590, 324);
    shown->show();
    QApplication::processEvents();
    const long before = status("VmRSS:");
    // Resets the high-water mark to the current size (Linux 4.0 and later).
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        return -1;
    clearRefs.close();
    if (shown == &bare) {
        bare.setPlainText(text);
        bare.viewport()->repaint();
    } else {
        state.setText(text);
        waitUntilLoaded(view.findChild<QPlainTextEdit*>(QStringLiteral("editor")));
    }
    QApplication::processEvents();
    return status("VmHWM:") - before;
}

long peakMemoryInChild(const char* which, qsizetype bytes)
{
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

OpenFigures openBare(const QString& path, const QString& password)
{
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

OpenFigures openOurs(const QString& path, const QString& password)
{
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

bool report(const char* name, double ours, double baseline, double limit)
{
    const double ratio = ours / baseline;
    std::printf("%-40s ours %9.2f ms  baseline %9.2f ms  ratio %5.2f  (limit %.1f) %s\n", name, ours * 1e3,
        baseline * 1e3, ratio, limit, ratio <= limit ? "ok" : "OVER");
    std::fflush(stdout);
    return ratio <= limit;
}

// A figure without a limit of its own, shown beside its baseline.
void show(const char* name, double ours, double baseline)
{
    std::printf("%-40s ours %9.2f ms  baseline %9.2f ms  ratio %5.2f\n", name, ours * 1e3, baseline * 1e3,
                ours / baseline);
    std::fflush(stdout);
}

bool reportLongestTurn(const char* name, double ours, double baseline, double limitMs)
{
    std::printf("%-40s ours %9.2f ms  baseline %9.2f ms  (limit %.0f ms) %s\n", name, ours * 1e3,
                baseline * 1e3, limitMs, ours * 1e3 <= limitMs ? "ok" : "OVER");
    std::fflush(stdout);
    return ours * 1e3 <= limitMs;
}

bool reportMemory(const char* name, long oursKiB, long bareKiB, double limit)
{
    if (oursKiB < 0 || bareKiB <= 0) {
        std::printf("%-40s could not be measured\n", name);
        return false;
    }
    const double ratio = double(oursKiB) / double(bareKiB);
    std::printf("%-40s ours %9.1f MB  baseline %9.1f MB  ratio %5.2f  (limit %.1f) %s\n", name,
                double(oursKiB) / 1024.0, double(bareKiB) / 1024.0, ratio, limit,
                ratio <= limit ? "ok" : "OVER");
    std::fflush(stdout);
    return ratio <= limit;
}

// The editor's part: large texts handed to it, and large files opened.
bool benchmarkLargeDocuments(bool quick)
{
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--peak-memory") == 0) {
        std::printf("%ld\n", peakMemoryKiB(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toLongLong()));
        return 0;
    }
    const bool quick = argc > 1 && qstrcmp(argv[1], "--quick") == 0;
    const qsizetype mib = 1024 * 1024;
    bool allWithin = true;

    {
        const QString text = plainText((quick ? 4 : 16) * mib);
        const double bare = typingBare(text, 41);
        const double ours = typingOurs(text, 41);
        allWithin &= report(quick ? "type one character, 4 MiB" : "type one character, 16 MiB", ours, bare, 2.0);
    }
    {
        const QString markdown = markdownText(mib);
        const double html = cmarkToHtml(markdown, 7);
        const double ours = switchToPreview(markdown, 7);
        allWithin &= report("switch 1 MiB Markdown to the preview", ours, html, 3.0);
    }
    allWithin &= benchmarkLargeDocuments(quick);
    return allWithin ? 0 : 1;
}
