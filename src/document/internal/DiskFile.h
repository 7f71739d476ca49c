#pragma once

// The document layer's system calls: reading a document file and replacing
// one. Used by EncryptedFile and KnownFile only; it holds the format's buffers,
// which the layers above do not see.

#include "ByteBuffer.h"
#include "FileSeams.h"
#include "KnownFile.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>

struct stat;

namespace plumewick::document::internal {

[[nodiscard]] FileIdentity identityOf(const struct stat& status);

enum class ReadError { Unreadable, TooLarge };

struct FileContent {
    format::ByteBuffer bytes; // marked public: it is what the disk holds anyway
    FileIdentity identity;
};

struct ReadOutcome {
    std::optional<FileContent> content;
    ReadError error = ReadError::Unreadable; // when there is no content
};

// The whole content of the regular file at path (links followed), read
// through one handle whose identity is reported. Anything else (a FIFO, a
// device, a socket, a folder) is refused before a byte is read, and a file
// above seams.maxFileSize before anything is allocated. A file that grows or
// shrinks while it is read is unreadable.
[[nodiscard]] ReadOutcome readRegularFile(const QString& path, const FileSeams& seams);

// Replaces the entry at path (a link there is replaced, not followed) with a
// file holding bytes, and returns the new file's identity. The bytes go to a
// temporary file in the same folder (unnamed where the file system allows, so
// that a killed save leaves nothing), which is synced and only then renamed
// over path; the folder is synced after the rename. A new file is created
// 0600; one that replaces a regular file takes over its permission bits, and
// its owner and group where the process may; when the group cannot be kept,
// the group's bits are dropped rather than granted to another group. On any
// failure the old entry stays as it was and nothing is left behind.
[[nodiscard]] std::optional<FileIdentity>
replaceFile(const QString& path, std::span<const std::uint8_t> bytes, const FileSeams& seams);

} // namespace plumewick::document::internal
