// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace plumewick::document {

// What tells one file from another at the same path: a file rewritten in place
// changes its size or modification time, one replaced by a rename or by a link
// changes its device or inode.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // since the epoch

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file that path leads to, following symbolic links;
// nullopt when nothing is there.
[[nodiscard]] std::optional<FileIdentity> identityAt(const QString& path);

// Whether the entry at path is a symbolic link (not followed).
[[nodiscard]] bool isSymlink(const QString& path);

// Where a write that follows the link at path lands: the final target of a
// symbolic link (where it would be, for a dangling one), or path itself.
[[nodiscard]] QString followedPath(const QString& path);

// The document's file as it was last read or written, so that a later save can
// tell whether the file at that path is still the one.
class KnownFile {
public:
    // viaSymlink: the user reached the file through a symbolic link at path.
    KnownFile(QString path, FileIdentity identity, bool viaSymlink);

    const QString& path() const { return path_; }

    // Whether path still leads to the same file: a link where the user chose
    // one and a plain entry where they did not, then the same device, inode,
    // size and modification time. A missing file is a change too.
    [[nodiscard]] bool isUnchangedOnDisk() const;

    // Whether a save follows a link at path to its target: only a link the user
    // chose. A link put in place of the document is replaced, never followed.
    [[nodiscard]] bool followsSymlink() const;

private:
    QString path_;
    FileIdentity identity_;
    bool viaSymlink_ = false;
};

} // namespace plumewick::document
