// SPDX-License-Identifier: Apache-2.0
#pragma once

// Answers a modal QFileDialog from inside its own event loop, the way a user
// would: once the dialog with the given object name is shown, act() fills it
// in and accepts or rejects it. A dialog that never comes, or is not closed by
// act(), is rejected after a few seconds so that exec() returns and the test
// fails on the result instead of hanging.

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace plumewick::testing {

inline void answerNextFileDialog(const QString& objectName, std::function<void(QFileDialog&)> act) {
    auto* timer = new QTimer(qApp);
    auto deadline = std::make_shared<QDeadlineTimer>(5000);
    auto answered = std::make_shared<QPointer<QFileDialog>>();
    auto done = std::make_shared<bool>(false);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        if (*done) {
            QFileDialog* dialog = answered->data();
            const bool open = dialog != nullptr && dialog->isVisible();
            if (!open) {
                timer->deleteLater();
            } else if (deadline->hasExpired()) {
                dialog->reject();
            }
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog != nullptr && dialog->isVisible() && dialog->objectName() == objectName) {
                *answered = dialog;
                *done = true;
                act(*dialog);
                return;
            }
        }
        if (deadline->hasExpired()) {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                modal->reject();
            }
            timer->deleteLater();
        }
    });
    timer->start();
}

// Types name into the dialog's file name field, as relative to folder, and accepts.
inline std::function<void(QFileDialog&)> typeAndAccept(const QString& folder, const QString& name) {
    return [folder, name](QFileDialog& dialog) {
        dialog.setDirectory(folder);
        if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            field->setText(name);
        }
        // As the panel's own button does; QFileDialog::accept itself is protected.
        static_cast<QDialog&>(dialog).accept();
    };
}

} // namespace plumewick::testing
