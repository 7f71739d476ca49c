// SPDX-License-Identifier: Apache-2.0
#include "DocumentFile.h"
#include "DocumentStream.h"
#include "internal/Base64.h"
#include "internal/Inflater.h"
#include "internal/Sealing.h"
#include "internal/StreamErrors.h"
#include "internal/Utf8.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <openssl/crypto.h>
#include <optional>

namespace plumewick::format {

namespace {

using namespace internal;

// Base64 is decoded in slices of this many characters (whole groups), and
// decrypted text handed on in pieces of this many bytes: small enough to stay
// in cache, large enough that per-call costs vanish.
constexpr std::size_t kSliceChars = std::size_t{256} << 10;
constexpr std::size_t kSliceBytes = kSliceChars / 4 * 3;
constexpr std::size_t kTextPiece = std::size_t{256} << 10;
constexpr std::size_t kInflatePiece = std::size_t{256} << 10;
// Decoded bytes that inflate may leave waiting while its output is at the bound.
constexpr std::size_t kMaxWaitingInput = std::size_t{1} << 20;

Error base64Error() {
    return {std::string(), kFileLayerErrorCode, "Failed to decode base64 content"};
}

// The sealed document as its bytes arrive, with the checks of decryptDocument
// in the same order: signature, verifier, box size, tag, UTF-8. The first two
// are decided as soon as their bytes are in; the others when the document
// ends. The last 16 bytes seen are held back, since the tag is whatever the
// document ends with.
class SealedOpener {
public:
    SealedOpener(std::string_view password, ByteSink& text)
        : text_(text)
        , password_(ByteBuffer::secret(std::max<std::size_t>(password.size(), 1)))
        , passwordLength_(password.size())
        , piece_(ByteBuffer::uninitialized(kTextPiece)) {
        if (!password.empty()) {
            std::memcpy(password_.data(), password.data(), password.size());
        }
    }

    // False when the sink refused decrypted text.
    bool feed(std::span<const std::uint8_t> bytes) {
        total_ += bytes.size();
        if (verdict_) {
            return true;
        }
        if (headerFill_ < kCiphertextOffset) {
            const std::size_t step = std::min(bytes.size(), kCiphertextOffset - headerFill_);
            std::memcpy(header_ + headerFill_, bytes.data(), step);
            const std::size_t before = headerFill_;
            headerFill_ += step;
            bytes = bytes.subspan(step);
            if (!checkHeader(before)) {
                return true;
            }
        }
        return bytes.empty() || decrypt(bytes);
    }

    Status finish() {
        if (verdict_) {
            return *verdict_;
        }
        if (total_ < kHeaderLength) {
            return decryptionError(kInvalidFileFormat);
        }
        if (total_ - kHeaderLength < kMinimumBoxLength) {
            return cipherError(kIncorrectParameterSize);
        }
        if (!expectTag(cipher_.get(), held_)) {
            return cipherError(kCipherFailure);
        }
        if (!tagVerifies(cipher_.get())) {
            return cipherError(kAuthenticationFailure);
        }
        if (!utf8_.finish()) {
            return decryptionError(kUndecodableText);
        }
        return Success{};
    }

private:
    // Checks what the header bytes that came in since `before` complete.
    bool checkHeader(std::size_t before) {
        if (before < kSignatureLength && headerFill_ >= kSignatureLength &&
            std::memcmp(header_, kSignature.data(), kSignatureLength) != 0) {
            verdict_ = decryptionError(kInvalidFileFormat);
            return false;
        }
        if (before < kHeaderLength && headerFill_ >= kHeaderLength) {
            const auto password = std::span<const std::uint8_t>(password_.data(), passwordLength_);
            std::uint8_t verifier[kVerifierLength];
            if (!computeVerifier(password, verifier)) {
                verdict_ = cipherError(kCipherFailure);
                return false;
            }
            const bool matches = CRYPTO_memcmp(verifier, header_ + kVerifierOffset, kVerifierLength) == 0;
            OPENSSL_cleanse(verifier, sizeof verifier);
            if (!matches) {
                verdict_ = decryptionError(kIncorrectPassword);
                return false;
            }
            if (!deriveKey(password, {header_ + kSaltOffset, kSaltLength}, key_)) {
                verdict_ = cipherError(kCipherFailure);
                return false;
            }
            password_.clear();
        }
        if (before < kCiphertextOffset && headerFill_ == kCiphertextOffset) {
            if (!cipher_.begin(false, key_, header_ + kNonceOffset)) {
                verdict_ = cipherError(kCipherFailure);
                return false;
            }
            key_.wipe(); // the cipher holds its own schedule now
        }
        return headerFill_ == kCiphertextOffset;
    }

