// SPDX-License-Identifier: Apache-2.0
#include "MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <optional>
#include <utility>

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

// What a text field allows at this moment.
struct FieldState {
    bool writable = false;
    bool canUndo = false;
    bool canRedo = false;
    bool canCopy = false; // a selection that may leave the field
    bool canPaste = false;
};

// Whether the clipboard holds text is given: reading it may mean asking the
// program that owns it, too slow to do at every key press.
template <typename TextEdit> FieldState stateOfTextEdit(const TextEdit& edit, bool clipboardHasText) {
    FieldState state;
    state.writable = !edit.isReadOnly();
    state.canUndo = state.writable && edit.document()->isUndoAvailable();
    state.canRedo = state.writable && edit.document()->isRedoAvailable();
    state.canCopy = edit.textCursor().hasSelection();
    state.canPaste = state.writable && clipboardHasText;
    return state;
}

FieldState stateOfLineEdit(const QLineEdit& edit, bool clipboardHasText) {
    FieldState state;
    state.writable = !edit.isReadOnly();
    state.canUndo = state.writable && edit.isUndoAvailable();
    state.canRedo = state.writable && edit.isRedoAvailable();
    // A password's characters never reach the clipboard.
    state.canCopy = edit.hasSelectedText() && edit.echoMode() == QLineEdit::Normal;
    state.canPaste = state.writable && clipboardHasText;
    return state;
}

bool isTextField(const QWidget* widget) {
    return qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr;
}

// The state of the text field a widget is, if it is one of Qt's.
std::optional<FieldState> fieldState(const QWidget* widget, bool clipboardHasText) {
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return stateOfTextEdit(*plain, clipboardHasText);
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget))
        return stateOfTextEdit(*rich, clipboardHasText);
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return stateOfLineEdit(*line, clipboardHasText);
    return std::nullopt;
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

    new_ = fileMenu_->addAction(tr("New"));
    new_->setShortcut(standardKey(QKeySequence::New, QKeySequence(Qt::CTRL | Qt::Key_N)));
    open_ = fileMenu_->addAction(tr("Open"));
    open_->setShortcut(standardKey(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O)));
    save_ = fileMenu_->addAction(tr("Save"));
    save_->setShortcut(standardKey(QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S)));
    saveAs_ = fileMenu_->addAction(tr("Save As…"));
    saveAs_->setShortcut(standardKey(QKeySequence::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)));
    fileMenu_->addSeparator();
    // The group of the file's protection: Change Password…, then Lock.
    changePassword_ = fileMenu_->addAction(tr("Change Password…"));
    lock_ = fileMenu_->addAction(tr("Lock"));
    lock_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    lock_->setMenuRole(QAction::NoRole);

    undo_ = addEditAction(tr("Undo"), standardKey(QKeySequence::Undo, QKeySequence(Qt::CTRL | Qt::Key_Z)),
                          "undo", "undo()");
    // Qt's standard Redo differs by platform (Ctrl+Y on Windows); the menu
    // promises Shift with the Undo key everywhere. Qt::CTRL is Command on macOS.
    redo_ = addEditAction(tr("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo", "redo()");
    editMenu_->addSeparator();
    cut_ = addEditAction(tr("Cut"), standardKey(QKeySequence::Cut, QKeySequence(Qt::CTRL | Qt::Key_X)), "cut",
                         "cut()");
    copy_ = addEditAction(tr("Copy"), standardKey(QKeySequence::Copy, QKeySequence(Qt::CTRL | Qt::Key_C)),
                          "copy", "copy()");
    paste_ = addEditAction(tr("Paste"), standardKey(QKeySequence::Paste, QKeySequence(Qt::CTRL | Qt::Key_V)),
                           "paste", "paste()");
    selectAll_ = addEditAction(tr("Select All"),
                               standardKey(QKeySequence::SelectAll, QKeySequence(Qt::CTRL | Qt::Key_A)),
                               "selectAll", "selectAll()");

    // Find and Replace go to the window's content (the find bar), not to the
    // focused field as the items above do.
    editMenu_->addSeparator();
    find_ = editMenu_->addAction(tr("Find…"));
    find_->setShortcut(standardKey(QKeySequence::Find, QKeySequence(Qt::CTRL | Qt::Key_F)));
    // Both the KDE and Windows key and the GNOME and macOS one, everywhere.
    findNext_ = editMenu_->addAction(tr("Find Next"));
    findNext_->setShortcuts({QKeySequence(Qt::Key_F3), QKeySequence(Qt::CTRL | Qt::Key_G)});
    findPrevious_ = editMenu_->addAction(tr("Find Previous"));
    findPrevious_->setShortcuts(
        {QKeySequence(Qt::SHIFT | Qt::Key_F3), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)});
    replace_ = editMenu_->addAction(tr("Replace…"));
    replace_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));

    mode_ = modeMenu_->addAction(tr("Markdown Mode"));
    mode_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    mode_->setMenuRole(QAction::NoRole);
    modeMenu_->addSeparator();
    // Ctrl+= too: on most layouts "+" needs Shift, so Ctrl++ is Ctrl+Shift+=.
    zoomIn_ = modeMenu_->addAction(tr("Zoom In"));
    zoomIn_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    zoomOut_ = modeMenu_->addAction(tr("Zoom Out"));
    zoomOut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    actualSize_ = modeMenu_->addAction(tr("Actual Size"));
    actualSize_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));

    help_ = helpMenu_->addAction(tr("Plumewick Help"));
    help_->setMenuRole(QAction::NoRole);

    for (QAction* action : {about_, quit_, open_, save_, lock_, mode_, help_}) {
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    for (QAction* action : {new_, saveAs_, changePassword_, find_, findNext_, findPrevious_, replace_,
                            zoomIn_, zoomOut_, actualSize_}) {
        action->setShortcutContext(Qt::ApplicationShortcut);
        action->setMenuRole(QAction::NoRole);
    }
    updateDocumentActions();

    rememberFocus(QApplication::focusWidget());
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { rememberFocus(now); });
    connect(editMenu_.get(), &QMenu::aboutToShow, this, &MainMenu::updateEditActions);
    readClipboard();
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        readClipboard();
        updateEditActions();
    });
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

