// SPDX-License-Identifier: Apache-2.0
#include "DocumentFile.h"
#include "DocumentStream.h"
#include "internal/Base64.h"
#include "internal/Sealing.h"
#include "internal/StoredBlocks.h"
#include "internal/StreamErrors.h"
#include "internal/Utf8.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace plumewick::format {

namespace {

using namespace internal;

// Base64 is handed to the sink in writes of about this size.
constexpr std::size_t kFlushChars = std::size_t{1} << 20;
// Room for one more framed block (and a carried group) beyond the flush size.
constexpr std::size_t kEncodedCapacity =
    kFlushChars + base64EncodedLength(kStoredHeaderLength + kStoredBlockMax + 2);

} // namespace

// The sealed document passes through one block buffer: the 64 bytes of
// signature, salt, verifier and nonce, then the ciphertext as it is sealed,
// then the tag. A full block goes out framed as a stored block once a byte
// beyond it arrives, so the last block, whatever its length, is the one
// finish() marks final. A document that ends within 1024 bytes never left the
// buffer and goes out as plain Base64, exactly as encodeDocumentFile decides.
struct DocumentFileWriter::State {
    explicit State(ByteSink& sink)
        : file(sink)
        , block(ByteBuffer::uninitialized(kStoredBlockMax))
        , encoded(ByteBuffer::uninitialized(kEncodedCapacity))
        , encoder(encoded.data()) {
        block.markContentsPublic(); // ciphertext, as the file holds it
        encoded.markContentsPublic();
    }

    ByteSink& file;
    CipherContext cipher;
    ByteBuffer block;
    std::size_t blockFill = 0;
    bool framed = false; // a block went out: the payload is compressed
    ByteBuffer encoded;
    Base64Encoder encoder;
    Utf8StreamValidator utf8;
    std::uint64_t textLength = 0;
    std::optional<Error> failure;

    Status fail(Error error) {
        failure = std::move(error);
        return *failure;
    }

    bool flush() {
        if (encoder.written() != 0 && !file.write({encoded.data(), encoder.written()})) {
            return false;
        }
        encoder.restartOutput();
        return true;
    }

    bool emitBlock(bool final) {
        std::uint8_t header[kStoredHeaderLength];
        writeStoredHeader(header, blockFill, final);
        encoder.update(header);
        encoder.update({block.data(), blockFill});
        blockFill = 0;
        framed = true;
        return encoder.written() < kFlushChars || flush();
    }

    // Makes room in the block for at least one more byte.
    bool makeRoom() { return blockFill < kStoredBlockMax || emitBlock(false); }

    bool stage(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            if (!makeRoom()) {
                return false;
            }
            const std::size_t step = std::min(bytes.size(), kStoredBlockMax - blockFill);
            std::memcpy(block.data() + blockFill, bytes.data(), step);
            blockFill += step;
            bytes = bytes.subspan(step);
        }
        return true;
    }
};

DocumentFileWriter::DocumentFileWriter(std::unique_ptr<State> state) noexcept
    : state_(std::move(state)) {}
DocumentFileWriter::DocumentFileWriter(DocumentFileWriter&&) noexcept = default;
DocumentFileWriter& DocumentFileWriter::operator=(DocumentFileWriter&&) noexcept = default;
DocumentFileWriter::~DocumentFileWriter() = default;

Result<DocumentFileWriter> DocumentFileWriter::begin(std::string_view passwordUtf8, ByteSink& file) {
    return withoutAllocationFailure([&]() -> Result<DocumentFileWriter> {
        auto state = std::make_unique<State>(file);
        if (auto begun = beginSealing(asBytes(passwordUtf8), state->block.data(), state->cipher); !begun) {
            return begun.error();
        }
        state->blockFill = kCiphertextOffset;
        return DocumentFileWriter(std::move(state));
    });
}

Status DocumentFileWriter::write(std::span<const std::uint8_t> textUtf8) {
    // Nothing here allocates, but a sink may.
    Status outcome = withoutAllocationFailure([&]() -> Status {
        State& s = *state_;
        if (s.failure) {
            return *s.failure;
        }
        if (!s.utf8.update(textUtf8)) {
            return s.fail(streamError(kTextNotUtf8));
        }
        if (textUtf8.size() > kMaxTextLength - s.textLength) {
            return s.fail(streamError(kTextTooLong));
        }
        s.textLength += textUtf8.size();
        while (!textUtf8.empty()) {
            if (!s.makeRoom()) {
                return s.fail(streamError(kOutputFailed));
            }
            const std::size_t step = std::min(textUtf8.size(), kStoredBlockMax - s.blockFill);
            if (!cipherUpdate(s.cipher.get(), textUtf8.data(), step, s.block.data() + s.blockFill)) {
                return s.fail(cipherError(kCipherFailure));
            }
            s.blockFill += step;
            textUtf8 = textUtf8.subspan(step);
        }
        return Success{};
    });
    // Whatever ended it, out of memory included, ends the stream for good.
    if (!outcome.ok() && !state_->failure) {
        state_->failure = outcome.error();
    }
    return outcome;
}

Status DocumentFileWriter::finish() {
    Status outcome = withoutAllocationFailure([&]() -> Status {
        State& s = *state_;
        if (s.failure) {
            return *s.failure;
        }
        if (!s.utf8.finish()) {
            return s.fail(streamError(kTextNotUtf8));
        }
        std::uint8_t tag[kTagLength];
        if (!finishSealing(s.cipher.get(), tag)) {
            return s.fail(cipherError(kCipherFailure));
        }
        if (!s.stage(tag)) {
            return s.fail(streamError(kOutputFailed));
        }
        bool ok;
        if (!s.framed && s.blockFill <= kCompressionThreshold) {
            s.encoder.update({s.block.data(), s.blockFill});
            ok = true;
        } else {
            ok = s.emitBlock(true);
        }
        (void)s.encoder.finish();
        if (!ok || !s.flush()) {
            return s.fail(streamError(kOutputFailed));
        }
        // The file is complete: later calls must not continue it.
        s.failure = streamError(kOutputFailed);
        return Success{};
    });
    // Whatever ended it, out of memory included, ends the stream for good.
    if (!outcome.ok() && !state_->failure) {
        state_->failure = outcome.error();
    }
    return outcome;
}

} // namespace plumewick::format
