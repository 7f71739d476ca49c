// SPDX-License-Identifier: Apache-2.0
#include "DamagedInputs.h"
#include "DocumentStream.h"
#include "TestSupport.h"
#include "internal/Allocation.h"

#include <optional>
#include <random>

namespace plumewick::format::test {
namespace {

// Keeps what a stream hands on; refuses once it would hold more than `limit` bytes.
struct CollectingSink : ByteSink {
    Bytes bytes;
    // The default is the largest size_t, so a sink accepts everything unless a test lowers this
    // before the first write.
    std::size_t limit = static_cast<std::size_t>(-1);
    // Counts refused calls too, because it goes up before the size check.
    std::size_t calls = 0;

    bool write(std::span<const std::uint8_t> piece) override {
        ++calls;
        // The subtraction cannot wrap, since bytes.size() only grows by pieces that fit. With a
        // limit of 1000 and 900 bytes held, a piece of 100 is taken and one of 101 is refused
        // whole, leaving bytes unchanged.
        if (piece.size() > limit - bytes.size()) {
            return false;
        }
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return true;
    }
};

// How a text or file is cut into the pieces a stream is fed.
enum class Cut { whole, bytes, small, large };

// The spans point into the caller's buffer, so it must outlive them. Cuts depend on how far rng
// has already advanced, so adding or removing an earlier call changes the later cuts of the same
// test.
std::vector<std::span<const std::uint8_t>> pieces(std::span<const std::uint8_t> all, Cut cut,
                                                  std::mt19937& rng) {
    std::vector<std::span<const std::uint8_t>> out;
    std::size_t offset = 0;
    while (offset < all.size()) {
        std::size_t step = all.size() - offset;
        if (cut == Cut::bytes) {
            step = 1;
        } else if (cut == Cut::small) {
            // The draw gives 1 to 9, never 0, so the loop always moves forward. The minimum
            // shortens the last piece to what is left.
            step = std::min<std::size_t>(step, 1 + rng() % 9);
        } else if (cut == Cut::large) {
            step = std::min<std::size_t>(step, 1 + rng() % 300000);
        }
        out.push_back(all.subspan(offset, step));
        offset += step;
    }
    // An empty input still yields one piece, so the stream gets at least one call. Otherwise a
    // draw decides whether an empty piece follows the last real one.
    if (out.empty() || rng() % 2 == 0) {
        out.push_back({}); // an empty piece changes nothing
    }
    return out;
}

// A stream's outcome, comparable with the whole-buffer one's.
struct Outcome {
    // Empty means success. The helpers below leave bytes empty on failure, so output handed on
    // before an error is not part of the outcome.
    std::optional<Error> error;
    Bytes bytes;
};

Outcome outcomeOf(const Result<ByteBuffer>& result) {
    if (!result.ok()) {
        return {result.error(), {}};
    }
    return {std::nullopt, toBytes(result.value().bytes())};
}

// The sink is declared before the writer and so is destroyed after it. The first failing step,
// whether begin, a write or finish, ends the run and supplies the error.
Outcome writeStream(std::span<const std::uint8_t> text, std::string_view password, Cut cut,
                    std::mt19937& rng) {
    CollectingSink sink;
    auto writer = DocumentFileWriter::begin(password, sink);
    if (!writer.ok()) {
        return {writer.error(), {}};
    }
    for (const auto piece : pieces(text, cut, rng)) {
        if (auto status = writer.value().write(piece); !status.ok()) {
            return {status.error(), {}};
        }
    }
    // Output counts as a complete file only after finish succeeds, so the sink's bytes are moved
    // out after this check.
    if (auto status = writer.value().finish(); !status.ok()) {
        return {status.error(), {}};
    }
    return {std::nullopt, std::move(sink.bytes)};
}

// Mirrors writeStream for the opposite direction: file bytes go in and the sink collects the text.
// An error can surface in any of the three steps, and text already delivered is then dropped.
Outcome readStream(std::span<const std::uint8_t> file, std::string_view password, Cut cut,
                   std::mt19937& rng) {
    CollectingSink sink;
    auto reader = DocumentFileReader::begin(password, sink);
    if (!reader.ok()) {
        return {reader.error(), {}};
    }
    for (const auto piece : pieces(file, cut, rng)) {
        if (auto status = reader.value().read(piece); !status.ok()) {
            return {status.error(), {}};
        }
    }
    if (auto status = reader.value().finish(); !status.ok()) {
        return {status.error(), {}};
    }
    return {std::nullopt, std::move(sink.bytes)};
}

// The same salt and nonce for every draw of a test.
Bytes fixedDraws() {
    // Bytes run 0x30, 0x31, 0x32 and so on, so taking salt or nonce from a shifted position would
    // change the resulting file.
    Bytes draws(kSaltLength + kNonceLength);
    for (std::size_t i = 0; i < draws.size(); ++i) {
        draws[i] = static_cast<std::uint8_t>(0x30 + i);
    }
    return draws;
}

// Texts whose sealed lengths sit on each edge the writer handles: the
// compression threshold and the 65535-byte stored blocks, with characters of
// every UTF-8 length so that pieces cut through them.
const std::vector<std::string>& edgeTexts() {
    // Built once on the first call and kept, so the returned reference stays valid for every test.
    static const std::vector<std::string> texts = [] {
        const std::string unit = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x92"; // 1 + 2 + 3 + 4 bytes
        std::vector<std::string> out;
        // Each entry is a sealed length, and the text is 80 bytes shorter: 80 gives the empty
        // text, 81 a single byte and 1024 a text of 944 bytes.
        for (const std::size_t sealed :
             {std::size_t{80}, std::size_t{81}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025},
              std::size_t{65534}, std::size_t{65535}, std::size_t{65536}, std::size_t{2 * 65535},
              std::size_t{2 * 65535 + 1}, std::size_t{(3u << 20) + 7}}) {
            std::string text = repeatToLength(unit, sealed - 80);
            // Cut at a character boundary, padded with ASCII to the length.
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80) != 0) {
                text.pop_back();
            }
            // For a sealed length of 1025 the text is 945 bytes and ends inside the 3-byte
            // character. The loop strips the four trailing non-ASCII bytes back to the last 'a',
            // leaving 941, and four 'z' restore the exact length.
            text.resize(sealed - 80, 'z');
            out.push_back(text);
        }
        return out;
    }();
    return texts;
}

