// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the document layer: the part of a save that needs no editor and
// no event loop, so that it can run on a thread of its own.

#include "FileSeams.h"
#include "KnownFile.h"
#include "internal/Utf8Text.h"

#include <QString>
#include <optional>
#include <string_view>

namespace plumewick::document::internal {

// Seals text under the password and replaces the entry at path with the file
// (see openReplacement), streaming: the format's writer hands the file's bytes
// to the temporary file as it makes them, and the temporary file is then read
// back and opened with the same password; only a file that gives back the
// text byte for byte is synced and renamed into place. No second copy of the
// text is made. On any failure, memory running out included, the old file
// stays as it was and nothing is left behind. Never throws.
[[nodiscard]] std::optional<FileIdentity> writeSealedText(const QString& path, const Utf8Chunks& text,
                                                          std::string_view passwordUtf8,
                                                          const FileSeams& seams);

} // namespace plumewick::document::internal
