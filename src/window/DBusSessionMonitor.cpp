// SPDX-License-Identifier: Apache-2.0
#include "DBusSessionMonitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QVariantMap>
#include <utility>

namespace plumewick {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage getSession(const QString& sessionId) {
    QDBusMessage query =
        QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, QStringLiteral("GetSession"));
    query << sessionId;
    return query;
}

// The ways to ask logind for our session's object, in the order tried: by our
// process, by the session the environment names (a process started outside
// its session's scope, by a user service for instance, belongs to no session),
// and logind's "auto": the caller's session, or else the user's graphical one.
QList<QDBusMessage> sessionQueries() {
    QDBusMessage byProcess =
        QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, QStringLiteral("GetSessionByPID"));
    byProcess << static_cast<quint32>(QCoreApplication::applicationPid());
    QList<QDBusMessage> queries{byProcess};
    const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    if (!sessionId.isEmpty())
        queries << getSession(sessionId);
    queries << getSession(QStringLiteral("auto"));
    return queries;
}

} // namespace

DBusSessionMonitor::DBusSessionMonitor(QObject* parent)
    : DBusSessionMonitor(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), parent) {}

DBusSessionMonitor::DBusSessionMonitor(const QDBusConnection& systemBus, const QDBusConnection& sessionBus,
                                       QObject* parent)
    : SessionMonitor(parent)
    , systemBus_(systemBus) {
    // On a connection that is not connected (no bus) these fail quietly.
    systemBus_.connect(kLogin, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)));
    delaySleep();
    findOwnSession(systemBus_, sessionQueries());
    // Any sender: the name's owner differs between desktops, and a false alarm only locks.
    QDBusConnection session = sessionBus;
    for (const QString& path :
         {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")})
        session.connect(QString(), path, kScreenSaver, QStringLiteral("ActiveChanged"), this,
                        SLOT(onScreenSaverActiveChanged(bool)));
}

void DBusSessionMonitor::findOwnSession(const QDBusConnection& systemBus, QList<QDBusMessage> queries) {
    if (queries.isEmpty())
        return;
    auto* pending = new QDBusPendingCallWatcher(systemBus.asyncCall(queries.takeFirst()), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, systemBus, queries](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                if (reply.isValid())
                    watchSession(systemBus, reply.value().path());
                else
                    findOwnSession(systemBus, queries);
            });
}

void DBusSessionMonitor::watchSession(const QDBusConnection& systemBus, const QString& sessionPath) {
    QDBusConnection bus = systemBus;
    bus.connect(kLogin, sessionPath, kLoginSession, QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    // Desktops that lock by themselves (a shortcut, a lid) raise LockedHint
    // rather than sending Lock, which is a request to them.
    bus.connect(kLogin, sessionPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void DBusSessionMonitor::onSessionLock() {
    emit sessionLocked();
}

void DBusSessionMonitor::onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                    const QStringList&) {
    const auto hint = changed.constFind(QStringLiteral("LockedHint"));
    if (interface != kLoginSession || hint == changed.constEnd())
        return;
    const bool locked = hint->toBool();
    const bool wasLocked = std::exchange(sessionLockedHint_, locked);
    if (locked && !wasLocked)
        emit sessionLocked();
}

void DBusSessionMonitor::delaySleep() {
    QDBusMessage inhibit =
        QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QStringLiteral("Plumewick") << tr("Lock the open document")
            << QStringLiteral("delay");
    auto* pending = new QDBusPendingCallWatcher(systemBus_.asyncCall(inhibit), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        // One that arrives after the sleep was announced would hold up nothing of ours.
        if (reply.isValid() && !goingToSleep_)
            sleepDelay_ = reply.value();
    });
}

void DBusSessionMonitor::onPrepareForSleep(bool starting) {
    goingToSleep_ = starting;
    if (!starting) {
        delaySleep();
        return;
    }
    emit aboutToSleep();
    // Closing our copy of the descriptor lets logind go on.
    sleepDelay_ = QDBusUnixFileDescriptor();
}

void DBusSessionMonitor::onScreenSaverActiveChanged(bool active) {
    const bool wasActive = std::exchange(screenSaverActive_, active);
    if (active && !wasActive)
        emit sessionLocked();
}

} // namespace plumewick
