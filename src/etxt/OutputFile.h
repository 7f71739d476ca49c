#pragma once

#include "InterruptCleanup.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace plumewick::etxt {

// Where a command's result goes.
//
// A regular file (new, or one to replace) is written completely or not at
// all: the bytes go to a temporary file in the target's folder, are flushed to
// disk, and only then take the target's name, after which the folder is
// flushed too so that the new name survives a power cut. The temporary file
// is unnamed (O_TMPFILE) where the file system has them, so that it vanishes
// with the process however that ends; elsewhere it is a hidden named file that
// is removed on failure and on SIGINT, SIGTERM and SIGHUP. A new file is
// created 0600; a replaced one keeps its mode, and its owner and group where
// the process may set them (as root). A symbolic link is followed: the file it
// points to is replaced and the link stays.
//
// Standard output ("-"), and a target that is a FIFO, a device or a socket,
// is a stream: bytes are written as they come and there is nothing to commit.
class OutputFile {
public:
    enum class Temporary {
        unnamedWhereSupported,
        named, // what file systems without O_TMPFILE get; tests ask for it directly
    };

    static std::unique_ptr<OutputFile> create(const std::string& path, std::string& error,
                                              Temporary temporary = Temporary::unnamedWhereSupported);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Discards what was written unless it was committed.
    ~OutputFile();

    bool isStream() const noexcept { return kind_ == Kind::stream; }

    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes, std::string& error);
    // Makes what was written the target's content.
    [[nodiscard]] bool commit(std::string& error);

private:
    enum class Kind { stream, unnamed, named };
    struct Existing {
        mode_t mode;
        uid_t owner;
        gid_t group;
    };

    OutputFile(Kind kind, int fd, bool ownsFd, std::string target);
    bool prepare(const std::optional<Existing>& existing, std::string& error);
    bool linkIntoPlace(std::string& error);
    void discard() noexcept;

    Kind kind_;
    int fd_;
    bool ownsFd_;
    std::string target_;
    std::string folder_;
    std::string temporaryName_; // named temporaries only
    bool targetExisted_ = false;
    bool committed_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t writebackStarted_ = 0;
    std::optional<InterruptCleanup> cleanup_;
};

} // namespace plumewick::etxt
