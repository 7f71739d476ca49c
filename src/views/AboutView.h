// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QDialog>

class QLabel;

namespace plumewick {

class VersionProvider;

// The About panel: icon, name, "Version S (B)" and the copyright notice. It has
// no button; Escape or the window manager closes it.
class AboutView : public QDialog {
    Q_OBJECT

public:
    // The provider is not owned and must outlive the view.
    explicit AboutView(const VersionProvider& versions, QWidget* parent = nullptr);

    // Reads the version afresh; called each time the panel is raised.
    void refresh();

private:
    const VersionProvider& versions_;
    QLabel* version_ = nullptr;
};

} // namespace plumewick
