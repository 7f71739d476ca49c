// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <span>

namespace plumewick::document {

// The longest text the editor can hold: QString and QTextDocument count in
// int-sized UTF-16 units.
inline constexpr qint64 kMaxTextLength = (qint64(1) << 31) - 1;

// The largest .etxt file an open reads. Each UTF-16 unit of a text comes from
// at most 3 UTF-8 bytes (a BMP character takes 1 to 3 bytes for one unit, an
// astral one 4 bytes for two), so the longest text is just under 6 GiB of UTF-8;
// Base64 turns every 3 bytes into 4, which makes just under 8 GiB. The seal's
// 80 bytes and the DEFLATE framing (5 bytes per stored block of up to 64 KiB,
// whatever compressor wrote it) fit many times into the 32 MiB on top. A larger
// file cannot hold a text the editor could show, so it is refused before a
// byte of it is read.
inline constexpr qint64 kMaxDocumentFileSize = 4 * kMaxTextLength + (qint64(1) << 25);

// Where tests put in the faults of a real disk, a real heap or a faulty codec,
// which CI (running as root, on a healthy disk) never meets. Every empty member
// means the real thing; production code passes a default-constructed value.
struct FileSeams {
    // Hands one chunk of the file being written to the disk; returns the bytes
    // taken, or -1.
    std::function<qint64(int fd, const char* data, qint64 size)> writeChunk;
    // Forces the written file to the disk before it is renamed into place;
    // false when the disk reports an error.
    std::function<bool(int fd)> syncFile;
    // Forces the folder's entries, the rename among them, to the disk.
    std::function<void(int folderFd)> syncFolder;
    // Gives the new file the replaced one's owner and group; false when the
    // process may not (it is not root).
    std::function<bool(int fd, quint32 uid, quint32 gid)> changeOwner;
    // Sees, and may change, each piece of a save's file on its way to the disk,
    // before the file is read back and opened to check it, as a faulty cipher
    // or codec would leave them.
    std::function<void(std::span<std::uint8_t> fileBytes)> encoded;
    // Called before each step of an open or a save that allocates memory in
    // proportion to the document; throws std::bad_alloc to fail that step's
    // allocation the way an exhausted heap does.
    std::function<void()> allocating;
    qint64 maxFileSize = kMaxDocumentFileSize;
    // False: writes through a named temporary file, as on systems without
    // O_TMPFILE (macOS) or without /proc to name an unnamed one by.
    bool unnamedTemporaryFiles = true;

    void beforeAllocating() const {
        if (allocating)
            allocating();
    }
};

} // namespace plumewick::document
