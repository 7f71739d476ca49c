// SPDX-License-Identifier: Apache-2.0
#include "KnownFile.h"

#include "internal/DiskFile.h"

#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace plumewick::document {

std::optional<FileIdentity> identityAt(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return internal::identityOf(status);
}

bool isSymlink(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

QString followedPath(const QString& path) {
    if (!isSymlink(path))
        return path;
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(QFile::encodeName(path).constData(), nullptr), &std::free);
    if (resolved)
        return QFile::decodeName(resolved.get());
    // A dangling link: the file it names does not exist yet, so realpath has
    // nothing to resolve; its own target is where the write creates it.
    return QFileInfo(path).symLinkTarget();
}

KnownFile::KnownFile(QString path, FileIdentity identity, bool viaSymlink)
    : path_(std::move(path))
    , identity_(identity)
    , viaSymlink_(viaSymlink) {}

bool KnownFile::isUnchangedOnDisk() const {
    if (isSymlink(path_) != viaSymlink_)
        return false;
    const std::optional<FileIdentity> now = identityAt(path_);
    return now.has_value() && *now == identity_;
}

bool KnownFile::followsSymlink() const {
    return viaSymlink_ && isSymlink(path_);
}

} // namespace plumewick::document
