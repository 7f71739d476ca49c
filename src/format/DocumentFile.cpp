#include "DocumentFile.h"

#include "internal/Base64.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <zlib.h>

namespace plumewick::format {

namespace {

Error compressionError() {
    return {std::string(), kFileLayerErrorCode, "Compression failed"};
}
Error base64Error() {
    return {std::string(), kFileLayerErrorCode, "Failed to decode base64 content"};
}

// zlib counts in uInt; large payloads pass through it in pieces.
constexpr std::size_t kMaxZlibStep = std::size_t{1} << 30;

// The payload is a sealed document: everything after its 4-byte signature is
// ciphertext or random, and no DEFLATE level shrinks it (level 1 on ciphertext
// makes it larger and runs about 200 times slower than level 0). Level 0 emits
// stored blocks, still a valid raw DEFLATE stream that any inflater reads, at
// close to memcpy speed and 5 bytes of overhead per 64 KiB block.
constexpr int kCompressionLevel = 0;

// Raw DEFLATE: negative window bits mean no zlib header and no Adler-32 trailer.
constexpr int kRawDeflateWindowBits = -15;

// Size of the piece of compressed stream held between deflate and the Base64
// encoder, and of the piece of decoded bytes fed to inflate: small enough to
// stay in cache, large enough that per-call costs vanish.
constexpr std::size_t kChunkBytes = std::size_t{192} << 10;

// A raw DEFLATE compressor at our level; feeds the stream to a sink in pieces.
class Deflater {
public:
    Deflater() {
        ok_ = deflateInit2(&stream_, kCompressionLevel, Z_DEFLATED, kRawDeflateWindowBits, 8,
                           Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ok_) {
            deflateEnd(&stream_);
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool ok() const noexcept { return ok_; }

    // An upper bound of the stream's length for this input length.
    std::size_t bound(std::size_t inputLength) {
        if (inputLength > std::numeric_limits<uLong>::max() / 2) {
            return 0;
        }
        return deflateBound(&stream_, static_cast<uLong>(inputLength));
    }

    // Compresses the whole input as one stream. room() gives the space for
    // the next piece of output; produced(n) is told how much of it was filled.
    template <typename Room, typename Produced>
    bool run(std::span<const std::uint8_t> input, Room&& room, Produced&& produced) {
        const std::uint8_t* next = input.data();
        std::size_t remaining = input.size();
        for (;;) {
            if (stream_.avail_in == 0 && remaining != 0) {
                const std::size_t step = std::min(remaining, kMaxZlibStep);
                stream_.next_in = const_cast<std::uint8_t*>(next);
                stream_.avail_in = static_cast<uInt>(step);
                next += step;
                remaining -= step;
            }
            const std::span<std::uint8_t> out = room();
            if (out.empty()) {
                return false;
            }
            stream_.next_out = out.data();
            stream_.avail_out = static_cast<uInt>(std::min(out.size(), kMaxZlibStep));
            const int rc = deflate(&stream_, remaining == 0 ? Z_FINISH : Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                return false;
            }
            const auto filled = static_cast<std::size_t>(stream_.next_out - out.data());
            if (rc == Z_BUF_ERROR && filled == 0) {
                return false; // no progress possible: not expected with fresh room
            }
            produced(out.first(filled));
            if (rc == Z_STREAM_END) {
                return true;
            }
        }
    }

private:
    z_stream stream_{};
    bool ok_ = false;
};

// Runs the whole input through one raw DEFLATE stream and hands it to sink in
// pieces, all through one small buffer: zlib cuts stored blocks by the output
// room it is given, so compressPayload and encodeDocumentFile produce the same
// stream, byte for byte. deflateBound is a promise of zlib's; it is checked,
// not trusted. Returns the stream's length, or nothing on failure.
template <typename Sink>
std::optional<std::size_t> deflateInPieces(Deflater& deflater, std::span<const std::uint8_t> input,
                                           std::size_t bound, Sink&& sink) {
    const auto chunk = std::make_unique<std::uint8_t[]>(kChunkBytes);
    std::size_t streamLength = 0;
    bool overflow = false;
    const bool ok = deflater.run(
        input, [&] { return std::span<std::uint8_t>(chunk.get(), kChunkBytes); },
        [&](std::span<const std::uint8_t> piece) {
            if (overflow || piece.size() > bound - streamLength) {
                overflow = true;
                return;
            }
            sink(piece);
            streamLength += piece.size();
        });
    if (!ok || overflow) {
        return std::nullopt;
    }
    return streamLength;
}

} // namespace

Result<ByteBuffer> compressPayload(std::span<const std::uint8_t> payload) {
    Deflater deflater;
    const std::size_t bound = deflater.ok() ? deflater.bound(payload.size()) : 0;
    if (bound == 0) {
        return compressionError();
    }
    ByteBuffer compressed = ByteBuffer::uninitialized(bound);
    compressed.markContentsPublic();
    std::uint8_t* next = compressed.data();
    const auto length = deflateInPieces(deflater, payload, bound, [&](std::span<const std::uint8_t> piece) {
        std::memcpy(next, piece.data(), piece.size());
        next += piece.size();
    });
    if (!length) {
        return compressionError();
    }
    compressed.truncate(*length);
    return compressed;
}

Result<ByteBuffer> encodeDocumentFile(std::span<const std::uint8_t> sealed) {
    if (sealed.size() <= kCompressionThreshold) {
        ByteBuffer file = ByteBuffer::uninitialized(internal::base64EncodedLength(sealed.size()));
        file.markContentsPublic();
        internal::Base64Encoder encoder(file.data());
        encoder.update(sealed);
        (void)encoder.finish();
        return file;
    }

    // The compressed stream is never held whole: each piece goes from a small
    // buffer straight into the Base64 encoder, so the only large allocation is
    // the file itself (sized for the longest stream, then cut to what was written).
    Deflater deflater;
    const std::size_t bound = deflater.ok() ? deflater.bound(sealed.size()) : 0;
    if (bound == 0 || bound > std::numeric_limits<std::size_t>::max() / 4 * 3 - 2) {
        return compressionError();
    }
    ByteBuffer file = ByteBuffer::uninitialized(internal::base64EncodedLength(bound));
    file.markContentsPublic();
    internal::Base64Encoder encoder(file.data());
    if (!deflateInPieces(deflater, sealed, bound,
                         [&](std::span<const std::uint8_t> piece) { encoder.update(piece); })) {
        return compressionError();
    }
    file.truncate(encoder.finish());
    return file;
}

namespace {

// A sealed document is ciphertext, so a stream of it never inflates to more
// than its compressed size plus a few bytes per block. A stream that would go
// well past that is not one of ours (a DEFLATE bomb, say), and inflating stops
// there: the input is then taken as not compressed and refused by the cipher.
constexpr std::size_t kInflateMargin = 4096;

std::size_t inflateLimit(std::size_t compressedLength) {
    if (compressedLength > (std::numeric_limits<std::size_t>::max() - kInflateMargin) / 2) {
        return std::numeric_limits<std::size_t>::max();
    }
    return 2 * compressedLength + kInflateMargin;
}

class Inflater {
public:
    Inflater() { ok_ = inflateInit2(&stream_, kRawDeflateWindowBits) == Z_OK; }
    ~Inflater() {
        if (ok_) {
            inflateEnd(&stream_);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ok() const noexcept { return ok_; }
    z_stream& stream() noexcept { return stream_; }

private:
    z_stream stream_{};
    bool ok_ = false;
};

enum class InflateOutcome { inflated, notCompressed, badBase64 };

// Decodes the Base64 text piece by piece and inflates each piece as it comes,
// into out (grown up to the limit when needed). The stream counts only when it
// ends exactly at the end of the input; anything else, trailing bytes
// included, is "not compressed".
InflateOutcome inflateBase64(std::span<const std::uint8_t> text, std::size_t decodedLength, ByteBuffer& out,
                             std::size_t& produced) {
    Inflater inflater;
    if (!inflater.ok()) {
        return InflateOutcome::notCompressed;
    }
    z_stream& zs = inflater.stream();
    const std::size_t limit = inflateLimit(decodedLength);
    const auto chunk = std::make_unique<std::uint8_t[]>(kChunkBytes);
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
                valid = internal::base64DecodedLength(piece, pieceBytes) &&
                        internal::base64Decode(piece, chunk.get());
            } else {
                valid = internal::base64DecodeGroups(piece, chunk.get());
            }
            if (!valid) {
                return InflateOutcome::badBase64;
            }
            zs.next_in = chunk.get();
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
        const int rc = inflate(&zs, Z_NO_FLUSH);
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
    constexpr std::size_t kStoredHeaderLength = 5; // type byte, LEN, NLEN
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

} // namespace

Result<ByteBuffer> decodeDocumentFile(std::span<const std::uint8_t> fileBytes) {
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

} // namespace plumewick::format
