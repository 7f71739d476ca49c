// SPDX-License-Identifier: Apache-2.0
#include "OutputFile.h"

#include "PosixIo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace plumewick::etxt {

namespace {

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

} // namespace

OutputFile::OutputFile(int streamFd, bool ownsFd, std::string target)
    : stream_(streamFd)
    , ownsFd_(ownsFd)
    , target_(std::move(target)) {}

OutputFile::~OutputFile() {
    // An uncommitted file is discarded by its own destructor.
    file_.reset();
    if (ownsFd_ && stream_ >= 0) {
        ::close(stream_);
    }
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path, std::string& error,
                                               Temporary temporary) {
    if (path == "-") {
        return std::unique_ptr<OutputFile>(new OutputFile(STDOUT_FILENO, false, path));
    }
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
            return std::unique_ptr<OutputFile>(new OutputFile(fd, true, path));
        }
        // The file a link points to is the one to replace; the link stays.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            error = systemError("Cannot write", path);
            return nullptr;
        }
        target = resolved;
        std::free(resolved);
    } else if (errno != ENOENT || !followDanglingLinks(target, error)) {
        if (error.empty()) {
            error = systemError("Cannot write", path);
        }
        return nullptr;
    }

    // A file until its ReplacementFile fails to come: then the output is dropped.
    auto output = std::unique_ptr<OutputFile>(new OutputFile(-1, false, target));
    output->cleanup_.emplace();
    InterruptCleanup& cleanup = *output->cleanup_;
    files::ReplacementOptions options;
    options.temporary = temporary;
    options.temporaryPrefix = ".etxt-";
    // The name is covered before the file can exist, and until it is renamed or removed.
    options.names.created = [&cleanup](const std::string& name) {
        (void)cleanup.arm(name);
    };
    options.names.gone = [&cleanup] {
        cleanup.disarm();
    };
    files::Failure failure;
    output->file_ = files::ReplacementFile::create(target, options, failure);
    if (!output->file_) {
        error = output->message(failure);
        return nullptr;
    }
    return output;
}

std::string OutputFile::message(const files::Failure& failure) const {
    errno = failure.error;
    switch (failure.step) {
    case files::Step::OpenFolder:
    case files::Step::CreateTemporary:
    case files::Step::NameTemporary:
        return systemError("Cannot create a temporary file in", folderOf(target_));
    case files::Step::Replace:
        return systemError("Cannot replace", target_);
    case files::Step::Write:
        break;
    }
    return systemError("Cannot write", target_);
}

bool OutputFile::write(std::span<const std::uint8_t> bytes, std::string& error) {
    if (isStream()) {
        if (!writeAll(stream_, bytes)) {
            error = systemError("Cannot write", target_);
            return false;
        }
        return true;
    }
    files::Failure failure;
    if (!file_->write(bytes, failure)) {
        error = message(failure);
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (isStream()) {
        if (ownsFd_) {
            ownsFd_ = false;
            if (::close(std::exchange(stream_, -1)) != 0) {
                error = systemError("Cannot write", target_);
                return false;
            }
        }
        return true;
    }
    struct stat written {};
    files::Failure failure;
    if (!file_->commit(written, failure)) {
        error = message(failure);
        return false;
    }
    return true;
}

} // namespace plumewick::etxt
