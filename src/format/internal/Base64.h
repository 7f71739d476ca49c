// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the format library and its tests.

#include <cstddef>
#include <cstdint>
#include <span>

namespace plumewick::format::internal {

// RFC 4648 section 4 Base64 with "=" padding and no line breaks.

// Which code does the work: the fastest this processor runs (vector
// instructions where available), or the portable scalar code, which the
// tests hold the vector code against.
enum class Base64Path { fastest, scalar };

// Whether Base64Path::fastest uses vector instructions on this processor.
[[nodiscard]] bool base64HasVectorPath() noexcept;

constexpr std::size_t base64EncodedLength(std::size_t byteCount) noexcept {
    return (byteCount + 2) / 3 * 4;
}

// Encodes a byte stream that arrives in pieces of any length, writing the
// characters into a caller-provided buffer large enough for the whole stream,
// or, for a stream handed on as it goes, for what is written between restarts.
class Base64Encoder {
public:
    explicit Base64Encoder(std::uint8_t* out, Base64Path path = Base64Path::fastest) noexcept
        : out_(out)
        , vector_(path == Base64Path::fastest && base64HasVectorPath()) {}
    void update(std::span<const std::uint8_t> bytes) noexcept;
    // Writes the last group with its padding; returns the number of characters
    // written in all (since the last restart).
    std::size_t finish() noexcept;

    // The characters written since the start or the last restart.
    std::size_t written() const noexcept { return written_; }
    // Writes the next characters at the start of the buffer again, once the
    // caller has taken those written so far. Bytes of an incomplete group stay.
    void restartOutput() noexcept { written_ = 0; }

private:
    std::uint8_t* out_;
    std::size_t written_ = 0;
    std::uint8_t carry_[2] = {0, 0};
    std::size_t carryLength_ = 0;
    bool vector_;
};

// Decoding is strict: the length must be a multiple of 4, only the alphabet is
// accepted except for one or two "=" that end the text, and the unused bits
// before the padding must be zero (as every RFC 4648 encoder writes them), so
// that each byte string has exactly one accepted encoding. Anything else,
// including white space and line breaks, fails.

// The number of bytes the text decodes to, or false when its length or
// padding already rules it out. Does not check the other characters.
[[nodiscard]] bool base64DecodedLength(std::span<const std::uint8_t> text, std::size_t& length) noexcept;

// Decodes a run of whole groups taken from the middle of a text, where no
// padding may occur: text.size() must be a multiple of 4, out receives
// text.size() / 4 * 3 bytes. Returns false on any character outside the alphabet.
[[nodiscard]] bool base64DecodeGroups(std::span<const std::uint8_t> text, std::uint8_t* out,
                                      Base64Path path = Base64Path::fastest) noexcept;

// Decodes a text whose length is a multiple of 4 and that ends with its
// padding, if any, into out (at least base64DecodedLength bytes). Returns
// false on any character or padding that strict decoding refuses; out then
// holds unspecified bytes.
[[nodiscard]] bool base64Decode(std::span<const std::uint8_t> text, std::uint8_t* out,
                                Base64Path path = Base64Path::fastest) noexcept;

} // namespace plumewick::format::internal
