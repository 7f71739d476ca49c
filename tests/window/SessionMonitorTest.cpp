// SPDX-License-Identifier: Apache-2.0
// The D-Bus session monitor against private dbus-daemon instances: one stands
// in for the system bus (with a fake logind on it), one for the session bus.
// Exits with 77 (skipped) when dbus-daemon is not installed.
#include "DBusSessionMonitor.h"
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>

using namespace plumewick;
using namespace plumewick::testing;

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kOurSession = QStringLiteral("/org/freedesktop/login1/session/_31");
const QString kOtherSession = QStringLiteral("/org/freedesktop/login1/session/_32");

// Whether every holder of a pipe's write end has closed it.
bool writersGone(int readEnd) {
    pollfd polled{readEnd, POLLIN, 0};
    return ::poll(&polled, 1, 0) == 1 && (polled.revents & POLLHUP) != 0;
}

// logind's manager as far as the monitor asks it: which session a process or
// a session id belongs to (an unknown one is answered with logind's error),
// and inhibitors, each the write end of a pipe whose read end the fake keeps.
class FakeLogind final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    QString sessionOfOurProcess;
    QHash<QString, QString> sessionsById;
    QStringList inhibitRequests; // what|who|why|mode
    QList<int> inhibitorReadEnds;

    ~FakeLogind() override {
        for (const int readEnd : std::as_const(inhibitorReadEnds))
            ::close(readEnd);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        inhibitRequests << QStringList{what, who, why, mode}.join(u'|');
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
            return {};
        }
        inhibitorReadEnds << ends[0];
        // A copy of the write end goes out with the reply; ours closes now.
        const QDBusUnixFileDescriptor handedOut(ends[1]);
        ::close(ends[1]);
        return handedOut;
    }
    QDBusObjectPath GetSessionByPID(uint pid) {
        if (pid == QCoreApplication::applicationPid() && !sessionOfOurProcess.isEmpty())
            return QDBusObjectPath(sessionOfOurProcess);
        return refuse();
    }
    QDBusObjectPath GetSession(const QString& id) {
        if (sessionsById.contains(id))
            return QDBusObjectPath(sessionsById.value(id));
        return refuse();
    }

private:
    QDBusObjectPath refuse() {
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("No session"));
        return {};
    }
};

// An ordering barrier. A sender's messages reach a connection in the order
// they were sent, and Qt hands them to receivers of one thread in that order;
// so once the probe on the monitor's connection has seen a witness signal,
// the monitor has seen everything the sender sent before it. The witness is
// repeated until it arrives, since the probe's own subscription takes effect
// at the bus a moment after it is made.
class Barrier : public QObject {
    Q_OBJECT

public:
    Barrier(QDBusConnection monitored, QDBusConnection sender)
        : sender_(sender) {
        monitored.connect(QString(), QStringLiteral("/witness"), QStringLiteral("test.Witness"),
                          QStringLiteral("Seen"), this, SIGNAL(witnessed()));
    }

    [[nodiscard]] bool pass() {
        QSignalSpy witnessed(this, &Barrier::witnessed);
        for (int attempt = 0; attempt < 100; ++attempt) {
            emitSignal(sender_, QStringLiteral("/witness"), QStringLiteral("test.Witness"),
                       QStringLiteral("Seen"), {});
            if (witnessed.wait(50))
                return true;
        }
        return false;
    }

signals:
    void witnessed();

private:
    QDBusConnection sender_;
};

// Sends until the monitor reacts: for subscriptions the monitor makes once an
// answer has come back, whose moment the test cannot see.
[[nodiscard]] bool sendUntil(const std::function<void()>& send, QSignalSpy& spy) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        send();
        if (!spy.isEmpty() || spy.wait(50))
            return true;
    }
    return false;
}

// Both buses: a fake logind on the system one, a screen saver's connection on
// the session one, and the monitor on connections of its own, with a barrier
// for each sender. Members go in reverse order: the monitor before the
// connections, the connections before their daemons.
class Scene {
public:
    PrivateBus systemBus;
    PrivateBus sessionBus;
    QDBusConnection logindConnection = systemBus.connect();
    QDBusConnection screenSaverConnection = sessionBus.connect();
    FakeLogind logind;
    std::unique_ptr<DBusSessionMonitor> monitor;
    std::unique_ptr<Barrier> afterLogind;
    std::unique_ptr<Barrier> afterScreenSaver;

