// SPDX-License-Identifier: Apache-2.0
#include "IdleWatcher.h"

#include <QCoreApplication>
#include <QEvent>

namespace plumewick {

namespace {

// What a person does to Plumewick. Text typed through an input method arrives
// as InputMethod events rather than key presses. Events that also happen by
// themselves (a pointer entering a window that opened under it, focus, paint,
// timers) do not count.
bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

} // namespace

IdleWatcher::IdleWatcher(IdleClock& clock, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , lastInput_(clock.now()) {
    armFor(lastInput_ + kIdleLockAfter);
    QCoreApplication::instance()->installEventFilter(this);
}

IdleWatcher::~IdleWatcher() {
    clock_.cancelWake();
}

bool IdleWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (isUserInput(event->type()))
        noteInput();
    return QObject::eventFilter(watched, event);
}

// The pending wake stays where it is: when it comes, it finds the later input
// and sleeps again for the rest of the time. Restarting a timer at every mouse
// move would cost more than the move.
void IdleWatcher::noteInput() {
    lastInput_ = clock_.now();
    if (!armed_)
        armFor(lastInput_ + kIdleLockAfter);
}

void IdleWatcher::armFor(IdleClock::TimePoint deadline) {
    armed_ = true;
    clock_.wakeAt(deadline, [this] { wake(); });
}

void IdleWatcher::wake() {
    armed_ = false;
    const IdleClock::TimePoint deadline = lastInput_ + kIdleLockAfter;
    if (clock_.now() < deadline) {
        armFor(deadline);
        return;
    }
    emit idle();
}

} // namespace plumewick
