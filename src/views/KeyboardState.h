// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <optional>

namespace plumewick {

// What the keyboard's lock keys are set to, behind an interface so that the
// password sheet can be tested with Caps Lock on and off. Qt tells nothing about
// Caps Lock, so each platform has to be asked in its own way.
class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    // Whether Caps Lock is on right now; nothing where the platform cannot tell
    // (Wayland, the offscreen platform), so that nothing false is shown.
    [[nodiscard]] virtual std::optional<bool> isCapsLockOn() const = 0;
};

// The keyboard of the platform the application runs on: the X server's under
// xcb, one that never knows elsewhere.
[[nodiscard]] std::unique_ptr<KeyboardState> createPlatformKeyboardState();

} // namespace plumewick