// Both paths draw the same salt and nonce, which is what makes a byte-for-byte comparison
// possible.
TEST(Stream, WriterMakesTheFileOfTheWholeBufferPath) {
    std::mt19937 rng(21);
    for (const std::string& text : edgeTexts()) {
        FixedRandom wholeDraws{fixedDraws()};
        Bytes expected;
        {
            // The inner scope ends this override before the streaming one is installed, so each
            // path uses its own FixedRandom from offset 0.
            internal::ScopedRandomOverride fixed(&FixedRandom::fill, &wholeDraws);
            expected = fileFor(text, "pw");
        }
        for (const Cut cut : {Cut::whole, Cut::small, Cut::large}) {
            // Small pieces average 5 bytes, so the text of about 3 MiB would need some 600000
            // writes. The other texts all stay under this bound.
            if (cut == Cut::small && text.size() > 200000) {
                continue;
            }
            FixedRandom streamDraws{fixedDraws()};
            internal::ScopedRandomOverride fixed(&FixedRandom::fill, &streamDraws);
            const Outcome streamed = writeStream(asSpan(text), "pw", cut, rng);
            // The streamed message is evaluated only when the assertion fails, so error is
            // dereferenced only when it holds a value.
            ASSERT_FALSE(streamed.error) << text.size() << ": " << streamed.error->description;
            // The writer must use exactly one salt and one nonce. Drawing less leaves the offset
            // short, and drawing more makes FixedRandom refuse.
            EXPECT_EQ(streamDraws.offset, kSaltLength + kNonceLength);
            ASSERT_EQ(streamed.bytes.size(), expected.size()) << text.size();
            // Comparing inside EXPECT_TRUE keeps both byte vectors out of the failure message.
            EXPECT_TRUE(streamed.bytes == expected) << text.size() << " bytes, cut " << static_cast<int>(cut);
        }
    }
}

