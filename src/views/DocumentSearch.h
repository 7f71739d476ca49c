// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "TextMatcher.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <vector>

class QTextDocument;

namespace plumewick {

// Finds every match of a query in a text document without holding up the
// window: one copy of the document's text is taken, then searched one slice per
// turn of the event loop, so that the matches fill in while the window keeps
// painting and taking keys. Positions are the document's own (the copy is the
// raw text, one character per position, block separators included).
//
// The copy serves every query until the document changes, so that typing the
// needle costs one copy, not one per key. An edit drops the results and the
// copy at once and searches again after a short pause, so that typing into a
// large document does not copy it on every key either. The copy holds document
// text: it is wiped whenever it is dropped.
class DocumentSearch : public QObject {
    Q_OBJECT

public:
    explicit DocumentSearch(QObject* parent = nullptr);
    ~DocumentSearch() override;

    // Not owned; nullptr stops searching. The results start afresh.
    void setDocument(QTextDocument* document);
    QTextDocument* document() const { return document_; }
    // An empty needle finds nothing and is at once complete.
    void setQuery(const QString& needle, FindOptions options);

    // Characters searched per turn of the event loop.
    void setSliceLength(qsizetype characters) { sliceLength_ = characters; }
    // How long an edit must rest before the document is searched again.
    void setRestartDelay(int milliseconds) { restartTimer_.setInterval(milliseconds); }

    // Starts of the matches found so far, in document order.
    const std::vector<qsizetype>& matches() const { return matches_; }
    qsizetype matchLength() const { return matcher_.length(); }
    // Every match that starts before this position is in matches().
    qsizetype searchedUpTo() const;
    bool isComplete() const { return complete_; }

    // While paused (nobody is looking), an edit drops the results and the copy
    // without searching again; refresh() or resuming does that.
    void setPaused(bool paused);
    // Searches again if an edit has dropped the results.
    void refresh();
    // Drops the results and searches again at once (after the caller's own edit).
    void searchAgain();
    // Runs the rest of the search before returning (Replace All needs it all).
    void finishNow();
    // Whether the document has a match of the query at this position now.
    bool matchesAt(qsizetype position) const;

signals:
    // Results were dropped (an edit, a new query or document); matches() is empty.
    void reset();
    // More of the document was searched, or the search completed.
    void progressed();

private:
    void documentChanged();
    void searchSlice();
    void dropResults();
    void dropText();

    QPointer<QTextDocument> document_;
    QMetaObject::Connection changeConnection_;
    QMetaObject::Connection destroyedConnection_;
    QString needle_;
    TextMatcher matcher_;
    QString text_; // the document's raw text, while it is unchanged
    bool haveText_ = false;
    std::vector<qsizetype> matches_;
    qsizetype next_ = 0;
    qsizetype sliceLength_ = qsizetype(4) << 20;
    bool complete_ = true;
    bool stale_ = false; // dropped by an edit, not searched again yet
    bool paused_ = false;
    QTimer sliceTimer_;
    QTimer restartTimer_;
};

} // namespace plumewick
