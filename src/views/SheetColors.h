// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Appearance.h"

#include <QColor>
#include <QPalette>

namespace plumewick {

// The red of a sheet's failure message, one shade for each appearance.
inline QColor sheetErrorColor(const QPalette& palette) {
    return isDarkAppearance(palette) ? QColor(0xff, 0x6b, 0x68) : QColor(0xd7, 0x00, 0x15);
}

// The grey of secondary lines (a file name under a title), as in the About panel.
inline QColor secondaryTextColor() {
    return QColor(0x8e, 0x8e, 0x93);
}

} // namespace plumewick
