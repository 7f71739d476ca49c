// SPDX-License-Identifier: Apache-2.0
#include "DiskFile.h"

#include <QFile>
#include <QFileInfo>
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

// Reads a document file whole through one descriptor and prepares the replacement a save writes
// into. readRegularFile takes the type, the size limit and the reported identity from the handle
// it reads, so the bytes and the identity belong to the same open file even if the path is swapped
// meanwhile. Descriptor owns that handle, so each early return, or an exception while allocating,
// still closes it.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept
        : fd_(fd) {}
    // Two owners would close the same number twice, and the second close could hit a file another
    // thread has opened since.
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

} // namespace

FileIdentity identityOf(const struct stat& status) {
#if defined(Q_OS_MACOS)
    const timespec modified = status.st_mtimespec;
#else
    const timespec modified = status.st_mtim;
#endif
    // Widened to 64 bits before multiplying: 2 s and 5 ns become 2000000005.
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
    // A file of exactly maxFileSize is still read.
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
        // Zero here means the file ended early: with 100 bytes expected and 60 read, it shrank
        // after fstat.
        if (got <= 0)
            return {};
        filled += static_cast<std::size_t>(got);
    }
    // The buffer is full, so one more byte can only come from a file that grew. An empty file
    // skips the loop above and meets only this probe.
    char extra = 0;
    ssize_t more = 0;
    do {
        more = ::read(file.get(), &extra, 1);
    } while (more < 0 && errno == EINTR);
    if (more != 0)
        return {};
    // The error has no meaning beside content; callers look at content first.
    return {std::move(content), ReadError::Unreadable};
}

std::unique_ptr<files::ReplacementFile> openReplacement(const QString& path, const FileSeams& seams,
                                                        bool named) {
    // The prefix is cut in encoded bytes, not characters: at most 200 plus two dots, 202 of the
    // 255. For notes.txt it is ".notes.txt.".
    files::ReplacementOptions options;
    // named overrides the seam, so the second attempt of a save does not ask for an unnamed file
    // again.
    options.temporary = named || !seams.unnamedTemporaryFiles ? files::Temporary::named
                                                              : files::Temporary::unnamedWhereSupported;
    // Leaves room for the random suffix within NAME_MAX (255).
    options.temporaryPrefix =
        '.' + QFile::encodeName(QFileInfo(path).fileName()).left(200).toStdString() + '.';
    options.seams.writeChunk = seams.writeChunk;
    options.seams.syncFile = seams.syncFile;
    options.seams.syncFolder = seams.syncFolder;
    options.seams.changeOwner = seams.changeOwner;
    files::Failure failure;
    return files::ReplacementFile::create(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString(),
                                          options, failure);
}

} // namespace plumewick::document::internal