    // Decrypts everything but the last kTagLength bytes seen so far.
    bool decrypt(std::span<const std::uint8_t> bytes) {
        const std::size_t available = heldLength_ + bytes.size();
        if (available <= kTagLength) {
            std::memcpy(held_ + heldLength_, bytes.data(), bytes.size());
            heldLength_ = available;
            return true;
        }
        std::size_t release = available - kTagLength;
        const std::size_t fromHeld = std::min(release, heldLength_);
        if (fromHeld != 0 && !open({held_, fromHeld})) {
            return false;
        }
        std::memmove(held_, held_ + fromHeld, heldLength_ - fromHeld);
        heldLength_ -= fromHeld;
        release -= fromHeld;
        if (!open(bytes.first(release))) {
            return false;
        }
        const auto rest = bytes.subspan(release);
        std::memcpy(held_ + heldLength_, rest.data(), rest.size());
        heldLength_ += rest.size();
        return true;
    }

    bool open(std::span<const std::uint8_t> ciphertext) {
        while (!ciphertext.empty() && !verdict_) {
            const std::size_t step = std::min(ciphertext.size(), kTextPiece);
            if (!cipherUpdate(cipher_.get(), ciphertext.data(), step, piece_.data())) {
                verdict_ = cipherError(kCipherFailure);
                return true;
            }
            const auto text = std::span<const std::uint8_t>(piece_.data(), step);
            (void)utf8_.update(text); // the verdict waits for the tag
            if (!text_.write(text)) {
                return false;
            }
            ciphertext = ciphertext.subspan(step);
        }
        return true;
    }

    ByteSink& text_;
    ByteBuffer password_;
    std::size_t passwordLength_;
    DerivedKey key_;
    CipherContext cipher_;
    std::uint8_t header_[kCiphertextOffset] = {};
    std::size_t headerFill_ = 0;
    std::uint8_t held_[kTagLength] = {};
    std::size_t heldLength_ = 0;
    ByteBuffer piece_;
    Utf8StreamValidator utf8_;
    std::uint64_t total_ = 0;
    std::optional<Error> verdict_;
};

std::uint64_t inflateBound(std::uint64_t decoded) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    return decoded > (kMax - kInflateMargin) / 2 ? kMax : 2 * decoded + kInflateMargin;
}

// Inflates the payload as its bytes arrive and hands the output to the
// opener. Whether the payload was compressed after all is known only at its
// end: when the stream ends exactly there.
class PayloadInflater {
public:
    explicit PayloadInflater(SealedOpener& opener)
        : opener_(opener)
        , waiting_(ByteBuffer::uninitialized(kMaxWaitingInput + kSliceBytes))
        , out_(ByteBuffer::uninitialized(kInflatePiece)) {
        waiting_.markContentsPublic();
        out_.markContentsPublic();
        compressed_ = inflater_.ok();
    }

    bool feed(std::span<const std::uint8_t> bytes) {
        if (!compressed_ || bytes.empty()) {
            return true;
        }
        if (ended_) {
            compressed_ = false; // bytes after the end of the stream
            return true;
        }
        decoded_ += bytes.size();
        if (waitingEnd_ + bytes.size() > waiting_.size()) {
            std::memmove(waiting_.data(), waiting_.data() + waitingStart_, waitingEnd_ - waitingStart_);
            waitingEnd_ -= waitingStart_;
            waitingStart_ = 0;
            if (waitingEnd_ + bytes.size() > waiting_.size()) {
                compressed_ = false; // ran too far ahead of its input for too long
                return true;
            }
        }
        std::memcpy(waiting_.data() + waitingEnd_, bytes.data(), bytes.size());
        waitingEnd_ += bytes.size();
        return drive();
    }