TEST(Stream, WriterHandsOnTheFileInBoundedWrites) {
    // A large text reaches the sink as it is sealed, not at the end.
    const std::string text(12u << 20, 'w');
    CollectingSink sink;
    auto writer = DocumentFileWriter::begin("pw", sink);
    ASSERT_TRUE(writer.ok());
    // 12 MiB divides evenly into twelve 1 MiB pieces, so subspan never asks for bytes past the
    // end.
    for (std::size_t offset = 0; offset < text.size(); offset += 1u << 20) {
        ASSERT_TRUE(writer.value().write(asSpan(text).subspan(offset, 1u << 20)).ok());
    }
    // This must come before finish, as writes made by finish would hide a writer that had buffered
    // the whole file.
    EXPECT_GE(sink.calls, 10u) << "the writer held the file back";
    ASSERT_TRUE(writer.value().finish().ok());
    // Opening the result with the whole-buffer path shows that the separate writes join into one
    // valid file.
    auto opened = openFile(sink.bytes, "pw");
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    EXPECT_TRUE(opened.value().view() == text);
}

// These files use no fixed draws, because only the recovered text is compared, not the file bytes.
TEST(Stream, ReaderOpensWhatTheWholeBufferReaderOpens) {
    std::mt19937 rng(22);
    std::vector<std::pair<std::string, Bytes>> files;
    for (const std::string& text : edgeTexts()) {
        files.emplace_back(text, fileFor(text, "pw"));
    }
    // Streams from other compressors, which the reader must accept too; zlib's
    // level 0 is what the first release wrote.
    for (const int level : {0, 1, 9}) {
        // Entry 7 has a sealed length of 65536, one more than a stored block can hold, so level 0
        // has to emit more than one block.
        const std::string& text = edgeTexts()[7];
        files.emplace_back(text, base64File(zlibCompress(seal(text, "pw"), level, -15)));
    }
    for (const auto& [text, file] : files) {
        for (const Cut cut : {Cut::whole, Cut::bytes, Cut::small, Cut::large}) {
            // The bounds limit the number of read calls: at most 3000 for single bytes, and about
            // 40000 for small pieces averaging 5 bytes.
            if ((cut == Cut::bytes && file.size() > 3000) || (cut == Cut::small && file.size() > 200000)) {
                continue;
            }
            const Outcome opened = readStream(file, "pw", cut, rng);
            ASSERT_FALSE(opened.error) << text.size() << ": " << opened.error->description;
            EXPECT_TRUE(opened.bytes == toBytes(text))
                << text.size() << " bytes, cut " << static_cast<int>(cut);
        }
    }
}

