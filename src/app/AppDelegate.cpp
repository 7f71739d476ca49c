// SPDX-License-Identifier: Apache-2.0
#include "AppDelegate.h"

#include "AppState.h"
#include "ContentView.h"
#include "MainMenu.h"
#include "QtUrlOpener.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>
#include <utility>

#ifndef PLUMEWICK_HELP_HOST
#error "PLUMEWICK_HELP_HOST must name the help page's host"
#endif

namespace plumewick {

// Turns desktop events and menu commands into calls on one main window controller. A controller
// takes one path: makeController builds it and gives it a menu bar, the caller shows it, and adopt
// stores it in windowController_ and wires its signals; windowClosed clears that pointer and
// schedules the deletion. Files may arrive before applicationDidFinishLaunching has made the menu,
// so both that method and adopt attach the window to the menu, whichever runs second. Commands
// that would replace or end the document pass through askToSaveThen, and updateDocumentCommands
// works out afresh which items are enabled.
AppDelegate::AppDelegate(AppDelegateOptions options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options)) {
    // options_.helpOpener is a plain pointer, so a default opener is kept alive by ownHelpOpener_.
    // After this step it is non-null and openHelp can use it unchecked.
    if (options_.helpOpener == nullptr) {
        ownHelpOpener_ = std::make_unique<QtUrlOpener>();
        options_.helpOpener = ownHelpOpener_.get();
    }
    // quitNow calls this function without testing it, and an empty std::function would throw when
    // called.
    if (!options_.quit) {
        options_.quit = [] {
            QCoreApplication::exit(0);
        };
    }
}

AppDelegate::~AppDelegate() {
    // The controller left its unique_ptr when it was adopted, so it is deleted by hand here. Once
    // a window has closed the pointer is null and the delete does nothing, which leaves that
    // controller to its deleteLater. The body runs before the members are destroyed, so the menu
    // still exists while the controller goes.
    delete windowController_.data();
}

void AppDelegate::applicationDidFinishLaunching() {
    // A second call finds the menu made and skips this block, so no action is connected twice and
    // no command runs twice for one click.
    if (mainMenu_ == nullptr) {
        mainMenu_ = std::make_unique<MainMenu>();
        MainMenu& menu = *mainMenu_;
        connect(menu.aboutAction(), &QAction::triggered, this, &AppDelegate::showAbout);
        connect(menu.quitAction(), &QAction::triggered, this, &AppDelegate::terminate);
        connect(menu.openAction(), &QAction::triggered, this, &AppDelegate::openFile);
        connect(menu.saveAction(), &QAction::triggered, this, &AppDelegate::saveFile);
        connect(menu.lockAction(), &QAction::triggered, this, &AppDelegate::lockDocument);
        connect(menu.modeAction(), &QAction::triggered, this, &AppDelegate::toggleMode);
        connect(menu.helpAction(), &QAction::triggered, this, &AppDelegate::openHelp);
        connect(menu.newAction(), &QAction::triggered, this, &AppDelegate::newFile);
        connect(menu.saveAsAction(), &QAction::triggered, this, &AppDelegate::saveFileAs);
        connect(menu.changePasswordAction(), &QAction::triggered, this, &AppDelegate::changePassword);
        connectContentCommand(menu.findAction(), &ContentView::showFind);
        connectContentCommand(menu.findNextAction(), &ContentView::findNext);
        connectContentCommand(menu.findPreviousAction(), &ContentView::findPrevious);
        connectContentCommand(menu.replaceAction(), &ContentView::showReplace);
        connectContentCommand(menu.zoomInAction(), &ContentView::zoomIn);
        connectContentCommand(menu.zoomOutAction(), &ContentView::zoomOut);
        connectContentCommand(menu.actualSizeAction(), &ContentView::resetZoom);
        // The enabled states are worked out once more just before one of these menus opens, in
        // case something they depend on changed without a signal.
        for (QMenu* opened : {menu.fileMenu(), menu.editMenu(), menu.modeMenu()})
            connect(opened, &QMenu::aboutToShow, this, &AppDelegate::updateDocumentCommands);
        updateDocumentCommands();
        if (options_.sharedMenuBar) {
            // A menu bar without a parent is the application's global one on macOS.
            menu.createMenuBar(nullptr);
        } else if (windowController_ != nullptr) {
            // A window made by applicationOpenUrls before this point found no menu in
            // installMenuBar and got no bar, so it gets one now.
            installMenuBar(*windowController_);
        }
        if (windowController_ != nullptr) {
            // adopt skipped this step for the same early window.
            showDocumentOnMenu(*windowController_);
        }
    }
    // Hidden windows and dialogs count too, so a main window is made only when the application has
    // none at all.
    if (applicationHasWindows(false)) {
        return;
    }
    if (windowController_ != nullptr) {
        return;
    }
    createMainWindow();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    // A controller whose window is merely hidden still counts as the one window, and no second one
    // is made beside it.
    if (!hasVisibleWindows && windowController_ == nullptr) {
        createMainWindow();
    }
    return true;
}

