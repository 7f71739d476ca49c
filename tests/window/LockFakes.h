// SPDX-License-Identifier: Apache-2.0
#pragma once

// Stand-ins for what makes a window lock by itself: the desktop session and
// the passing of idle time.

#include "IdleClock.h"
#include "SessionMonitor.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace plumewick::testing {

// The desktop's lock and sleep announcements, raised by the test.
class FakeSessionMonitor final : public SessionMonitor {
public:
    void lockSession() { emit sessionLocked(); }
    void prepareForSleep() { emit aboutToSleep(); }
};

// Time that moves only when the test says so; a pending wake runs as soon as
// its time is reached, and may ask for the next one.
class FakeIdleClock final : public IdleClock {
public:
    TimePoint now() const override { return now_; }
    void wakeAt(TimePoint at, std::function<void()> wake) override {
        wakeAt_ = at;
        wake_ = std::move(wake);
    }
    void cancelWake() override { wake_ = {}; }

    void advance(std::chrono::milliseconds by) {
        const TimePoint end = now_ + by;
        while (wake_ && wakeAt_ <= end) {
            now_ = std::max(now_, wakeAt_);
            std::exchange(wake_, {})();
        }
        now_ = end;
    }

private:
    TimePoint now_{std::chrono::hours(1000)};
    TimePoint wakeAt_{};
    std::function<void()> wake_;
};

} // namespace plumewick::testing
