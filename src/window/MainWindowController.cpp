#include "MainWindowController.h"

#include "AppState.h"
#include "ContentView.h"
#include "FieldStream.h"
#include "PrimaryScreen.h"
#include "QtDiskChangeQuestion.h"
#include "QtFileChooser.h"
#include "QtUrlOpener.h"
#include "SaveChangesPrompt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <cmath>
#include <utility>

namespace plumewick {

namespace {

constexpr int kContentWidth = 590;
constexpr int kContentHeight = 324;

int halfMarginFloor(int available, int content) {
    return static_cast<int>(std::floor(static_cast<double>(available - content) / 2.0));
}

// Qt replaces the first "[*]" of a window title by the modified marker, and
// shows "[*][*]" as a literal "[*]"; a file name may well contain one.
QString titleWithModifiedMarker(const QString& title) {
    QString escaped = title;
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return escaped + QStringLiteral("[*]");
}

} // namespace

// The window routes its close request through the controller, which may ask
// about unsaved changes and runs the close handler once the close goes ahead.
class MainWindowController::Window final : public QMainWindow {
public:
    explicit Window(MainWindowController& controller)
        : controller_(controller) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!controller_.windowMayClose()) {
            event->ignore();
            return;
        }
        event->accept();
        controller_.windowWillClose();
    }

private:
    MainWindowController& controller_;
};

MainWindowController::MainWindowController(const MainWindowServices& services, QObject* parent)
    : QObject(parent) {
    PrimaryScreen* screen = services.screen;
    if (screen == nullptr) {
        ownScreen_ = std::make_unique<QtPrimaryScreen>();
        screen = ownScreen_.get();
    }
    prompt_ = services.saveChangesPrompt;
    if (prompt_ == nullptr) {
        ownPrompt_ = std::make_unique<QtSaveChangesPrompt>();
        prompt_ = ownPrompt_.get();
    }
    urlOpener_ = services.urlOpener;
    if (urlOpener_ == nullptr) {
        ownUrlOpener_ = std::make_unique<QtUrlOpener>();
        urlOpener_ = ownUrlOpener_.get();
    }

    auto* window = new Window(*this);
    window_ = window;
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setGeometry(contentRect(screen->availableSize()));

    fileChooser_ = services.fileChooser;
    if (fileChooser_ == nullptr) {
        ownFileChooser_ = std::make_unique<QtFileChooser>(window);
        fileChooser_ = ownFileChooser_.get();
    }
    appState_ = std::make_unique<AppState>(fileChooser_);
    DiskChangeQuestion* diskQuestion = services.diskChangeQuestion;
    if (diskQuestion == nullptr) {
        ownDiskChangeQuestion_ = std::make_unique<QtDiskChangeQuestion>(window);
        diskQuestion = ownDiskChangeQuestion_.get();
    }
    appState_->setDiskChangeQuestion(diskQuestion);

    auto* content = new ContentView(*appState_, *urlOpener_, window);
    content_ = content;
    window->setCentralWidget(content);
    connect(content, &ContentView::fileDropped, this, &MainWindowController::fileDropped);

    showTitle(tr("Plumewick"));
    window->setWindowModified(appState_->isModified());
    connect(appState_.get(), &AppState::isModifiedChanged, window, &QWidget::setWindowModified);

    // Values arrive on a later pass of the event loop, queued to the window:
    // a value still queued when the window is destroyed is dropped with it.
    subscribe(appState_.get(), &AppState::windowTitle, &AppState::windowTitleChanged, window,
              [this](const QString& title) { showTitle(title); });
}

MainWindowController::~MainWindowController() {
    // The window's views refer to the state, the chooser and the URL opener.
    delete window_.data();
}

AppState& MainWindowController::appState() {
    return *appState_;
}

QMainWindow* MainWindowController::window() const {
    return window_.data();
}

ContentView* MainWindowController::contentView() const {
    return content_.data();
}

void MainWindowController::showWindow() {
    if (window_ == nullptr) {
        return;
    }
    window_->show();
    bringToFront();
}

void MainWindowController::bringToFront() {
    if (window_ == nullptr) {
        return;
    }
    if (window_->isMinimized()) {
        window_->showNormal();
    }
    window_->raise();
    // A sheet (password prompt, About panel, question) keeps the keyboard: an
    // activation must not hand it back to the window the sheet blocks.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != window_ && modal->window()->parentWidget() != nullptr &&
        modal->window()->parentWidget()->window() == window_) {
        modal->raise();
        modal->activateWindow();
        return;
    }
    window_->activateWindow();
}

QRect MainWindowController::contentRect(std::optional<QSize> availableSize) {
    const QSize size = availableSize.value_or(QSize(0, 0));
    return QRect(halfMarginFloor(size.width(), kContentWidth), halfMarginFloor(size.height(), kContentHeight),
                 kContentWidth, kContentHeight);
}

void MainWindowController::askToSaveThen(const QString& question, std::function<void()> proceed) {
    if (settleUnsavedChanges(question, proceed)) {
        proceed();
    }
}

bool MainWindowController::settleUnsavedChanges(const QString& question, std::function<void()> afterSave) {
    if (!appState_->isModified()) {
        return true;
    }
    switch (prompt_->ask(window_.data(), question)) {
    case SaveChangesPrompt::Answer::DontSave:
        return true;
    case SaveChangesPrompt::Answer::Cancel:
        return false;
    case SaveChangesPrompt::Answer::Save:
        break;
    }
    // The follow-up belongs to this save alone: an earlier save that this one
    // replaces ends with its own completion. It runs on a later turn, once the
    // save completion has returned.
    appState_->saveDocument([this, afterSave = std::move(afterSave)](bool saved) {
        if (saved) {
            QMetaObject::invokeMethod(this, afterSave, Qt::QueuedConnection);
        }
    });
    return false;
}

bool MainWindowController::windowMayClose() {
    if (closeApproved_) {
        return true;
    }
    return settleUnsavedChanges(tr("Save changes to the document before closing?"), [this] {
        closeApproved_ = true;
        if (window_ != nullptr) {
            window_->close();
        }
    });
}

void MainWindowController::windowWillClose() {
    appState_->forgetPassword();
    appState_->newDocument();
    emit windowClosed();
}

void MainWindowController::showTitle(const QString& title) {
    if (window_ != nullptr) {
        window_->setWindowTitle(titleWithModifiedMarker(title));
    }
}

} // namespace plumewick