void AppDelegate::applicationDidBecomeActive() {
    ensureMainWindow();
}

void AppDelegate::applicationOpenUrls(const QList<QUrl>& urls) {
    // A launch without files passes an empty list; the window is then left to
    // applicationDidFinishLaunching.
    if (urls.isEmpty()) {
        return;
    }
    const QUrl url = urls.first();
    if (windowController_ != nullptr) {
        // The continuation can run after the window has gone. The QPointer turns null in that
        // case, where a plain pointer would dangle.
        QPointer<MainWindowController> controller = windowController_;
        controller->bringToFront();
        controller->askToSaveThen(
            tr("Save changes to the document before opening another document?"),
            [controller, url] {
                if (controller != nullptr) {
                    controller->appState().openDocument(url);
                    controller->bringToFront();
                }
            },
            tr("Open without saving"));
        return;
    }
    // The window is shown before the open starts, so that the password sheet
    // belongs to it; only then does the delegate hold the controller.
    std::unique_ptr<MainWindowController> controller = makeController();
    controller->showWindow();
    controller->appState().openDocument(url);
    // From here the delegate owns the controller through a raw pointer, freed by windowClosed or
    // the destructor.
    adopt(controller.release());
}

void AppDelegate::createMainWindow() {
    std::unique_ptr<MainWindowController> controller = makeController();
    controller->showWindow();
    adopt(controller.release());
}

void AppDelegate::ensureMainWindow() {
    if (windowController_ == nullptr) {
        createMainWindow();
    }
    if (windowController_ != nullptr) {
        windowController_->bringToFront();
    }
}

void AppDelegate::showAbout() {
    ensureMainWindow();
    // No null check is needed: when there was no window, ensureMainWindow has just had adopt set
    // the pointer.
    windowController_->appState().setShowAbout(true);
}

void AppDelegate::openFile() {
    ensureMainWindow();
    QPointer<MainWindowController> controller = windowController_;
    controller->askToSaveThen(
        tr("Save changes to the document before opening another document?"),
        [controller] {
            if (controller != nullptr) {
                controller->appState().presentOpenPanel();
            }
        },
        tr("Open without saving"));
}

void AppDelegate::saveFile() {
    ensureMainWindow();
    windowController_->appState().saveDocument();
}

void AppDelegate::lockDocument() {
    if (windowController_ != nullptr) {
        windowController_->lockDocument();
    }
}

void AppDelegate::toggleMode() {
    if (windowController_ == nullptr || windowController_->appState().isLocked()) {
        return;
    }
    AppState& state = windowController_->appState();
    state.setMarkdownMode(!state.isMarkdownMode());
    // The mode is read back from the state, so the item shows what the state holds and not what
    // was asked of it.
    if (mainMenu_ != nullptr) {
        mainMenu_->showMode(state.isMarkdownMode());
    }
}

