// SPDX-License-Identifier: Apache-2.0
// The idle lock's clock: ten minutes without input to any window emit idle()
// once, input of any kind starts the count again, and other events do not.
#include "IdleWatcher.h"

#include "LockFakes.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimerEvent>
#include <QWheelEvent>
#include <QWidget>
#include <memory>

using namespace plumewick;
using namespace plumewick::testing;
using namespace std::chrono_literals;

namespace {

// Qt's handlers cast an event to the class that its type promises, so input events, timers and
// paints are built as their real classes with plausible contents.
std::unique_ptr<QEvent> eventOfType(QEvent::Type type) {
    const QPointF at(10, 10);
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return std::make_unique<QKeyEvent>(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    case QEvent::InputMethod:
        return std::make_unique<QInputMethodEvent>(QString(), QList<QInputMethodEvent::Attribute>());
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
        return std::make_unique<QMouseEvent>(type, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    case QEvent::Wheel:
        // An angle delta of 120 is one notch of a common mouse wheel.
        return std::make_unique<QWheelEvent>(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                             Qt::NoScrollPhase, false);
    case QEvent::Timer:
        return std::make_unique<QTimerEvent>(1);
    case QEvent::Paint:
        return std::make_unique<QPaintEvent>(QRect(0, 0, 10, 10));
    default:
        return std::make_unique<QEvent>(type);
    }
}

} // namespace

class IdleWatcherTest : public QObject {
    Q_OBJECT

private slots:
    void idleOnceAfterTenMinutesWithoutInput() {
        FakeIdleClock clock;
        IdleWatcher watcher(clock);
        QSignalSpy idle(&watcher, &IdleWatcher::idle);
        // Pins the limit from both sides: one millisecond short of it nothing is emitted, and
        // reaching it exactly is enough. The five hours after that would hold thirty more such
        // spans, yet the count stays at one.
        clock.advance(kIdleLockAfter - 1ms);
        QCOMPARE(idle.count(), 0);
        clock.advance(1ms);
        QCOMPARE(idle.count(), 1);
        clock.advance(5h);
        QCOMPARE(idle.count(), 1);
    }

    void inputRestartsTheCount_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("key press") << int(QEvent::KeyPress) << true;
        QTest::newRow("input method text") << int(QEvent::InputMethod) << true;
        QTest::newRow("mouse press") << int(QEvent::MouseButtonPress) << true;
        QTest::newRow("mouse move") << int(QEvent::MouseMove) << true;
        QTest::newRow("wheel") << int(QEvent::Wheel) << true;
        QTest::newRow("timer") << int(QEvent::Timer) << false;
        QTest::newRow("paint") << int(QEvent::Paint) << false;
        QTest::newRow("pointer enters") << int(QEvent::Enter) << false;
        QTest::newRow("focus in") << int(QEvent::FocusIn) << false;
    }

    // Each row sends one event six minutes into the count and then looks at two later moments that
    // tell a restarted count from one that kept running.
    void inputRestartsTheCount() {
        QFETCH(int, type);
        QFETCH(bool, restarts);
        FakeIdleClock clock;
        IdleWatcher watcher(clock);
        QSignalSpy idle(&watcher, &IdleWatcher::idle);
        QWidget window;
        clock.advance(6min);
        const std::unique_ptr<QEvent> event = eventOfType(static_cast<QEvent::Type>(type));
        // The watcher was given only the clock and never this window, so it has to notice events
        // sent to any widget. sendEvent delivers at once, while the fake clock still stands at six
        // minutes.
        QCoreApplication::sendEvent(&window, event.get());

        // Twelve minutes in all: a count that kept running ended at ten and has emitted once,
        // while a restarted one is only six minutes old.
        clock.advance(6min);
        QCOMPARE(idle.count(), restarts ? 0 : 1);
        // At sixteen minutes a restarted count reaches its own ten and emits. The other has
        // already emitted and must not do so again, so both kinds of row end at one.
        clock.advance(4min);
        QCOMPARE(idle.count(), 1);
    }

    void inputAfterIdleStartsANewCount() {
        FakeIdleClock clock;
        IdleWatcher watcher(clock);
        QSignalSpy idle(&watcher, &IdleWatcher::idle);
        QWidget window;
        clock.advance(kIdleLockAfter);
        QCOMPARE(idle.count(), 1);
        clock.advance(1h);
        // The hour before this key adds nothing, as idle time after the signal is not counted. The
        // new count starts at the key press, so the second signal is due a full span after it.
        QTest::keyClick(&window, Qt::Key_B);
        clock.advance(kIdleLockAfter - 1ms);
        QCOMPARE(idle.count(), 1);
        clock.advance(1ms);
        QCOMPARE(idle.count(), 2);
    }

    // The Qt clock itself: a wake comes, the last request wins, a cancelled one
    // never comes (a later timer has fired by then, so it would have).
    void qtClockWakesOnceForTheLastRequest() {
        QtIdleClock clock;
        int first = 0;
        int second = 0;
        // This request is due before the one that replaces it, so if it were still pending it
        // would have run by the time the second wake is seen.
        clock.wakeAt(clock.now() + 1ms, [&] { ++first; });
        clock.wakeAt(clock.now() + 2ms, [&] { ++second; });
        QTRY_COMPARE(second, 1);
        QCOMPARE(first, 0);

        int cancelled = 0;
        bool witnessed = false;
        clock.wakeAt(clock.now() + 1ms, [&] { ++cancelled; });
        // No event loop turn lies between the request and the cancel, so the wake cannot have run
        // before it was cancelled.
        clock.cancelWake();
        QTimer::singleShot(20ms, [&] { witnessed = true; });
        QTRY_VERIFY(witnessed);
        QCOMPARE(cancelled, 0);
        // The earlier wake ran once and was not repeated by the later request or by the cancel.
        QCOMPARE(second, 1);
    }
};

QTEST_MAIN(IdleWatcherTest)
#include "IdleWatcherTest.moc"