// Every damaged input, as a file both uncompressed and compressed, gets from
// the streaming reader the error that the whole-buffer reader gives it,
// however the file is cut into pieces.
TEST(Stream, ReaderRefusesWithTheWholeBufferReadersError) {
    // These are already complete files. The damaged sealed documents are payloads and must first
    // be wrapped in base64, once as they are and once compressed.
    std::vector<DamagedInput> inputs = damagedFiles();
    for (DamagedInput& sealed : damagedSealedDocuments()) {
        inputs.push_back({sealed.name + ", uncompressed", base64File(sealed.bytes), sealed.expected});
        inputs.push_back({sealed.name + ", compressed",
                          base64File(compressPayload(sealed.bytes).value().bytes()), sealed.expected});
    }
    std::mt19937 rng(23);
    for (const DamagedInput& c : inputs) {
        // The reference is the error the whole-buffer reader gives in this run, not the expected
        // value stored with the input, so the test checks that the two readers agree.
        const Outcome whole = outcomeOf(openFile(c.bytes, c.password));
        ASSERT_TRUE(whole.error) << c.name << ": the whole-buffer reader opened it";
        for (const Cut cut : {Cut::whole, Cut::small, Cut::large}) {
            if (cut == Cut::small && c.bytes.size() > 20000) {
                continue;
            }
            const Outcome streamed = readStream(c.bytes, c.password, cut, rng);
            ASSERT_TRUE(streamed.error) << c.name << ": the streaming reader opened it";
            // Only domain and code must match. Descriptions are not compared.
            EXPECT_EQ(streamed.error->domain, whole.error->domain)
                << c.name << ", cut " << static_cast<int>(cut);
            EXPECT_EQ(streamed.error->code, whole.error->code) << c.name << ", cut " << static_cast<int>(cut);
        }
    }
}

TEST(Stream, WriterChecksUtf8AcrossPieces) {
    // The surrogate case splits ED A0 80, the three-byte pattern for U+D800, which UTF-8 forbids.
    // In the third case '(' is ASCII and cannot continue the C3 lead.
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        bool valid;
    } cases[] = {
        {"a 4-byte character cut after each byte", {"x\xF0", "\x9F", "\x94", "\x92y"}, true},
        {"a 3-byte character cut after its lead", {"\xE2", "\x82\xAC"}, true},
        {"a lead without its continuation", {"\xC3", "("}, false},
        {"a surrogate cut in two", {"\xED\xA0", "\x80"}, false},
        {"cut off at the end", {"fine", "\xE2\x82"}, false},
        {"a lone continuation at the start of a piece", {"ok", "\x80"}, false},
    };
    for (const auto& c : cases) {
        CollectingSink sink;
        auto writer = DocumentFileWriter::begin("pw", sink);
        ASSERT_TRUE(writer.ok());
        bool ok = true;
        for (const std::string& piece : c.pieces) {
            // The short circuit stops feeding pieces after the first refusal, since later ones
            // would prove nothing more.
            ok = ok && writer.value().write(asSpan(piece)).ok();
        }
        // Finish runs even after a refused write and must then report the UTF-8 error itself. For
        // a text cut off at its end, it is also the first call that can know no continuation will
        // follow.
        const Status end = writer.value().finish();
        ok = ok && end.ok();
        EXPECT_EQ(ok, c.valid) << c.name;
        if (!c.valid) {
            ASSERT_FALSE(end.ok()) << c.name;
            EXPECT_EQ(end.error().domain, kStreamDomain) << c.name;
            EXPECT_EQ(end.error().code, kTextNotUtf8) << c.name;
        }
    }
}

TEST(Stream, SinkRefusalEndsTheStream) {
    const std::string text(300000, 's');
    const Bytes file = fileFor(text, "pw");
    // All three limits are below the 300000-byte text, so the reader can never deliver everything.
    // A limit of 0 refuses the first non-empty write, and the others allow some output first.
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1000}, std::size_t{200000}}) {
        CollectingSink fileSink;
        fileSink.limit = limit;
        auto writer = DocumentFileWriter::begin("pw", fileSink);
        ASSERT_TRUE(writer.ok());
        Status status = writer.value().write(asSpan(text));
        // The refusal may surface in write or only in finish, depending on when output reaches the
        // sink, so finish is called only if write passed.
        if (status.ok()) {
            status = writer.value().finish();
        }
        ASSERT_FALSE(status.ok()) << limit;
        EXPECT_EQ(status.error().code, kOutputFailed) << limit;
        // Failure has to stick: finish must fail again whichever call reported the refusal.
        EXPECT_FALSE(writer.value().finish().ok()) << "a failed writer finished";

        CollectingSink textSink;
        textSink.limit = limit;
        auto reader = DocumentFileReader::begin("pw", textSink);
        ASSERT_TRUE(reader.ok());
        status = reader.value().read(file);
        if (status.ok()) {
            status = reader.value().finish();
        }
        ASSERT_FALSE(status.ok()) << limit;
        EXPECT_EQ(status.error().code, kOutputFailed) << limit;
        EXPECT_FALSE(reader.value().finish().ok()) << "a failed reader finished";
    }
}

