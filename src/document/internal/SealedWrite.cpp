// SPDX-License-Identifier: Apache-2.0
#include "internal/SealedWrite.h"

#include "DocumentStream.h"
#include "internal/DiskFile.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <unistd.h>

namespace plumewick::document::internal {

namespace {

using format::ByteBuffer;

// The writer takes the text, and the check reads the file back, in pieces of
// this size.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// The file's bytes, on their way from the writer to the temporary file; the
// encoded seam sees (and may spoil) each piece first.
class TemporaryFileSink final : public format::ByteSink {
public:
    TemporaryFileSink(files::ReplacementFile& file, const FileSeams& seams)
        : file_(file)
        , seams_(seams) {}

    bool write(std::span<const std::uint8_t> bytes) override {
        files::Failure failure;
        if (!seams_.encoded)
            return file_.write(bytes, failure);
        ByteBuffer copy = ByteBuffer::copyOf(bytes);
        copy.markContentsPublic();
        seams_.encoded(copy.bytes());
        return file_.write(copy.bytes(), failure);
    }

private:
    files::ReplacementFile& file_;
    const FileSeams& seams_;
};

// Compares the text the check decrypts with the text that was sealed, as it
// comes; nothing of it is kept.
class TextComparison final : public format::ByteSink {
public:
    explicit TextComparison(const Utf8Chunks& expected)
        : expected_(expected) {}

    bool write(std::span<const std::uint8_t> bytes) override {
        matches_ = matches_ && expected_.matchesAt(offset_, bytes);
        offset_ += bytes.size();
        return matches_;
    }
    bool matchedWhole() const { return matches_ && offset_ == expected_.size(); }

private:
    const Utf8Chunks& expected_;
    std::uint64_t offset_ = 0;
    bool matches_ = true;
};

bool readsBackAs(const files::ReplacementFile& file, const Utf8Chunks& text, std::string_view password) {
    TextComparison comparison(text);
    auto reader = format::DocumentFileReader::begin(password, comparison);
    if (!reader)
        return false;
    ByteBuffer piece = ByteBuffer::uninitialized(kPiece);
    piece.markContentsPublic(); // the file's bytes
    std::uint64_t offset = 0;
    while (offset < file.written()) {
        const ssize_t got = ::pread(file.fd(), piece.data(), piece.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || !reader.value().read(piece.bytes().first(static_cast<std::size_t>(got))))
            return false;
        offset += static_cast<std::uint64_t>(got);
    }
    return reader.value().finish().ok() && comparison.matchedWhole();
}

enum class Attempt { Replaced, Failed, CannotName };

Attempt writeOnce(const QString& path, const Utf8Chunks& text, std::string_view password,
                  const FileSeams& seams, bool named, FileIdentity& identity) {
    const std::unique_ptr<files::ReplacementFile> file = openReplacement(path, seams, named);
    if (!file)
        return Attempt::Failed;
    TemporaryFileSink sink(*file, seams);
    seams.beforeAllocating();
    auto writer = format::DocumentFileWriter::begin(password, sink);
    if (!writer)
        return Attempt::Failed;
    for (std::span<const std::uint8_t> chunk : text.pieces()) {
        while (!chunk.empty()) {
            const std::size_t step = std::min(chunk.size(), kPiece);
            if (!writer.value().write(chunk.first(step)))
                return Attempt::Failed;
            chunk = chunk.subspan(step);
        }
    }
    if (!writer.value().finish())
        return Attempt::Failed;
    seams.beforeAllocating();
    if (!readsBackAs(*file, text, password))
        return Attempt::Failed;
    struct stat written {};
    files::Failure failure;
    if (!file->commit(written, failure))
        return failure.step == files::Step::NameTemporary ? Attempt::CannotName : Attempt::Failed;
    identity = identityOf(written);
    return Attempt::Replaced;
}

} // namespace

// bad_alloc (from a buffer, a seam, the writer's sink) is caught here: a
// document too large for the memory left is a failed save, never the end of
// the process.
std::optional<FileIdentity> writeSealedText(const QString& path, const Utf8Chunks& text,
                                            std::string_view passwordUtf8, const FileSeams& seams) {
    try {
        FileIdentity identity;
        Attempt attempt = writeOnce(path, text, passwordUtf8, seams, false, identity);
        // Without /proc an unnamed file cannot be named: written again under a name.
        if (attempt == Attempt::CannotName)
            attempt = writeOnce(path, text, passwordUtf8, seams, true, identity);
        if (attempt != Attempt::Replaced)
            return std::nullopt;
        return identity;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace plumewick::document::internal
