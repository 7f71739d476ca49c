#include "MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

namespace plumewick {

namespace {

// The platform's standard sequence, or the given one where the platform has
// none (Qt defines no Quit key outside the desktop themes).
QKeySequence standardKey(QKeySequence::StandardKey key, const QKeySequence& fallback) {
    const QKeySequence sequence(key);
    return sequence.isEmpty() ? fallback : sequence;
}

bool isInPopup(const QWidget* widget) {
    return widget != nullptr && widget->window()->windowType() == Qt::Popup;
}

} // namespace

MainMenu::MainMenu(QObject* parent)
    : QObject(parent)
    , applicationMenu_(std::make_unique<QMenu>(tr("Plumewick")))
    , fileMenu_(std::make_unique<QMenu>(tr("File")))
    , editMenu_(std::make_unique<QMenu>(tr("Edit")))
    , modeMenu_(std::make_unique<QMenu>(tr("Mode")))
    , helpMenu_(std::make_unique<QMenu>(tr("Help"))) {
    applicationMenu_->setObjectName(QStringLiteral("applicationMenu"));
    fileMenu_->setObjectName(QStringLiteral("fileMenu"));
    editMenu_->setObjectName(QStringLiteral("editMenu"));
    modeMenu_->setObjectName(QStringLiteral("modeMenu"));
    helpMenu_->setObjectName(QStringLiteral("helpMenu"));

    about_ = applicationMenu_->addAction(tr("About Plumewick"));
    about_->setMenuRole(QAction::AboutRole);
    applicationMenu_->addSeparator();
    quit_ = applicationMenu_->addAction(tr("Quit"));
    quit_->setShortcut(standardKey(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q)));
    quit_->setMenuRole(QAction::QuitRole);

    open_ = fileMenu_->addAction(tr("Open"));
    open_->setShortcut(standardKey(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O)));
    save_ = fileMenu_->addAction(tr("Save"));
    save_->setShortcut(standardKey(QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S)));

    undo_ = addEditAction(tr("Undo"), standardKey(QKeySequence::Undo, QKeySequence(Qt::CTRL | Qt::Key_Z)),
                          "undo", "undo()");
    // Qt's standard Redo differs by platform (Ctrl+Y on Windows); the menu
    // promises Shift with the Undo key everywhere. Qt::CTRL is Command on macOS.
    redo_ = addEditAction(tr("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo", "redo()");
    editMenu_->addSeparator();
    copy_ = addEditAction(tr("Copy"), standardKey(QKeySequence::Copy, QKeySequence(Qt::CTRL | Qt::Key_C)),
                          "copy", "copy()");
    paste_ = addEditAction(tr("Paste"), standardKey(QKeySequence::Paste, QKeySequence(Qt::CTRL | Qt::Key_V)),
                           "paste", "paste()");
    selectAll_ = addEditAction(tr("Select All"),
                               standardKey(QKeySequence::SelectAll, QKeySequence(Qt::CTRL | Qt::Key_A)),
                               "selectAll", "selectAll()");

    mode_ = modeMenu_->addAction(tr("Markdown Mode"));
    mode_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    mode_->setMenuRole(QAction::NoRole);

    help_ = helpMenu_->addAction(tr("Plumewick Help"));
    help_->setMenuRole(QAction::NoRole);

    for (QAction* action : {about_, quit_, open_, save_, mode_, help_}) {
        action->setShortcutContext(Qt::ApplicationShortcut);
    }

    rememberFocus(QApplication::focusWidget());
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { rememberFocus(now); });
    connect(editMenu_.get(), &QMenu::aboutToShow, this, &MainMenu::updateEditActions);
}

MainMenu::~MainMenu() = default;

QMenuBar* MainMenu::createMenuBar(QWidget* parent) const {
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("menuBar"));
    for (QMenu* menu : {applicationMenu(), fileMenu(), editMenu(), modeMenu(), helpMenu()}) {
        bar->addMenu(menu);
    }
    return bar;
}

void MainMenu::showMode(bool isMarkdownMode) {
    mode_->setText(isMarkdownMode ? tr("Edit Mode") : tr("Markdown Mode"));
}

QAction* MainMenu::addEditAction(const QString& title, const QKeySequence& shortcut, const char* slotName,
                                 const char* slotSignature) {
    QAction* action = editMenu_->addAction(title);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::ApplicationShortcut);
    action->setMenuRole(QAction::NoRole);
    connect(action, &QAction::triggered, this, [this, slotName, slotSignature] {
        if (QWidget* target = editTarget(slotSignature)) {
            QMetaObject::invokeMethod(target, slotName);
        }
    });
    return action;
}

QWidget* MainMenu::editTarget(const char* slotSignature) const {
    for (QWidget* widget = focus_.data(); widget != nullptr; widget = widget->parentWidget()) {
        if (widget->metaObject()->indexOfSlot(slotSignature) >= 0) {
            return widget;
        }
        if (widget->isWindow()) {
            break;
        }
    }
    return nullptr;
}

void MainMenu::updateEditActions() {
    undo_->setEnabled(editTarget("undo()") != nullptr);
    redo_->setEnabled(editTarget("redo()") != nullptr);
    copy_->setEnabled(editTarget("copy()") != nullptr);
    paste_->setEnabled(editTarget("paste()") != nullptr);
    selectAll_->setEnabled(editTarget("selectAll()") != nullptr);
}

void MainMenu::rememberFocus(QWidget* now) {
    if (isInPopup(now)) {
        return;
    }
    focus_ = now;
    updateEditActions();
}

} // namespace plumewick
