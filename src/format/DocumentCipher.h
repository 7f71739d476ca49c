// SPDX-License-Identifier: Apache-2.0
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
    kInvalidFileFormat = 1, // "Invalid file format"
    kIncorrectPassword = 2, // "Incorrect password"
    kUndecodableText = 3,   // "Unable to decode decrypted data"
};

// Failures of the cipher and the random source, kept apart from the codes
// above: a sealed box too short for nonce and tag, a tag that does not verify,
// a random source that cannot deliver a salt or nonce, and the crypto library
// refusing an operation it should not refuse.
inline constexpr std::string_view kCipherDomain = "Cipher";
enum CipherCode : int {
    kIncorrectParameterSize = 1, // "Sealed box is too short"
    kAuthenticationFailure = 2,  // "Authentication failed"
    kRandomSourceFailure = 3,    // "Secure random source failed"
    kCipherFailure = 4,          // "Cipher operation failed"
};

// Seals the UTF-8 text under the password (its UTF-8 bytes, taken as they are).
// Fails only when the random source or the cipher fails, or memory runs out
// (kMemoryDomain, as every operation of this layer reports it).
[[nodiscard]] Result<ByteBuffer> encryptDocument(std::string_view textUtf8, std::string_view passwordUtf8);

// Opens a sealed document. On success the buffer holds the text as valid UTF-8;
// nothing is returned before the authentication tag has verified. Checks run in
// a fixed order, which decides the error a damaged input gives: signature
// (Decryption 1), verifier (Decryption 2), box size (Cipher 1), tag (Cipher 2),
// UTF-8 (Decryption 3). An input that carries the signature but is shorter
// than the 52-byte header is refused as Decryption 1, "Invalid file format":
// it cannot be a sealed document, and no byte past its end is read. Memory
// running out is reported as kMemoryDomain.
[[nodiscard]] Result<ByteBuffer> decryptDocument(std::span<const std::uint8_t> sealed,
                                                 std::string_view passwordUtf8);

} // namespace plumewick::format
