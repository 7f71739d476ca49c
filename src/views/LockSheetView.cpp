// SPDX-License-Identifier: Apache-2.0
#include "LockSheetView.h"

#include "SecretString.h"
#include "SheetColors.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace plumewick {

namespace {

constexpr int kFieldWidth = 240;
constexpr qreal kTitleScale = 1.5;
// Small enough for the window's own minimum size (590 x 324), which locking
// must not change.
constexpr QSize kMinimumSize(300, 200);

} // namespace

LockSheetView::LockSheetView(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("lockSheet"));
    // Opaque: whatever the window held before must not show through.
    setAutoFillBackground(true);

    title_ = new QLabel(tr("Locked"), this);
    title_->setObjectName(QStringLiteral("lockTitle"));
    title_->setAlignment(Qt::AlignCenter);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * kTitleScale);
    title_->setFont(titleFont);

    fileName_ = new QLabel(this);
    fileName_->setObjectName(QStringLiteral("lockFileName"));
    fileName_->setAlignment(Qt::AlignCenter);
    fileName_->setTextFormat(Qt::PlainText);

    passwordField_ = new QLineEdit(this);
    passwordField_->setObjectName(QStringLiteral("lockPasswordField"));
    passwordField_->setEchoMode(QLineEdit::Password);
    passwordField_->setPlaceholderText(tr("Enter Password"));
    passwordField_->setFixedWidth(kFieldWidth);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("lockMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setTextFormat(Qt::PlainText);
    // Keeps its line while hidden, so that the button does not jump when the message comes and goes.
    QSizePolicy keepsItsPlace = message_->sizePolicy();
    keepsItsPlace.setRetainSizeWhenHidden(true);
    message_->setSizePolicy(keepsItsPlace);
    message_->hide();

    unlock_ = new QPushButton(tr("Unlock"), this);
    unlock_->setObjectName(QStringLiteral("unlockButton"));
    unlock_->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(title_);
    layout->addWidget(fileName_);
    layout->addSpacing(12);
    layout->addWidget(passwordField_, 0, Qt::AlignHCenter);
    layout->addWidget(message_);
    layout->addWidget(unlock_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    setFocusProxy(passwordField_);
    connect(passwordField_, &QLineEdit::textChanged, this,
            [this](const QString& typed) { unlock_->setEnabled(!typed.isEmpty()); });
    connect(passwordField_, &QLineEdit::returnPressed, this, &LockSheetView::attemptUnlock);
    connect(unlock_, &QPushButton::clicked, this, &LockSheetView::attemptUnlock);

    applyAppearance();
}

LockSheetView::~LockSheetView() {
    clearField();
}

void LockSheetView::showLocked(const QString& fileName) {
    fileName_->setText(fileName);
    fileName_->setVisible(!fileName.isEmpty());
    message_->hide();
    clearField();
}

void LockSheetView::showIncorrectPassword() {
    message_->setText(tr("Incorrect password"));
    message_->show();
}

QSize LockSheetView::minimumSizeHint() const {
    return kMinimumSize.expandedTo(layout()->minimumSize());
}

void LockSheetView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        applyAppearance();
    QWidget::changeEvent(event);
}

void LockSheetView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    passwordField_->setFocus();
}

void LockSheetView::attemptUnlock() {
    if (passwordField_->text().isEmpty())
        return;
    QString typed = passwordField_->text();
    // setText, not clear(): clear() keeps the undo history, from which undo()
    // would bring the password back. Afterwards typed is its only holder, so
    // the wipe below reaches its characters.
    passwordField_->setText(QString());
    message_->hide();
    emit unlockRequested(typed);
    // Nothing of this object is touched after the signal: a receiver may have
    // scheduled its deletion.
    document::wipeSecret(typed);
}

void LockSheetView::clearField() {
    QString held = passwordField_->text();
    passwordField_->setText(QString());
    document::wipeSecret(held);
}

void LockSheetView::applyAppearance() {
    QPalette messagePalette = message_->palette();
    messagePalette.setColor(QPalette::WindowText, sheetErrorColor(palette()));
    message_->setPalette(messagePalette);
    QPalette namePalette = fileName_->palette();
    namePalette.setColor(QPalette::WindowText, secondaryTextColor());
    fileName_->setPalette(namePalette);
}

} // namespace plumewick
