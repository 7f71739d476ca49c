#pragma once

#include "ByteBuffer.h"
#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace plumewick::format {

// The sealed document: signature, salt, verifier, then the AES-GCM sealed box
// (nonce, ciphertext, tag). A text of n UTF-8 bytes seals to 80 + n bytes.
inline constexpr std::size_t kSignatureLength = 4;
inline constexpr std::size_t kSaltLength = 16;
inline constexpr std::size_t kVerifierLength = 32;
inline constexpr std::size_t kKeyLength = 32;
inline constexpr std::size_t kNonceLength = 12;
inline constexpr std::size_t kTagLength = 16;
inline constexpr std::size_t kHeaderLength = kSignatureLength + kSaltLength + kVerifierLength; // 52
inline constexpr std::size_t kSealedOverhead = kHeaderLength + kNonceLength + kTagLength;      // 80

// Error domain and codes raised by decryptDocument itself.
inline constexpr std::string_view kDecryptionDomain = "Decryption";
enum DecryptionCode : int {
    kInvalidFileFormat = 1,  // "Invalid file format"
    kIncorrectPassword = 2,  // "Incorrect password"
    kUndecodableText = 3,    // "Unable to decode decrypted data"
};

// Seals the UTF-8 text under the password (its UTF-8 bytes, taken as they are).
// Fails only when the random source or the cipher fails.
[[nodiscard]] Result<ByteBuffer> encryptDocument(std::string_view textUtf8, std::string_view passwordUtf8);

// Opens a sealed document. On success the buffer holds the text as valid UTF-8;
// nothing is returned before the authentication tag has verified.
[[nodiscard]] Result<ByteBuffer> decryptDocument(std::span<const std::uint8_t> sealed,
                                                 std::string_view passwordUtf8);

} // namespace plumewick::format