    // Once the test has told logind what to answer.
    [[nodiscard]] bool start() {
        if (!logindConnection.registerService(kLogin) ||
            !logindConnection.registerObject(kLoginPath, &logind, QDBusConnection::ExportAllSlots))
            return false;
        const QDBusConnection system = systemBus.connect();
        const QDBusConnection session = sessionBus.connect();
        monitor = std::make_unique<DBusSessionMonitor>(system, session);
        afterLogind = std::make_unique<Barrier>(system, logindConnection);
        afterScreenSaver = std::make_unique<Barrier>(session, screenSaverConnection);
        return system.isConnected() && session.isConnected() && screenSaverConnection.isConnected();
    }

    void fromLogind(const QString& path, const QString& interface, const QString& name,
                    const QVariantList& arguments) {
        emitSignal(logindConnection, path, interface, name, arguments);
    }
};

} // namespace

class SessionMonitorTest : public QObject {
    Q_OBJECT

private slots:
    // First, before any test has touched the process's default connections.
    void withoutBusesNothingIsPrinted() {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus_socket");
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        DBusSessionMonitor monitor;
        QSignalSpy locked(&monitor, &SessionMonitor::sessionLocked);
        QSignalSpy sleeping(&monitor, &SessionMonitor::aboutToSleep);
        QCoreApplication::processEvents();
        QCOMPARE(locked.count() + sleeping.count(), 0);
    }

    void screenSaver_data() {
        QTest::addColumn<QStringList>("steps"); // path=active, in order
        QTest::addColumn<int>("locks");
        const QString fd = QStringLiteral("/org/freedesktop/ScreenSaver=");
        const QString short_ = QStringLiteral("/ScreenSaver=");
        QTest::newRow("active") << QStringList{fd + u"true"_qs} << 1;
        QTest::newRow("active at /ScreenSaver") << QStringList{short_ + u"true"_qs} << 1;
        QTest::newRow("inactive") << QStringList{fd + u"false"_qs} << 0;
        QTest::newRow("one lock on both paths") << QStringList{fd + u"true"_qs, short_ + u"true"_qs} << 1;
        QTest::newRow("again after unlocking")
            << QStringList{fd + u"true"_qs, fd + u"false"_qs, fd + u"true"_qs} << 2;
        QTest::newRow("another path") << QStringList{u"/org/gnome/ScreenSaver=true"_qs} << 0;
    }

    void screenSaver() {
        QFETCH(QStringList, steps);
        QFETCH(int, locks);
        Scene scene;
        QVERIFY(scene.start());
        QSignalSpy locked(scene.monitor.get(), &SessionMonitor::sessionLocked);
        QVERIFY(scene.afterScreenSaver->pass());

        for (const QString& step : std::as_const(steps)) {
            const QStringList parts = step.split(u'=');
            emitSignal(scene.screenSaverConnection, parts[0], QStringLiteral("org.freedesktop.ScreenSaver"),
                       QStringLiteral("ActiveChanged"), {parts[1] == u"true"_qs});
        }
        QVERIFY(scene.afterScreenSaver->pass());
        QCOMPARE(locked.count(), locks);
    }

    void sessionLockOfOurOwnSession_data() {
        QTest::addColumn<QString>("byProcess");
        QTest::addColumn<QByteArray>("environmentId");
        QTest::addColumn<QString>("byId");
        QTest::newRow("found by our process") << kOurSession << QByteArray() << QString();
        QTest::newRow("found by XDG_SESSION_ID") << QString() << QByteArray("c7") << u"c7"_qs;
        QTest::newRow("logind's auto session") << QString() << QByteArray() << u"auto"_qs;
    }

