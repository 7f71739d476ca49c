// SPDX-License-Identifier: Apache-2.0
#include "DocumentFile.h"

#include "internal/Allocation.h"
#include "internal/Base64.h"
#include "internal/Inflater.h"
#include "internal/StoredBlocks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <zlib.h>

namespace plumewick::format {

namespace {

using internal::kStoredBlockMax;
using internal::kStoredHeaderLength;

Error compressionError() {
    return {std::string(), kFileLayerErrorCode, "Compression failed"};
}
Error base64Error() {
    return {std::string(), kFileLayerErrorCode, "Failed to decode base64 content"};
}

// zlib counts in uInt; large payloads pass through it in pieces.
constexpr std::size_t kMaxZlibStep = std::size_t{1} << 30;

// Size of the piece of decoded bytes fed to inflate: small enough to stay in
// cache, large enough that per-call costs vanish.
constexpr std::size_t kChunkBytes = std::size_t{192} << 10;

// Hands each stored block of the payload to emit as its header and its bytes.
template <typename Emit> void forEachStoredBlock(std::span<const std::uint8_t> payload, Emit&& emit) {
    const std::size_t blocks = internal::storedBlockCount(payload.size());
    for (std::size_t i = 0; i < blocks; ++i) {
        const auto block = payload.subspan(i * kStoredBlockMax,
                                           std::min(kStoredBlockMax, payload.size() - i * kStoredBlockMax));
        std::uint8_t header[kStoredHeaderLength];
        internal::writeStoredHeader(header, block.size(), i + 1 == blocks);
        emit(std::span<const std::uint8_t>(header), block);
    }
}

Result<ByteBuffer> compress(std::span<const std::uint8_t> payload) {
    const std::size_t length = internal::storedStreamLength(payload.size());
    if (length == 0) {
        return compressionError();
    }
    ByteBuffer compressed = ByteBuffer::uninitialized(length);
    compressed.markContentsPublic();
    std::uint8_t* next = compressed.data();
    forEachStoredBlock(payload,
                       [&](std::span<const std::uint8_t> header, std::span<const std::uint8_t> block) {
                           std::memcpy(next, header.data(), header.size());
                           if (!block.empty()) {
                               std::memcpy(next + header.size(), block.data(), block.size());
                           }
                           next += header.size() + block.size();
                       });
    return compressed;
}

Result<ByteBuffer> encode(std::span<const std::uint8_t> sealed) {
    if (sealed.size() <= kCompressionThreshold) {
        ByteBuffer file = ByteBuffer::uninitialized(internal::base64EncodedLength(sealed.size()));
        file.markContentsPublic();
        internal::Base64Encoder encoder(file.data());
        encoder.update(sealed);
        (void)encoder.finish();
        return file;
    }
    // The compressed stream is never held whole: headers and blocks go
    // straight into the Base64 encoder, so the only large allocation is the file.
    const std::size_t streamLength = internal::storedStreamLength(sealed.size());
    if (streamLength == 0 || streamLength > std::numeric_limits<std::size_t>::max() / 4 * 3 - 2) {
        return compressionError();
    }
    ByteBuffer file = ByteBuffer::uninitialized(internal::base64EncodedLength(streamLength));
    file.markContentsPublic();
    internal::Base64Encoder encoder(file.data());
    forEachStoredBlock(sealed,
                       [&](std::span<const std::uint8_t> header, std::span<const std::uint8_t> block) {
                           encoder.update(header);
                           encoder.update(block);
                       });
    (void)encoder.finish();
    return file;
}

} // namespace

Result<ByteBuffer> compressPayload(std::span<const std::uint8_t> payload) {
    return withoutAllocationFailure([&] { return compress(payload); });
}

Result<ByteBuffer> encodeDocumentFile(std::span<const std::uint8_t> sealed) {
    return withoutAllocationFailure([&] { return encode(sealed); });
}

namespace {

enum class InflateOutcome { inflated, notCompressed, badBase64 };

// Decodes the Base64 text piece by piece and inflates each piece as it comes,
// into out (grown up to the limit when needed). The stream counts only when it
// ends exactly at the end of the input; anything else, trailing bytes
// included, is "not compressed".
InflateOutcome inflateBase64(std::span<const std::uint8_t> text, std::size_t decodedLength, ByteBuffer& out,
                             std::size_t& produced) {
    internal::Inflater inflater;
    if (!inflater.ok()) {
        return InflateOutcome::notCompressed;
    }
    z_stream& zs = inflater.stream();
    const std::size_t limit = maxPayloadLength(decodedLength);
    ByteBuffer chunkBuffer = ByteBuffer::uninitialized(kChunkBytes);
    chunkBuffer.markContentsPublic();
    std::uint8_t* const chunk = chunkBuffer.data();
    constexpr std::size_t kChunkChars = kChunkBytes / 3 * 4;
    std::size_t textOffset = 0;
    produced = 0;

    for (;;) {
        if (zs.avail_in == 0 && textOffset < text.size()) {
            const std::size_t chars = std::min(kChunkChars, text.size() - textOffset);
            const auto piece = text.subspan(textOffset, chars);
            textOffset += chars;
            std::size_t pieceBytes = chars / 4 * 3;
            bool valid;
            if (textOffset == text.size()) {
                valid =
                    internal::base64DecodedLength(piece, pieceBytes) && internal::base64Decode(piece, chunk);
            } else {
                valid = internal::base64DecodeGroups(piece, chunk);
            }
            if (!valid) {
                return InflateOutcome::badBase64;
            }
            zs.next_in = chunk;
            zs.avail_in = static_cast<uInt>(pieceBytes);
        }
        if (produced == out.size()) {
            if (out.size() >= limit) {
                return InflateOutcome::notCompressed;
            }
            ByteBuffer larger = ByteBuffer::uninitialized(limit);
            larger.markContentsPublic();
            std::memcpy(larger.data(), out.data(), produced);
            out = std::move(larger);
        }
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(std::min(out.size() - produced, kMaxZlibStep));
        const int rc = inflater.run();
        produced = static_cast<std::size_t>(zs.next_out - out.data());
        if (rc == Z_STREAM_END) {
            return zs.avail_in == 0 && textOffset == text.size() ? InflateOutcome::inflated
                                                                 : InflateOutcome::notCompressed;
        }
        if (rc != Z_OK) {
            // Z_BUF_ERROR here means the input ended inside the stream.
            return InflateOutcome::notCompressed;
        }
    }
}

// The decoded bytes of a Base64 text, read by range straight from the text:
// whole groups decode into place, the groups cut by the range's ends go
// through a small buffer. The last group, which may carry padding, is
// checked and decoded once up front.
class Base64Source {
public:
    explicit Base64Source(std::span<const std::uint8_t> text)
        : text_(text)
        , lastGroup_(text.size() / 4 - 1) {}

