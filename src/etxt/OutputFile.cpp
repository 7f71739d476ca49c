#include "OutputFile.h"

#include "PosixIo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace plumewick::etxt {

namespace {

constexpr mode_t kNewFileMode = 0600;
// Writeback of what was written is started in steps of this size, so that the
// final flush to disk finds most of the file already on its way.
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
// Following a chain of links further than this is taken for a loop, as the kernel does.
constexpr int kMaxLinks = 40;

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The path a new file at `path` comes into being at: a dangling symbolic link
// (one the user made for a file yet to be written) is followed to its target.
bool followDanglingLinks(std::string& path, std::string& error) {
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return true;
            }
            error = systemError("Cannot write", path);
            return false;
        }
        if (!S_ISLNK(info.st_mode)) {
            return true;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) {
            error = systemError("Cannot write", path);
            return false;
        }
        const std::string link(target, static_cast<std::size_t>(length));
        path = link.front() == '/' ? link : folderOf(path) + "/" + link;
    }
    errno = ELOOP;
    error = systemError("Cannot write", path);
    return false;
}

// A fresh random name for a hidden file in the folder.
std::string temporaryNameIn(const std::string& folder) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[12] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // The name only has to be unlikely to exist; linkat refuses one that does.
        const auto fallback =
            static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
        std::memcpy(random, &fallback, sizeof fallback);
    }
    std::string name = folder + "/.etxt-";
    for (const unsigned char r : random) {
        name += kLetters[r % (sizeof kLetters - 1)];
    }
    return name;
}

} // namespace

OutputFile::OutputFile(Kind kind, int fd, bool ownsFd, std::string target)
    : kind_(kind)
    , fd_(fd)
    , ownsFd_(ownsFd)
    , target_(std::move(target))
    , folder_(folderOf(target_)) {}

OutputFile::~OutputFile() {
    if (!committed_) {
        discard();
    }
    if (ownsFd_ && fd_ >= 0) {
        ::close(fd_);
    }
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, std::string& error,
                                               Temporary temporary) {
    if (path == "-") {
        return std::unique_ptr<OutputFile>(new OutputFile(Kind::stream, STDOUT_FILENO, false, path));
    }
    std::optional<Existing> existing;
    std::string target = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            error = systemError("Cannot write", path);
            return nullptr;
        }
        if (!S_ISREG(info.st_mode)) {
            // A FIFO, a terminal, /dev/stdout: written like standard output.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) {
                error = systemError("Cannot open", path);
                return nullptr;
            }
            return std::unique_ptr<OutputFile>(new OutputFile(Kind::stream, fd, true, path));
        }
        // The file a link points to is the one to replace; the link stays.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            error = systemError("Cannot write", path);
            return nullptr;
        }
        target = resolved;
        std::free(resolved);
        existing = Existing{static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
    } else if (errno != ENOENT || !followDanglingLinks(target, error)) {
        if (error.empty()) {
            error = systemError("Cannot write", path);
        }
        return nullptr;
    }

    const std::string folder = folderOf(target);
    if (temporary == Temporary::unnamedWhereSupported) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
        if (fd >= 0) {
            auto file = std::unique_ptr<OutputFile>(new OutputFile(Kind::unnamed, fd, true, target));
            return file->prepare(existing, error) ? std::move(file) : nullptr;
        }
        // EOPNOTSUPP where the file system lacks it; EISDIR or EINVAL on kernels that predate it.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error = systemError("Cannot create a temporary file in", folder);
            return nullptr;
        }
    }
    auto file = std::unique_ptr<OutputFile>(new OutputFile(Kind::named, -1, true, target));
    file->cleanup_.emplace();
    char* name = file->cleanup_->arm(folder + "/.etxt-XXXXXX");
    const int fd = name == nullptr ? -1 : ::mkostemp(name, O_CLOEXEC); // created 0600
    if (fd < 0) {
        file->cleanup_->disarm();
        error = systemError("Cannot create a temporary file in", folder);
        return nullptr;
    }
    file->fd_ = fd;
    file->temporaryName_ = name;
    return file->prepare(existing, error) ? std::move(file) : nullptr;
}

