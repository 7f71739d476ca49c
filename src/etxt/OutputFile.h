// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "InterruptCleanup.h"
#include "ReplacementFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace plumewick::etxt {

// Where a command's result goes.
//
// A regular file (new, or one to replace) is written completely or not at
// all, as files::ReplacementFile writes it: into a temporary file in the
// target's folder, flushed to disk, then given the target's name, after which
// the folder is flushed too. The temporary file is unnamed (O_TMPFILE) where
// the file system has them, so that it vanishes with the process however that
// ends; elsewhere it is a hidden named file (".etxt-" and a random suffix)
// that is removed on failure and on SIGINT, SIGTERM and SIGHUP. A new file is
// created 0600; a replaced one keeps its permission bits, and its owner and
// group where the process may set them (as root). A symbolic link is followed:
// the file it points to is replaced and the link stays.
//
// Standard output ("-"), and a target that is a FIFO, a device or a socket,
// is a stream: bytes are written as they come and there is nothing to commit.
class OutputFile {
public:
    using Temporary = files::Temporary;

    static std::unique_ptr<OutputFile> create(const std::string& path, std::string& error,
                                              Temporary temporary = Temporary::unnamedWhereSupported);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Discards what was written unless it was committed.
    ~OutputFile();

    bool isStream() const noexcept { return file_ == nullptr; }

    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes, std::string& error);
    // Makes what was written the target's content.
    [[nodiscard]] bool commit(std::string& error);

private:
    OutputFile(int streamFd, bool ownsFd, std::string target);
    std::string message(const files::Failure& failure) const;

    int stream_ = -1; // a stream's descriptor
    bool ownsFd_ = false;
    std::string target_;
    // Declared before the file, which tells it its temporary names, so that
    // it is destroyed after it.
    std::optional<InterruptCleanup> cleanup_;
    std::unique_ptr<files::ReplacementFile> file_;
};

} // namespace plumewick::etxt
