// SPDX-License-Identifier: Apache-2.0
#include "SlicedTextLoader.h"

#include "EditorText.h"
#include "SecretString.h"

#include <QElapsedTimer>
#include <QTextDocument>
#include <algorithm>

namespace plumewick {

namespace {

// One insertion; the time is checked between slices.
constexpr qsizetype kSliceUnits = 64 * 1024;
// Inserting, plus the layout's bookkeeping for what was inserted and a repaint,
// stays well under the 50 ms at which a window starts to feel stuck.
constexpr int kTurnBudgetMs = 16;

// Where a slice of at most maxUnits from `from` may end: never between the CR
// and LF of one line break (two breaks would come out) nor between the halves
// of a surrogate pair (each would be taken for a lone one).
qsizetype sliceEnd(QStringView text, qsizetype from, qsizetype maxUnits) {
    qsizetype end = std::min(text.size(), from + maxUnits);
    if (end > from && end < text.size()) {
        const bool splitsLineBreak = text[end - 1] == u'\r' && text[end] == u'\n';
        const bool splitsPair = text[end - 1].isHighSurrogate() && text[end].isLowSurrogate();
        if (splitsLineBreak || splitsPair)
            ++end;
    }
    return end;
}

// Marks the document's change signals as the load's for as long as it lives;
// an edit block sends them only when it closes.
class InsertingScope {
public:
    explicit InsertingScope(bool& flag)
        : flag_(flag) {
        flag_ = true;
    }
    ~InsertingScope() { flag_ = false; }
    InsertingScope(const InsertingScope&) = delete;
    InsertingScope& operator=(const InsertingScope&) = delete;

private:
    bool& flag_;
};

} // namespace

SlicedTextLoader::SlicedTextLoader(QTextDocument& document, QObject* parent)
    : QObject(parent)
    , document_(document) {
    turns_.setInterval(0);
    connect(&turns_, &QTimer::timeout, this, &SlicedTextLoader::loadForOneTurn);
}

SlicedTextLoader::~SlicedTextLoader() {
    release();
}

void SlicedTextLoader::start(const QString& text, qsizetype firstUnits) {
    cancel();
    if (text.isEmpty())
        return;
    source_ = text;
    inserted_ = 0;
    cursor_ = QTextCursor(&document_);
    cursor_.movePosition(QTextCursor::End);
    scratch_.reserve(std::max(firstUnits, kSliceUnits) + 1);
    {
        const InsertingScope inserting(inserting_);
        insertUpTo(sliceEnd(source_, 0, firstUnits));
    }
    if (inserted_ == source_.size()) {
        release();
        return;
    }
    turns_.start();
}

void SlicedTextLoader::finish() {
    if (!isLoading())
        return;
    {
        const InsertingScope inserting(inserting_);
        insertUpTo(source_.size());
    }
    release();
    emit finished();
}

void SlicedTextLoader::cancel() {
    release();
}

double SlicedTextLoader::progress() const {
    return isLoading() ? double(inserted_) / double(source_.size()) : 1.0;
}

void SlicedTextLoader::loadForOneTurn() {
    QElapsedTimer clock;
    clock.start();
    {
        const InsertingScope inserting(inserting_);
        // One edit block per turn: the layout hears of the turn's text once.
        cursor_.beginEditBlock();
        do {
            insertUpTo(sliceEnd(source_, inserted_, kSliceUnits));
        } while (inserted_ < source_.size() && !clock.hasExpired(kTurnBudgetMs));
        cursor_.endEditBlock();
    }
    if (inserted_ < source_.size()) {
        emit progressed(progress());
        return;
    }
    release();
    emit finished();
}

void SlicedTextLoader::insertUpTo(qsizetype end) {
    while (inserted_ < end) {
        const qsizetype sliceStop = sliceEnd(source_, inserted_, std::min(end - inserted_, kSliceUnits));
        scratch_.resize(0);
        scratch_.append(QStringView(source_).sliced(inserted_, sliceStop - inserted_));
        editortext::toDocumentText(scratch_);
        cursor_.insertText(scratch_);
        inserted_ = sliceStop;
    }
}

// The loader's own copies of the text are wiped; the source is only released
// while its owner still holds it (see wipeSecret).
void SlicedTextLoader::release() {
    turns_.stop();
    cursor_ = QTextCursor();
    // Wiped in place when the loader is its last holder, which leaves an empty
    // string, not a null one: isLoading() looks for null.
    document::wipeSecret(source_);
    source_ = QString();
    scratch_.resize(scratch_.capacity());
    document::wipeSecret(scratch_);
    inserted_ = 0;
}

} // namespace plumewick
