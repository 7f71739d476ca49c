#pragma once

#include <QString>

class QWidget;

namespace plumewick {

// The question asked before unsaved text would be lost (closing the window,
// quitting, opening another document), behind an interface so that tests can
// answer it without a modal message box.
class SaveChangesPrompt {
public:
    enum class Answer { Save, DontSave, Cancel };

    virtual ~SaveChangesPrompt() = default;
    // Blocks until the user answers; parent may be null.
    virtual Answer ask(QWidget* parent, const QString& question) = 0;
};

// A warning QMessageBox with Save, Don't Save and Cancel; Escape cancels.
class QtSaveChangesPrompt final : public SaveChangesPrompt {
public:
    Answer ask(QWidget* parent, const QString& question) override;
};

} // namespace plumewick
