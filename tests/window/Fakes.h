#pragma once

// Stand-ins for the platform pieces of a main window, shared by the window and
// the application tests.

#include "FileChooser.h"
#include "PrimaryScreen.h"
#include "SaveChangesPrompt.h"
#include "UrlOpener.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace plumewick::testing {

class FakeScreen final : public PrimaryScreen {
public:
    std::optional<QSize> size = QSize(1440, 875);
    std::optional<QSize> availableSize() const override { return size; }
};

// Answers each question with the next scripted answer (Cancel once they run
// out) and records the questions.
class FakePrompt final : public SaveChangesPrompt {
public:
    QList<Answer> answers;
    QStringList questions;

    Answer ask(QWidget*, const QString& question) override {
        questions.append(question);
        return answers.isEmpty() ? Answer::Cancel : answers.takeFirst();
    }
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

} // namespace plumewick::testing
