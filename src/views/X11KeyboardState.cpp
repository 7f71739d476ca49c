// SPDX-License-Identifier: Apache-2.0
#include "X11KeyboardState.h"

#include <QGuiApplication>

#if QT_CONFIG(xcb)
#include <X11/XKBlib.h>
#endif

namespace plumewick {

namespace {

class UnknownKeyboardState final : public KeyboardState {
public:
    std::optional<bool> isCapsLockOn() const override { return std::nullopt; }
};

} // namespace

std::optional<bool> X11KeyboardState::isCapsLockOn() const {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr)
        return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    // Caps Lock locks the Lock modifier; Shift Lock layouts lock the same one,
    // and it means the same to whoever types a password.
    return (state.locked_mods & LockMask) != 0;
#else
    return std::nullopt;
#endif
}

std::unique_ptr<KeyboardState> createPlatformKeyboardState() {
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11KeyboardState>();
#endif
    return std::make_unique<UnknownKeyboardState>();
}

} // namespace plumewick
