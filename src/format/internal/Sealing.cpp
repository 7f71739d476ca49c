// SPDX-License-Identifier: Apache-2.0
#include "Sealing.h"

#include "RandomSource.h"

#include <algorithm>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <string>

namespace plumewick::format::internal {

namespace {

// Mixed into the verifier ahead of the password. Its value is part of the
// format: changing it makes every existing file report a wrong password.
constexpr std::string_view kVerificationText = "Plumewick verifier";
static_assert(kVerificationText.size() == 18);

// OpenSSL takes lengths as int; large documents go through the cipher in pieces.
constexpr std::size_t kMaxCipherStep = std::size_t{1} << 30;

// The algorithm objects are fetched once; OpenSSL's fetched objects are
// immutable and safe to share between threads, and static initialisation is
// safe against concurrent first use.
const EVP_CIPHER* aes256Gcm() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}
const EVP_MD* sha256() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    return md;
}
EVP_KDF* hkdf() {
    static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    return kdf;
}

struct KdfContext {
    EVP_KDF_CTX* ctx;
    ~KdfContext() { EVP_KDF_CTX_free(ctx); } // frees the key material it holds with a wipe
};
struct DigestContext {
    EVP_MD_CTX* ctx;
    ~DigestContext() { EVP_MD_CTX_free(ctx); } // wipes the hash state
};

} // namespace

Error decryptionError(DecryptionCode code) {
    switch (code) {
    case kInvalidFileFormat:
        return {std::string(kDecryptionDomain), code, "Invalid file format"};
    case kIncorrectPassword:
        return {std::string(kDecryptionDomain), code, "Incorrect password"};
    case kUndecodableText:
        return {std::string(kDecryptionDomain), code, "Unable to decode decrypted data"};
    }
    return {std::string(kDecryptionDomain), code, "Invalid file format"};
}

Error cipherError(CipherCode code) {
    switch (code) {
    case kIncorrectParameterSize:
        return {std::string(kCipherDomain), code, "Sealed box is too short"};
    case kAuthenticationFailure:
        return {std::string(kCipherDomain), code, "Authentication failed"};
    case kRandomSourceFailure:
        return {std::string(kCipherDomain), code, "Secure random source failed"};
    case kCipherFailure:
        return {std::string(kCipherDomain), code, "Cipher operation failed"};
    }
    return {std::string(kCipherDomain), code, "Cipher operation failed"};
}

bool deriveKey(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, DerivedKey& key) {
    if (hkdf() == nullptr) {
        return false;
    }
    KdfContext kdf{EVP_KDF_CTX_new(hkdf())};
    if (kdf.ctx == nullptr) {
        return false;
    }
    // OpenSSL refuses a missing key, so an empty password is passed as a
    // pointer to one byte with length 0; HMAC defines a zero-length key.
    std::uint8_t emptyKey = 0;
    void* keyData = password.empty() ? &emptyKey : const_cast<std::uint8_t*>(password.data());
    char digestName[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, keyData, password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()),
                                          salt.size()),
        OSSL_PARAM_construct_end(),
    };
    return EVP_KDF_derive(kdf.ctx, key.data(), kKeyLength, params) == 1;
}

bool computeVerifier(std::span<const std::uint8_t> password, std::uint8_t* out) {
    if (sha256() == nullptr) {
        return false;
    }
    DigestContext digest{EVP_MD_CTX_new()};
    unsigned int length = 0;
    return digest.ctx != nullptr && EVP_DigestInit_ex(digest.ctx, sha256(), nullptr) == 1 &&
           EVP_DigestUpdate(digest.ctx, kVerificationText.data(), kVerificationText.size()) == 1 &&
           EVP_DigestUpdate(digest.ctx, password.data(), password.size()) == 1 &&
           EVP_DigestFinal_ex(digest.ctx, out, &length) == 1 && length == kVerifierLength;
}

bool CipherContext::begin(bool sealing, DerivedKey& key, const std::uint8_t* nonce) noexcept {
    // AES-256-GCM with a 96-bit nonce: the cipher's default IV length.
    if (ctx_ == nullptr || aes256Gcm() == nullptr) {
        return false;
    }
    return sealing ? EVP_EncryptInit_ex2(ctx_, aes256Gcm(), key.data(), nonce, nullptr) == 1
                   : EVP_DecryptInit_ex2(ctx_, aes256Gcm(), key.data(), nonce, nullptr) == 1;
}

Status beginSealing(std::span<const std::uint8_t> password, std::uint8_t* header, CipherContext& cipher) {
    std::copy(kSignature.begin(), kSignature.end(), header);
    if (!fillRandom({header + kSaltOffset, kSaltLength})) {
        return cipherError(kRandomSourceFailure);
    }
    DerivedKey key;
    if (!deriveKey(password, {header + kSaltOffset, kSaltLength}, key) ||
        !computeVerifier(password, header + kVerifierOffset)) {
        return cipherError(kCipherFailure);
    }
    if (!fillRandom({header + kNonceOffset, kNonceLength})) {
        return cipherError(kRandomSourceFailure);
    }
    if (!cipher.begin(true, key, header + kNonceOffset)) {
        return cipherError(kCipherFailure);
    }
    return Success{};
}

bool cipherUpdate(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t size, std::uint8_t* out) noexcept {
    while (size != 0) {
        const std::size_t step = std::min(size, kMaxCipherStep);
        int written = 0;
        if (EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(step)) != 1 ||
            static_cast<std::size_t>(written) != step) {
            return false;
        }
        in += step;
        out += step;
        size -= step;
    }
    return true;
}

bool finishSealing(EVP_CIPHER_CTX* ctx, std::uint8_t* tag) noexcept {
    // GCM writes no bytes at the end; the output pointer only has to be valid.
    int finalLength = 0;
    return EVP_EncryptFinal_ex(ctx, tag, &finalLength) == 1 && finalLength == 0 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLength), tag) == 1;
}

bool expectTag(EVP_CIPHER_CTX* ctx, const std::uint8_t* tag) noexcept {
    // OpenSSL takes the tag through a non-const pointer but only reads it.
    return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength),
                               const_cast<std::uint8_t*>(tag)) == 1;
}

bool tagVerifies(EVP_CIPHER_CTX* ctx) noexcept {
    int finalLength = 0;
    std::uint8_t unused[1];
    return EVP_DecryptFinal_ex(ctx, unused, &finalLength) == 1;
}

} // namespace plumewick::format::internal
