// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QSize>
#include <optional>

namespace plumewick {

// The size of the primary screen's available geometry (the part not covered by
// panels and docks), behind an interface so that the window's placement can be
// checked for any screen, or for none.
class PrimaryScreen {
public:
    virtual ~PrimaryScreen() = default;
    // Empty when the platform reports no screen.
    virtual std::optional<QSize> availableSize() const = 0;
};

// Asks QGuiApplication for its primary screen.
class QtPrimaryScreen final : public PrimaryScreen {
public:
    std::optional<QSize> availableSize() const override;
};

} // namespace plumewick
