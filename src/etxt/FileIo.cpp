/*
 * Moves whole files between disk and memory, with "-" standing for a standard stream. Reading
 * collects the bytes in one growing buffer and hands it over only once the end of input is seen.
 * Writing fills a temporary file beside the target, flushes it and renames it over the target, in
 * that order. Failures return false with a message built from errno, so the message is made before
 * the cleanup calls that follow.
 */
#include "FileIo.h"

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

std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + (path == "-" ? std::string("standard stream") : path) + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
        // remaining 6.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// Reads until end of file, growing the buffer by doubling; each outgrown
// buffer is wiped as it is released.
bool readAll(int fd, std::size_t sizeHint, format::ByteBuffer& out) {
    format::ByteBuffer buffer = format::ByteBuffer::uninitialized(sizeHint + 1); // +1 to see the end at once
    std::size_t used = 0;
    for (;;) {
        // Must come before the read, since reading into zero free bytes returns 0 and would pass
        // for the end. A hint of 100 gives 101 bytes, so a 100-byte file ends without a doubling.
        if (used == buffer.size()) {
            format::ByteBuffer larger = format::ByteBuffer::uninitialized(buffer.size() * 2);
            std::memcpy(larger.data(), buffer.data(), used);
            buffer = std::move(larger);
        }
        const ssize_t got = ::read(fd, buffer.data() + used, buffer.size() - used);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            buffer.truncate(used);
            return false;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    buffer.truncate(used);
    out = std::move(buffer);
    return true;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

bool readWholeFile(const std::string& path, format::ByteBuffer& out, std::string& error) {
    if (path == "-") {
        if (!readAll(STDIN_FILENO, std::size_t{64} << 10, out)) {
            error = systemError("Cannot read", path);
            return false;
        }
        return true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = systemError("Cannot open", path);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        // A folder passes both open and fstat, so its reason is set by hand; after a failed fstat
        // the zeroed info is no folder and errno stays.
        errno = S_ISDIR(info.st_mode) ? EISDIR : errno;
        error = systemError("Cannot read", path);
        ::close(fd);
        return false;
    }
    // Only a starting size: a pipe may report 0, and a file may grow while it is read.
    const std::size_t hint =
        info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : std::size_t{64} << 10;
    const bool ok = readAll(fd, hint, out);
    if (!ok) {
        error = systemError("Cannot read", path);
    }
    ::close(fd);
    return ok;
}

bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, bool privateFile,
                    std::string& error) {
    if (path == "-") {
        if (!writeAll(STDOUT_FILENO, bytes)) {
            error = systemError("Cannot write", path);
            return false;
        }
        return true;
    }

    const std::string folder = folderOf(path);
    // In the target's own folder, because rename cannot cross file systems.
    std::string temporary = folder + "/.etxt-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // created 0600
    if (fd < 0) {
        error = systemError("Cannot create a temporary file in", folder);
        return false;
    }
    bool ok = true;
    if (!privateFile) {
        // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ok = ::fchmod(fd, 0666 & ~mask) == 0;
    }
    // Stops at the first failure, so errno belongs to that step. The flush precedes the rename, or
    // a crash could leave the target's name on incomplete data.
    ok = ok && writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) {
        error = systemError("Cannot write", path);
    }
    // Closed on success and failure alike; a late write error may show only here, and an earlier
    // message is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = systemError("Cannot write", path);
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = systemError("Cannot replace", path);
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace plumewick::etxt