bool OutputFile::prepare(const std::optional<Existing>& existing, std::string& error) {
    targetExisted_ = existing.has_value();
    mode_t mode = kNewFileMode;
    if (existing) {
        // Owner and group first: changing them clears set-user-ID and set-group-ID bits.
        // Only root may give a file away; anyone else's replacement is theirs.
        if ((existing->owner != ::geteuid() || existing->group != ::getegid()) &&
            ::fchown(fd_, existing->owner, existing->group) != 0 && errno != EPERM) {
            error = systemError("Cannot write", target_);
            return false;
        }
        mode = existing->mode;
    }
    if (::fchmod(fd_, mode) != 0) {
        error = systemError("Cannot write", target_);
        return false;
    }
    return true;
}

bool OutputFile::write(std::span<const std::uint8_t> bytes, std::string& error) {
    if (!writeAll(fd_, bytes)) {
        error = systemError("Cannot write", target_);
        return false;
    }
    written_ += bytes.size();
    if (kind_ != Kind::stream && written_ - writebackStarted_ >= kWritebackStep) {
        // Advice only: the fsync in commit() is what makes the file durable.
        (void)::sync_file_range(fd_, static_cast<off_t>(writebackStarted_),
                                static_cast<off_t>(written_ - writebackStarted_), SYNC_FILE_RANGE_WRITE);
        writebackStarted_ = written_;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (kind_ == Kind::stream) {
        committed_ = true;
        if (ownsFd_) {
            const int fd = std::exchange(fd_, -1);
            if (::close(fd) != 0) {
                error = systemError("Cannot write", target_);
                return false;
            }
        }
        return true;
    }
    if (::fsync(fd_) != 0) {
        error = systemError("Cannot write", target_);
        return false;
    }
    if (!linkIntoPlace(error)) {
        return false;
    }
    committed_ = true;
    // The new name reaches the disk with the folder. A failure here leaves the
    // complete file in place either way, so it is not reported as a failure.
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool OutputFile::linkIntoPlace(std::string& error) {
    if (kind_ == Kind::named) {
        if (::rename(temporaryName_.c_str(), target_.c_str()) != 0) {
            error = systemError("Cannot replace", target_);
            return false;
        }
        cleanup_->disarm();
        return true;
    }
    // An unnamed file gets a name through /proc, which needs no privilege
    // (AT_EMPTY_PATH on the descriptor would need CAP_DAC_READ_SEARCH).
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (!targetExisted_) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            error = systemError("Cannot write", target_);
            return false;
        }
        // Someone made the file meanwhile: replace it like any other.
    }
    // linkat cannot replace a file, so the content gets a hidden name first
    // and is renamed over the target; the hidden name lives for two calls and
    // is removed should the process be interrupted between them.
    if (!cleanup_) {
        cleanup_.emplace();
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryName_ = temporaryNameIn(folder_);
        (void)cleanup_->arm(temporaryName_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporaryName_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (::rename(temporaryName_.c_str(), target_.c_str()) != 0) {
                error = systemError("Cannot replace", target_);
                (void)::unlink(temporaryName_.c_str());
                cleanup_->disarm();
                return false;
            }
            cleanup_->disarm();
            return true;
        }
        cleanup_->disarm();
        if (errno != EEXIST) {
            break;
        }
    }
    error = systemError("Cannot write", target_);
    return false;
}

void OutputFile::discard() noexcept {
    if (kind_ == Kind::named && !temporaryName_.empty()) {
        (void)::unlink(temporaryName_.c_str());
        cleanup_->disarm();
    }
    // An unnamed file vanishes when its descriptor is closed.
}

} // namespace plumewick::etxt
