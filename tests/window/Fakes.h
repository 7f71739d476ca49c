// SPDX-License-Identifier: Apache-2.0
#pragma once

// Stand-ins for the platform pieces of a main window, shared by the window and
// the application tests.

#include "FileChooser.h"
#include "PrimaryScreen.h"
#include "SaveChangesPrompt.h"
#include "UrlOpener.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

namespace plumewick::testing {

class FakeScreen final : public PrimaryScreen {
public:
    std::optional<QSize> size = QSize(1440, 875);
    std::optional<QSize> availableSize() const override { return size; }
};

// Records each question and answers it on a later turn of the event loop, as
// the window's own question does, with the next scripted answer; once they run
// out, a question stays up until the test answers it.
class FakePrompt final : public SaveChangesPrompt {
public:
    QList<Answer> answers;
    QStringList questions;
    QList<SaveChangesQuestion> asked;

    void ask(QWidget*, const SaveChangesQuestion& question, std::function<void(Answer)> answered) override {
        questions.append(question.text);
        asked.append(question);
        if (answers.isEmpty()) {
            waiting_ = std::move(answered);
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [answered = std::move(answered), answer = answers.takeFirst()] { answered(answer); },
            Qt::QueuedConnection);
    }
    bool isWaiting() const { return bool(waiting_); }
    void answer(Answer answer) { std::exchange(waiting_, {})(answer); }

private:
    std::function<void(Answer)> waiting_;
};

// Returns the prepared locations; an empty one is a cancelled panel.
class FakeChooser final : public FileChooser {
public:
    QUrl fileToOpen;
    QUrl saveLocation;
    int openPanels = 0;
    int savePanels = 0;

    QUrl chooseFileToOpen() override {
        ++openPanels;
        return fileToOpen;
    }
    QUrl chooseSaveLocation(const QString&) override {
        ++savePanels;
        return saveLocation;
    }
};

class FakeUrlOpener final : public UrlOpener {
public:
    QList<QUrl> opened;
    void openUrl(const QUrl& url) override { opened.append(url); }
};

// Runs what is queued now and what that queues in turn: a scripted answer and
// the steps it sets off (a queued close, a save's completion).
inline void runQueuedCalls() {
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::sendPostedEvents();
}

} // namespace plumewick::testing
