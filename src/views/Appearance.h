// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QPalette>

namespace plumewick {

// Whether the system shows the dark appearance; the preview's theme and the
// sheets' colours follow the same rule, so they never disagree.
inline bool isDarkAppearance(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace plumewick
