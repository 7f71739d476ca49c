// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "IdleClock.h"

#include <QObject>
#include <chrono>

namespace plumewick {

// How long Plumewick may go without keyboard or mouse input before the open
// document locks. Fixed, since there are no settings.
inline constexpr std::chrono::minutes kIdleLockAfter{10};

// Tells when nobody has used Plumewick for kIdleLockAfter: no key press,
// typed text, mouse press, mouse move, wheel or touch on any of its windows
// (the main window, its sheets, its dialogs). Watches every event of the
// application through an event filter and only notes the time of input, so a
// stream of mouse moves costs a clock read each.
class IdleWatcher : public QObject {
    Q_OBJECT

public:
    // The clock is not owned and must outlive the watcher. Counting starts now.
    explicit IdleWatcher(IdleClock& clock, QObject* parent = nullptr);
    ~IdleWatcher() override;

signals:
    // kIdleLockAfter has passed without input. Emitted once; the next input
    // starts a new count.
    void idle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void noteInput();
    void armFor(IdleClock::TimePoint deadline);
    void wake();

    IdleClock& clock_;
    IdleClock::TimePoint lastInput_;
    bool armed_ = false;
};

} // namespace plumewick
