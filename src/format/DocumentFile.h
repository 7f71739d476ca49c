#pragma once

#include "ByteBuffer.h"
#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace plumewick::format {

// Sealed documents longer than this are stored raw-DEFLATE-compressed.
inline constexpr std::size_t kCompressionThreshold = 1024;

// Both errors of the file layer use the empty domain and code -1.
inline constexpr int kFileLayerErrorCode = -1;

// The bytes of an .etxt file for a sealed document: one line of Base64 over the
// sealed document, compressed first when it is longer than 1024 bytes.
[[nodiscard]] Result<ByteBuffer> encodeDocumentFile(std::span<const std::uint8_t> sealed);

// The payload for decryptDocument from the whole content of an .etxt file.
// Fails only with "Failed to decode base64 content".
[[nodiscard]] Result<ByteBuffer> decodeDocumentFile(std::span<const std::uint8_t> fileBytes);

// One raw DEFLATE stream (no zlib header, no trailer) of the input.
[[nodiscard]] Result<ByteBuffer> compressPayload(std::span<const std::uint8_t> payload);

} // namespace plumewick::format
