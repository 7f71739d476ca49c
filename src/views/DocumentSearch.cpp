// SPDX-License-Identifier: Apache-2.0
#include "DocumentSearch.h"

#include "SecretString.h"

#include <QTextDocument>
#include <limits>

namespace plumewick {

namespace {

constexpr int kRestartDelayMs = 150;

} // namespace

DocumentSearch::DocumentSearch(QObject* parent)
    : QObject(parent) {
    sliceTimer_.setSingleShot(true);
    sliceTimer_.setInterval(0);
    connect(&sliceTimer_, &QTimer::timeout, this, &DocumentSearch::searchSlice);
    restartTimer_.setSingleShot(true);
    restartTimer_.setInterval(kRestartDelayMs);
    connect(&restartTimer_, &QTimer::timeout, this, &DocumentSearch::searchAgain);
}

DocumentSearch::~DocumentSearch() {
    document::wipeSecret(text_);
    document::wipeSecret(needle_);
}

void DocumentSearch::setDocument(QTextDocument* document) {
    if (document == document_)
        return;
    disconnect(changeConnection_);
    disconnect(destroyedConnection_);
    document_ = document;
    dropText();
    if (document != nullptr) {
        // A document tells of its changes only once it has a layout; a view's
        // always has one, a bare document gets the default.
        document->documentLayout();
        changeConnection_ =
            connect(document, &QTextDocument::contentsChange, this, &DocumentSearch::documentChanged);
        // The text copy goes with its document, not with the next search.
        destroyedConnection_ = connect(document, &QObject::destroyed, this, [this] {
            document_ = nullptr;
            dropText();
            searchAgain();
        });
    }
    searchAgain();
}

void DocumentSearch::setQuery(const QString& needle, FindOptions options) {
    if (needle == needle_ && options == matcher_.options())
        return;
    document::wipeSecret(needle_);
    needle_ = document::privateCopy(needle);
    matcher_ = TextMatcher(needle, options);
    searchAgain();
}

void DocumentSearch::setPaused(bool paused) {
    paused_ = paused;
    if (paused)
        restartTimer_.stop();
    else if (stale_)
        restartTimer_.start();
}

void DocumentSearch::refresh() {
    if (stale_)
        searchAgain();
}

void DocumentSearch::searchAgain() {
    restartTimer_.stop();
    stale_ = false;
    dropResults();
    complete_ = document_ == nullptr || matcher_.isEmpty();
    if (!complete_ && !haveText_) {
        // Block separators are U+2029 here, so no needle typed into a line
        // field matches across lines, and each position is the document's.
        text_ = document_->toRawText();
        haveText_ = true;
    }
    emit reset();
    if (complete_)
        emit progressed();
    else
        searchSlice();
}

void DocumentSearch::finishNow() {
    refresh();
    while (!complete_)
        searchSlice();
}

qsizetype DocumentSearch::searchedUpTo() const {
    return complete_ ? std::numeric_limits<qsizetype>::max() : next_;
}

bool DocumentSearch::matchesAt(qsizetype position) const {
    if (document_ == nullptr || matcher_.isEmpty())
        return false;
    const qsizetype documentLength = document_->characterCount() - 1;
    if (position < 0 || position + matcher_.length() > documentLength)
        return false;
    // The candidate and a code point on either side (two units each), for
    // whole words; read by position, so that tables and frames cannot shift it.
    const qsizetype from = std::max<qsizetype>(0, position - 2);
    const qsizetype to = std::min(documentLength, position + matcher_.length() + 2);
    QString around(to - from, Qt::Uninitialized);
    for (qsizetype p = from; p < to; ++p)
        around[p - from] = document_->characterAt(static_cast<int>(p));
    const bool found = matcher_.matchesAt(around, position - from);
    document::wipeSecret(around);
    return found;
}

void DocumentSearch::documentChanged() {
    dropText();
    if (matcher_.isEmpty())
        return;
    dropResults();
    complete_ = false;
    stale_ = true;
    emit reset();
    if (!paused_)
        restartTimer_.start();
}

void DocumentSearch::searchSlice() {
    if (complete_ || !haveText_)
        return;
    const qsizetype to = std::min(text_.size(), next_ + sliceLength_);
    next_ = matcher_.findIn(text_, next_, to, matches_);
    complete_ = next_ >= text_.size();
    if (!complete_)
        sliceTimer_.start();
    emit progressed();
}

void DocumentSearch::dropResults() {
    sliceTimer_.stop();
    matches_.clear();
    next_ = 0;
}

void DocumentSearch::dropText() {
    document::wipeSecret(text_);
    haveText_ = false;
}

} // namespace plumewick
