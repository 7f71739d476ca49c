// SPDX-License-Identifier: Apache-2.0
// The window's own session monitor on a real bus: a private dbus-daemon stands
// in for the session bus, a screen saver on it announces ActiveChanged(true),
// and the open document locks. Exits with 77 (skipped) without dbus-daemon.
#include "AppState.h"
#include "EtxtFixture.h"
#include "Fakes.h"
#include "LockFakes.h"
#include "MainWindowController.h"
#include "PrivateBus.h"

#include <QApplication>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace plumewick;
using namespace plumewick::testing;

class WindowLockBusTest : public QObject {
    Q_OBJECT

public:
    explicit WindowLockBusTest(PrivateBus& sessionBus)
        : sessionBus_(sessionBus) {}

private slots:
    void theScreenSaverLocksTheWindow() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.etxt"));
        QVERIFY(writeEtxt(path, QStringLiteral("pw"), QStringLiteral("private")));
        FakeScreen screen;
        FakePrompt prompt;
        FakeChooser chooser;
        FakeUrlOpener urlOpener;
        FakeIdleClock clock;
        // No session monitor given: the window listens on the buses itself.
        MainWindowController controller(
            MainWindowServices{&screen, &prompt, &chooser, &urlOpener, nullptr, nullptr, &clock});
        controller.showWindow();
        AppState& state = controller.appState();
        state.openDocument(QUrl::fromLocalFile(path));
        state.confirmPassword(QStringLiteral("pw"));
        QTRY_COMPARE(state.text(), QStringLiteral("private"));

        const QDBusConnection screenSaver = sessionBus_.connect();
        QVERIFY(screenSaver.isConnected());
        // The window's subscription reaches the bus a moment after it is made,
        // and a repeated "active" counts once: announce until it has locked.
        for (int attempt = 0; attempt < 100 && !state.isLocked(); ++attempt) {
            emitSignal(screenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"),
                       QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                       {true});
            static_cast<void>(QTest::qWaitFor([&] { return state.isLocked(); }, 50));
        }
        QVERIFY2(state.isLocked(), "ActiveChanged(true) on the session bus did not lock the window");
        QVERIFY(!state.currentPassword().has_value());
        QVERIFY(controller.window()->findChild<QWidget*>(QStringLiteral("lockSheet"))->isVisible());
    }

private:
    PrivateBus& sessionBus_;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        qInfo("dbus-daemon is not installed; skipping");
        return 77;
    }
    PrivateBus sessionBus;
    if (sessionBus.address().isEmpty()) {
        qWarning("dbus-daemon did not start");
        return 1;
    }
    // Before the first use of either bus, which reads the addresses once. No
    // system bus: its part stays silent.
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.address().toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    WindowLockBusTest test(sessionBus);
    return QTest::qExec(&test, argc, argv);
}

#include "WindowLockBusTest.moc"
