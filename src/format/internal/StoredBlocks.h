// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the format library and its tests.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace plumewick::format::internal {

// The compressed form the library writes: a raw DEFLATE stream (RFC 1951)
// made of stored blocks only, since the payload is ciphertext and no DEFLATE
// level shrinks it. The input is cut into blocks of 65535 bytes, the most a
// stored block holds, the last one as long as what remains (at least one
// byte, or an empty block for empty input); each block follows a 5-byte
// header: the type byte (0, or 1 for the final block) and the length LEN and
// its complement NLEN, both little-endian. Whether a document is sealed whole
// or streams through, this one layout makes the same file of it.
inline constexpr std::size_t kStoredBlockMax = 65535;
inline constexpr std::size_t kStoredHeaderLength = 5;

constexpr std::size_t storedBlockCount(std::size_t inputLength) noexcept {
    return inputLength == 0 ? 1 : (inputLength - 1) / kStoredBlockMax + 1;
}

// The stream's length for an input of this length, or 0 when it would not fit in a size_t.
constexpr std::size_t storedStreamLength(std::size_t inputLength) noexcept {
    const std::size_t headers = storedBlockCount(inputLength) * kStoredHeaderLength;
    return inputLength > std::numeric_limits<std::size_t>::max() - headers ? 0 : inputLength + headers;
}

inline void writeStoredHeader(std::uint8_t* out, std::size_t blockLength, bool final) noexcept {
    const auto length = static_cast<std::uint16_t>(blockLength);
    const auto complement = static_cast<std::uint16_t>(~length);
    out[0] = final ? 1 : 0;
    out[1] = static_cast<std::uint8_t>(length);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(complement);
    out[4] = static_cast<std::uint8_t>(complement >> 8);
}

} // namespace plumewick::format::internal