    // Whether the payload was one raw DEFLATE stream, within the bound, that
    // ends exactly at its end.
    bool wasCompressed() const noexcept { return compressed_ && ended_; }

private:
    bool drive() {
        z_stream& zs = inflater_.stream();
        for (;;) {
            const std::uint64_t room64 = inflateBound(decoded_) - produced_;
            const std::size_t room =
                room64 < kInflatePiece ? static_cast<std::size_t>(room64) : kInflatePiece;
            if (room == 0) {
                return true; // at the bound: waits for more input to raise it
            }
            zs.next_in = waiting_.data() + waitingStart_;
            zs.avail_in = static_cast<uInt>(waitingEnd_ - waitingStart_);
            zs.next_out = out_.data();
            zs.avail_out = static_cast<uInt>(room);
            const int rc = inflater_.run();
            const std::size_t produced = room - zs.avail_out;
            produced_ += produced;
            waitingStart_ = static_cast<std::size_t>(zs.next_in - waiting_.data());
            if (produced != 0 && !opener_.feed({out_.data(), produced})) {
                return false;
            }
            if (rc == Z_STREAM_END) {
                ended_ = true;
                compressed_ = waitingStart_ == waitingEnd_;
                return true;
            }
            if (rc == Z_BUF_ERROR) {
                return true; // no progress without more input
            }
            if (rc != Z_OK) {
                compressed_ = false;
                return true;
            }
            if (zs.avail_in == 0 && zs.avail_out != 0) {
                return true;
            }
        }
    }

    SealedOpener& opener_;
    Inflater inflater_;
    ByteBuffer waiting_;
    std::size_t waitingStart_ = 0;
    std::size_t waitingEnd_ = 0;
    ByteBuffer out_;
    std::uint64_t decoded_ = 0;
    std::uint64_t produced_ = 0;
    bool compressed_ = false;
    bool ended_ = false;
};

} // namespace

// The file's characters go through three stages: strict Base64, decoded in
// whole groups while the last group (the only one that may hold padding) is
// held back until the file ends; the payload, told apart by its first four
// bytes: a payload that begins with the signature never inflates (read as
// DEFLATE it starts a stored block whose length fields disagree), so it is
// the sealed document itself, and any other payload is inflated, and when it
// turns out not to be one whole stream, is no document (it lacks the
// signature); and the sealed document, opened as it comes.
struct DocumentFileReader::State {
    enum class Payload { undecided, sealed, deflated };

    State(std::string_view password, ByteSink& text)
        : opener(password, text)
        , decoded(ByteBuffer::uninitialized(kSliceBytes)) {
        decoded.markContentsPublic();
    }

    SealedOpener opener;
    std::optional<PayloadInflater> inflater;
    Payload payload = Payload::undecided;
    std::uint8_t lead[kSignatureLength] = {};
    std::size_t leadLength = 0;
    ByteBuffer decoded;
    std::uint8_t group[4] = {};
    std::size_t groupLength = 0; // characters of the group held back, 0 to 4
    std::optional<Error> failure;
    bool finished = false;

    Status fail(Error error) {
        failure = std::move(error);
        return *failure;
    }

    bool decide(Payload kind) {
        payload = kind;
        const auto first = std::span<const std::uint8_t>(lead, leadLength);
        if (kind == Payload::sealed) {
            return opener.feed(first);
        }
        inflater.emplace(opener);
        return inflater->feed(first);
    }

    bool feedPayload(std::span<const std::uint8_t> bytes) {
        if (payload == Payload::undecided) {
            const std::size_t step = std::min(bytes.size(), kSignatureLength - leadLength);
            std::memcpy(lead + leadLength, bytes.data(), step);
            leadLength += step;
            bytes = bytes.subspan(step);
            if (leadLength < kSignatureLength) {
                return true;
            }
            const bool sealed = std::memcmp(lead, kSignature.data(), kSignatureLength) == 0;
            if (!decide(sealed ? Payload::sealed : Payload::deflated)) {
                return false;
            }
        }
        return payload == Payload::sealed ? opener.feed(bytes) : inflater->feed(bytes);
    }

