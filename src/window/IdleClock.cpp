// SPDX-License-Identifier: Apache-2.0
#include "IdleClock.h"

#include <algorithm>
#include <utility>

namespace plumewick {

QtIdleClock::QtIdleClock() {
    timer_.setSingleShot(true);
    // Minutes of idle time need no precision; a coarse timer lets the system batch wake-ups.
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (auto wake = std::exchange(wake_, {}))
            wake();
    });
}

IdleClock::TimePoint QtIdleClock::now() const {
    return std::chrono::steady_clock::now();
}

void QtIdleClock::wakeAt(TimePoint at, std::function<void()> wake) {
    wake_ = std::move(wake);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(at - now());
    timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

void QtIdleClock::cancelWake() {
    timer_.stop();
    wake_ = {};
}

} // namespace plumewick
