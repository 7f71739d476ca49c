// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

namespace plumewick::document {

// A copy of a password in a buffer of its own. Qt strings share their buffers,
// so a wipe through a shared copy would detach first and clear only the fresh
// duplicate; holding a private buffer is what makes wipeSecret() reach the bytes.
[[nodiscard]] QString privateCopy(const QString& secret);

// Overwrites the characters with zeros when this string is their only holder
// and empties it in place: the zeroed buffer goes when the string does. A
// buffer still shared with someone else is only released: clearing it would
// change a string that is not ours.
void wipeSecret(QString& secret) noexcept;

} // namespace plumewick::document
