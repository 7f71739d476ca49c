// SPDX-License-Identifier: Apache-2.0
// Holds the fast paths of the file layer against plain references on
// arbitrary input: the vector Base64 code against the scalar code, and the
// reader's direct decoding of stored blocks against strict decoding followed
// by zlib's inflate. Any disagreement aborts.

#include "DocumentFile.h"
#include "internal/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

using namespace plumewick::format;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void compareDecoders(std::span<const std::uint8_t> text) {
    if (text.size() % 4 != 0) {
        return;
    }
    const std::size_t groupsLength = text.size() / 4 * 3;
    std::vector<std::uint8_t> fast(groupsLength + 1);
    std::vector<std::uint8_t> scalar(groupsLength + 1);
    const bool fastGroups = internal::base64DecodeGroups(text, fast.data(), internal::Base64Path::fastest);
    const bool scalarGroups = internal::base64DecodeGroups(text, scalar.data(), internal::Base64Path::scalar);
    require(fastGroups == scalarGroups);
    require(!fastGroups || fast == scalar);

    std::size_t length = 0;
    if (internal::base64DecodedLength(text, length)) {
        const bool fastWhole = internal::base64Decode(text, fast.data(), internal::Base64Path::fastest);
        const bool scalarWhole = internal::base64Decode(text, scalar.data(), internal::Base64Path::scalar);
        require(fastWhole == scalarWhole);
        require(!fastWhole || std::memcmp(fast.data(), scalar.data(), length) == 0);
    }
}

void compareEncoders(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> fast(internal::base64EncodedLength(bytes.size()));
    std::vector<std::uint8_t> scalar(fast.size());
    internal::Base64Encoder fastEncoder(fast.data(), internal::Base64Path::fastest);
    internal::Base64Encoder scalarEncoder(scalar.data(), internal::Base64Path::scalar);
    // Piece lengths taken from the input itself, so that they vary with it.
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - offset, 1 + bytes[offset] % 97);
        fastEncoder.update(bytes.subspan(offset, piece));
        offset += piece;
    }
    scalarEncoder.update(bytes);
    require(fastEncoder.finish() == fast.size() && scalarEncoder.finish() == scalar.size());
    require(fast == scalar);
}

// The payload the reader must return: the strictly decoded bytes inflated
// when zlib inflates them whole within the reader's bound, else the bytes.
void compareReader(std::span<const std::uint8_t> text) {
    auto payload = decodeDocumentFile(text);
    std::size_t length = 0;
    std::vector<std::uint8_t> decoded;
    bool valid = internal::base64DecodedLength(text, length);
    if (valid) {
        decoded.resize(length + 1);
        valid = internal::base64Decode(text, decoded.data(), internal::Base64Path::scalar);
        decoded.resize(length);
    }
    require(payload.ok() == valid);
    if (!valid) {
        return;
    }
    std::vector<std::uint8_t> expected = decoded;
    if (!decoded.empty()) {
        std::vector<std::uint8_t> inflated(2 * decoded.size() + 4096);
        z_stream zs{};
        require(inflateInit2(&zs, -15) == Z_OK);
        zs.next_in = decoded.data();
        zs.avail_in = static_cast<uInt>(decoded.size());
        zs.next_out = inflated.data();
        zs.avail_out = static_cast<uInt>(inflated.size());
        if (inflate(&zs, Z_FINISH) == Z_STREAM_END && zs.avail_in == 0) {
            inflated.resize(zs.total_out);
            expected = inflated;
        }
        inflateEnd(&zs);
    }
    require(payload.value().size() == expected.size());
    require(expected.empty() || std::memcmp(payload.value().data(), expected.data(), expected.size()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    compareDecoders(input);
    compareEncoders(input);
    compareReader(input);
    return 0;
}
