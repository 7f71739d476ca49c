// SPDX-License-Identifier: Apache-2.0
// Not a test: Plumewick's window as the application makes it, with an idle
// clock that runs 120 times faster (the ten idle minutes take five seconds),
// for looking at the idle lock under Xvfb. --dark shows it in a dark Fusion
// palette.
//
//   FastIdleWindow [--dark] [FILE.etxt]

#include "AppDelegate.h"
#include "DarkPalette.h"
#include "IdleClock.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

using namespace plumewick;

namespace {

// Idle time as the watcher sees it passes `kSpeedUp` times faster than real time.
class FastIdleClock final : public IdleClock {
public:
    static constexpr int kSpeedUp = 120;

    FastIdleClock() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto wake = std::exchange(wake_, {}))
                wake();
        });
    }
    TimePoint now() const override { return start_ + (std::chrono::steady_clock::now() - start_) * kSpeedUp; }
    void wakeAt(TimePoint at, std::function<void()> wake) override {
        wake_ = std::move(wake);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>((at - now()) / kSpeedUp);
        timer_.start(std::max(wait, std::chrono::milliseconds(0)));
    }
    void cancelWake() override {
        timer_.stop();
        wake_ = {};
    }

private:
    TimePoint start_ = std::chrono::steady_clock::now();
    QTimer timer_;
    std::function<void()> wake_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.removeAll(QStringLiteral("--dark")) > 0) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(plumewick::testing::darkPalette());
    }
    QGuiApplication::setQuitOnLastWindowClosed(false);
    FastIdleClock clock;
    AppDelegateOptions options;
    options.windowServices.idleClock = &clock;
    AppDelegate delegate(options);
    QList<QUrl> files;
    for (const QString& argument : std::as_const(arguments))
        files << QUrl::fromLocalFile(argument);
    delegate.applicationOpenUrls(files);
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
