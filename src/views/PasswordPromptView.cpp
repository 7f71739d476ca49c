#include "PasswordPromptView.h"

#include "Appearance.h"
#include "SecretString.h"
#include "Sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace plumewick {

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 150;
constexpr int kMessageGap = 5;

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
    : QDialog(parent) {
    setObjectName(QStringLiteral("passwordPrompt"));
    prepareSheet(*this);
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("passwordTitle"));
    title_->setAlignment(Qt::AlignCenter);

    passwordField_ = new QLineEdit(this);
    passwordField_->setObjectName(QStringLiteral("passwordField"));
    passwordField_->setEchoMode(QLineEdit::Password);
    passwordField_->setPlaceholderText(tr("Enter Password"));

    repeatField_ = new QLineEdit(this);
    repeatField_->setObjectName(QStringLiteral("repeatPasswordField"));
    repeatField_->setEchoMode(QLineEdit::Password);
    repeatField_->setPlaceholderText(tr("Repeat Password"));

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("passwordMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setContentsMargins(0, kMessageGap, 0, 0);
    QPalette messagePalette = message_->palette();
    messagePalette.setColor(QPalette::WindowText, isDarkAppearance(palette()) ? QColor(0xff, 0x6b, 0x68)
                                                                              : QColor(0xd7, 0x00, 0x15));
    message_->setPalette(messagePalette);
    message_->hide();

    confirm_ = new QPushButton(tr("Confirm"), this);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    // No default button: Return in a field must neither confirm nor close.
    confirm_->setAutoDefault(false);
    confirm_->setDefault(false);

    // The fields and the message line form one group, so that the message sits
    // exactly its own gap under the field rather than a layout spacing away.
    auto* fields = new QVBoxLayout;
    fields->setSpacing(layout->spacing() > 0 ? layout->spacing() : 6);
    fields->addWidget(passwordField_);
    fields->addWidget(repeatField_);
    auto* fieldsAndMessage = new QVBoxLayout;
    fieldsAndMessage->setSpacing(0);
    fieldsAndMessage->addLayout(fields);
    fieldsAndMessage->addWidget(message_);

    layout->addStretch(1);
    layout->addWidget(title_);
    layout->addStretch(1);
    layout->addLayout(fieldsAndMessage);
    layout->addStretch(1);
    layout->addWidget(confirm_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(passwordField_, &QLineEdit::textChanged, this, &PasswordPromptView::updateConfirmEnabled);
    connect(repeatField_, &QLineEdit::textChanged, this, &PasswordPromptView::updateConfirmEnabled);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (confirm_->isEnabled())
            emit confirmed();
    });

    setNewDocument(false);
}

PasswordPromptView::~PasswordPromptView() {
    clearPassword();
}

void PasswordPromptView::setNewDocument(bool isNewDocument) {
    isNewDocument_ = isNewDocument;
    title_->setText(isNewDocument ? tr("Set a password") : tr("Enter password"));
    repeatField_->setVisible(isNewDocument);
    if (!isNewDocument)
        wipeField(repeatField_);
    updateConfirmEnabled();
    updateHeight();
}

void PasswordPromptView::setErrorMessage(const QString& message) {
    // Shown verbatim: the document layer hands over a finished text.
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
    updateHeight();
}

QString PasswordPromptView::password() const {
    return passwordField_->text();
}

void PasswordPromptView::clearPassword() {
    for (QLineEdit* field : {passwordField_, repeatField_})
        wipeField(field);
}

void PasswordPromptView::updateConfirmEnabled() {
    const QString typed = passwordField_->text();
    bool acceptable = !typed.isEmpty();
    if (isNewDocument_)
        acceptable = acceptable && repeatField_->text() == typed;
    confirm_->setEnabled(acceptable);
}

void PasswordPromptView::updateHeight() {
    // 300 x 150 with one field, message or not; the repeat field adds its own
    // height and one spacing.
    int height = kHeight;
    if (isNewDocument_)
        height += repeatField_->sizeHint().height() + std::max(layout()->spacing(), 6);
    setFixedSize(kWidth, height);
}

} // namespace plumewick
