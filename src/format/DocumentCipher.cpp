#include "DocumentCipher.h"

#include "internal/RandomSource.h"
#include "internal/Utf8.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace plumewick::format {

namespace {

constexpr std::array<std::uint8_t, kSignatureLength> kSignature = {0x50, 0x4C, 0x57, 0x4B}; // "PLWK"

// Mixed into the verifier ahead of the password. Its value is part of the
// format: changing it makes every existing file report a wrong password.
constexpr std::string_view kVerificationText = "Plumewick verifier";
static_assert(kVerificationText.size() == 18);

constexpr std::size_t kSaltOffset = kSignatureLength;
constexpr std::size_t kVerifierOffset = kSaltOffset + kSaltLength;
constexpr std::size_t kNonceOffset = kHeaderLength;
constexpr std::size_t kCiphertextOffset = kNonceOffset + kNonceLength;
constexpr std::size_t kMinimumBoxLength = kNonceLength + kTagLength;

// OpenSSL takes lengths as int; large documents go through the cipher in pieces.
constexpr std::size_t kMaxCipherStep = std::size_t{1} << 30;

// Decrypted text is checked as UTF-8 in pieces of this size, small enough to
// still be in cache when the check reads them.
constexpr std::size_t kDecryptPiece = std::size_t{128} << 10;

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

std::span<const std::uint8_t> asBytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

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

// The derived key, wiped when the call that derived it ends, on every path.
struct Key {
    std::array<std::uint8_t, kKeyLength> bytes{};
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct KdfContext {
    EVP_KDF_CTX* ctx;
    ~KdfContext() { EVP_KDF_CTX_free(ctx); } // frees the key material it holds with a wipe
};
struct DigestContext {
    EVP_MD_CTX* ctx;
    ~DigestContext() { EVP_MD_CTX_free(ctx); } // wipes the hash state
};
struct CipherContext {
    EVP_CIPHER_CTX* ctx;
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); } // wipes the key schedule
};

// HKDF-SHA256 (RFC 5869), extract then expand, with an empty info field.
// HKDF is fast by design; it does not slow down guessing.
bool deriveKey(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, Key& key) {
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
    return EVP_KDF_derive(kdf.ctx, key.bytes.data(), key.bytes.size(), params) == 1;
}

// SHA-256 of the verification text immediately followed by the password:
// no salt, no separator, no length. Being unsalted, the same password gives the
// same verifier in every file.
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

bool cipherUpdate(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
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

} // namespace

Result<ByteBuffer> encryptDocument(std::string_view textUtf8, std::string_view passwordUtf8) {
    const auto text = asBytes(textUtf8);
    const auto password = asBytes(passwordUtf8);
    if (text.size() > std::numeric_limits<std::size_t>::max() - kSealedOverhead) {
        return cipherError(kCipherFailure);
    }
    ByteBuffer sealed = ByteBuffer::uninitialized(kSealedOverhead + text.size());
    sealed.markContentsPublic(); // nothing in it but what the file holds
    std::uint8_t* out = sealed.data();
    std::memcpy(out, kSignature.data(), kSignatureLength);

    if (!internal::fillRandom({out + kSaltOffset, kSaltLength})) {
        return cipherError(kRandomSourceFailure);
    }
    Key key;
    if (!deriveKey(password, {out + kSaltOffset, kSaltLength}, key) ||
        !computeVerifier(password, out + kVerifierOffset)) {
        return cipherError(kCipherFailure);
    }
    if (!internal::fillRandom({out + kNonceOffset, kNonceLength})) {
        return cipherError(kRandomSourceFailure);
    }

    // AES-256-GCM, 96-bit nonce (the cipher's default IV length), no AAD,
    // written straight into its place behind the nonce.
    CipherContext cipher{EVP_CIPHER_CTX_new()};
    int finalLength = 0;
    if (cipher.ctx == nullptr || aes256Gcm() == nullptr ||
        EVP_EncryptInit_ex2(cipher.ctx, aes256Gcm(), key.bytes.data(), out + kNonceOffset, nullptr) != 1 ||
        !cipherUpdate(cipher.ctx, text.data(), text.size(), out + kCiphertextOffset) ||
        EVP_EncryptFinal_ex(cipher.ctx, out + kCiphertextOffset + text.size(), &finalLength) != 1 ||
        finalLength != 0 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLength),
                            out + kCiphertextOffset + text.size()) != 1) {
        return cipherError(kCipherFailure);
    }
    return sealed;
}

Result<ByteBuffer> decryptDocument(std::span<const std::uint8_t> sealed, std::string_view passwordUtf8) {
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
    Key key;
    if (!deriveKey(password, sealed.subspan(kSaltOffset, kSaltLength), key)) {
        return cipherError(kCipherFailure);
    }

    const std::size_t textLength = boxLength - kMinimumBoxLength;
    const std::uint8_t* ciphertext = sealed.data() + kCiphertextOffset;
    std::array<std::uint8_t, kTagLength> tag{};
    std::memcpy(tag.data(), ciphertext + textLength, kTagLength);

    // The plaintext stays in this buffer, owned here, until the tag has
    // verified; on any failure its destructor wipes it and nothing is returned.
    ByteBuffer text = ByteBuffer::uninitialized(textLength);
    CipherContext cipher{EVP_CIPHER_CTX_new()};
    if (cipher.ctx == nullptr || aes256Gcm() == nullptr ||
        EVP_DecryptInit_ex2(cipher.ctx, aes256Gcm(), key.bytes.data(), sealed.data() + kNonceOffset,
                            nullptr) != 1) {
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
        if (!cipherUpdate(cipher.ctx, ciphertext + decrypted, step, text.data() + decrypted)) {
            return cipherError(kCipherFailure);
        }
        decrypted += step;
        if (utf8Valid) {
            validated += internal::validateUtf8Prefix(text.bytes().subspan(validated, decrypted - validated),
                                                      utf8Valid);
        }
    }
    int finalLength = 0;
    if (EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength), tag.data()) !=
        1) {
        return cipherError(kCipherFailure);
    }
    if (EVP_DecryptFinal_ex(cipher.ctx, text.data() + textLength, &finalLength) != 1) {
        return cipherError(kAuthenticationFailure);
    }
    if (!utf8Valid || validated != textLength) {
        return decryptionError(kUndecodableText);
    }
    return text;
}

} // namespace plumewick::format
