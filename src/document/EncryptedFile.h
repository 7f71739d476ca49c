// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "FileSeams.h"
#include "KnownFile.h"

#include <QString>
#include <optional>

namespace plumewick::document {

enum class OpenFailure {
    // Missing, not a regular file, unreadable, not an .etxt file, damaged, a
    // wrong password, or out of memory: the caller shows one message for all.
    Unreadable,
    // Larger than any document the editor can hold (see kMaxDocumentFileSize).
    TooLarge,
};

struct OpenedDocument {
    QString text;
    KnownFile file; // the file as it was read, for the next save to compare with
};

struct OpenOutcome {
    std::optional<OpenedDocument> document;
    OpenFailure failure = OpenFailure::Unreadable; // when there is no document
};

// Reads the .etxt file at path (links followed) and opens it with password.
// Only a regular file is read, and none larger than seams.maxFileSize; memory
// running out is a failure like the others. Never throws.
[[nodiscard]] OpenOutcome openEncryptedFile(const QString& path, const QString& password,
                                            const FileSeams& seams = {});

// The text alone, for callers that need nothing else.
[[nodiscard]] std::optional<QString> readEncryptedFile(const QString& path, const QString& password);

// Seals text under password and replaces the entry at path with the result (a
// link at path is replaced, not followed: see followedPath()). The written
// file is read back and opened with the same password before it takes the
// name, and takes it only when it gives the text back. The file is written as
// internal/DiskFile.h describes: created 0600, or taking over the permissions
// of the file it replaces; on any failure, memory running out included, the
// old file stays as it was. Returns the new file's identity, or nullopt when
// the file was not replaced. Never throws.
[[nodiscard]] std::optional<FileIdentity> writeEncryptedFile(const QString& path, const QString& text,
                                                             const QString& password,
                                                             const FileSeams& seams = {});

} // namespace plumewick::document
