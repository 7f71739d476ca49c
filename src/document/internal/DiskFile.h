// SPDX-License-Identifier: Apache-2.0
#pragma once

// The document layer's system calls: reading a document file, and the
// replacement of one (written by the shared files library). Used by
// EncryptedFile and KnownFile only; it holds the format's buffers, which the
// layers above do not see.

#include "ByteBuffer.h"
#include "FileSeams.h"
#include "KnownFile.h"
#include "ReplacementFile.h"

#include <QString>
#include <cstdint>
#include <memory>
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

// A replacement of the entry at path (a link there is replaced, not
// followed), written through the file seams, as files::ReplacementFile
// describes it: a temporary file beside it, synced, then renamed over path;
// created 0600, or taking over the permissions (and, where the process may,
// the owner and group) of the regular file it replaces. Named is what
// FileSeams::unnamedTemporaryFiles false asks for, and what a save falls back
// to when an unnamed file cannot be named.
[[nodiscard]] std::unique_ptr<files::ReplacementFile> openReplacement(const QString& path,
                                                                      const FileSeams& seams, bool named);

} // namespace plumewick::document::internal