void AppDelegate::newFile() {
    ensureMainWindow();
    // The delegate and the controller can die independently while the question is open, so each
    // has its own guard.
    QPointer<AppDelegate> self(this);
    QPointer<MainWindowController> controller = windowController_;
    controller->askToSaveThen(
        tr("Save changes to the document before creating a new document?"),
        [self, controller] {
            if (controller == nullptr) {
                return;
            }
            controller->appState().startNewDocument();
            // The new document starts in Edit mode; the Mode item says so.
            if (self != nullptr) {
                self->showModeOfWindow();
            }
        },
        tr("Create without saving"));
}

void AppDelegate::saveFileAs() {
    ensureMainWindow();
    windowController_->appState().saveDocumentAs();
}

void AppDelegate::changePassword() {
    if (windowController_ != nullptr) {
        windowController_->appState().changePassword();
    }
}

void AppDelegate::showModeOfWindow() {
    if (mainMenu_ != nullptr && windowController_ != nullptr) {
        mainMenu_->showMode(windowController_->appState().isMarkdownMode());
    }
}

void AppDelegate::openHelp() {
    const QUrl url = helpUrl();
    // A host that fails strict parsing makes the URL invalid, and the command then does nothing.
    if (url.isValid()) {
        options_.helpOpener->openUrl(url);
    }
}

void AppDelegate::terminate() {
    // Without a window there is no document to ask about.
    if (windowController_ == nullptr) {
        quitNow();
        return;
    }
    QPointer<AppDelegate> self(this);
    windowController_->askToSaveThen(
        tr("Save changes to the document before closing?"),
        [self] {
            if (self != nullptr) {
                self->quitNow();
            }
        },
        tr("Quit without saving"));
}

QUrl AppDelegate::helpUrl() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral(PLUMEWICK_HELP_HOST), QUrl::StrictMode);
    url.setPath(QStringLiteral("/plumewick"));
    return url;
}

