#include "DiskFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifndef Q_OS_UNIX
#error "The document layer reads and writes files through POSIX calls; other systems need their own DiskFile"
#endif

namespace plumewick::document::internal {

namespace {

// Large enough that a 16 MiB document takes a handful of system calls, small
// enough that a short write is noticed close to where it happened.
constexpr qint64 kWriteChunkSize = qint64(1) << 20;

// Leaves room for the dot and the random suffix within NAME_MAX (255).
constexpr qsizetype kMaxNameStem = 200;
constexpr int kNameAttempts = 100;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept
        : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Keeps writing until the whole chunk is in or the disk refuses: POSIX allows a
// write to stop short (a signal), and only a write that takes nothing is an end.
qint64 writeToDisk(int fd, const char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, static_cast<std::size_t>(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return done > 0 ? done : -1;
        done += written;
    }
    return done;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes, const FileSeams& seams) {
    const char* data = reinterpret_cast<const char*>(bytes.data());
    qint64 remaining = static_cast<qint64>(bytes.size());
    while (remaining > 0) {
        const qint64 chunk = std::min(remaining, kWriteChunkSize);
        const qint64 written =
            seams.writeChunk ? seams.writeChunk(fd, data, chunk) : writeToDisk(fd, data, chunk);
        if (written != chunk)
            return false;
        data += chunk;
        remaining -= chunk;
    }
    return true;
}

bool syncToDisk(int fd) {
#if defined(Q_OS_MACOS)
    // fsync on macOS leaves the data in the drive's cache; F_FULLFSYNC does not.
    return ::fcntl(fd, F_FULLFSYNC) == 0 || ::fsync(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

bool changeOwner(int fd, quint32 uid, quint32 gid, const FileSeams& seams) {
    if (seams.changeOwner)
        return seams.changeOwner(fd, uid, gid);
    return ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0;
}

// The permissions of the new file. A document never carries set-id or sticky
// bits, whatever the file it replaces had.
bool takeOverPermissions(int fd, const struct stat* replaced, const FileSeams& seams) {
    mode_t mode = S_IRUSR | S_IWUSR;
    if (replaced != nullptr) {
        mode = replaced->st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
        const auto uid = static_cast<quint32>(replaced->st_uid);
        const auto gid = static_cast<quint32>(replaced->st_gid);
        // Only root may give a file away; a member of the group may still keep
        // the group. Without it, the group's bits would reach another group.
        if (!changeOwner(fd, uid, gid, seams) && !changeOwner(fd, quint32(-1), gid, seams))
            mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    // fchmod, unlike the creation mode, is not narrowed by the umask.
    return ::fchmod(fd, mode) == 0;
}

// A temporary file in the target's folder that is removed again unless it was
// renamed into place.
class TemporaryFile {
public:
    TemporaryFile(int folder, QByteArray targetName)
        : folder_(folder)
        , target_(std::move(targetName)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!name_.isEmpty())
            ::unlinkat(folder_, name_.constData(), 0);
    }

    int fd() const { return file_.get(); }

    // An unnamed file vanishes with the process that made it: a save killed
    // half-way leaves nothing in the folder.
    bool openUnnamed() {
#ifdef O_TMPFILE
        file_.reset(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
        return file_.valid();
#else
        return false;
#endif
    }

    bool openNamed() {
        return takeFreeName([this](const QByteArray& candidate) {
            file_.reset(::openat(folder_, candidate.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
            return file_.valid();
        });
    }

    // An unnamed file needs a name before it can be renamed over the target.
    // linkat's AT_EMPTY_PATH takes a capability that users lack; the file's
    // /proc entry does the same for everyone.
    bool giveName() {
        if (!name_.isEmpty())
            return true;
        const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(file_.get());
        return takeFreeName([this, &self](const QByteArray& candidate) {
            return ::linkat(AT_FDCWD, self.constData(), folder_, candidate.constData(), AT_SYMLINK_FOLLOW) ==
                   0;
        });
    }

    bool renameIntoPlace() {
        if (::renameat(folder_, name_.constData(), folder_, target_.constData()) != 0)
            return false;
        name_.clear();
        return true;
    }

private:
    // Tries random hidden names beside the target until create() makes one that
    // did not exist yet (a name taken by someone else fails with EEXIST).
    template <typename Create> bool takeFreeName(Create create) {
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            const QByteArray candidate = '.' + target_.left(kMaxNameStem) + '.' +
                                         QByteArray::number(QRandomGenerator::global()->generate64(), 36);
            if (create(candidate)) {
                name_ = candidate;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    int folder_;
    QByteArray target_;
    QByteArray name_;
    Descriptor file_;
};

enum class Attempt { Replaced, Failed, CannotName };

Attempt writeThenRename(int folder, const QByteArray& name, std::span<const std::uint8_t> bytes,
                        const struct stat* replaced, const FileSeams& seams, bool unnamed,
                        FileIdentity& identity) {
    TemporaryFile temporary(folder, name);
    if (unnamed ? !temporary.openUnnamed() : !temporary.openNamed())
        return unnamed ? Attempt::CannotName : Attempt::Failed;
    const int fd = temporary.fd();
    if (!writeAll(fd, bytes, seams) || !takeOverPermissions(fd, replaced, seams))
        return Attempt::Failed;
    // Synced before the rename: otherwise a power cut can leave the new name on
    // a file whose bytes never reached the disk.
    const bool synced = seams.syncFile ? seams.syncFile(fd) : syncToDisk(fd);
    struct stat written {};
    if (!synced || ::fstat(fd, &written) != 0)
        return Attempt::Failed;
    if (!temporary.giveName())
        return Attempt::CannotName;
    if (!temporary.renameIntoPlace())
        return Attempt::Failed;
    identity = identityOf(written);
    return Attempt::Replaced;
}

} // namespace

FileIdentity identityOf(const struct stat& status) {
#if defined(Q_OS_MACOS)
    const timespec modified = status.st_mtimespec;
#else
    const timespec modified = status.st_mtim;
#endif
    return FileIdentity{static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino),
                        static_cast<qint64>(status.st_size),
                        static_cast<qint64>(modified.tv_sec) * 1000000000 + modified.tv_nsec};
}

ReadOutcome readRegularFile(const QString& path, const FileSeams& seams) {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // Looked at before it is opened: opening a device can have effects of its own.
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    // Checked again on the handle, which is what is read. O_NONBLOCK: should a
    // FIFO have been put at path in between, opening it does not wait for a
    // writer that may never come.
    const Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    if (status.st_size > seams.maxFileSize)
        return {std::nullopt, ReadError::TooLarge};

    seams.beforeAllocating();
    FileContent content{format::ByteBuffer::uninitialized(static_cast<std::size_t>(status.st_size)),
                        identityOf(status)};
    content.bytes.markContentsPublic();
    auto* data = content.bytes.data();
    std::size_t filled = 0;
    while (filled < content.bytes.size()) {
        const ssize_t got = ::read(file.get(), data + filled, content.bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {};
        filled += static_cast<std::size_t>(got);
    }
    char extra = 0;
    ssize_t more = 0;
    do {
        more = ::read(file.get(), &extra, 1);
    } while (more < 0 && errno == EINTR);
    if (more != 0)
        return {};
    return {std::move(content), ReadError::Unreadable};
}

std::optional<FileIdentity> replaceFile(const QString& path, std::span<const std::uint8_t> bytes,
                                        const FileSeams& seams) {
    const QFileInfo target(path);
    const QByteArray name = QFile::encodeName(target.fileName());
    if (name.isEmpty())
        return std::nullopt;
    const Descriptor folder(
        ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return std::nullopt;

    struct stat old {};
    const bool replacing =
        ::fstatat(folder.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    const struct stat* replaced = replacing ? &old : nullptr;

    FileIdentity identity;
    Attempt attempt = Attempt::CannotName;
    if (seams.unnamedTemporaryFiles)
        attempt = writeThenRename(folder.get(), name, bytes, replaced, seams, true, identity);
    // Without /proc the unnamed file cannot be named: written again under a name.
    if (attempt == Attempt::CannotName)
        attempt = writeThenRename(folder.get(), name, bytes, replaced, seams, false, identity);
    if (attempt != Attempt::Replaced)
        return std::nullopt;

    // The new name reaches the disk only with its folder. The file is complete
    // and in place whatever this reports (some file systems cannot sync a
    // folder), so the save has happened either way.
    if (seams.syncFolder)
        seams.syncFolder(folder.get());
    else
        (void)::fsync(folder.get());
    return identity;
}

} // namespace plumewick::document::internal
