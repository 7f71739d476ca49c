// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the format library: the steps that sealing and opening share,
// whether the document is held whole or streams through.

#include "ByteBuffer.h"
#include "DocumentCipher.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <openssl/evp.h>
#include <span>

namespace plumewick::format::internal {

inline constexpr std::array<std::uint8_t, kSignatureLength> kSignature = {0x50, 0x4C, 0x57, 0x4B}; // "PLWK"

inline constexpr std::size_t kSaltOffset = kSignatureLength;
inline constexpr std::size_t kVerifierOffset = kSaltOffset + kSaltLength;
inline constexpr std::size_t kNonceOffset = kHeaderLength;
inline constexpr std::size_t kCiphertextOffset = kNonceOffset + kNonceLength;
inline constexpr std::size_t kMinimumBoxLength = kNonceLength + kTagLength;

[[nodiscard]] Error decryptionError(DecryptionCode code);
[[nodiscard]] Error cipherError(CipherCode code);

inline std::span<const std::uint8_t> asBytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The derived key, in locked pages that are wiped when it is released.
class DerivedKey {
public:
    DerivedKey()
        : bytes_(ByteBuffer::secret(kKeyLength)) {}
    std::uint8_t* data() noexcept { return bytes_.data(); }
    void wipe() noexcept { bytes_.clear(); }

private:
    ByteBuffer bytes_;
};

// HKDF-SHA256 (RFC 5869), extract then expand, with an empty info field.
// HKDF is fast by design; it does not slow down guessing.
[[nodiscard]] bool deriveKey(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                             DerivedKey& key);

// SHA-256 of the verification text immediately followed by the password:
// no salt, no separator, no length. Being unsalted, the same password gives the
// same verifier in every file.
[[nodiscard]] bool computeVerifier(std::span<const std::uint8_t> password, std::uint8_t* out);

// An AES-256-GCM context, freed with its key schedule wiped.
class CipherContext {
public:
    CipherContext() noexcept
        : ctx_(EVP_CIPHER_CTX_new()) {}
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx_); }
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    EVP_CIPHER_CTX* get() const noexcept { return ctx_; }

    // Sets up sealing (or opening) under the key and the 12-byte nonce, with
    // no associated data; false when the library refuses.
    [[nodiscard]] bool begin(bool sealing, DerivedKey& key, const std::uint8_t* nonce) noexcept;

private:
    EVP_CIPHER_CTX* ctx_;
};

// Writes the kCiphertextOffset bytes ahead of the ciphertext, signature, a
// fresh salt, the verifier and a fresh nonce, drawn in this order by every
// sealing, and sets the cipher up for sealing under the key derived from the
// password and the salt. Fails with the errors encryptDocument gives.
[[nodiscard]] Status beginSealing(std::span<const std::uint8_t> password, std::uint8_t* header,
                                  CipherContext& cipher);

// Runs the cipher over size bytes, in steps that fit OpenSSL's int lengths.
[[nodiscard]] bool cipherUpdate(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t size,
                                std::uint8_t* out) noexcept;

// Ends sealing and writes the tag.
[[nodiscard]] bool finishSealing(EVP_CIPHER_CTX* ctx, std::uint8_t* tag) noexcept;

// Hands the tag read from the document to the cipher; false when the library refuses.
[[nodiscard]] bool expectTag(EVP_CIPHER_CTX* ctx, const std::uint8_t* tag) noexcept;

// Ends opening: true when the tag verifies.
[[nodiscard]] bool tagVerifies(EVP_CIPHER_CTX* ctx) noexcept;

} // namespace plumewick::format::internal
