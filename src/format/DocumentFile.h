// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ByteBuffer.h"
#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace plumewick::format {

// Sealed documents longer than this are stored raw-DEFLATE-compressed.
inline constexpr std::size_t kCompressionThreshold = 1024;

// Both errors of the file layer use the empty domain and code -1.
inline constexpr int kFileLayerErrorCode = -1;

// A sealed document is ciphertext, so a stream of it never inflates to more
// than its compressed size plus a few bytes per block. A stream that would go
// well past that is not one of ours (a DEFLATE bomb, say), and inflating stops
// there: the input is then taken as not compressed and refused by the cipher.
// The bound: twice the length of the decoded Base64 plus this margin.
inline constexpr std::size_t kInflateMargin = 4096;

// The most bytes decodeDocumentFile returns for a file whose Base64 text
// decodes to decodedLength bytes.
constexpr std::size_t maxPayloadLength(std::size_t decodedLength) noexcept {
    if (decodedLength > (std::numeric_limits<std::size_t>::max() - kInflateMargin) / 2) {
        return std::numeric_limits<std::size_t>::max();
    }
    return 2 * decodedLength + kInflateMargin;
}

// The bytes of an .etxt file for a sealed document: one line of Base64 over the
// sealed document, compressed first when it is longer than 1024 bytes.
[[nodiscard]] Result<ByteBuffer> encodeDocumentFile(std::span<const std::uint8_t> sealed);

// The payload for decryptDocument from the whole content of an .etxt file.
// Fails only with "Failed to decode base64 content", or when memory runs out.
[[nodiscard]] Result<ByteBuffer> decodeDocumentFile(std::span<const std::uint8_t> fileBytes);

// One raw DEFLATE stream (no zlib header, no trailer) of the input, made of
// stored blocks: the payload is ciphertext, which no DEFLATE level shrinks.
[[nodiscard]] Result<ByteBuffer> compressPayload(std::span<const std::uint8_t> payload);

} // namespace plumewick::format
