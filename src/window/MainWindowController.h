#pragma once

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
class PrimaryScreen;
class SaveChangesPrompt;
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
};

// Builds and owns the one main window and the document state shown in it.
//
// Construction creates a fresh AppState, the window (hidden) at its fixed
// place, the content view, and the binding of the window title to
// AppState::windowTitle. The controller never shows its window by itself: the
// application delegate does. Closing the window forgets the password, resets
// the document and then emits windowClosed(); while the document has unsaved
// changes the user is asked first.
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
    // first: Save runs the save flow and proceeds only once the save has
    // succeeded; Don't Save proceeds at once; Cancel drops proceed. Without
    // unsaved changes proceed runs at once.
    void askToSaveThen(const QString& question, std::function<void()> proceed);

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

    // Asks about unsaved changes. True: go on at once. False: the user
    // cancelled, or chose Save and afterSave runs once that save succeeded.
    bool settleUnsavedChanges(const QString& question, std::function<void()> afterSave);
    bool windowMayClose();
    void windowWillClose();
    void showTitle(const QString& title);

    std::unique_ptr<PrimaryScreen> ownScreen_;
    std::unique_ptr<SaveChangesPrompt> ownPrompt_;
    std::unique_ptr<UrlOpener> ownUrlOpener_;
    std::unique_ptr<FileChooser> ownFileChooser_;
    std::unique_ptr<DiskChangeQuestion> ownDiskChangeQuestion_;
    SaveChangesPrompt* prompt_ = nullptr;
    UrlOpener* urlOpener_ = nullptr;
    FileChooser* fileChooser_ = nullptr;

    // Declared before the window so that the window and its views, which refer
    // to the state, go first.
    std::unique_ptr<AppState> appState_;
    QPointer<QMainWindow> window_;
    QPointer<ContentView> content_;
    bool closeApproved_ = false;
};

} // namespace plumewick
