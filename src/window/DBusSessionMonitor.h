// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "SessionMonitor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>

class QDBusMessage;

namespace plumewick {

// Listens on D-Bus:
// - on the system bus, logind (org.freedesktop.login1): the Lock signal and
//   the LockedHint property of our own session, and the manager's
//   PrepareForSleep(true);
// - on the session bus, org.freedesktop.ScreenSaver's ActiveChanged(true), at
//   /org/freedesktop/ScreenSaver and at /ScreenSaver, which some desktops use.
// Our session is found by our process id, else by XDG_SESSION_ID, else as
// logind's "auto" session (the user's graphical one), without blocking.
// Where a bus or a service is missing, its part stays silent: nothing is
// printed and nothing fails.
//
// So that a lock is done before the machine sleeps, the monitor holds one of
// logind's "delay" inhibitors for sleep while awake, and lets it go once
// aboutToSleep has returned; it takes a new one after waking.
class DBusSessionMonitor final : public SessionMonitor {
    Q_OBJECT

public:
    // The machine's system bus and the user's session bus.
    explicit DBusSessionMonitor(QObject* parent = nullptr);
    // Stand-ins for the two buses (private buses in tests).
    DBusSessionMonitor(const QDBusConnection& systemBus, const QDBusConnection& sessionBus,
                       QObject* parent = nullptr);

private slots:
    // Named slots, since Qt D-Bus connects signals of the bus by name.
    void onSessionLock();
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void onPrepareForSleep(bool starting);
    void onScreenSaverActiveChanged(bool active);

private:
    void findOwnSession(const QDBusConnection& systemBus, QList<QDBusMessage> queries);
    void watchSession(const QDBusConnection& systemBus, const QString& sessionPath);
    void delaySleep();

    QDBusConnection systemBus_;
    // The inhibitor's file descriptor: logind waits for it to close. Empty
    // while asleep, or without logind.
    QDBusUnixFileDescriptor sleepDelay_;
    bool goingToSleep_ = false;

    // ActiveChanged and LockedHint report a state, and one lock may be
    // reported on several paths: only a change to "locked" counts.
    bool screenSaverActive_ = false;
    bool sessionLockedHint_ = false;
};

} // namespace plumewick
