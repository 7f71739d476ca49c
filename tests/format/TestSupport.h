// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ByteBuffer.h"
#include "DocumentCipher.h"
#include "DocumentFile.h"
#include "Result.h"
#include "internal/RandomSource.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace plumewick::format::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes toBytes(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}
inline Bytes toBytes(std::string_view text) {
    return {text.begin(), text.end()};
}
// Views the characters without copying, so the text must outlive the span.
inline std::span<const std::uint8_t> asSpan(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads two digits per byte and ignores an odd last digit: "0aff1" gives 0A FF. Writing the bound
// as i + 1 avoids wrapping below zero on an empty string. A pair that does not start with a number
// makes std::stoul throw.
inline Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// Hands out fixed bytes in order (salt first, then nonce); fails once they run out.
struct FixedRandom {
    Bytes bytes;
    // Bytes handed out so far. Tests read it to see how much randomness was drawn.
    std::size_t offset = 0;

    // Static with an untyped context so that it can be passed as a plain callback. The context
    // must point to a FixedRandom that outlives the override.
    static bool fill(std::span<std::uint8_t> out, void* context) {
        auto* self = static_cast<FixedRandom*>(context);
        // The offset never passes the end, so the subtraction cannot wrap. A refused request
        // consumes nothing.
        if (self->bytes.size() - self->offset < out.size()) {
            return false;
        }
        std::memcpy(out.data(), self->bytes.data() + self->offset, out.size());
        self->offset += out.size();
        return true;
    }
};

// Appends whole units, then cuts to the exact byte length: "abc" to length 7 grows to 9 and
// becomes "abcabca". The cut can split a UTF-8 character, and an empty unit would loop forever for
// a non-zero length.
inline std::string repeatToLength(std::string_view unit, std::size_t length) {
    std::string text;
    while (text.size() < length) {
        text += unit;
    }
    text.resize(length);
    return text;
}

// Base64 by OpenSSL's encoder, as an independent reference.
inline std::string referenceBase64(std::span<const std::uint8_t> bytes) {
    // Each started group of 3 bytes becomes 4 characters, plus one byte for the terminating NUL
    // that EVP_EncodeBlock writes. Four input bytes need 9 bytes here, and the returned length of
    // 8 then trims the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// A complete zlib stream of the input in the given format (window bits as in
// deflateInit2: -15 raw, 15 zlib, 31 gzip).
inline Bytes zlibCompress(std::span<const std::uint8_t> input, int level, int windowBits) {
    // Zeroed allocator fields make zlib use its default allocation functions.
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Room for the worst case lets one deflate call with Z_FINISH complete the stream, so no
    // output loop is needed.
    Bytes out(deflateBound(&zs, static_cast<uLong>(input.size())) + 64);
    // The cast only satisfies zlib's non-const field, as deflate does not modify its input.
    zs.next_in = const_cast<std::uint8_t*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline Bytes base64File(std::span<const std::uint8_t> payload) {
    return toBytes(referenceBase64(payload));
}

// A failure is recorded but does not stop the test, because gtest's fatal assertions cannot be
// used in a function that returns a value. The caller then continues with empty bytes.
inline Bytes seal(std::string_view text, std::string_view password) {
    auto sealed = encryptDocument(text, password);
    EXPECT_TRUE(sealed.ok()) << sealed.error().description;
    return sealed.ok() ? toBytes(sealed.value().bytes()) : Bytes{};
}

inline Bytes fileFor(std::string_view text, std::string_view password) {
    const Bytes sealed = seal(text, password);
    auto file = encodeDocumentFile(sealed);
    EXPECT_TRUE(file.ok()) << file.error().description;
    return file.ok() ? toBytes(file.value().bytes()) : Bytes{};
}

// The whole open path, as the document layer runs it.
inline Result<ByteBuffer> openFile(std::span<const std::uint8_t> file, std::string_view password) {
    // A decoding error is returned unchanged, before the password is used.
    auto payload = decodeDocumentFile(file);
    if (!payload.ok()) {
        return payload.error();
    }
    return decryptDocument(payload.value().bytes(), password);
}

// The error a case expects, by domain and code; descriptions are checked where
// the errors are defined.
struct Expected {
    std::string_view domain;
    int code;
};
inline constexpr Expected kInvalidFormat{"Decryption", 1};
inline constexpr Expected kWrongPassword{"Decryption", 2};
inline constexpr Expected kBadText{"Decryption", 3};
inline constexpr Expected kBoxTooShort{"Cipher", 1};
inline constexpr Expected kTagFails{"Cipher", 2};
inline constexpr Expected kBadBase64{"", -1};

// Returns an AssertionResult so that EXPECT_TRUE can print what actually happened, either the size
// of an unexpected success or the differing error.
inline ::testing::AssertionResult failsWith(const Result<ByteBuffer>& result, Expected expected) {
    if (result.ok()) {
        return ::testing::AssertionFailure() << "succeeded with " << result.value().size() << " bytes";
    }
    const Error& error = result.error();
    if (error.domain != expected.domain || error.code != expected.code) {
        return ::testing::AssertionFailure()
               << "failed with \"" << error.domain << "\" " << error.code << " (" << error.description << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace plumewick::format::test
