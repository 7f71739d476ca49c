// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "FileChooser.h"

#include <QPointer>
#include <QWidget>

namespace plumewick {

// The desktop's open and save panels, shown modally over the given window.
class QtFileChooser final : public FileChooser {
public:
    // The parent is not owned; when it is gone the panels appear unparented.
    explicit QtFileChooser(QWidget* parent);

    QUrl chooseFileToOpen() override;
    QUrl chooseSaveLocation(const QString& defaultName) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace plumewick