bool MainMenu::canAct(EditCommand command, const char* slotSignature) const {
    const QWidget* target = editTarget(slotSignature);
    if (target == nullptr)
        return false;
    const std::optional<FieldState> field = fieldState(target, clipboardHasText_);
    // Another kind of widget that has the slot is taken at its word.
    if (!field)
        return true;
    switch (command) {
    case EditCommand::Undo:
        return field->canUndo;
    case EditCommand::Redo:
        return field->canRedo;
    case EditCommand::Cut:
        return field->writable && field->canCopy;
    case EditCommand::Copy:
        return field->canCopy;
    case EditCommand::Paste:
        return field->canPaste;
    case EditCommand::SelectAll:
        break;
    }
    return true;
}

void MainMenu::showDocumentLocked(bool locked) {
    documentLocked_ = locked;
    updateDocumentActions();
}

void MainMenu::showDocumentHasPassword(bool hasPassword) {
    documentHasPassword_ = hasPassword;
    updateDocumentActions();
}

// A command that shows, changes, searches or saves the text is disabled here
// while the document is locked.
void MainMenu::updateDocumentActions() {
    // Without a password there is nothing to seal the text under.
    lock_->setEnabled(documentHasPassword_ && !documentLocked_);
    for (QAction* action : {save_, saveAs_, mode_})
        action->setEnabled(!documentLocked_);
    updateEditActions();
}

void MainMenu::updateEditActions() {
    if (documentLocked_) {
        for (QAction* action : {undo_, redo_, cut_, copy_, paste_, selectAll_})
            action->setEnabled(false);
        return;
    }
    undo_->setEnabled(canAct(EditCommand::Undo, "undo()"));
    redo_->setEnabled(canAct(EditCommand::Redo, "redo()"));
    cut_->setEnabled(canAct(EditCommand::Cut, "cut()"));
    copy_->setEnabled(canAct(EditCommand::Copy, "copy()"));
    paste_->setEnabled(canAct(EditCommand::Paste, "paste()"));
    selectAll_->setEnabled(canAct(EditCommand::SelectAll, "selectAll()"));
}

void MainMenu::rememberFocus(QWidget* now) {
    if (isInPopup(now)) {
        return;
    }
    focus_ = now;
    QWidget* field = now;
    while (field != nullptr && !isTextField(field) && !field->isWindow())
        field = field->parentWidget();
    watchField(isTextField(field) ? field : nullptr);
    updateEditActions();
}

// Each change a field announces may change what the actions can do. Read-only
// has no signal but an event, and the shortcut-override event comes just before
// a shortcut is matched: the last moment to get its action right.
void MainMenu::watchField(QWidget* field) {
    if (field == field_.data())
        return;
    for (const QMetaObject::Connection& connection : std::as_const(fieldConnections_))
        disconnect(connection);
    fieldConnections_.clear();
    if (QWidget* previous = field_.data())
        previous->removeEventFilter(this);
    field_ = field;
    if (field == nullptr)
        return;
    field->installEventFilter(this);
    const auto update = [this] {
        updateEditActions();
    };
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        fieldConnections_ << connect(plain, &QPlainTextEdit::undoAvailable, this, update)
                          << connect(plain, &QPlainTextEdit::redoAvailable, this, update)
                          << connect(plain, &QPlainTextEdit::copyAvailable, this, update);
    } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
        fieldConnections_ << connect(rich, &QTextEdit::undoAvailable, this, update)
                          << connect(rich, &QTextEdit::redoAvailable, this, update)
                          << connect(rich, &QTextEdit::copyAvailable, this, update);
    } else if (auto* line = qobject_cast<QLineEdit*>(field)) {
        fieldConnections_ << connect(line, &QLineEdit::textChanged, this, update)
                          << connect(line, &QLineEdit::selectionChanged, this, update);
    }
}

void MainMenu::readClipboard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    clipboardHasText_ = data != nullptr && data->hasText() && !data->text().isEmpty();
}

bool MainMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_.data())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ReadOnlyChange:
    case QEvent::EnabledChange:
        updateEditActions();
        break;
    case QEvent::ShortcutOverride:
        // Only a key with a modifier can be one of the Edit shortcuts.
        if (static_cast<QKeyEvent*>(event)->modifiers() &
            (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
            updateEditActions();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace plumewick
