// SPDX-License-Identifier: Apache-2.0
#include "ProgressLine.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace plumewick {

namespace {

// Paints a line whose state is share_: a known share is a bar from the left, a negative one a
// segment moved by time. The timer only asks for repaints; paintEvent() works out the segment's
// place from clock_, so late frames do not slow the sweep.
constexpr int kFrameMs = 33;
constexpr double kSweepSeconds = 1.2;

} // namespace

ProgressLine::ProgressLine(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("progressLine"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kHeight);
    frames_.setInterval(kFrameMs);
    connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ProgressLine::setProgress(double share) {
    share_ = share < 0 ? -1 : std::min(share, 1.0);
    // Only the travelling segment needs frames of its own.
    if (share_ < 0 && isVisible())
        frames_.start();
    else
        frames_.stop();
    update();
}

void ProgressLine::showEvent(QShowEvent* event) {
    // Restarts the sweep at the left edge. A share set to unknown while hidden gets its timer
    // here, as setProgress() starts it only when visible.
    clock_.start();
    if (share_ < 0)
        frames_.start();
    QWidget::showEvent(event);
}

void ProgressLine::hideEvent(QHideEvent* event) {
    frames_.stop();
    QWidget::hideEvent(event);
}

void ProgressLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour = palette().color(QPalette::Highlight);
    QColor track = colour;
    track.setAlphaF(0.25f);
    painter.fillRect(rect(), track);
    const int w = width();
    if (share_ >= 0) {
        painter.fillRect(QRect(0, 0, int(std::lround(w * share_)), height()), colour);
        return;
    }
    const double phase = std::fmod(double(clock_.elapsed()) / 1000.0 / kSweepSeconds, 1.0);
    const int segment = std::max(w / 4, 24);
    // Travels from just outside the left edge to just outside the right: at width 400 the segment
    // is 100, so x runs from -100 through 150 at half phase towards 400.
    const int x = int(std::lround(phase * (w + segment))) - segment;
    painter.fillRect(QRect(x, 0, segment, height()), colour);
}

} // namespace plumewick
