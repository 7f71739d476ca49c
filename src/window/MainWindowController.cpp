// SPDX-License-Identifier: Apache-2.0
#include "MainWindowController.h"

#include "AppState.h"
#include "ContentView.h"
#include "DBusSessionMonitor.h"
#include "FieldStream.h"
#include "FreedMemory.h"
#include "IdleClock.h"
#include "IdleWatcher.h"
#include "PrimaryScreen.h"
#include "QtDiskChangeQuestion.h"
#include "QtFileChooser.h"
#include "QtUrlOpener.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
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

    SessionMonitor* sessionMonitor = services.sessionMonitor;
    if (sessionMonitor == nullptr) {
        ownSessionMonitor_ = std::make_unique<DBusSessionMonitor>();
        sessionMonitor = ownSessionMonitor_.get();
    }
    IdleClock* idleClock = services.idleClock;
    if (idleClock == nullptr) {
        ownIdleClock_ = std::make_unique<QtIdleClock>();
        idleClock = ownIdleClock_.get();
    }
    idleWatcher_ = std::make_unique<IdleWatcher>(*idleClock);
    // Directly: before the system sleeps, the lock is done once the signal has returned.
    connect(sessionMonitor, &SessionMonitor::sessionLocked, this, &MainWindowController::lockDocument);
    connect(sessionMonitor, &SessionMonitor::aboutToSleep, this, &MainWindowController::lockDocument);
    connect(idleWatcher_.get(), &IdleWatcher::idle, this, &MainWindowController::lockDocument);
    connect(appState_.get(), &AppState::isLockedChanged, this, [this](bool locked) {
        if (locked)
            afterUnlock_ = {};
    });
    connect(appState_.get(), &AppState::unlocked, this, [this] {
        // On a later turn: the unlock is still under way inside the lock sheet's signal.
        if (std::function<void()> next = std::exchange(afterUnlock_, {}))
            QMetaObject::invokeMethod(this, std::move(next), Qt::QueuedConnection);
    });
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

void MainWindowController::askToSaveThen(const QString& question, std::function<void()> proceed,
                                         const QString& withoutSavingWhileLocked) {
    if (!appState_->isModified()) {
        proceed();
        return;
    }
    if (questionUp_) {
        bringToFront();
        return;
    }
    questionUp_ = true;
    afterUnlock_ = {};
    const SaveChangesQuestion asked{question, appState_->isLocked(), withoutSavingWhileLocked};
    prompt_->ask(window_.data(), asked,
                 [self = QPointer<MainWindowController>(this),
                  proceed = std::move(proceed)](SaveChangesPrompt::Answer answer) mutable {
                     if (self != nullptr)
                         self->questionAnswered(answer, std::move(proceed));
                 });
}

void MainWindowController::questionAnswered(SaveChangesPrompt::Answer answer, std::function<void()> proceed) {
    questionUp_ = false;
    switch (answer) {
    case SaveChangesPrompt::Answer::Cancel:
        return;
    case SaveChangesPrompt::Answer::DontSave:
        // Not inside the question's handler: proceeding may close the window it sits on.
        QMetaObject::invokeMethod(this, std::move(proceed), Qt::QueuedConnection);
        return;
    case SaveChangesPrompt::Answer::Save:
        break;
    }
    // Locked when answered, whatever it was when asked.
    if (appState_->isLocked()) {
        afterUnlock_ = [this, proceed = std::move(proceed)]() mutable {
            saveThen(std::move(proceed));
        };
        return;
    }
    saveThen(std::move(proceed));
}

// The follow-up belongs to this save alone: an earlier save that this one
// replaces ends with its own completion. It runs on a later turn, once the
// save completion has returned.
void MainWindowController::saveThen(std::function<void()> proceed) {
    appState_->saveDocument([this, proceed = std::move(proceed)](bool saved) {
        if (saved) {
            QMetaObject::invokeMethod(this, proceed, Qt::QueuedConnection);
        }
    });
}

void MainWindowController::lockDocument() {
    // A first save under way brings the password the lock needs once it ends.
    if ((!appState_->currentPassword() && !appState_->isSaving()) || appState_->isLocked() ||
        content_ == nullptr) {
        return;
    }
    closeDialogs();
    // A failed seal (the random source failed) leaves the document open as it was.
    if (!content_->lockDocument()) {
        return;
    }
    // The editor and the preview have freed their documents by now.
    releaseFreedMemory();
}

// As cancelled: each dialog's own completion runs with its cancel answer.
void MainWindowController::closeDialogs() {
    if (window_ == nullptr) {
        return;
    }
    // Guarded: a dialog's completion may take another with it.
    QList<QPointer<QDialog>> shown;
    for (QDialog* dialog : window_->findChildren<QDialog*>()) {
        if (dialog->isVisible()) {
            shown.append(dialog);
        }
    }
    for (const QPointer<QDialog>& dialog : std::as_const(shown)) {
        if (dialog != nullptr) {
            dialog->reject();
        }
    }
}

bool MainWindowController::windowMayClose() {
    if (closeApproved_ || !appState_->isModified()) {
        return true;
    }
    askToSaveThen(
        tr("Save changes to the document before closing?"),
        [this] {
            closeApproved_ = true;
            if (window_ != nullptr) {
                window_->close();
            }
        },
        tr("Close without saving"));
    return false;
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
