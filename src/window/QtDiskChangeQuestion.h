// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "DiskChangeQuestion.h"

#include <QPointer>

class QWidget;

namespace plumewick {

// A window-modal warning on the main window, "The file has changed on disk
// since it was opened." with Overwrite and Cancel. Opened with open(), never
// exec(): the answer arrives through the completion, on a later event. Cancel
// is the default and Escape's answer.
class QtDiskChangeQuestion final : public DiskChangeQuestion {
public:
    // The window is not owned; the question goes with it.
    explicit QtDiskChangeQuestion(QWidget* window);

    void askToOverwrite(const QUrl& file, std::function<void(bool overwrite)> answered) override;

private:
    QPointer<QWidget> window_;
};

} // namespace plumewick
