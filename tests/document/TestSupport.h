#pragma once

#include "AppState.h"
#include "EncryptedFile.h"
#include "FileChooser.h"
#include "TextSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <utility>

namespace plumewick {

// Reaches the write seam of an AppState; a friend of AppState.
class AppStateTestAccess {
public:
    static void setChunkWriter(AppState& state, document::ChunkWriter writer) {
        state.writeChunk_ = std::move(writer);
    }
};

} // namespace plumewick

namespace plumewick::test {

// Answers the panels from lists prepared by the test; an empty list is a cancel.
class FakeFileChooser final : public FileChooser {
public:
    QList<QUrl> filesToOpen;
    QList<QUrl> saveLocations;
    int openPanels = 0;
    QStringList proposedNames;

    QUrl chooseFileToOpen() override {
        ++openPanels;
        return filesToOpen.isEmpty() ? QUrl() : filesToOpen.takeFirst();
    }
    QUrl chooseSaveLocation(const QString& defaultName) override {
        proposedNames << defaultName;
        return saveLocations.isEmpty() ? QUrl() : saveLocations.takeFirst();
    }
};

// Stands in for the editor: holds the live text and counts how often it is asked.
class FakeTextSource final : public TextSource {
public:
    QString liveText;
    mutable int reads = 0;

    QString currentText() const override {
        ++reads;
        return liveText;
    }
};

// Runs every queued step, including those that queued steps queue in turn (the
// completions queue setWindowTitle, which queues the assignment).
inline void runQueuedSteps() {
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::sendPostedEvents();
}

inline QUrl fileIn(const QDir& dir, const QString& name) {
    return QUrl::fromLocalFile(dir.filePath(name));
}

inline QByteArray bytesOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool writeFixture(const QString& path, const QString& text, const QString& password) {
    return document::writeEncryptedFile(path, text, password);
}

} // namespace plumewick::test
