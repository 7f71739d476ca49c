// SPDX-License-Identifier: Apache-2.0
#include "ReplacementFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

namespace plumewick::files {

namespace {

constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR;
// Large enough that a large document takes a handful of system calls, small
// enough that a short write is noticed close to where it happened.
constexpr std::int64_t kWriteChunkSize = std::int64_t{1} << 20;
// Writeback of what was written is started in steps of this size, so that the
// final flush to disk finds most of the file already on its way.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
constexpr int kNameAttempts = 100;

// Keeps writing until the whole chunk is in or the disk refuses: POSIX allows a
// write to stop short (a signal), and only a write that takes nothing is an end.
std::int64_t writeToDisk(int fd, const char* data, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, data + done, static_cast<std::size_t>(size - done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return done > 0 ? done : -1;
        }
        done += written;
    }
    return done;
}

bool syncToDisk(int fd) {
#if defined(__APPLE__)
    // fsync on macOS leaves the data in the drive's cache; F_FULLFSYNC does not.
    return ::fcntl(fd, F_FULLFSYNC) == 0 || ::fsync(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

std::string randomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[12] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // The name only has to be unlikely to exist; O_EXCL and linkat refuse one that does.
        const auto fallback =
            static_cast<unsigned long>(::getpid()) ^ reinterpret_cast<std::uintptr_t>(&random);
        for (std::size_t i = 0; i < sizeof random; ++i) {
            random[i] = static_cast<unsigned char>(fallback >> (i % sizeof fallback * 8));
        }
    }
    std::string suffix;
    for (const unsigned char r : random) {
        suffix += kLetters[r % (sizeof kLetters - 1)];
    }
    return suffix;
}

} // namespace

std::unique_ptr<ReplacementFile>
ReplacementFile::create(const std::string& path, const ReplacementOptions& options, Failure& failure) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        failure = {Step::OpenFolder, EISDIR};
        return nullptr;
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        failure = {Step::OpenFolder, errno};
        return nullptr;
    }
    std::unique_ptr<ReplacementFile> file(new ReplacementFile(folderFd, folder, name, options));
    if (!file->open(failure)) {
        return nullptr;
    }
    return file;
}

ReplacementFile::ReplacementFile(int folderFd, std::string folder, std::string name,
                                 const ReplacementOptions& options)
    : folderFd_(folderFd)
    , folder_(std::move(folder))
    , name_(std::move(name))
    , options_(options) {}

ReplacementFile::~ReplacementFile() {
    if (!temporaryName_.empty()) {
        (void)::unlinkat(folderFd_, temporaryName_.c_str(), 0);
        forgetName();
    }
    // An unnamed file vanishes when its descriptor is closed.
    if (fd_ >= 0) {
        ::close(fd_);
    }
    ::close(folderFd_);
}

bool ReplacementFile::open(Failure& failure) {
    replacing_ = ::fstatat(folderFd_, name_.c_str(), &replaced_, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISREG(replaced_.st_mode);
#ifdef O_TMPFILE
    if (options_.temporary == Temporary::unnamedWhereSupported) {
        fd_ = ::openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
        unnamed_ = fd_ >= 0;
        // EOPNOTSUPP where the file system lacks it; EISDIR or EINVAL on kernels that predate it.
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            failure = {Step::CreateTemporary, errno};
            return false;
        }
    }
#endif
    if (fd_ < 0 && !createNamed()) {
        failure = {Step::CreateTemporary, errno};
        return false;
    }
    return takeOverPermissions(failure);
}

bool ReplacementFile::createNamed() {
    return takeFreeName([this](const std::string& candidate) {
        fd_ = ::openat(folderFd_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       kNewFileMode);
        return fd_ >= 0;
    });
}

// Tries random hidden names beside the target until create() makes one that
// did not exist yet (a name taken by someone else fails with EEXIST). The
// name is announced before it can exist, and withdrawn if it never did.
bool ReplacementFile::takeFreeName(const std::function<bool(const std::string&)>& create) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = options_.temporaryPrefix + randomSuffix();
        if (options_.names.created) {
            options_.names.created(folder_ + "/" + candidate);
        }
        if (create(candidate)) {
            temporaryName_ = candidate;
            return true;
        }
        const int error = errno;
        if (options_.names.gone) {
            options_.names.gone();
        }
        errno = error;
        if (error != EEXIST) {
            return false;
        }
    }
    return false;
}

