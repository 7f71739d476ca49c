// SPDX-License-Identifier: Apache-2.0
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
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

namespace plumewick {

// Reaches the file seams of an AppState; a friend of AppState.
class AppStateTestAccess {
public:
    static document::FileSeams& seams(AppState& state) { return state.seams_; }
    // The state's own copy of the text, beside whatever holds it.
    static const QString& heldText(const AppState& state) { return state.text_; }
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

// Stands in for the editor: holds the live text, counts how often the whole of
// it is asked for, and hands out readers that go stale as the editor's do.
class FakeTextSource final : public TextSource {
public:
    QString liveText;
    mutable int reads = 0;
    bool loading = false;
    // Runs before each piece a reader hands out, where a test edits the text
    // between two slices of a save's copy.
    std::function<void()> beforePiece;

    QString currentText() const override {
        ++reads;
        return liveText;
    }

    std::unique_ptr<TextReader> readText() const override { return std::make_unique<Reader>(*this); }

    // Takes every text the state assigns, as the window's view hands it to the editor.
    void follow(AppState& state) {
        QObject::connect(&state, &AppState::textChanged, &state,
                         [this](const QString& text) { liveText = text; });
    }

    // Replaces count units at position by text, as a user's edit.
    void edit(qsizetype position, qsizetype count, const QString& text) {
        liveText.replace(position, count, text);
        edits_.push_back(position);
    }

private:
    class Reader final : public TextReader {
    public:
        explicit Reader(const FakeTextSource& source)
            : source_(source)
            , seen_(source.edits_.size()) {}
        bool isReady() const override { return !source_.loading; }
        void makeReady() override {}
        bool isStale() const override {
            return std::any_of(source_.edits_.begin() + qsizetype(seen_), source_.edits_.end(),
                               [this](qsizetype at) { return at < position_; });
        }
        void restart() override {
            position_ = 0;
            seen_ = source_.edits_.size();
        }
        bool readPiece(QString& out, qsizetype maxUnits) override {
            if (source_.beforePiece)
                source_.beforePiece();
            if (position_ >= source_.liveText.size())
                return false;
            const qsizetype step = std::min(maxUnits, source_.liveText.size() - position_);
            out.append(QStringView(source_.liveText).sliced(position_, step));
            position_ += step;
            return true;
        }

    private:
        const FakeTextSource& source_;
        std::size_t seen_;
        qsizetype position_ = 0;
    };

    std::vector<qsizetype> edits_;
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

// Runs the queued steps and every write under way to its end, completions
// included; false when a write did not end within the time.
[[nodiscard]] inline bool settle(AppState& state) {
    runQueuedSteps();
    const bool ended = QTest::qWaitFor([&state] { return !state.isSaving(); }, 20000);
    runQueuedSteps();
    return ended;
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
