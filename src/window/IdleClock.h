// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

namespace plumewick {

// Time for the idle lock, behind an interface so that tests can move it on by
// hand instead of waiting minutes.
class IdleClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~IdleClock() = default;
    virtual TimePoint now() const = 0;
    // Calls wake once, at about the given time; a later call replaces a wake
    // still pending. It may come a little early (coarse timers do): the caller
    // compares now() with its own deadline.
    virtual void wakeAt(TimePoint at, std::function<void()> wake) = 0;
    // Drops the pending wake, if any.
    virtual void cancelWake() = 0;
};

// The steady clock and a single-shot coarse QTimer of the calling thread.
class QtIdleClock final : public IdleClock {
public:
    QtIdleClock();

    TimePoint now() const override;
    void wakeAt(TimePoint at, std::function<void()> wake) override;
    void cancelWake() override;

private:
    QTimer timer_;
    std::function<void()> wake_;
};

} // namespace plumewick
