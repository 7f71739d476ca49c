// SPDX-License-Identifier: Apache-2.0
#pragma once

// Sealing and opening .etxt files that stream through in pieces, for texts of
// any length in memory of a fixed size. They give what the whole-buffer
// operations give: DocumentFileWriter writes byte for byte the file that
// encryptDocument and encodeDocumentFile make for the same salt and nonce, and
// DocumentFileReader accepts and refuses what decodeDocumentFile and
// decryptDocument accept and refuse.

#include "ByteBuffer.h"
#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace plumewick::format {

// Takes what a stream produces, piece by piece. A piece is valid only during
// the call. Returning false stops the stream with kOutputFailed; the sink keeps
// its own reason (a failed write, a size bound) for its caller.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    [[nodiscard]] virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// Failures of the streams themselves; those of the layers they run through
// keep the domains and codes of the whole-buffer operations.
inline constexpr std::string_view kStreamDomain = "Stream";
enum StreamCode : int {
    kOutputFailed = 1, // "Output failed": the sink refused a piece
    kTextNotUtf8 = 2,  // "Text is not UTF-8"
    kTextTooLong = 3,  // "Text is too long for one document"
};

// The longest text one document holds: AES-GCM seals at most 2^39 - 256 bits
// under one key and nonce (NIST SP 800-38D), 64 GiB less 32 bytes.
inline constexpr std::uint64_t kMaxTextLength = (std::uint64_t{1} << 36) - 32;

// The longest .etxt file the writer makes: the longest text sealed, in stored
// blocks of 65535 bytes, in Base64.
inline constexpr std::uint64_t kMaxDocumentFileLength = [] {
    const std::uint64_t sealed = kMaxTextLength + 80;
    const std::uint64_t stream = sealed + (sealed + 65534) / 65535 * 5;
    return (stream + 2) / 3 * 4;
}();

// Seals a text that arrives in pieces and hands the file's bytes to the sink
// as they are ready. The text is checked as UTF-8 across pieces, and refused
// (kTextNotUtf8) as soon as it is known not to be; what the sink received by
// then is no file. Calls after a failure repeat it.
class DocumentFileWriter {
public:
    // Draws the salt and the nonce and derives the key (the same draws, in the
    // same order, as encryptDocument). The sink must outlive the writer.
    [[nodiscard]] static Result<DocumentFileWriter> begin(std::string_view passwordUtf8, ByteSink& file);

    DocumentFileWriter(DocumentFileWriter&&) noexcept;
    DocumentFileWriter& operator=(DocumentFileWriter&&) noexcept;
    ~DocumentFileWriter();

    [[nodiscard]] Status write(std::span<const std::uint8_t> textUtf8);
    // Seals the end of the text and hands the rest of the file to the sink.
    [[nodiscard]] Status finish();

private:
    struct State;
    explicit DocumentFileWriter(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

// Opens an .etxt file that arrives in pieces. Decrypted text goes to the sink
// as it comes, BEFORE the tag has verified: nothing the sink receives may be
// shown, written where others can see it, or kept, unless finish() succeeds.
// The verdict is the one decodeDocumentFile followed by decryptDocument gives:
// an error of the Base64 anywhere is reported first, whatever comes before it,
// and read() returns it at once; every other verdict waits for finish(), since
// a later byte may still turn it into a Base64 error. Compressed and
// uncompressed payloads are told apart as decodeDocumentFile does, and
// inflation is bounded as there: at no point does the inflated text run more
// than twice the decoded bytes so far plus kInflateMargin ahead of them. A
// stream that would, and still has more than 1 MiB of its input waiting when
// it reaches the bound, is taken as not compressed: no stream of ciphertext
// comes near that, but a crafted non-document might, and may then be refused
// with another error than the whole-buffer reader gives it.
class DocumentFileReader {
public:
    // The password is copied into locked memory until the key is derived.
    // The sink must outlive the reader.
    [[nodiscard]] static Result<DocumentFileReader> begin(std::string_view passwordUtf8,
                                                          ByteSink& unverifiedText);

    DocumentFileReader(DocumentFileReader&&) noexcept;
    DocumentFileReader& operator=(DocumentFileReader&&) noexcept;
    ~DocumentFileReader();

    // Fails only with the Base64 error, kOutputFailed or out of memory.
    [[nodiscard]] Status read(std::span<const std::uint8_t> fileBytes);
    // The verdict on the whole file; success means the text the sink received
    // is the document's, authenticated and valid UTF-8.
    [[nodiscard]] Status finish();

private:
    struct State;
    explicit DocumentFileReader(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

} // namespace plumewick::format
