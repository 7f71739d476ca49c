// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QColor>
#include <QIcon>

namespace plumewick {

// The show/hide toggle of a password field, drawn here rather than taken from
// the icon theme (which may have none) so that it looks the same everywhere: an
// open eye to show the password, the same eye struck through to hide it again.
// Drawn in the given colour, the field's text colour, so that it suits the light
// and the dark appearance alike.
[[nodiscard]] QIcon eyeIcon(bool struckThrough, const QColor& colour);

} // namespace plumewick
