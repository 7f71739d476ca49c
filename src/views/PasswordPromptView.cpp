// SPDX-License-Identifier: Apache-2.0
#include "PasswordPromptView.h"

#include "Appearance.h"
#include "EyeIcon.h"
#include "KeyboardState.h"
#include "PasswordStrength.h"
#include "SecretString.h"
#include "Sheet.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

namespace plumewick {

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 150;
constexpr int kMessageGap = 5;
constexpr int kTitleGap = 2;
constexpr int kFieldSpacing = 6;

QColor errorRed(bool dark) {
    return dark ? QColor(0xff, 0x6b, 0x68) : QColor(0xd7, 0x00, 0x15);
}

// The secondary label colour: the text colour toned down towards the
// background, which reads as secondary on light and dark alike.
QColor secondaryColour(const QPalette& palette) {
    const QColor text = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    constexpr float kText = 0.6f;
    return QColor::fromRgbF(kText * text.redF() + (1 - kText) * window.redF(),
                            kText * text.greenF() + (1 - kText) * window.greenF(),
                            kText * text.blueF() + (1 - kText) * window.blueF());
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QLabel* addLine(QWidget* parent, const char* objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Empties a field so that nothing of the password stays reachable through it:
// setText() drops the undo history (clear() keeps it, and undo() would bring the
// password back), and once the field has let go of its text our copy is the
// buffer's only holder, which the wipe can then overwrite.
void wipeField(QLineEdit* field) {
    QString held = field->text();
    field->setText(QString());
    document::wipeSecret(held);
}

} // namespace

PasswordPromptView::PasswordPromptView(QWidget* parent)
    : PasswordPromptView(createPlatformKeyboardState(), parent) {}

PasswordPromptView::PasswordPromptView(std::unique_ptr<KeyboardState> keyboard, QWidget* parent)
    : QDialog(parent)
    , keyboard_(std::move(keyboard)) {
    setObjectName(QStringLiteral("passwordPrompt"));
    prepareSheet(*this);
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("passwordTitle"));
    title_->setAlignment(Qt::AlignCenter);
    fileNameLabel_ = addLine(this, "passwordFileName");
    fileNameLabel_->hide();

    passwordField_ = addPasswordField("passwordField", tr("Enter Password"));
    strength_ = addLine(this, "passwordStrength");
    strength_->setToolTip(tr("Estimated for someone who has the file and tries ten billion passwords a "
                             "second, which its password check (one fast SHA-256) allows. Several random "
                             "words make a password that holds."));
    repeatField_ = addPasswordField("repeatPasswordField", tr("Repeat Password"));
    mismatch_ = addLine(this, "passwordMismatch");
    // The hint lines keep their place while empty, so that the sheet does not
    // jump while the user types.
    for (QLabel* line : {strength_, mismatch_})
        line->setFixedHeight(line->fontMetrics().height());
    capsLock_ = addLine(this, "capsLockNote");
    capsLock_->setText(tr("Caps Lock is on"));
    capsLock_->hide();

    message_ = addLine(this, "passwordMessage");
    message_->setWordWrap(true);
    message_->setContentsMargins(0, kMessageGap, 0, 0);
    message_->hide();

    confirm_ = new QPushButton(tr("Confirm"), this);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    // No default button: Return in a field must neither confirm nor close. The
    // focused button itself takes Return (see eventFilter).
    confirm_->setAutoDefault(false);
    confirm_->setDefault(false);
    confirm_->installEventFilter(this);

    auto* titleGroup = new QVBoxLayout;
    titleGroup->setSpacing(kTitleGap);
    titleGroup->addWidget(title_);
    titleGroup->addWidget(fileNameLabel_);

    // Each field with its hint line, the fields spaced apart, and the notes
    // under them, so that the message sits exactly its own gap under the field
    // rather than a layout spacing away.
    auto* fields = new QVBoxLayout;
    fields->setSpacing(kFieldSpacing);
    for (auto [field, hint] : {std::pair{passwordField_, strength_}, std::pair{repeatField_, mismatch_}}) {
        auto* group = new QVBoxLayout;
        group->setSpacing(0);
        group->addWidget(field);
        group->addWidget(hint);
        fields->addLayout(group);
    }
    auto* fieldsAndNotes = new QVBoxLayout;
    fieldsAndNotes->setSpacing(0);
    fieldsAndNotes->addLayout(fields);
    fieldsAndNotes->addWidget(capsLock_);
    fieldsAndNotes->addWidget(message_);

    layout->addStretch(1);
    layout->addLayout(titleGroup);
    layout->addStretch(1);
    layout->addLayout(fieldsAndNotes);
    layout->addStretch(1);
    layout->addWidget(confirm_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    for (QLineEdit* field : {passwordField_, repeatField_}) {
        connect(field, &QLineEdit::textChanged, this, &PasswordPromptView::updateConfirmEnabled);
        connect(field, &QLineEdit::textChanged, this, &PasswordPromptView::updateMismatch);
    }
    connect(passwordField_, &QLineEdit::textChanged, this, &PasswordPromptView::updateStrength);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (confirm_->isEnabled())
            emit confirmed();
    });

    applyColours();
    setNewDocument(false);
}

PasswordPromptView::~PasswordPromptView() {
    clearPassword();
}

QLineEdit* PasswordPromptView::addPasswordField(const char* objectName, const QString& placeholder) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    field->installEventFilter(this);
    QAction* toggle = field->addAction(QIcon(), QLineEdit::TrailingPosition);
    toggle->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Toggle"));
    toggle->setCheckable(true);
    connect(toggle, &QAction::toggled, this, [this, field](bool shown) { setShown(field, shown); });
    return field;
}