    void sessionLockOfOurOwnSession() {
        QFETCH(QString, byProcess);
        QFETCH(QByteArray, environmentId);
        QFETCH(QString, byId);
        if (environmentId.isEmpty())
            qunsetenv("XDG_SESSION_ID");
        else
            qputenv("XDG_SESSION_ID", environmentId);
        Scene scene;
        scene.logind.sessionOfOurProcess = byProcess;
        if (!byId.isEmpty())
            scene.logind.sessionsById.insert(byId, kOurSession);
        scene.logind.sessionsById.insert(u"c8"_qs, kOtherSession);
        QVERIFY(scene.start());
        qunsetenv("XDG_SESSION_ID");
        QSignalSpy locked(scene.monitor.get(), &SessionMonitor::sessionLocked);
        const auto lock = [&](const QString& session) {
            scene.fromLogind(session, kLoginSession, QStringLiteral("Lock"), {});
        };
        QVERIFY2(sendUntil([&] { lock(kOurSession); }, locked), "Lock of our session did not lock");

        QVERIFY(scene.afterLogind->pass());
        locked.clear();
        lock(kOtherSession);
        QVERIFY(scene.afterLogind->pass());
        QCOMPARE(locked.count(), 0);
        lock(kOurSession);
        QVERIFY(scene.afterLogind->pass());
        QCOMPARE(locked.count(), 1);
    }

    // Desktops that lock by themselves report it through LockedHint.
    void lockedHintLocksOnChange() {
        Scene scene;
        scene.logind.sessionOfOurProcess = kOurSession;
        QVERIFY(scene.start());
        QSignalSpy locked(scene.monitor.get(), &SessionMonitor::sessionLocked);
        const auto hint = [&](const QString& interface, bool value) {
            scene.fromLogind(kOurSession, QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"),
                             {interface, QVariantMap{{u"LockedHint"_qs, value}}, QStringList()});
        };
        QVERIFY(sendUntil([&] { hint(kLoginSession, true); }, locked));
        hint(kLoginSession, false);
        QVERIFY(scene.afterLogind->pass());
        locked.clear();

        hint(kLoginSession, true);
        hint(kLoginSession, true);
        hint(u"org.example.Other"_qs, false);
        hint(u"org.example.Other"_qs, true);
        QVERIFY(scene.afterLogind->pass());
        QCOMPARE(locked.count(), 1);
    }

    void prepareForSleep() {
        Scene scene;
        QVERIFY(scene.start());
        QSignalSpy sleeping(scene.monitor.get(), &SessionMonitor::aboutToSleep);
        QSignalSpy locked(scene.monitor.get(), &SessionMonitor::sessionLocked);
        QVERIFY(scene.afterLogind->pass());

        const auto prepare = [&](bool starting) {
            scene.fromLogind(kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), {starting});
        };
        prepare(false);
        QVERIFY(scene.afterLogind->pass());
        QCOMPARE(sleeping.count(), 0);
        prepare(true);
        QVERIFY(scene.afterLogind->pass());
        QCOMPARE(sleeping.count(), 1);
        QCOMPARE(locked.count(), 0);
    }

    // The machine waits for the lock: a delay inhibitor is held while awake,
    // still held while aboutToSleep's receivers run, and let go after them; on
    // waking a new one is taken.
    void sleepWaitsForTheReceivers() {
        Scene scene;
        QVERIFY(scene.start());
        QTRY_COMPARE(scene.logind.inhibitorReadEnds.size(), 1);
        QCOMPARE(scene.logind.inhibitRequests,
                 QStringList{u"sleep|Plumewick|Lock the open document|delay"_qs});
        const int first = scene.logind.inhibitorReadEnds.first();
        QVERIFY(scene.afterLogind->pass());
        QVERIFY(!writersGone(first));

        std::optional<bool> heldDuringTheLock;
        connect(scene.monitor.get(), &SessionMonitor::aboutToSleep, this,
                [&] { heldDuringTheLock = !writersGone(first); });
        const auto prepare = [&](bool starting) {
            scene.fromLogind(kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), {starting});
        };
        prepare(true);
        QVERIFY(scene.afterLogind->pass());
        QCOMPARE(heldDuringTheLock, std::optional(true));
        QTRY_VERIFY(writersGone(first));

        prepare(false);
        QTRY_COMPARE(scene.logind.inhibitorReadEnds.size(), 2);
        QVERIFY(scene.afterLogind->pass());
        QVERIFY(!writersGone(scene.logind.inhibitorReadEnds.at(1)));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        qInfo("dbus-daemon is not installed; skipping");
        return 77;
    }
    SessionMonitorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SessionMonitorTest.moc"
