// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace plumewick::format {

// An owning, move-only byte buffer whose contents are wiped (OPENSSL_cleanse)
// when it is released or shrunk, since it may hold plaintext or key material.
// Large buffers are allocated so that their first touch stays cheap.
// Allocation failure throws std::bad_alloc, as the standard containers do; the
// library's own operations turn it into an error value at their boundary.
class ByteBuffer {
public:
    ByteBuffer() noexcept = default;
    explicit ByteBuffer(std::size_t size); // zero-filled
    static ByteBuffer copyOf(std::span<const std::uint8_t> bytes);
    // A buffer of the given size whose contents are unspecified, for writers
    // that fill every byte (or truncate to what they wrote); it spares the
    // zero-filling pass over large buffers.
    static ByteBuffer uninitialized(std::size_t size);
    // A zero-filled buffer for key material and password bytes: pages of its
    // own, locked into memory where the process's limit allows and left out of
    // core dumps (both best effort, silent when refused). Meant for small
    // secrets; a text does not need it.
    static ByteBuffer secret(std::size_t size);

    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    bool isSecret() const noexcept { return storage_ == Storage::secretPages; }

    std::span<std::uint8_t> bytes() noexcept { return {data_, size_}; }
    std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }
    // The contents read as characters, for UTF-8 text held in the buffer.
    std::string_view view() const noexcept;

    // Shrinks the logical size, wiping the bytes cut off. Never grows.
    void truncate(std::size_t newSize) noexcept;

    // Wipes and frees the storage; the buffer is empty afterwards.
    void clear() noexcept;

    // Declares the contents public: what is written to disk anyway (a sealed
    // document, the bytes of a file). Releasing such a buffer skips the wipe,
    // which costs as much as a copy of a large document. Moves carry the mark.
    // A secret buffer stays secret.
    void markContentsPublic() noexcept { wipe_ = storage_ == Storage::secretPages; }

private:
    enum class Storage : std::uint8_t { heap, secretPages };

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool wipe_ = true;
    Storage storage_ = Storage::heap;
};

} // namespace plumewick::format