// Each operation at the layer's boundary, run with its Nth allocation failing
// for every N until it succeeds: it must fail with the out-of-memory error
// (never throw, never leak, never give another error) and then succeed.
TEST(Memory, AllocationFailureIsAnErrorValue) {
    const std::string unit = "memory \xE2\x9C\x8D ";
    // The unit is 11 bytes, so the text is 220000 bytes and ends on a whole unit. No character is
    // cut, and the text stays valid UTF-8.
    const std::string text = repeatToLength(unit, unit.size() * 20000);
    // Inputs are prepared before any failure is injected, so only the operation under test meets
    // refused allocations.
    const Bytes sealed = seal(text, "pw");
    const Bytes file = fileFor(text, "pw");
    // Reduces the different result types to an optional error, so that all operations fit one
    // signature.
    const auto statusOf = [](const auto& result) -> std::optional<Error> {
        return result.ok() ? std::nullopt : std::optional<Error>(result.error());
    };
    const struct {
        const char* name;
        std::function<std::optional<Error>()> run;
    } operations[] = {
        {"encryptDocument",
         [&] {
             return statusOf(encryptDocument(text, "pw"));
         }},
        {"decryptDocument",
         [&] {
             return statusOf(decryptDocument(sealed, "pw"));
         }},
        {"encodeDocumentFile",
         [&] {
             return statusOf(encodeDocumentFile(sealed));
         }},
        {"decodeDocumentFile",
         [&] {
             return statusOf(decodeDocumentFile(file));
         }},
        {"compressPayload",
         [&] {
             return statusOf(compressPayload(sealed));
         }},
        {"DocumentFileWriter",
         [&] {
             // A fresh generator with the same seed gives identical cuts on every run. Otherwise
             // the Nth allocation could be a different one each time.
             std::mt19937 rng(1);
             return writeStream(asSpan(text), "pw", Cut::large, rng).error;
         }},
        {"DocumentFileReader",
         [&] {
             std::mt19937 rng(1);
             return readStream(file, "pw", Cut::large, rng).error;
         }},
    };
    for (const auto& operation : operations) {
        bool succeeded = false;
        std::size_t allowed = 0;
        // The cap of 100 keeps an operation that never succeeds from looping forever.
        for (; allowed < 100 && !succeeded; ++allowed) {
            internal::ScopedAllocationFailure failing(allowed);
            std::optional<Error> error;
            ASSERT_NO_THROW(error = operation.run()) << operation.name << ", allocation " << allowed;
            if (!error) {
                succeeded = true;
                // Success after a refusal would mean that the operation swallowed an allocation
                // failure.
                EXPECT_FALSE(failing.refusedAny()) << operation.name << " succeeded past a refusal";
            } else {
                // An error without a refusal has some other cause and must not pass as an
                // out-of-memory result.
                EXPECT_TRUE(failing.refusedAny()) << operation.name << ": " << error->description;
                EXPECT_EQ(*error, outOfMemoryError()) << operation.name << ", allocation " << allowed;
            }
        }
        EXPECT_TRUE(succeeded) << operation.name << " never succeeded";
        // The loop increments once more after success, so succeeding with 0 allowed leaves 1 here.
        // A value above 1 proves that at least one run failed first.
        EXPECT_GT(allowed, 1u) << operation.name << " allocated nothing through the library";
    }
}

} // namespace
} // namespace plumewick::format::test
