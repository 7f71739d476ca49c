// SPDX-License-Identifier: Apache-2.0
#include "InputFile.h"

#include "PosixIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace plumewick::etxt {

// Standard input belongs to the process, so the destructor leaves it open.
InputFile::InputFile(int fd, std::string path, std::optional<std::uint64_t> length) noexcept
    : fd_(fd)
    , owned_(fd != STDIN_FILENO)
    , path_(std::move(path))
    , length_(length) {}

// The source is left with no descriptor, so only the new object closes it; open relies on this
// when it returns its local object.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , owned_(std::exchange(other.owned_, false))
    , path_(std::move(other.path_))
    , length_(other.length_) {}

InputFile::~InputFile() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<InputFile> InputFile::open(const std::string& path, std::string& error) {
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = systemError("Cannot open", path);
        return std::nullopt;
    }
    // Takes the descriptor before the checks, so that each early return below closes it.
    InputFile file(fd, path, std::nullopt);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = systemError("Cannot read", path);
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        error = systemError("Cannot read", path);
        return std::nullopt;
    }
    if (S_ISREG(info.st_mode)) {
        // The whole size as of opening, even if standard input is a file already read in part, so
        // it serves as an estimate and not as a count of bytes to come.
        file.length_ = static_cast<std::uint64_t>(info.st_size);
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return file;
}

// A piece comes back short only at the end of input: 2.5 MiB read in 1 MiB pieces gives 1, 1 and
// 0.5 MiB, then 0. An empty `into` also yields 0, so callers need a non-empty one. On failure got
// is left unset.
bool InputFile::read(std::span<std::uint8_t> into, std::size_t& got, std::string& error) {
    std::size_t filled = 0;
    // Fills the piece, so that pipes delivering a few KiB at a time do not
    // make every later step run on small pieces.
    while (filled < into.size()) {
        const ssize_t n = ::read(fd_, into.data() + filled, into.size() - filled);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = systemError("Cannot read", path_);
            return false;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    got = filled;
    return true;
}

} // namespace plumewick::etxt
