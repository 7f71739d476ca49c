// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>
#include <QString>
#include <QTextCursor>
#include <QTimer>

class QTextDocument;

namespace plumewick {

// Fills a QTextDocument with a text a slice at a time: the first slice at
// once, the rest on later turns of the event loop, each turn short enough for
// the window to stay responsive while a large document comes in. Laying out a
// whole large text in one go is what freezes a window (seconds at 50 MiB); in
// slices, the view lays out only what it shows and the scroll bar grows as the
// text arrives.
//
// Each slice is made into the document's form by editortext::toDocumentText.
// The loader inserts at the end of the document through a cursor of its own, so
// it appends nothing to the undo stack only if the caller has turned undo off.
class SlicedTextLoader : public QObject {
    Q_OBJECT

public:
    explicit SlicedTextLoader(QTextDocument& document, QObject* parent = nullptr);
    ~SlicedTextLoader() override;

    // Cancels a load under way, inserts about firstUnits of text (enough for the
    // first screen) and, when more is left, goes on from the next turn. A text
    // that fits is complete on return, with no signal.
    void start(const QString& text, qsizetype firstUnits);
    // Inserts what is left now.
    void finish();
    // Stops where it is; the document keeps what was inserted.
    void cancel();

    bool isLoading() const { return !source_.isNull(); }
    // True while a slice goes in: the document's change signals come from the load.
    bool isInserting() const { return inserting_; }
    // The share of the text inserted, 0 to 1.
    double progress() const;

signals:
    // After each turn's slices; not after the first slice, which start() inserts.
    void progressed(double fraction);
    // The whole text of a load that went on past start() is in; not emitted on
    // cancel().
    void finished();

private:
    void loadForOneTurn();
    void insertUpTo(qsizetype end);
    void release();

    QTextDocument& document_;
    QTextCursor cursor_;
    QTimer turns_;
    // The text being loaded, shared with whoever handed it over; null when idle.
    QString source_;
    qsizetype inserted_ = 0;
    // Each slice passes through here on its way in; reused, wiped at the end.
    QString scratch_;
    bool inserting_ = false;
};

} // namespace plumewick