void PasswordPromptView::setShown(QLineEdit* field, bool shown) {
    field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    if (shown) {
        // Normal echo drops these hints; what is typed is still a password.
        field->setInputMethodHints(field->inputMethodHints() | Qt::ImhSensitiveData |
                                   Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    QAction* toggle = field->actions().value(0);
    if (toggle == nullptr)
        return;
    toggle->setIcon(eyeIcon(shown, field->palette().color(QPalette::Text)));
    toggle->setToolTip(shown ? tr("Hide password") : tr("Show password"));
}

void PasswordPromptView::setNewDocument(bool isNewDocument) {
    isNewDocument_ = isNewDocument;
    if (titleOverride_.isEmpty())
        title_->setText(isNewDocument ? tr("Set a password") : tr("Enter password"));
    for (QWidget* part : {static_cast<QWidget*>(repeatField_), static_cast<QWidget*>(strength_),
                          static_cast<QWidget*>(mismatch_)})
        part->setVisible(isNewDocument);
    if (!isNewDocument)
        wipeField(repeatField_);
    updateConfirmEnabled();
    updateStrength();
    updateMismatch();
    updateHeight();
}

void PasswordPromptView::setTitle(const QString& title) {
    titleOverride_ = title;
    if (!title.isEmpty())
        title_->setText(title);
    else
        title_->setText(isNewDocument_ ? tr("Set a password") : tr("Enter password"));
}

void PasswordPromptView::setErrorMessage(const QString& message) {
    // Shown verbatim: the document layer hands over a finished text.
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
    updateHeight();
}

void PasswordPromptView::setFileName(const QString& fileName) {
    fileName_ = fileName;
    const QMargins margins = layout()->contentsMargins();
    const int room = kWidth - margins.left() - margins.right();
    fileNameLabel_->setText(fileNameLabel_->fontMetrics().elidedText(fileName, Qt::ElideMiddle, room));
    fileNameLabel_->setToolTip(fileName);
    fileNameLabel_->setVisible(!fileName.isEmpty());
    updateHeight();
}

QString PasswordPromptView::password() const {
    return passwordField_->text();
}

void PasswordPromptView::clearPassword() {
    for (QLineEdit* field : {passwordField_, repeatField_})
        wipeField(field);
}

bool PasswordPromptView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        // Caps Lock may have changed while another window had the keyboard.
        updateCapsLock();
        break;
    case QEvent::PaletteChange:
        applyColours();
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

bool PasswordPromptView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == confirm_ && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && confirm_->isEnabled()) {
            confirm_->click();
            return true;
        }
    } else if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::FocusIn) {
        // Any key, Caps Lock itself included, may have changed the lock state.
        updateCapsLock();
    }
    return QDialog::eventFilter(watched, event);
}

void PasswordPromptView::showEvent(QShowEvent* event) {
    // Every raising starts masked, whatever the user showed the last time.
    for (QLineEdit* field : {passwordField_, repeatField_}) {
        QAction* toggle = field->actions().value(0);
        if (toggle->isChecked())
            toggle->setChecked(false);
        else
            setShown(field, false);
    }
    updateCapsLock();
    QDialog::showEvent(event);
}

void PasswordPromptView::applyColours() {
    const bool dark = isDarkAppearance(palette());
    setTextColour(message_, errorRed(dark));
    setTextColour(mismatch_, errorRed(dark));
    setTextColour(fileNameLabel_, secondaryColour(palette()));
    for (QLineEdit* field : {passwordField_, repeatField_})
        setShown(field, field->echoMode() == QLineEdit::Normal);
    updateStrength();
}

void PasswordPromptView::updateConfirmEnabled() {
    const QString typed = passwordField_->text();
    bool acceptable = !typed.isEmpty();
    if (isNewDocument_)
        acceptable = acceptable && repeatField_->text() == typed;
    confirm_->setEnabled(acceptable);
}

void PasswordPromptView::updateStrength() {
    const QString typed = passwordField_->text();
    if (!isNewDocument_ || typed.isEmpty()) {
        strength_->clear();
        return;
    }
    const GuessTime time = guessTimeForBits(estimatedEntropyBits(typed));
    strength_->setText(describeGuessTime(time));
    setTextColour(strength_, guessTimeColour(time, isDarkAppearance(palette())));
}

void PasswordPromptView::updateMismatch() {
    const QString typed = passwordField_->text();
    const QString repeated = repeatField_->text();
    const bool differ = isNewDocument_ && !typed.isEmpty() && !repeated.isEmpty() && typed != repeated;
    mismatch_->setText(differ ? tr("Passwords do not match") : QString());
}

void PasswordPromptView::updateCapsLock() {
    const bool on = keyboard_->isCapsLockOn().value_or(false);
    if (on == !capsLock_->isHidden())
        return;
    capsLock_->setVisible(on);
    updateHeight();
}

void PasswordPromptView::updateHeight() {
    // 300 x 150 with one field, message or not; every further line adds its own
    // height, the repeat field one spacing too.
    int height = kHeight;
    if (!fileNameLabel_->isHidden())
        height += fileNameLabel_->sizeHint().height() + kTitleGap;
    if (isNewDocument_) {
        height += repeatField_->sizeHint().height() + kFieldSpacing;
        height += strength_->minimumHeight() + mismatch_->minimumHeight();
    }
    if (!capsLock_->isHidden())
        height += capsLock_->sizeHint().height();
    setFixedSize(kWidth, height);
}

} // namespace plumewick