    // Decodes whole groups, none of them the file's last.
    Status decodeGroups(std::span<const std::uint8_t> chars) {
        while (!chars.empty()) {
            const std::size_t step = std::min(chars.size(), kSliceChars);
            if (!base64DecodeGroups(chars.first(step), decoded.data())) {
                return fail(base64Error());
            }
            if (!feedPayload({decoded.data(), step / 4 * 3})) {
                return fail(streamError(kOutputFailed));
            }
            chars = chars.subspan(step);
        }
        return Success{};
    }
};

DocumentFileReader::DocumentFileReader(std::unique_ptr<State> state) noexcept
    : state_(std::move(state)) {}
DocumentFileReader::DocumentFileReader(DocumentFileReader&&) noexcept = default;
DocumentFileReader& DocumentFileReader::operator=(DocumentFileReader&&) noexcept = default;
DocumentFileReader::~DocumentFileReader() = default;

Result<DocumentFileReader> DocumentFileReader::begin(std::string_view passwordUtf8,
                                                     ByteSink& unverifiedText) {
    return withoutAllocationFailure([&]() -> Result<DocumentFileReader> {
        return DocumentFileReader(std::make_unique<State>(passwordUtf8, unverifiedText));
    });
}

Status DocumentFileReader::read(std::span<const std::uint8_t> fileBytes) {
    State& s = *state_;
    if (s.failure) {
        return *s.failure;
    }
    if (fileBytes.empty()) {
        return Success{};
    }
    Status outcome = withoutAllocationFailure([&]() -> Status {
        // A group counts as whole only once a character after it has come:
        // until then it may be the last, padded one.
        const std::size_t total = s.groupLength + fileBytes.size();
        if (total <= 4) {
            std::memcpy(s.group + s.groupLength, fileBytes.data(), fileBytes.size());
            s.groupLength = total;
            return Success{};
        }
        if (s.groupLength != 0) {
            const std::size_t borrowed = 4 - s.groupLength;
            std::memcpy(s.group + s.groupLength, fileBytes.data(), borrowed);
            fileBytes = fileBytes.subspan(borrowed);
            s.groupLength = 0;
            if (auto decoded = s.decodeGroups(s.group); !decoded) {
                return decoded;
            }
        }
        const std::size_t inPlace = (fileBytes.size() - 1) / 4 * 4;
        if (auto decoded = s.decodeGroups(fileBytes.first(inPlace)); !decoded) {
            return decoded;
        }
        const auto rest = fileBytes.subspan(inPlace);
        std::memcpy(s.group, rest.data(), rest.size());
        s.groupLength = rest.size();
        return Success{};
    });
    // Whatever ended it, out of memory included, ends the stream for good.
    if (!outcome.ok() && !state_->failure) {
        state_->failure = outcome.error();
    }
    return outcome;
}

Status DocumentFileReader::finish() {
    State& s = *state_;
    if (s.failure) {
        return *s.failure;
    }
    Status outcome = withoutAllocationFailure([&]() -> Status {
        if (s.groupLength != 0) {
            std::size_t length = 0;
            std::uint8_t last[3];
            const auto group = std::span<const std::uint8_t>(s.group, s.groupLength);
            if (!base64DecodedLength(group, length) || !base64Decode(group, last)) {
                return s.fail(base64Error());
            }
            if (!s.feedPayload({last, length})) {
                return s.fail(streamError(kOutputFailed));
            }
        }
        if (s.payload == State::Payload::undecided && !s.decide(State::Payload::deflated)) {
            return s.fail(streamError(kOutputFailed));
        }
        Status verdict = Success{};
        if (s.payload == State::Payload::deflated && !s.inflater->wasCompressed()) {
            verdict = decryptionError(kInvalidFileFormat);
        } else {
            verdict = s.opener.finish();
        }
        // Nothing may follow the verdict.
        s.failure = verdict.ok() ? streamError(kOutputFailed) : verdict.error();
        return verdict;
    });
    // Whatever ended it, out of memory included, ends the stream for good.
    if (!outcome.ok() && !state_->failure) {
        state_->failure = outcome.error();
    }
    return outcome;
}

} // namespace plumewick::format
