// SPDX-License-Identifier: Apache-2.0
// Finding text: the slice-wise matcher against QString::indexOf, whole words,
// and the document search that runs across turns of the event loop.

#include "DocumentSearch.h"
#include "TextMatcher.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTimer>
#include <memory>
#include <random>
#include <vector>

using namespace plumewick;

namespace {

using Starts = std::vector<qsizetype>;

// What a plain left-to-right scan with Qt finds: non-overlapping matches.
Starts qtMatches(const QString& text, const QString& needle, Qt::CaseSensitivity cs) {
    // The needle must not be empty: the scan resumes at p + needle.size(), and a step of zero
    // would find the same place again without end. For "aa" in "aaaaaaa" it yields 0, 2 and 4,
    // leaving the last letter over.
    Starts starts;
    for (qsizetype p = text.indexOf(needle, 0, cs); p >= 0; p = text.indexOf(needle, p + needle.size(), cs))
        starts.push_back(p);
    return starts;
}

// Feeds the matcher consecutive windows, taking each window's start from what findIn returned and
// not from a fixed grid. That carries a match over a slice's end. The loop needs findIn to return
// more than it was given, and slice to be positive. The last window may reach beyond the text, and
// an empty text makes no call, so a slice of text.size() does no harm there.
Starts sliced(const QString& text, const QString& needle, FindOptions options, qsizetype slice) {
    TextMatcher matcher(needle, options);
    Starts starts;
    qsizetype next = 0;
    while (next < text.size())
        next = matcher.findIn(text, next, next + slice, starts);
    return starts;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table whose rows the
// slot of the same name fetches one by one.
class TextSearchTest : public QObject {
    Q_OBJECT

private slots:
    void agreesWithIndexOfInEverySlicing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("matchCase");
        const QString deseretCapital = QString::fromUcs4(U"\U00010400");
        const QString deseretSmall = QString::fromUcs4(U"\U00010428");
        // clang-format off
        //                                   text                                      needle          case
        QTest::newRow("plain words")      << u"one fox, two fox, three fox"_qs         << u"fox"_qs    << true;
        // Shows why the resume position matters: with slices of 3, the match at 2 ends at 4, so
        // the next window must begin there. Beginning at 3 would report 3 and 5 instead of 4.
        QTest::newRow("overlapping runs") << u"aaaaaaa"_qs                             << u"aa"_qs     << true;
        QTest::newRow("one character")    << u"abcabcabcabcabcabcabca"_qs              << u"a"_qs      << true;
        QTest::newRow("at both ends")     << u"needle in the middle of a needle"_qs    << u"needle"_qs << true;
        QTest::newRow("whole text")       << u"exactly"_qs                             << u"exactly"_qs << true;
        QTest::newRow("longer than text") << u"short"_qs                               << u"shorter"_qs << true;
        QTest::newRow("case differs")     << u"Fox fox FOX fOx"_qs                     << u"fox"_qs    << true;
        QTest::newRow("any case")         << u"Fox fox FOX fOx"_qs                     << u"fOX"_qs    << false;
        QTest::newRow("latin letters")    << u"ÄÖÜ äöü Äöü"_qs                         << u"äöü"_qs    << false;
        // Small sigma has a second form at the end of a word; both forms and the capital fold to
        // one letter, so the last two words match.
        QTest::newRow("greek sigmas")     << u"ΣΟΦΊΑ σοφία ΣΑΣ σας"_qs                 << u"σας"_qs    << false;
        // The Kelvin sign folds to an ordinary k, so a text character outside ASCII can match an
        // ASCII needle. An ASCII-only shortcut would miss the first of the three matches.
        QTest::newRow("kelvin sign")      << u"\u212A k K"_qs                          << u"k"_qs      << false;
        // Folding here is one character to one character, so the sharp s does not become "ss" and
        // the first word is no match; 7 and 15 are.
        QTest::newRow("sharp s")          << u"Straße STRASSE strasse"_qs              << u"STRASSE"_qs << false;
        // These letters take two UTF-16 units each, and the two cases differ in the second unit.
        // Folding a unit by itself would see no letter, so the pair must be folded together for 0
        // and 4 to match.
        QTest::newRow("astral letters")   << deseretCapital + u"x "_qs + deseretSmall + u"X"_qs
                                          << deseretSmall + u"x"_qs                    << false;
        QTest::newRow("astral, by case")  << deseretCapital + u"x "_qs + deseretSmall + u"X"_qs
                                          << deseretSmall + u"X"_qs                    << true;
        QTest::newRow("ASCII by eights")  << u"THE LAZY DOG, The Lazy Dog, the lazy dog"_qs << u"lAZY dOG"_qs << false;
        // The characters @ and [ stand just outside A to Z, and differ from ` and { by the same
        // bit that separates capitals from small letters. Setting that bit without a range check
        // would make "`{" match "@[".
        QTest::newRow("next to A and Z")  << u"`{ @[ `{ @[ `{ @[ `{ @[ `{ @["_qs       << u"@["_qs     << false;
        // QTextDocument separates its blocks with U+2029, so this is the form document text takes.
        QTest::newRow("block separators") << u"line one\u2029line two\u2029"_qs       << u"line"_qs   << false;
        // clang-format on
    }

    // Slices of one character up to the whole text: a match that straddles a
    // slice's end, or a vector step's, must be found once, whole.
    void agreesWithIndexOfInEverySlicing() {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(bool, matchCase);
        const Starts expected = qtMatches(text, needle, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        for (const qsizetype slice : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(9),
                                      qsizetype(16), text.size()}) {
            QCOMPARE(sliced(text, needle, {matchCase, false}, slice), expected);
        }
    }

    // Every short needle over a small alphabet in many texts, against Qt: the
    // vector steps, their tails and the case folding all get crossed.
    void agreesWithIndexOfOnGeneratedTexts() {
        // A fixed seed makes a failing round repeatable. Plain remainders are used since the
        // generator's output is fixed by the standard, while the library's distributions may
        // differ between implementations.
        std::mt19937 random(20240611);
        // So few characters make matches, near misses and overlaps frequent even in short texts.
        const QString alphabet = u"abAB é\u00c9"_qs;
        const auto pick = [&] {
            return alphabet[static_cast<qsizetype>(random() % static_cast<unsigned>(alphabet.size()))];
        };
        for (int round = 0; round < 300; ++round) {
            QString text;
            const auto length = static_cast<qsizetype>(random() % 70);
            for (qsizetype i = 0; i < length; ++i)
                text += pick();
            QString needle;
            // One to four characters; the 1 + keeps the needle from being empty, which qtMatches
            // could not handle.
            const auto needleLength = 1 + static_cast<qsizetype>(random() % 4);
            for (qsizetype i = 0; i < needleLength; ++i)
                needle += pick();
            for (const bool matchCase : {true, false}) {
                const Starts expected =
                    qtMatches(text, needle, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
                const qsizetype slice = 1 + static_cast<qsizetype>(random() % 20);
                QVERIFY2(sliced(text, needle, {matchCase, false}, slice) == expected,
                         qPrintable(u"needle \"%1\" in \"%2\""_qs.arg(needle, text)));
            }
        }
    }

    // The expected starts are written out by hand, since QString::indexOf has no whole-word search
    // to compare with.
    void wholeWords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<Starts>("starts");
        const QString deseretSmall = QString::fromUcs4(U"\U00010428");
        // clang-format off
        //                                    text                             needle       case     starts
        QTest::newRow("inside words")      << u"cat concat cats cat"_qs        << u"cat"_qs << true  << Starts{0, 16};
        QTest::newRow("punctuation")       << u"(cat), cat."_qs                << u"cat"_qs << true  << Starts{1, 7};
        QTest::newRow("underscore, digit") << u"cat_ cat1 1cat cat"_qs         << u"cat"_qs << true  << Starts{15};
        QTest::newRow("letters beyond a-z")<< u"écat catä cat"_qs              << u"cat"_qs << true  << Starts{10};
        // The accent is a character of its own after the e, and counts as part of the word, so the
        // first "cafe" is rejected.
        QTest::newRow("a combining mark")  << u"cafe\u0301 cafe"_qs            << u"cafe"_qs << true << Starts{6};
        // The unit before the first "cat" is the second half of a pair; it must be joined with the
        // first half to be known as a letter.
        QTest::newRow("an astral letter")  << deseretSmall + u"cat cat"_qs     << u"cat"_qs << true  << Starts{6};
        // The match at 0 is followed by a letter and the one at 2 is preceded by one. Rejecting
        // them must not stop the scan before 5.
        QTest::newRow("rejected overlaps") << u"abab ab"_qs                    << u"ab"_qs  << true  << Starts{5};
        QTest::newRow("any case")          << u"Cat CATS cAt"_qs               << u"cat"_qs << false << Starts{0, 9};
        QTest::newRow("across lines")      << u"cat\u2029cat"_qs               << u"cat"_qs << true  << Starts{0, 4};
        // clang-format on
    }

    void wholeWords() {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(bool, matchCase);
        QFETCH(Starts, starts);
        for (const qsizetype slice : {qsizetype(1), qsizetype(4), text.size()})
            QCOMPARE(sliced(text, needle, {matchCase, true}, slice), starts);
        TextMatcher matcher(needle, {matchCase, true});
        // matchesAt judges one position without regard to earlier matches, so it can be compared
        // with the scan's list only because no accepted matches overlap in these rows.
        for (qsizetype p = 0; p < text.size(); ++p)
            QCOMPARE(matcher.matchesAt(text, p), std::find(starts.begin(), starts.end(), p) != starts.end());
    }

    void matchesAtTheEdges() {
        TextMatcher matcher(u"ab"_qs, {false, false});
        const QString text = u"xAB"_qs;
        QVERIFY(matcher.matchesAt(text, 1));
        QVERIFY(!matcher.matchesAt(text, 0));
        // Position 1 fits exactly up to the text's end; from 2 the needle would run past it, and
        // -1 lies before the start. Both must answer no without reading outside the text.
        QVERIFY(!matcher.matchesAt(text, 2));
        QVERIFY(!matcher.matchesAt(text, -1));
        QVERIFY(!TextMatcher().matchesAt(text, 0));
    }

    // A document is searched a slice per turn: other work runs in between, and
    // the positions are the document's, tables and all.
    void documentSearchYieldsBetweenSlices() {
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText(u"a needle before the table\n"_qs);
        QTextTable* table = cursor.insertTable(2, 2);
        table->cellAt(1, 1).firstCursorPosition().insertText(u"needle in a cell"_qs);
        // insertTable leaves the cursor in the first cell, so without this move the filler would
        // go into the table.
        cursor.movePosition(QTextCursor::End);
        // 200 lines of 12 characters put the last needle far beyond the first slice of 100.
        for (int i = 0; i < 200; ++i)
            cursor.insertText(u"filler line\n"_qs);
        cursor.insertText(u"the last needle"_qs);

        DocumentSearch search;
        search.setSliceLength(100);
        search.setDocument(&document);
        bool turnedBeforeTheEnd = false;
        // Fires on a turn of the event loop, which first comes in QTRY_VERIFY below, and records
        // whether the search was still unfinished then.
        QTimer::singleShot(0, &search, [&] { turnedBeforeTheEnd = !search.isComplete(); });
        search.setQuery(u"NEEDLE"_qs, {});
        QVERIFY2(!search.isComplete(), "one call searches one slice, not the whole document");
        QTRY_VERIFY(search.isComplete());
        QVERIFY2(turnedBeforeTheEnd, "the event loop ran while the search was under way");
        QCOMPARE(search.matches().size(), size_t(3));
        for (const qsizetype start : search.matches()) {
            // Selecting the found range in the document proves the positions count the table's own
            // structure; an offset error there would select other text for the later needles.
            QTextCursor match(&document);
            match.setPosition(static_cast<int>(start));
            match.setPosition(static_cast<int>(start + search.matchLength()), QTextCursor::KeepAnchor);
            QCOMPARE(match.selectedText(), u"needle"_qs);
            QVERIFY(search.matchesAt(start));
        }
        QVERIFY(!search.matchesAt(search.matches().front() + 1));
    }

    void anEditSearchesAgainUnlessPaused() {
        QTextDocument document(u"fox\nfox\n"_qs);
        DocumentSearch search;
        search.setRestartDelay(0);
        search.setDocument(&document);
        search.setQuery(u"fox"_qs, {});
        QCOMPARE(search.matches().size(), size_t(2));

        // Created after the query, so that the count covers the edit alone.
        QSignalSpy reset(&search, &DocumentSearch::reset);
        // A new cursor stands at position 0, so the text becomes "fox fox", "fox" and the starts
        // move to 0, 4 and 8.
        QTextCursor(&document).insertText(u"fox "_qs);
        QCOMPARE(reset.count(), 1);
        QVERIFY2(search.matches().empty() && !search.isComplete(), "stale positions are never offered");
        QTRY_VERIFY(search.isComplete());
        QCOMPARE(search.matches(), (Starts{0, 4, 8}));

        search.setPaused(true);
        QTextCursor(&document).insertText(u"fox "_qs);
        // Two turns give a restart with zero delay the chance to run, were one wrongly scheduled.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY2(!search.isComplete(), "a paused search waits to be asked");
        // An explicit refresh works while paused, and this short text is finished within the call.
        search.refresh();
        QCOMPARE(search.matches().size(), size_t(4));
        QVERIFY(search.isComplete());
    }

    void aDocumentDestroyedMidSearch() {
        auto document = std::make_unique<QTextDocument>(QString(5000, u'x') + u"fox"_qs);
        DocumentSearch search;
        search.setSliceLength(64);
        search.setDocument(document.get());
        search.setQuery(u"fox"_qs, {});
        QVERIFY(!search.isComplete());
        // The search does not own the document. On its destruction it must drop the pointer and
        // count as complete, or a waiting caller would never finish.
        document.reset();
        QVERIFY(search.isComplete());
        QVERIFY(search.matches().empty());
        QCOMPARE(search.document(), nullptr);
        // Lets a step queued before the destruction run, which must not touch the deleted
        // document.
        QCoreApplication::processEvents();
    }

    void finishNowRunsTheRestAtOnce() {
        QTextDocument document(QString(3000, u'x') + u" fox "_qs + QString(3000, u'y') + u" fox"_qs);
        DocumentSearch search;
        search.setSliceLength(50);
        search.setDocument(&document);
        search.setQuery(u"fox"_qs, {});
        QVERIFY(!search.isComplete());
        search.finishNow();
        QVERIFY(search.isComplete());
        // The first match follows 3000 letters and a space, at 3001; the second follows 3000 + 5 +
        // 3000 + 1 characters, at 6006. No event loop turn is needed in between.
        QCOMPARE(search.matches(), (Starts{3001, 6006}));
    }
};

QTEST_MAIN(TextSearchTest)
#include "TextSearchTest.moc"
