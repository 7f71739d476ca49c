// The D-Bus session monitor against private dbus-daemon instances: one stands
// in for the system bus (with a fake logind on it), one for the session bus.
// Exits with 77 (skipped) when dbus-daemon is not installed.
#include "SessionMonitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <functional>
#include <memory>

using namespace plumewick;

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kOurSession = QStringLiteral("/org/freedesktop/login1/session/_31");
const QString kOtherSession = QStringLiteral("/org/freedesktop/login1/session/_32");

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

// logind's manager as far as the monitor asks it: which session a process or
// a session id belongs to. An unknown one is answered with logind's error.
class FakeLogind final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    QString sessionOfOurProcess;
    QHash<QString, QString> sessionsById;

public slots:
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

void emitSignal(const QDBusConnection& from, const QString& path, const QString& interface,
                const QString& name, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    QVERIFY(from.send(message));
}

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
