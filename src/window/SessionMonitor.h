// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QObject>

namespace plumewick {

// The desktop's announcements that the open document should lock, behind an
// interface so that the window's flows can be tested without a bus. Either
// signal may come more than once for one event (several sources announce the
// same lock), so whoever locks must treat a lock while locked as nothing.
class SessionMonitor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // The desktop session locks its screen.
    void sessionLocked();
    // The system is about to suspend or hibernate. Handle it directly: the
    // system may sleep as soon as the signal has returned.
    void aboutToSleep();
};

} // namespace plumewick
