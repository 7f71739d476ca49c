// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "SaveChangesPrompt.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QMainWindow;

namespace plumewick {

class AppState;
class ContentView;
class DiskChangeQuestion;
class FileChooser;
class IdleClock;
class IdleWatcher;
class PrimaryScreen;
class SessionMonitor;
class UrlOpener;

// The platform pieces a main window uses. Each null member is replaced by its
// Qt implementation, owned by the controller; a given one is not owned and must
// outlive the controller.
struct MainWindowServices {
    PrimaryScreen* screen = nullptr;
    SaveChangesPrompt* saveChangesPrompt = nullptr;
    FileChooser* fileChooser = nullptr;
    UrlOpener* urlOpener = nullptr;
    DiskChangeQuestion* diskChangeQuestion = nullptr;
    // The desktop's lock and sleep announcements; the Qt one listens on D-Bus.
    SessionMonitor* sessionMonitor = nullptr;
    // The time the idle lock counts by; the Qt one is the steady clock.
    IdleClock* idleClock = nullptr;
};

// Builds and owns the one main window and the document state shown in it.
//
// Construction creates a fresh AppState, the window (hidden) at its fixed
// place, the content view, and the binding of the window title to
// AppState::windowTitle. The controller never shows its window by itself: the
// application delegate does. Closing the window forgets the password, resets
// the document and then emits windowClosed(); while the document has unsaved
// changes the user is asked first.
//
// The document locks (lockDocument) on the Lock command, when the desktop
// session locks, before the system sleeps and after kIdleLockAfter without
// input to Plumewick; one that never had a password does not lock.
class MainWindowController : public QObject {
    Q_OBJECT

public:
    explicit MainWindowController(const MainWindowServices& services = {}, QObject* parent = nullptr);
    ~MainWindowController() override;

    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    AppState& appState();
    // Null once the window has been destroyed.
    QMainWindow* window() const;
    // The window's content, for the commands on what it shows (find, zoom);
    // null once the window has been destroyed.
    ContentView* contentView() const;

    // Shows the window, raises it and gives it the keyboard focus.
    void showWindow();
    // Raises an already shown window and activates it; does nothing without a window.
    void bringToFront();

    // The window's content rectangle for a primary screen whose available
    // geometry has the given size, or for no screen: 590 x 324, centred on that
    // size without adding the screen's own origin. Qt places windows on whole
    // pixels; an odd margin loses its half pixel towards the top left (floor),
    // so 1440 x 875 gives (425, 275) and no screen gives (-295, -162).
    static QRect contentRect(std::optional<QSize> availableSize);

    // While the document has unsaved changes, asks the user the question
    // first, in a window-modal question, and returns before the answer: Save
    // runs the save flow and proceeds once that save has succeeded; Don't Save
    // proceeds; Cancel drops proceed. Proceeding runs on a later turn of the
    // event loop, never inside the question's own handler. Without unsaved
    // changes proceed runs at once, before this returns.
    //
    // While the document is locked its text cannot be saved: the question
    // offers "Unlock to save" (the save, and then proceed, wait for the
    // unlock) and withoutSavingWhileLocked ("Quit without saving"; empty:
    // "Don't Save"). Only one question is up at a time: a request while one is
    // up is dropped and the question raised. A later question replaces a save
    // still waiting for the unlock.
    void askToSaveThen(const QString& question, std::function<void()> proceed,
                       const QString& withoutSavingWhileLocked = {});

    // Locks the open document (see AppState::lockDocument), first closing the
    // window's dialogs as cancelled (a question, a sheet, a file panel): none
    // may outlast the text it is about. Does nothing for a document without a
    // password or one already locked.
    void lockDocument();

signals:
    // The window has closed and its close handler has run: the password is
    // forgotten and the document reset. The controller is finished after this.
    void windowClosed();
    // An .etxt file was dropped on the window; it is to be opened as a file
    // handed over by the desktop is, with the question about unsaved changes first.
    void fileDropped(const QUrl& file);

private:
    class Window;
    friend class Window;

    void questionAnswered(SaveChangesPrompt::Answer answer, std::function<void()> proceed);
    void saveThen(std::function<void()> proceed);
    void closeDialogs();
    bool windowMayClose();
    void windowWillClose();
    void showTitle(const QString& title);

    std::unique_ptr<PrimaryScreen> ownScreen_;
    std::unique_ptr<SaveChangesPrompt> ownPrompt_;
    std::unique_ptr<UrlOpener> ownUrlOpener_;
    std::unique_ptr<FileChooser> ownFileChooser_;
    std::unique_ptr<DiskChangeQuestion> ownDiskChangeQuestion_;
    std::unique_ptr<SessionMonitor> ownSessionMonitor_;
    std::unique_ptr<IdleClock> ownIdleClock_;
    // After the clock it reads, so that it goes first.
    std::unique_ptr<IdleWatcher> idleWatcher_;
    SaveChangesPrompt* prompt_ = nullptr;
    UrlOpener* urlOpener_ = nullptr;
    FileChooser* fileChooser_ = nullptr;

    // Declared before the window so that the window and its views, which refer
    // to the state, go first.
    std::unique_ptr<AppState> appState_;
    QPointer<QMainWindow> window_;
    QPointer<ContentView> content_;
    bool closeApproved_ = false;
    bool questionUp_ = false;
    // "Unlock to save" was the answer: the save and its follow-up, run once
    // the document is unlocked. Dropped when the next lock begins.
    std::function<void()> afterUnlock_;
};

} // namespace plumewick
