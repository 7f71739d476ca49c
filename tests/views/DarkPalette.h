// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>
#include <QPalette>

namespace plumewick::testing {

// A dark desktop theme's palette, for looking at the windows in the dark
// appearance without a desktop that provides one.
inline QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x1e, 0x1f, 0x23));
    p.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::Base, QColor(0x18, 0x19, 0x1d));
    p.setColor(QPalette::AlternateBase, QColor(0x25, 0x26, 0x2a));
    p.setColor(QPalette::Text, QColor(0xfb, 0xfb, 0xfc));
    p.setColor(QPalette::Button, QColor(0x2d, 0x2e, 0x33));
    p.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xea));
    p.setColor(QPalette::Highlight, QColor(0x3a, 0x6f, 0xd8));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x88));
    // What is disabled reads as such, as in the desktops' dark themes.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x6e, 0x6e, 0x76));
    return p;
}

} // namespace plumewick::testing
