// SPDX-License-Identifier: Apache-2.0
#pragma once

// A private D-Bus for tests: a dbus-daemon of their own, and signals sent on it.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QVariantList>
#include <utility>

namespace plumewick::testing {

// A dbus-daemon of our own for one test, and connections to it; the
// connections are closed before the daemon ends.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address")});
        if (daemon_.waitForStarted() && daemon_.waitForReadyRead())
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : std::as_const(names_))
            QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        daemon_.waitForFinished();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    QString address() const { return address_; }

    QDBusConnection connect() {
        static int count = 0;
        const QString name = QStringLiteral("private-bus-%1").arg(++count);
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

inline void emitSignal(const QDBusConnection& from, const QString& path, const QString& interface,
                       const QString& name, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    QVERIFY(from.send(message));
}

} // namespace plumewick::testing
