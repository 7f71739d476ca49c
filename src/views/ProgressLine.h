// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace plumewick {

// A thin line along the top of the window's content that says long work is
// under way: filled to a share of its width when the share is known, a
// travelling segment when it is not. It takes no input and no space in a
// layout; the owner places it over what it covers.
class ProgressLine : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 3;

    explicit ProgressLine(QWidget* parent = nullptr);

    // 0 to 1; a negative share is unknown.
    void setProgress(double share);
    double progress() const { return share_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double share_ = -1;
    QTimer frames_;
    QElapsedTimer clock_;
};

} // namespace plumewick
