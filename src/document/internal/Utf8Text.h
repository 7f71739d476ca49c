// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the document layer: it hands out format buffers, which the
// layers above cannot see.

#include "ByteBuffer.h"

#include <QString>
#include <QStringEncoder>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plumewick::document::internal {

// The text as UTF-8 in a buffer that is wiped when released, since it holds
// document text. No byte-order mark is added, and a leading U+FEFF of the
// text is encoded like any other character.
[[nodiscard]] format::ByteBuffer utf8Of(QStringView text);

// The same for a password, in locked pages left out of core dumps
// (format::ByteBuffer::secret).
[[nodiscard]] format::ByteBuffer passwordUtf8Of(QStringView password);

// The text of valid UTF-8, exactly: a leading U+FEFF is kept (QString::fromUtf8
// drops it). Empty when the bytes are not valid UTF-8.
[[nodiscard]] std::optional<QString> textOfUtf8(std::span<const std::uint8_t> utf8);

// A text's UTF-8, built piece by piece in chunks that are wiped when they are
// released: a save's copy of the document, taken from the editor a slice at a
// time with no whole-text copy in UTF-16 beside it. Chunks are filled to the
// brim, so the text takes its own length and no more. A surrogate pair may
// arrive split across two pieces. Appending throws std::bad_alloc when memory
// runs out, like the buffers it is made of.
class Utf8Chunks {
public:
    Utf8Chunks();
    Utf8Chunks(Utf8Chunks&&) noexcept = default;
    Utf8Chunks& operator=(Utf8Chunks&&) noexcept = default;

    void append(QStringView piece);
    // Wipes and releases everything; the next piece starts a new text.
    void clear() noexcept;

    std::uint64_t size() const noexcept { return size_; }
    std::vector<std::span<const std::uint8_t>> pieces() const;
    // Whether bytes are the text's from offset on.
    [[nodiscard]] bool matchesAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) const noexcept;

private:
    void store(std::span<const std::uint8_t> bytes);

    std::vector<format::ByteBuffer> chunks_;
    std::size_t lastFill_ = 0;
    std::uint64_t size_ = 0;
    QStringEncoder encoder_;
    format::ByteBuffer scratch_;
};

} // namespace plumewick::document::internal
