// SPDX-License-Identifier: Apache-2.0
#include "DamagedInputs.h"
#include "TestSupport.h"
#include "internal/RandomSource.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace plumewick::format::test {
namespace {

// Computed with Debian's python3-cryptography 38 (HKDF with SHA256, info=None;
// AESGCM.encrypt with associated_data=None) and hashlib.sha256, independently
// of this code:
//   key      = HKDF(SHA256(), 32, salt=bytes(range(16)), info=None).derive(password)
//   verifier = sha256(b"Plumewick verifier" + password)
//   sealed   = b"PLWK" + salt + verifier + nonce + AESGCM(key).encrypt(nonce, text, None)
// with nonce = bytes(range(0xa0, 0xac)), password "pässwörd", text "Grüße, Plumewick!\n".
constexpr std::string_view kKatPassword = "p\xC3\xA4ssw\xC3\xB6rd";
constexpr std::string_view kKatText = "Gr\xC3\xBC\xC3\x9F"
                                      "e, Plumewick!\n";
constexpr std::string_view kKatSealedHex =
    "504c574b"                                                         // signature
    "000102030405060708090a0b0c0d0e0f"                                 // salt
    "f8c2afbb67af23d3ba3f41742717eb277c514fcfdff17bbe23989b8a97af160b" // verifier
    "a0a1a2a3a4a5a6a7a8a9aaab"                                         // nonce
    "d7a5a4ff29f5bbb46041d978887c50528eb5830a"                         // ciphertext
    "889d5938c453cbd60a11ed27d542b0c9";                                // tag
constexpr std::string_view kKatFile =
    "UExXSwABAgMEBQYHCAkKCwwNDg/4wq+7Z68j07o/QXQnF+snfFFPz9/xe74jmJuKl68WC6ChoqOk"
    "paanqKmqq9elpP8p9bu0YEHZeIh8UFKOtYMKiJ1ZOMRTy9YKEe0n1UKwyQ==";

Bytes katRandom() {
    Bytes bytes;
    for (int i = 0; i < 16; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
    }
    for (int i = 0xa0; i < 0xac; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
    }
    return bytes;
}

TEST(Cipher, KnownAnswerWithFixedSaltAndNonce) {
    FixedRandom random{katRandom()};
    internal::ScopedRandomOverride fixed(&FixedRandom::fill, &random);

    auto sealed = encryptDocument(kKatText, kKatPassword);
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(toBytes(sealed.value().bytes()), fromHex(kKatSealedHex));
    EXPECT_EQ(random.offset, 28u) << "exactly one salt and one nonce are drawn";

    auto file = encodeDocumentFile(sealed.value().bytes());
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.value().view(), kKatFile);

    auto text = openFile(asSpan(kKatFile), kKatPassword);
    ASSERT_TRUE(text.ok()) << text.error().description;
    EXPECT_EQ(text.value().view(), kKatText);
}

TEST(Cipher, RandomSourceFailureIsAnError) {
    // Fails at the salt (no bytes at all), then at the nonce (only a salt's worth).
    for (std::size_t available : {std::size_t{0}, kSaltLength}) {
        FixedRandom random{Bytes(available, 0x11)};
        internal::ScopedRandomOverride failing(&FixedRandom::fill, &random);
        auto sealed = encryptDocument("text", "password");
        ASSERT_FALSE(sealed.ok()) << "with " << available << " random bytes";
        EXPECT_EQ(sealed.error(), (Error{"Cipher", kRandomSourceFailure, "Secure random source failed"}));
    }
}

TEST(Cipher, FreshSaltAndNonceSameVerifier) {
    const Bytes a = seal("same text", "same password");
    const Bytes b = seal("same text", "same password");
    ASSERT_EQ(a.size(), b.size());
    EXPECT_FALSE(std::equal(a.begin() + 4, a.begin() + 20, b.begin() + 4)) << "salt repeated";
    EXPECT_FALSE(std::equal(a.begin() + 52, a.begin() + 64, b.begin() + 52)) << "nonce repeated";
    EXPECT_TRUE(std::equal(a.begin() + 20, a.begin() + 52, b.begin() + 20))
        << "verifier depends on the password only";
    for (const Bytes* sealed : {&a, &b}) {
        auto text = decryptDocument(*sealed, "same password");
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(text.value().view(), "same text");
    }
}

TEST(Cipher, ErrorsCarryTheirDescriptions) {
    const Bytes sealed = seal("hello", "pw");
    const struct {
        Bytes input;
        std::string_view password;
        Error error;
    } cases[] = {
        {Bytes{'X', 'L', 'W', 'K'}, "pw", {"Decryption", 1, "Invalid file format"}},
        {sealed, "other", {"Decryption", 2, "Incorrect password"}},
        {Bytes(sealed.begin(), sealed.begin() + 60), "pw", {"Cipher", 1, "Sealed box is too short"}},
        {Bytes(sealed.begin(), sealed.end() - 1), "pw", {"Cipher", 2, "Authentication failed"}},
        {seal("\xFF", "pw"), "pw", {"Decryption", 3, "Unable to decode decrypted data"}},
    };
    for (const auto& c : cases) {
        auto result = decryptDocument(c.input, c.password);
        ASSERT_FALSE(result.ok()) << c.error.description;
        EXPECT_EQ(result.error(), c.error);
    }
}

// Each damaged sealed document, opened with the right password, gives the error
// that the order of checks prescribes: signature, verifier, box size, tag, UTF-8.
TEST(Cipher, CorruptionTable) {
    for (const DamagedInput& c : damagedSealedDocuments()) {
        EXPECT_TRUE(failsWith(decryptDocument(c.bytes, kDamagedPassword), c.expected)) << c.name;
    }
}

TEST(Cipher, ShortInputsAreNotReadPastTheirEnd) {
    // Exactly sized heap copies, so that ASan reports any read beyond them.
    const Bytes sealed = seal("x", "pw");
    for (std::size_t length = 0; length < 80; ++length) {
        auto copy = std::make_unique<std::uint8_t[]>(length == 0 ? 1 : length);
        std::memcpy(copy.get(), sealed.data(), length);
        const auto result = decryptDocument({copy.get(), length}, "pw");
        EXPECT_FALSE(result.ok()) << length;
    }
}

TEST(Cipher, WrongPasswordsAreCaughtByTheVerifier) {
    const std::string precomposed = "caf\xC3\xA9"; // café with U+00E9
    const std::string decomposed = "cafe\xCC\x81"; // café with e + U+0301
    const struct {
        std::string_view sealedWith;
        std::string_view openedWith;
    } cases[] = {
        {"password", "Password"},  {"password", "password "}, {"password", ""}, {"", "x"},
        {precomposed, decomposed}, {decomposed, precomposed},
    };
    for (const auto& c : cases) {
        const Bytes sealed = seal("secret", c.sealedWith);
        EXPECT_TRUE(failsWith(decryptDocument(sealed, c.openedWith), kWrongPassword))
            << "'" << c.sealedWith << "' opened with '" << c.openedWith << "'";
        auto right = decryptDocument(sealed, c.sealedWith);
        ASSERT_TRUE(right.ok()) << right.error().description;
        EXPECT_EQ(right.value().view(), "secret");
    }
    // The verifier is checked before the box: a truncated box with the wrong
    // password still reports the password.
    const Bytes sealed = seal("secret", "pw");
    EXPECT_TRUE(
        failsWith(decryptDocument(Bytes(sealed.begin(), sealed.begin() + 52), "nope"), kWrongPassword));
}

} // namespace
} // namespace plumewick::format::test
