#pragma once

// Internal to the document layer: it hands out format buffers, which the
// layers above cannot see.

#include "ByteBuffer.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <span>

namespace plumewick::document::internal {

// The text as UTF-8 in a buffer that is wiped when released, since it holds
// document text or a password. No byte-order mark is added, and a leading
// U+FEFF of the text is encoded like any other character.
[[nodiscard]] format::ByteBuffer utf8Of(QStringView text);

// The text of valid UTF-8, exactly: a leading U+FEFF is kept (QString::fromUtf8
// drops it). Empty when the bytes are not valid UTF-8.
[[nodiscard]] std::optional<QString> textOfUtf8(std::span<const std::uint8_t> utf8);

} // namespace plumewick::document::internal
