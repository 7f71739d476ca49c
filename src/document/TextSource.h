// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <memory>

namespace plumewick {

// Reads a text piece by piece, as a file holds it, for a save that takes its
// copy of a long text a slice at a time on the thread that owns the text. The
// text may be edited between two pieces; the reader notices when an edit
// reaches into what it has already read.
class TextReader {
public:
    virtual ~TextReader() = default;

    // False while the text is not all there yet (a load under way): nothing
    // can be read until it is.
    virtual bool isReady() const = 0;
    // Makes it ready now, in one go (finishes the load).
    virtual void makeReady() = 0;
    // Appends the next piece to out: about maxUnits UTF-16 units, a line break
    // more or a few units less (a surrogate pair is never split). False once
    // the whole text has been read; nothing is appended then.
    virtual bool readPiece(QString& out, qsizetype maxUnits) = 0;
    // Whether the text was changed, since the reader began or restarted, in a
    // part it had already read: the pieces read so far no longer belong to one
    // text. An edit further on is read with the rest, so a reader that ends
    // without going stale has read the text as it was at its end.
    virtual bool isStale() const = 0;
    virtual void restart() = 0;
};

// A live holder of the document text, such as the editor widget. While one is
// attached, AppState keeps no copy of the text: the source takes every text
// the state assigns (through AppState::textChanged, from the view that
// connects them) and is asked for it whenever somebody reads it, so that a
// keystroke never copies the whole document.
class TextSource {
public:
    virtual ~TextSource() = default;
    // The whole text, as a file holds it.
    virtual QString currentText() const = 0;
    // A reader of the text from its start; it must not outlive the source.
    [[nodiscard]] virtual std::unique_ptr<TextReader> readText() const = 0;
};

} // namespace plumewick
