// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace plumewick {

// What is asked before unsaved text would be lost.
struct SaveChangesQuestion {
    QString text; // e.g. "Save changes to the document before closing?"
    // A locked document cannot be saved before it is unlocked: Save then reads
    // "Unlock to save", and Don't Save says what goes on without saving.
    bool documentLocked = false;
    QString withoutSaving; // e.g. "Quit without saving", used while locked; empty: "Don't Save"
};

// The question asked before unsaved text would be lost (closing the window,
// quitting, opening another document), behind an interface so that tests can
// answer it without a message box.
class SaveChangesPrompt {
public:
    enum class Answer { Save, DontSave, Cancel };

    virtual ~SaveChangesPrompt() = default;
    // Asks without blocking: answered runs at most once, on a later event,
    // with the user's answer; a question closed without one is Cancel. parent
    // may be null.
    virtual void ask(QWidget* parent, const SaveChangesQuestion& question,
                     std::function<void(Answer)> answered) = 0;
};

// A window-modal warning on parent, opened with open(), never exec(): the
// question is often asked from inside an event handler (a close event), where
// a nested event loop would let the window be closed or locked again beneath
// it. Save (or Unlock to save) is the default; Escape cancels.
class QtSaveChangesPrompt final : public SaveChangesPrompt {
public:
    void ask(QWidget* parent, const SaveChangesQuestion& question,
             std::function<void(Answer)> answered) override;
};

} // namespace plumewick