bool AppDelegate::applicationHasWindows(bool visibleOnly) {
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (const QWidget* widget : widgets) {
        const Qt::WindowType type = widget->windowType();
        // The top-level list also holds popup menus and tooltips, whose types differ from these
        // three.
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet) {
            continue;
        }
        // The shared menu bar of macOS is a parentless widget but no window.
        if (qobject_cast<const QMenuBar*>(widget) != nullptr) {
            continue;
        }
        if (!visibleOnly || widget->isVisible()) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<MainWindowController> AppDelegate::makeController() {
    auto controller = std::make_unique<MainWindowController>(options_.windowServices);
    // Done before the caller shows the window, so the bar is there from the first display. Before
    // launching has finished this does nothing.
    installMenuBar(*controller);
    return controller;
}

void AppDelegate::adopt(MainWindowController* controller) {
    windowController_ = controller;
    connect(controller, &MainWindowController::windowClosed, this,
            [this, controller] { windowClosed(controller); });
    // A dropped file takes the way of a file handed over by the desktop.
    connect(controller, &MainWindowController::fileDropped, this,
            [this](const QUrl& file) { applicationOpenUrls({file}); });
    watchDocumentCommands(*controller);
    // The Mode item names the mode the command leads to; a new window starts
    // in Edit mode.
    if (mainMenu_ != nullptr) {
        mainMenu_->showMode(controller->appState().isMarkdownMode());
        showDocumentOnMenu(*controller);
    }
}

// The menu follows the lock of the one window's document, from its start.
void AppDelegate::showDocumentOnMenu(MainWindowController& controller) {
    AppState& state = controller.appState();
    MainMenu* menu = mainMenu_.get();
    // The signals below report only later changes, so the present state is copied first.
    // Qt::UniqueConnection keeps a repeated call for the same window from connecting twice.
    menu->showDocumentLocked(state.isLocked());
    menu->showDocumentHasPassword(state.currentPassword().has_value());
    connect(&state, &AppState::isLockedChanged, menu, &MainMenu::showDocumentLocked, Qt::UniqueConnection);
    connect(&state, &AppState::passwordHeldChanged, menu, &MainMenu::showDocumentHasPassword,
            Qt::UniqueConnection);
}

void AppDelegate::windowClosed(MainWindowController* controller) {
    // The pointer is cleared now because deleteLater leaves the object alive for a while; until
    // then a re-open would still find a controller and make no window.
    if (windowController_ == controller) {
        windowController_ = nullptr;
    }
    // The signal comes from inside the window's close event; the controller
    // owns the window, so it goes on a later pass.
    controller->deleteLater();
    // With the pointer cleared, this disables the items that need a window.
    updateDocumentCommands();
    if (options_.quitWhenWindowCloses) {
        quitNow();
    }
}

void AppDelegate::installMenuBar(MainWindowController& controller) {
    if (mainMenu_ == nullptr || options_.sharedMenuBar || controller.window() == nullptr) {
        return;
    }
    controller.window()->setMenuBar(mainMenu_->createMenuBar(controller.window()));
}

void AppDelegate::quitNow() {
    // The password need not wait for the destructors to be wiped.
    if (windowController_ != nullptr) {
        windowController_->appState().forgetPassword();
    }
    options_.quit();
}

// ---- The items that act on the window's document and content -----------------

void AppDelegate::connectContentCommand(QAction* action, void (ContentView::*command)()) {
    // The content view is looked up at each trigger, not captured, so one connection serves every
    // later window and does nothing when there is none.
    connect(action, &QAction::triggered, this, [this, command] {
        ContentView* content = windowController_ != nullptr ? windowController_->contentView() : nullptr;
        if (content != nullptr) {
            (content->*command)();
        }
    });
}

void AppDelegate::watchDocumentCommands(MainWindowController& controller) {
    // The state announces a change before it stores it: the items are read
    // again on the next turn, once every assignment of the change is done.
    connect(&controller.appState(), &AppState::objectWillChange, this,
            &AppDelegate::scheduleDocumentCommandsUpdate);
    if (ContentView* content = controller.contentView()) {
        connect(content, &ContentView::commandsChanged, this, &AppDelegate::updateDocumentCommands);
    }
    updateDocumentCommands();
}

void AppDelegate::scheduleDocumentCommandsUpdate() {
    // Several announcements in one turn share one update: three changes in a row queue a single
    // call.
    if (documentCommandsUpdateQueued_) {
        return;
    }
    documentCommandsUpdateQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the update, so that a change announced during it can queue another.
            documentCommandsUpdateQueued_ = false;
            updateDocumentCommands();
        },
        Qt::QueuedConnection);
}

// New and Save As stay enabled: like Open and Save they make a window first.
void AppDelegate::updateDocumentCommands() {
    if (mainMenu_ == nullptr) {
        return;
    }
    MainMenu& menu = *mainMenu_;
    MainWindowController* controller = windowController_.data();
    // The content view knows what it can find and zoom, a locked document included.
    const ContentView* content = controller != nullptr ? controller->contentView() : nullptr;
    // The controller test comes first and guards the two calls after it.
    menu.changePasswordAction()->setEnabled(controller != nullptr && !controller->appState().isLocked() &&
                                            controller->appState().hasFile());
    const bool canFind = content != nullptr && content->canFind();
    for (QAction* action : {menu.findAction(), menu.findNextAction(), menu.findPreviousAction()}) {
        action->setEnabled(canFind);
    }
    menu.replaceAction()->setEnabled(content != nullptr && content->canReplace());
    const bool canZoomIn = content != nullptr && content->canZoomIn();
    const bool canZoomOut = content != nullptr && content->canZoomOut();
    menu.zoomInAction()->setEnabled(canZoomIn);
    menu.zoomOutAction()->setEnabled(canZoomOut);
    // If either zoom flag is true, content is non-null, so the short circuit protects the
    // zoomPercent call. At 100 percent the item is disabled; at 110 it is enabled.
    menu.actualSizeAction()->setEnabled((canZoomIn || canZoomOut) && content->zoomPercent() != 100);
}

} // namespace plumewick
