#pragma once

#include "ByteBuffer.h"
#include "DocumentCipher.h"
#include "DocumentFile.h"
#include "Result.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plumewick::format::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes toBytes(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}
inline Bytes toBytes(std::string_view text) {
    return {text.begin(), text.end()};
}
inline std::span<const std::uint8_t> asSpan(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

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
