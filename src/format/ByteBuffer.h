#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace plumewick::format {

// An owning, move-only byte buffer whose contents are wiped (OPENSSL_cleanse)
// when it is released or shrunk, since it may hold plaintext or key material.
// Large buffers are allocated so that their first touch stays cheap.
class ByteBuffer {
public:
    ByteBuffer() noexcept = default;
    explicit ByteBuffer(std::size_t size); // zero-filled
    static ByteBuffer copyOf(std::span<const std::uint8_t> bytes);
    // A buffer of the given size whose contents are unspecified, for writers
    // that fill every byte (or truncate to what they wrote); it spares the
    // zero-filling pass over large buffers.
    static ByteBuffer uninitialized(std::size_t size);

    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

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
    void markContentsPublic() noexcept { wipe_ = false; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool wipe_ = true;
};

} // namespace plumewick::format
