// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace plumewick {

// The menu bar's five menus and their actions, built once at launch.
//
// Beside the first release's items, each in its own group after them: File
// has New, Save As… and, after a separator, Change Password…; Edit has Find…,
// Find Next, Find Previous and Replace…; Mode has Zoom In, Zoom Out and Actual
// Size. The application delegate enables these by what the window can do.
//
// The custom commands are connected by the application delegate. The Edit
// actions reach the focused widget as a responder chain would: each one calls
// the slot of its name (undo, redo, cut, copy, paste, selectAll) on the first
// widget from the focused one up to its window that has such a slot. An action
// is enabled only while it can act there: Undo and Redo with something to undo
// or redo, Cut and Copy with a selection (never in a password field), Paste
// with text on the clipboard, and Undo, Redo, Cut and Paste only in a writable
// field. The enabling follows the field as it changes, not only when the menu
// opens, so that a shortcut finds it right.
//
// The open document's lock is one state the menu is told of
// (showDocumentLocked, showDocumentHasPassword) and every command reads
// (isDocumentLocked): Lock is enabled for a document with a password that is
// not locked; while locked, the commands that would show, change or save the
// text are disabled (see updateDocumentActions).
class MainMenu : public QObject {
    Q_OBJECT

    enum class EditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

public:
    explicit MainMenu(QObject* parent = nullptr);
    ~MainMenu() override;

    // A menu bar showing the five menus, in order. Several bars may share the
    // menus (one per main window off macOS).
    QMenuBar* createMenuBar(QWidget* parent) const;

    QMenu* applicationMenu() const { return applicationMenu_.get(); }
    QMenu* fileMenu() const { return fileMenu_.get(); }
    QMenu* editMenu() const { return editMenu_.get(); }
    QMenu* modeMenu() const { return modeMenu_.get(); }
    QMenu* helpMenu() const { return helpMenu_.get(); }

    QAction* aboutAction() const { return about_; }
    QAction* quitAction() const { return quit_; }
    QAction* newAction() const { return new_; }
    QAction* openAction() const { return open_; }
    QAction* saveAction() const { return save_; }
    QAction* saveAsAction() const { return saveAs_; }
    QAction* changePasswordAction() const { return changePassword_; }
    QAction* lockAction() const { return lock_; }
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }
    QAction* cutAction() const { return cut_; }
    QAction* copyAction() const { return copy_; }
    QAction* pasteAction() const { return paste_; }
    QAction* selectAllAction() const { return selectAll_; }
    QAction* findAction() const { return find_; }
    QAction* findNextAction() const { return findNext_; }
    QAction* findPreviousAction() const { return findPrevious_; }
    QAction* replaceAction() const { return replace_; }
    QAction* modeAction() const { return mode_; }
    QAction* zoomInAction() const { return zoomIn_; }
    QAction* zoomOutAction() const { return zoomOut_; }
    QAction* actualSizeAction() const { return actualSize_; }
    QAction* helpAction() const { return help_; }

    // "Edit Mode" while the Markdown preview is shown, "Markdown Mode" otherwise.
    void showMode(bool isMarkdownMode);

    // Enables each Edit action by what the focused widget can do now.
    void updateEditActions();

    void showDocumentLocked(bool locked);
    void showDocumentHasPassword(bool hasPassword);
    bool isDocumentLocked() const { return documentLocked_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* editTarget(const char* slotSignature) const;
    QAction* addEditAction(const QString& title, const QKeySequence& shortcut, const char* slotName,
                           const char* slotSignature);
    void rememberFocus(QWidget* now);
    void watchField(QWidget* field);
    void readClipboard();
    bool canAct(EditCommand command, const char* slotSignature) const;
    void updateDocumentActions();

    std::unique_ptr<QMenu> applicationMenu_;
    std::unique_ptr<QMenu> fileMenu_;
    std::unique_ptr<QMenu> editMenu_;
    std::unique_ptr<QMenu> modeMenu_;
    std::unique_ptr<QMenu> helpMenu_;

    QAction* about_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* new_ = nullptr;
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* saveAs_ = nullptr;
    QAction* changePassword_ = nullptr;
    QAction* lock_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QAction* cut_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* paste_ = nullptr;
    QAction* selectAll_ = nullptr;
    QAction* find_ = nullptr;
    QAction* findNext_ = nullptr;
    QAction* findPrevious_ = nullptr;
    QAction* replace_ = nullptr;
    QAction* mode_ = nullptr;
    QAction* zoomIn_ = nullptr;
    QAction* zoomOut_ = nullptr;
    QAction* actualSize_ = nullptr;
    QAction* help_ = nullptr;

    // The focused widget outside any popup: opening a menu must not make the
    // menu itself the target of Copy or Paste.
    QPointer<QWidget> focus_;
    // The text field the Edit actions follow, and what tells of its changes.
    QPointer<QWidget> field_;
    QList<QMetaObject::Connection> fieldConnections_;
    // Read when the clipboard announces a change, not at every look.
    bool clipboardHasText_ = false;
    bool documentLocked_ = false;
    bool documentHasPassword_ = false;
};

} // namespace plumewick