void ReplacementFile::forgetName() {
    temporaryName_.clear();
    if (options_.names.gone) {
        options_.names.gone();
    }
}

bool ReplacementFile::takeOverPermissions(Failure& failure) {
    const auto changeOwner = [this](std::uint32_t uid, std::uint32_t gid) {
        if (options_.seams.changeOwner) {
            return options_.seams.changeOwner(fd_, uid, gid);
        }
        return ::fchown(fd_, static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0;
    };
    // A replacement never carries set-id or sticky bits, whatever the file it
    // replaces had: the content is new.
    mode_t mode = kNewFileMode;
    if (replacing_) {
        mode = replaced_.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
        const auto uid = static_cast<std::uint32_t>(replaced_.st_uid);
        const auto gid = static_cast<std::uint32_t>(replaced_.st_gid);
        // Only root may give a file away; a member of the group may still keep
        // the group. Without it, the group's bits would reach another group.
        if (!changeOwner(uid, gid) && !changeOwner(std::uint32_t(-1), gid)) {
            mode &= ~static_cast<mode_t>(S_IRWXG);
        }
    }
    // fchmod, unlike the creation mode, is not narrowed by the umask.
    if (::fchmod(fd_, mode) != 0) {
        failure = {Step::Write, errno};
        return false;
    }
    return true;
}

bool ReplacementFile::write(std::span<const std::uint8_t> bytes, Failure& failure) {
    const char* data = reinterpret_cast<const char*>(bytes.data());
    auto remaining = static_cast<std::int64_t>(bytes.size());
    while (remaining > 0) {
        const std::int64_t chunk = std::min(remaining, kWriteChunkSize);
        const std::int64_t taken = options_.seams.writeChunk ? options_.seams.writeChunk(fd_, data, chunk)
                                                             : writeToDisk(fd_, data, chunk);
        if (taken != chunk) {
            failure = {Step::Write, taken < 0 ? errno : ENOSPC};
            return false;
        }
        data += chunk;
        remaining -= chunk;
        written_ += static_cast<std::uint64_t>(chunk);
    }
    if (written_ - writebackStarted_ >= kWritebackStep) {
#if defined(__linux__)
        // Advice only: the flush in commit() is what makes the file durable.
        (void)::sync_file_range(fd_, static_cast<off_t>(writebackStarted_),
                                static_cast<off_t>(written_ - writebackStarted_), SYNC_FILE_RANGE_WRITE);
#endif
        writebackStarted_ = written_;
    }
    return true;
}

// An unnamed file needs a name before it can replace the target. linkat's
// AT_EMPTY_PATH takes a capability that users lack; the file's /proc entry
// does the same for everyone.
bool ReplacementFile::linkIntoPlace() {
    if (!unnamed_) {
        return true;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!replacing_) {
        if (::linkat(AT_FDCWD, self.c_str(), folderFd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
        // Something took the name meanwhile: replaced like any other entry.
    }
    // linkat cannot replace an entry, so the content gets a hidden name
    // first; it lives for two calls.
    return takeFreeName([this, &self](const std::string& candidate) {
        return ::linkat(AT_FDCWD, self.c_str(), folderFd_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
}

bool ReplacementFile::commit(struct stat& status, Failure& failure) {
    // Synced before the rename: otherwise a power cut can leave the new name on
    // a file whose bytes never reached the disk.
    const bool synced = options_.seams.syncFile ? options_.seams.syncFile(fd_) : syncToDisk(fd_);
    if (!synced || ::fstat(fd_, &status) != 0) {
        failure = {Step::Write, errno};
        return false;
    }
    if (!linkIntoPlace()) {
        failure = {unnamed_ && errno == ENOENT ? Step::NameTemporary : Step::Replace, errno};
        return false;
    }
    if (!temporaryName_.empty()) {
        if (::renameat(folderFd_, temporaryName_.c_str(), folderFd_, name_.c_str()) != 0) {
            failure = {Step::Replace, errno};
            return false;
        }
        forgetName();
    }
    // The new name reaches the disk with its folder. Some file systems cannot
    // sync a folder; the file is complete and in place either way.
    if (options_.seams.syncFolder) {
        options_.seams.syncFolder(folderFd_);
    } else {
        (void)::fsync(folderFd_);
    }
    return true;
}

} // namespace plumewick::files
