// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the document layer: one save of the document, from the editor
// to the durable file.

#include "ByteBuffer.h"
#include "FileSeams.h"
#include "KnownFile.h"
#include "TextSource.h"
#include "internal/Utf8Text.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <thread>

namespace plumewick::document::internal {

// A reader of a text held in a string (the document's text while no editor
// holds it). The string is shared, not copied.
[[nodiscard]] std::unique_ptr<TextReader> readerOf(const QString& text);

// Takes the text's UTF-8 on this thread, from the reader, in slices of a few
// milliseconds on later turns of the event loop (the window keeps painting and
// taking keys meanwhile), then seals, writes, checks and syncs the file on a
// worker thread (see writeSealedText) and reports back on this thread.
//
// An edit that reaches into the part already read starts the copy over; one
// further on is read with the rest. So the file holds the text as it was when
// snapshotTaken() was emitted, and edits after that are not in it. The copy
// and the password are wiped once the worker is done with them. Destroying
// the object waits for the worker: a file being written is finished.
class BackgroundSave : public QObject {
    Q_OBJECT

public:
    BackgroundSave(std::unique_ptr<TextReader> reader, QString path, QStringView password, FileSeams seams,
                   QObject* parent = nullptr);
    ~BackgroundSave() override;

    // The first slice is read at once.
    void start();
    // Reads the rest of the text now, in one go: before the text is replaced
    // or its holder goes away. Nothing happens once the copy is taken.
    void takeRestNow();
    bool isTakingCopy() const { return reader_ != nullptr; }
    // Takes the rest of the text, waits for the worker and emits finished()
    // before it returns: the copy and the password are wiped by then.
    void finishNow();

    // Set when finished(true) has been emitted.
    const std::optional<FileIdentity>& written() const { return written_; }

signals:
    void snapshotTaken();
    // The file was replaced (true), or it stayed as it was (false).
    void finished(bool written);

private:
    void readForOneTurn();
    bool readUntil(const std::function<bool()>& stop);
    void launchWorker();
    void fail();
    void workerDone();
    void reportFailure();
    void wipe() noexcept;

    std::unique_ptr<TextReader> reader_;
    QString path_;
    format::ByteBuffer password_;
    FileSeams seams_;
    Utf8Chunks text_;
    QString piece_; // each piece passes through here; reused, wiped at the end
    QTimer turns_;
    int restarts_ = 0;
    std::thread worker_;
    // The worker's result, read once it has been joined.
    std::optional<FileIdentity> workerWritten_;
    bool failurePending_ = false;
    std::optional<FileIdentity> written_;
};

} // namespace plumewick::document::internal
