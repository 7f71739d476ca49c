// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "KeyboardState.h"

namespace plumewick {

// Reads the locked modifiers of the core keyboard from the X server (XKB). Made
// only while the xcb platform runs, whose Xlib connection it borrows.
class X11KeyboardState final : public KeyboardState {
public:
    [[nodiscard]] std::optional<bool> isCapsLockOn() const override;
};

} // namespace plumewick
