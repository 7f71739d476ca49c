#pragma once

#include "AppState.h"
#include "DiskChangeQuestion.h"
#include "EncryptedFile.h"
#include "FileChooser.h"
#include "TextSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>

namespace plumewick {

// Reaches the file seams of an AppState; a friend of AppState.
class AppStateTestAccess {
public:
    static document::FileSeams& seams(AppState& state) { return state.seams_; }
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

// Records the questions about files changed on disk and keeps their answers
// for the test to give.
class FakeDiskChangeQuestion final : public DiskChangeQuestion {
public:
    QList<QUrl> asked;
    QList<std::function<void(bool)>> answers;

    void askToOverwrite(const QUrl& file, std::function<void(bool overwrite)> answered) override {
        asked << file;
        answers << std::move(answered);
    }
    void answer(qsizetype index, bool overwrite) { answers.at(index)(overwrite); }
};

// The outcome of every save handed one of its completions, in the order they ended.
class SaveOutcomes {
public:
    AppState::SaveCompletion record() const {
        return [list = list_](bool saved) {
            list->append(saved);
        };
    }
    QList<bool> values() const { return *list_; }

private:
    std::shared_ptr<QList<bool>> list_ = std::make_shared<QList<bool>>();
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

// A write that stops after budget bytes, as a disk that fills up: the chunk
// that crosses the budget is written in part and reported short, or as an
// error (-1) when reportsError.
inline std::function<qint64(int, const char*, qint64)> diskFullAfter(qint64 budget,
                                                                     bool reportsError = false) {
    auto left = std::make_shared<qint64>(budget);
    return [left, reportsError](int fd, const char* data, qint64 size) -> qint64 {
        const qint64 taken = std::min(size, *left);
        const qint64 written = taken > 0 ? ::write(fd, data, size_t(taken)) : 0;
        *left -= std::max<qint64>(written, 0);
        return written < size && reportsError ? -1 : written;
    };
}

inline bool writeFixture(const QString& path, const QString& text, const QString& password) {
    return document::writeEncryptedFile(path, text, password).has_value();
}

} // namespace plumewick::test
