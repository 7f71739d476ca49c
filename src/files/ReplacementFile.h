// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace plumewick::files {

// Where tests put in the faults of a real disk, which CI (root, a healthy
// disk) never meets. Every empty member means the real system call.
struct DiskSeams {
    // Hands one chunk to the disk; returns the bytes taken, or -1.
    std::function<std::int64_t(int fd, const char* data, std::int64_t size)> writeChunk;
    // Forces the written file to the disk before it takes the name; false on an error.
    std::function<bool(int fd)> syncFile;
    // Forces the folder's entries, the new name among them, to the disk.
    std::function<void(int folderFd)> syncFolder;
    // Gives the new file an owner and a group (uid or gid -1: unchanged);
    // false when the process may not.
    std::function<bool(int fd, std::uint32_t uid, std::uint32_t gid)> changeOwner;
};

// Told the name of each hidden temporary file before it can come into being,
// and when it is gone or renamed, so that a signal handler can remove a file
// that an interrupted process would leave behind (an unnamed file vanishes by
// itself). Both run on the writing thread.
struct TemporaryNames {
    std::function<void(const std::string& path)> created;
    std::function<void()> gone;
};

// What failed, for the caller's message, with errno as it was then.
enum class Step {
    OpenFolder,      // the target's folder
    CreateTemporary, // no temporary file could be made in the folder
    Write,           // a write, the permissions or the flush to disk
    NameTemporary,   // an unnamed file could not be given a name (no /proc): write it again, named
    Replace,         // the temporary file could not take the target's name
};
struct Failure {
    Step step = Step::Write;
    int error = 0;
};

enum class Temporary {
    unnamedWhereSupported, // O_TMPFILE, named through /proc only when complete
    named,                 // what file systems without O_TMPFILE (and systems without /proc) get
};

struct ReplacementOptions {
    Temporary temporary = Temporary::unnamedWhereSupported;
    // Hidden temporary names are this prefix and a random suffix, in the
    // target's folder. The prefix must not contain '/'.
    std::string temporaryPrefix = ".tmp-";
    DiskSeams seams;
    TemporaryNames names;
};

// A new content for the entry at a path, written aside and put in its place
// whole or not at all. The bytes go to a temporary file in the target's folder
// (unnamed where the file system allows, so that a killed process leaves
// nothing), which is flushed to disk and only then takes the target's name;
// the folder is flushed after that. A link at the path is replaced, not
// followed: callers that follow links resolve the path first.
//
// A new file is created 0600, whatever the umask. One that replaces a regular
// file takes over its permission bits (never set-id or sticky bits), and its
// owner and group where the process may (root); a process that may keep only
// the group keeps it, and one that may keep neither drops the group's bits,
// so that they never reach another group. Dropping the object before commit()
// discards what was written, and the old entry stays as it was.
class ReplacementFile {
public:
    [[nodiscard]] static std::unique_ptr<ReplacementFile>
    create(const std::string& path, const ReplacementOptions& options, Failure& failure);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // The temporary file, open for reading too, so that a caller may read
    // back what it wrote before committing.
    int fd() const noexcept { return fd_; }
    std::uint64_t written() const noexcept { return written_; }
    // The target's folder.
    const std::string& folder() const noexcept { return folder_; }

    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes, Failure& failure);
    // Flushes the file to disk and gives it the target's name; status is the
    // file's as written. A failure to flush the folder afterwards is not
    // reported: the complete file is in place either way.
    [[nodiscard]] bool commit(struct stat& status, Failure& failure);

private:
    ReplacementFile(int folderFd, std::string folder, std::string name, const ReplacementOptions& options);
    bool open(Failure& failure);
    bool takeOverPermissions(Failure& failure);
    bool createNamed();
    bool linkIntoPlace();
    bool takeFreeName(const std::function<bool(const std::string&)>& create);
    void forgetName();

    int folderFd_;
    std::string folder_;
    std::string name_; // the target's name within the folder
    ReplacementOptions options_;
    int fd_ = -1;
    bool unnamed_ = false;
    std::string temporaryName_; // while a hidden name is ours
    bool replacing_ = false;
    struct stat replaced_ {};
    std::uint64_t written_ = 0;
    std::uint64_t writebackStarted_ = 0;
};

} // namespace plumewick::files
