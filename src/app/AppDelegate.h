// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "MainWindowController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class QAction;

namespace plumewick {

class ContentView;
class MainMenu;
class UrlOpener;

struct AppDelegateOptions {
    // Handed to every main window the delegate makes.
    MainWindowServices windowServices;
    // Opens the help page; null: the user's browser.
    UrlOpener* helpOpener = nullptr;
    // Off macOS there is no menu bar or Dock without a window, so a windowless
    // process could not be reached: the application ends once the main window
    // has closed.
    bool quitWhenWindowCloses = true;
    // One menu bar for the whole application (macOS) instead of one per window.
    bool sharedMenuBar = false;
    // Ends the event loop; null: QCoreApplication::exit(0).
    std::function<void()> quit;
};

// The application's delegate: reacts to launch, re-open, activation and files
// handed over by the desktop, owns the one main window controller and carries
// the menu commands. Callbacks arrive on the main thread.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(AppDelegateOptions options = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The one main window controller; null before the first window and again
    // once the main window has closed.
    MainWindowController* windowController() const { return windowController_.data(); }
    // Null until launching has finished.
    MainMenu* mainMenu() const { return mainMenu_.get(); }

    // Platform callbacks.
    void applicationDidFinishLaunching();
    // Always true; hasVisibleWindows tells whether the application shows a window.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void applicationDidBecomeActive();
    // Only the first URL is used; it is expected to be a local file.
    void applicationOpenUrls(const QList<QUrl>& urls);

    // Makes, shows and holds a controller.
    void createMainWindow();
    // Makes the main window if there is none, then brings it to the front.
    void ensureMainWindow();

    // Menu commands.
    void showAbout();
    void openFile();
    void saveFile();
    void lockDocument();
    // Does nothing while the document is locked.
    void toggleMode();
    // File > New, Save As…, Change Password…. New asks about unsaved changes
    // first, then the same window shows a new, empty document in Edit mode.
    // New and Save As make a window first where there is none, as Open and
    // Save do; Change Password acts only on a window's document with a file.
    void newFile();
    void saveFileAs();
    void changePassword();
    void openHelp();
    // Quit: asks first while the document has unsaved changes.
    void terminate();

    // https://<help host>/plumewick
    static QUrl helpUrl();
    // Whether the application has a window (a dialog counts; menus do not).
    static bool applicationHasWindows(bool visibleOnly);

private:
    std::unique_ptr<MainWindowController> makeController();
    void adopt(MainWindowController* controller);
    void windowClosed(MainWindowController* controller);
    void installMenuBar(MainWindowController& controller);
    void showDocumentOnMenu(MainWindowController& controller);
    void quitNow();
    void showModeOfWindow();

    // The items that act on the window's document and content: Change
    // Password, Find, Replace and zoom. Enabled by what they can do now.
    void connectContentCommand(QAction* action, void (ContentView::*command)());
    void watchDocumentCommands(MainWindowController& controller);
    void scheduleDocumentCommandsUpdate();
    void updateDocumentCommands();

    AppDelegateOptions options_;
    std::unique_ptr<UrlOpener> ownHelpOpener_;
    std::unique_ptr<MainMenu> mainMenu_;
    QPointer<MainWindowController> windowController_;
    bool documentCommandsUpdateQueued_ = false;
};

} // namespace plumewick
