#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

class QFileDevice;

namespace plumewick::document {

// Hands one chunk of an .etxt file to the file being written and returns how
// many bytes it took, or -1. The default writes to the file; tests put in one
// that stops part-way, the way a full disk does.
using ChunkWriter = std::function<qint64(QFileDevice& file, const char* data, qint64 size)>;

// The text of the .etxt file at path, opened with password. Every failure (the
// file missing or unreadable, not an .etxt file, damaged, a wrong password)
// gives nullopt alike: the caller shows one message for all of them.
[[nodiscard]] std::optional<QString> readEncryptedFile(const QString& path, const QString& password);

// Seals text under password and replaces the file at path with the result.
// The encoded bytes are opened again with the same password before anything is
// written, and written only when they give the text back. The file is written
// to a temporary file beside it and renamed over it only once every byte has
// reached the disk; on any failure the old file stays as it was and the
// temporary file is removed. Returns whether the file was replaced.
[[nodiscard]] bool writeEncryptedFile(const QString& path, const QString& text, const QString& password,
                                      const ChunkWriter& writeChunk = {});

} // namespace plumewick::document
