// SPDX-License-Identifier: Apache-2.0
#include "PosixIo.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace plumewick::etxt {

// Call it before anything else can change errno, which it reads for the reason.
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
        // After a short write of 3 bytes out of 10, the loop goes on with the last 7; an empty
        // span succeeds without a system call.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace plumewick::etxt
