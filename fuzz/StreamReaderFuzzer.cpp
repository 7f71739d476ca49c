// SPDX-License-Identifier: Apache-2.0
// Holds the streaming reader and writer to the whole-buffer operations on
// arbitrary input, fed in pieces whose lengths come from the input itself:
// the reader must open exactly what decodeDocumentFile and decryptDocument
// open, to the same text, and refuse the Base64 exactly where they do; the
// writer must make, from any text that opens, the file the whole-buffer save
// path makes for the same salt and nonce. Any disagreement aborts.

#include "DocumentCipher.h"
#include "DocumentFile.h"
#include "DocumentStream.h"
#include "FuzzPassword.h"
#include "internal/RandomSource.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace plumewick::format;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Collect : ByteSink {
    std::vector<std::uint8_t> bytes;
    bool write(std::span<const std::uint8_t> piece) override {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return true;
    }
};

// Piece lengths from the bytes themselves, so that they vary with the input.
template <typename Feed> bool feedInPieces(std::span<const std::uint8_t> input, Feed&& feed) {
    std::size_t offset = 0;
    while (offset < input.size()) {
        const std::size_t piece = std::min<std::size_t>(input.size() - offset, 1 + input[offset] % 61);
        if (!feed(input.subspan(offset, piece))) {
            return false;
        }
        offset += piece;
    }
    return true;
}

bool fixedDraws(std::span<std::uint8_t> out, void*) {
    std::memset(out.data(), 0x42, out.size());
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    auto payload = decodeDocumentFile(input);
    auto whole = payload.ok() ? decryptDocument(payload.value().bytes(), kFuzzPassword)
                              : Result<ByteBuffer>(payload.error());

    Collect text;
    auto reader = DocumentFileReader::begin(kFuzzPassword, text);
    require(reader.ok());
    Status streamed = Success{};
    if (!feedInPieces(input, [&](std::span<const std::uint8_t> piece) {
            streamed = reader.value().read(piece);
            return streamed.ok();
        })) {
        require(!streamed.ok());
    } else {
        streamed = reader.value().finish();
    }

    require(streamed.ok() == whole.ok());
    if (!whole.ok()) {
        const bool wholeBase64 = whole.error().domain.empty();
        const bool streamBase64 = streamed.error().domain.empty();
        require(wholeBase64 == streamBase64);
        return 0;
    }
    const auto opened = whole.value().bytes();
    require(text.bytes.size() == opened.size());
    require(opened.empty() || std::memcmp(text.bytes.data(), opened.data(), opened.size()) == 0);

    // What opened seals again, streamed and whole, to the same file.
    plumewick::format::internal::ScopedRandomOverride fixed(&fixedDraws, nullptr);
    auto sealed = encryptDocument(whole.value().view(), kFuzzPassword);
    require(sealed.ok());
    auto file = encodeDocumentFile(sealed.value().bytes());
    require(file.ok());
    Collect written;
    auto writer = DocumentFileWriter::begin(kFuzzPassword, written);
    require(writer.ok());
    require(feedInPieces(
        opened, [&](std::span<const std::uint8_t> piece) { return writer.value().write(piece).ok(); }));
    require(writer.value().finish().ok());
    require(written.bytes.size() == file.value().size());
    require(std::memcmp(written.bytes.data(), file.value().data(), written.bytes.size()) == 0);
    return 0;
}
