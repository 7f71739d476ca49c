// SPDX-License-Identifier: Apache-2.0
#include "DocumentCipher.h"

#include "internal/Sealing.h"
#include "internal/Utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <openssl/crypto.h>

namespace plumewick::format {

namespace {

using namespace internal;

// Decrypted text is checked as UTF-8 in pieces of this size, small enough to
// still be in cache when the check reads them.
constexpr std::size_t kDecryptPiece = std::size_t{128} << 10;

Result<ByteBuffer> seal(std::string_view textUtf8, std::string_view passwordUtf8) {
    const auto text = asBytes(textUtf8);
    const auto password = asBytes(passwordUtf8);
    if (text.size() > std::numeric_limits<std::size_t>::max() - kSealedOverhead) {
        return cipherError(kCipherFailure);
    }
    ByteBuffer sealed = ByteBuffer::uninitialized(kSealedOverhead + text.size());
    sealed.markContentsPublic(); // nothing in it but what the file holds
    std::uint8_t* out = sealed.data();
    CipherContext cipher;
    if (auto begun = beginSealing(password, out, cipher); !begun) {
        return begun.error();
    }
    // Written straight into its place behind the nonce.
    if (!cipherUpdate(cipher.get(), text.data(), text.size(), out + kCiphertextOffset) ||
        !finishSealing(cipher.get(), out + kCiphertextOffset + text.size())) {
        return cipherError(kCipherFailure);
    }
    return sealed;
}

Result<ByteBuffer> open(std::span<const std::uint8_t> sealed, std::string_view passwordUtf8) {
    const auto password = asBytes(passwordUtf8);
    if (sealed.size() < kSignatureLength ||
        std::memcmp(sealed.data(), kSignature.data(), kSignatureLength) != 0) {
        return decryptionError(kInvalidFileFormat);
    }
    if (sealed.size() < kHeaderLength) {
        return decryptionError(kInvalidFileFormat);
    }

    // The verifier depends on the password alone, so it is checked first:
    // a wrong password is reported before anything is derived or decrypted.
    std::array<std::uint8_t, kVerifierLength> verifier{};
    if (!computeVerifier(password, verifier.data())) {
        return cipherError(kCipherFailure);
    }
    const bool verifierMatches =
        CRYPTO_memcmp(verifier.data(), sealed.data() + kVerifierOffset, kVerifierLength) == 0;
    OPENSSL_cleanse(verifier.data(), verifier.size());
    if (!verifierMatches) {
        return decryptionError(kIncorrectPassword);
    }

    const std::size_t boxLength = sealed.size() - kHeaderLength;
    if (boxLength < kMinimumBoxLength) {
        return cipherError(kIncorrectParameterSize);
    }
    DerivedKey key;
    if (!deriveKey(password, sealed.subspan(kSaltOffset, kSaltLength), key)) {
        return cipherError(kCipherFailure);
    }

    const std::size_t textLength = boxLength - kMinimumBoxLength;
    const std::uint8_t* ciphertext = sealed.data() + kCiphertextOffset;

    // The plaintext stays in this buffer, owned here, until the tag has
    // verified; on any failure its destructor wipes it and nothing is returned.
    ByteBuffer text = ByteBuffer::uninitialized(textLength);
    CipherContext cipher;
    if (!cipher.begin(false, key, sealed.data() + kNonceOffset)) {
        return cipherError(kCipherFailure);
    }
    // Decrypted piece by piece, each piece checked as UTF-8 while it is still
    // in cache. The verdict waits for the tag: a damaged file reports the
    // authentication failure, whatever its bytes decrypt to.
    std::size_t decrypted = 0;
    std::size_t validated = 0;
    bool utf8Valid = true;
    while (decrypted < textLength) {
        const std::size_t step = std::min(textLength - decrypted, kDecryptPiece);
        if (!cipherUpdate(cipher.get(), ciphertext + decrypted, step, text.data() + decrypted)) {
            return cipherError(kCipherFailure);
        }
        decrypted += step;
        if (utf8Valid) {
            validated +=
                validateUtf8Prefix(text.bytes().subspan(validated, decrypted - validated), utf8Valid);
        }
    }
    if (!expectTag(cipher.get(), ciphertext + textLength)) {
        return cipherError(kCipherFailure);
    }
    if (!tagVerifies(cipher.get())) {
        return cipherError(kAuthenticationFailure);
    }
    if (!utf8Valid || validated != textLength) {
        return decryptionError(kUndecodableText);
    }
    return text;
}

} // namespace

Result<ByteBuffer> encryptDocument(std::string_view textUtf8, std::string_view passwordUtf8) {
    return withoutAllocationFailure([&] { return seal(textUtf8, passwordUtf8); });
}

Result<ByteBuffer> decryptDocument(std::span<const std::uint8_t> sealed, std::string_view passwordUtf8) {
    return withoutAllocationFailure([&] { return open(sealed, passwordUtf8); });
}

} // namespace plumewick::format