    // Decodes the last group; false when it is not strict Base64. The text
    // must hold at least one group and pass base64DecodedLength.
    bool prepare() noexcept { return internal::base64Decode(text_.last(4), last_); }

    // Copies the decoded bytes [offset, offset + count) into out; false on a
    // character outside the alphabet. The range must lie within the decoded length.
    bool read(std::size_t offset, std::size_t count, std::uint8_t* out) const noexcept {
        while (count != 0) {
            const std::size_t group = offset / 3;
            const std::size_t within = offset % 3;
            if (within == 0 && count >= 3 && group < lastGroup_) {
                const std::size_t groups = std::min(count / 3, lastGroup_ - group);
                if (!internal::base64DecodeGroups(text_.subspan(group * 4, groups * 4), out)) {
                    return false;
                }
                offset += groups * 3;
                out += groups * 3;
                count -= groups * 3;
                continue;
            }
            std::uint8_t bytes[3];
            const std::uint8_t* decoded = last_;
            if (group != lastGroup_) {
                if (!internal::base64DecodeGroups(text_.subspan(group * 4, 4), bytes)) {
                    return false;
                }
                decoded = bytes;
            }
            const std::size_t piece = std::min(count, 3 - within);
            std::memcpy(out, decoded + within, piece);
            offset += piece;
            out += piece;
            count -= piece;
        }
        return true;
    }

private:
    std::span<const std::uint8_t> text_;
    std::size_t lastGroup_;
    std::uint8_t last_[3] = {0, 0, 0};
};

enum class StoredOutcome { inflated, badBase64, other };

// Our writer's streams hold nothing but stored blocks, which are decoded here
// from the Base64 text straight into out, skipping zlib and its copy. Only a
// stream that inflate is sure to accept whole is taken: stored blocks with
// the header bytes zlib writes and matching lengths, the last one final and
// ending exactly at the end of the input. Anything else is "other", for the
// general path to judge from the start. out must hold decodedLength bytes.
StoredOutcome decodeStoredBlocks(std::span<const std::uint8_t> text, std::size_t decodedLength,
                                 ByteBuffer& out, std::size_t& produced) {
    Base64Source source(text);
    if (!source.prepare()) {
        return StoredOutcome::badBase64;
    }
    std::size_t offset = 0;
    produced = 0;
    for (;;) {
        if (decodedLength - offset < kStoredHeaderLength) {
            return StoredOutcome::other;
        }
        std::uint8_t header[kStoredHeaderLength];
        if (!source.read(offset, kStoredHeaderLength, header)) {
            return StoredOutcome::badBase64;
        }
        const bool final = header[0] == 1;
        const auto length = static_cast<std::size_t>(header[1] | header[2] << 8);
        const auto complement = static_cast<std::size_t>(header[3] | header[4] << 8);
        offset += kStoredHeaderLength;
        if ((header[0] != 0 && !final) || (length ^ complement) != 0xFFFF ||
            length > decodedLength - offset || length > out.size() - produced) {
            return StoredOutcome::other;
        }
        if (!source.read(offset, length, out.data() + produced)) {
            return StoredOutcome::badBase64;
        }
        offset += length;
        produced += length;
        if (final) {
            return offset == decodedLength ? StoredOutcome::inflated : StoredOutcome::other;
        }
    }
}

Result<ByteBuffer> decode(std::span<const std::uint8_t> fileBytes) {
    // Strict Base64 admits only ASCII characters, so a file that is not valid
    // UTF-8 always fails the Base64 check with the same error: no separate
    // UTF-8 pass is needed.
    std::size_t decodedLength = 0;
    if (!internal::base64DecodedLength(fileBytes, decodedLength)) {
        return base64Error();
    }
    if (decodedLength == 0) {
        // The empty file: an empty payload, which the cipher refuses as not ours.
        return ByteBuffer();
    }

    // Whether the payload is compressed is told by trying to inflate it. Room
    // for the decoded bytes themselves is kept, so that the fallback decodes
    // into the same buffer.
    ByteBuffer payload = ByteBuffer::uninitialized(decodedLength + kInflateMargin);
    payload.markContentsPublic(); // file content, ciphertext only
    std::size_t produced = 0;
    switch (decodeStoredBlocks(fileBytes, decodedLength, payload, produced)) {
    case StoredOutcome::inflated:
        payload.truncate(produced);
        return payload;
    case StoredOutcome::badBase64:
        // Strict Base64 is refused wherever it fails, whatever the stream.
        return base64Error();
    case StoredOutcome::other:
        break;
    }
    switch (inflateBase64(fileBytes, decodedLength, payload, produced)) {
    case InflateOutcome::inflated:
        payload.truncate(produced);
        return payload;
    case InflateOutcome::badBase64:
        return base64Error();
    case InflateOutcome::notCompressed:
        break;
    }
    if (!internal::base64Decode(fileBytes, payload.data())) {
        return base64Error();
    }
    payload.truncate(decodedLength);
    return payload;
}

} // namespace

Result<ByteBuffer> decodeDocumentFile(std::span<const std::uint8_t> fileBytes) {
    return withoutAllocationFailure([&] { return decode(fileBytes); });
}

} // namespace plumewick::format
