// SPDX-License-Identifier: Apache-2.0
#include "DamagedInputs.h"
#include "TestSupport.h"

#include <algorithm>
#include <random>
#include <zlib.h>

namespace plumewick::format::test {
namespace {

// Checks the file layer in both directions: sealed bytes become one line of Base64, compressed
// first when they exceed the threshold, and reading undoes this. The writer is compared with
// reference Base64, exact sizes and zlib's own inflater. The reader is given streams from zlib,
// hand-built stored blocks, damaged files and a bomb. A central rule is that a payload which does
// not inflate whole is returned as it is, without an error, so decodeDocumentFile can succeed
// where openFile later fails. The helpers expectedPayload and storedStream supply the expected
// result and the input for the block tests.
TEST(File, RoundTripsAndSizes) {
    const struct {
        const char* name;
        // A std::string keeps its own length, so the case with a NUL holds all seven bytes.
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"five ASCII bytes", "hello"},
        {"one line, no newline", "just one line"},
        {"multi-byte UTF-8", "Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC \xF0\x9F\x94\x92 \xE6\x97\xA5\xE6\x9C\xAC"},
        {"starts with U+FEFF", "\xEF\xBB\xBF"
                               "byte order mark kept"},
        {"CRLF and NUL kept", std::string("a\r\nb\0c\n", 7)},
        {"944 bytes, stored as is", repeatToLength("\xC3\xA9"
                                                   "abc",
                                                   944)},
        {"945 bytes, compressed", repeatToLength("\xC3\xA9"
                                                 "abc",
                                                 945)},
        {"several MiB, odd length", repeatToLength("Plumewick \xE2\x9C\x8D text\n", (5u << 20) + 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sealed = seal(c.text, "password");
        ASSERT_EQ(sealed.size(), 80 + c.text.size());

        auto file = encodeDocumentFile(sealed);
        ASSERT_TRUE(file.ok());
        const std::string_view content = file.value().view();
        // One unbroken line of Base64 over the stored payload.
        EXPECT_EQ(
            content.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string_view::npos);
        // The threshold is inclusive: 944 bytes of text seal to 1024 and are stored as is, 945
        // seal to 1025 and are compressed.
        if (sealed.size() <= kCompressionThreshold) {
            EXPECT_TRUE(content == referenceBase64(sealed));
        } else {
            // Compresses a second time and compares, which works only while compressPayload gives
            // the same output for the same input.
            auto compressed = compressPayload(sealed);
            ASSERT_TRUE(compressed.ok());
            EXPECT_TRUE(content == referenceBase64(compressed.value().bytes()))
                << "not Base64 of compressPayload";
        }

        auto payload = decodeDocumentFile(file.value().bytes());
        ASSERT_TRUE(payload.ok());
        EXPECT_EQ(toBytes(payload.value().bytes()), sealed);
        auto text = decryptDocument(payload.value().bytes(), "password");
        ASSERT_TRUE(text.ok()) << text.error().description;
        // Comparing inside EXPECT_TRUE keeps a failure from printing a text of several MiB.
        EXPECT_TRUE(text.value().view() == c.text) << "text changed on the way";
    }
}

TEST(File, SizesAtTheEdges) {
    const struct {
        std::size_t textLength;
        // Four characters for every started group of 3 bytes: 85 bytes make 29 groups and 116
        // characters. For 1025 bytes the stored block adds a 5-byte header, and 1030 bytes make
        // 344 groups and 1376 characters.
        std::size_t fileLength;
        // Tells one "=" from two; the letter in "A=" is not compared. An empty ending skips the
        // padding checks.
        std::string_view ending;
    } cases[] = {
        {0, 108, "A="},  // 80 bytes: one "=" (the letter before it is canonical padding)
        {5, 116, "=="},  // 85 bytes
        {944, 1368, ""}, // 1024 bytes: the largest stored as is
        {945, 1376, ""}, // 1025 bytes: one stored block, 1030 bytes of DEFLATE
    };
    for (const auto& c : cases) {
        const Bytes file = fileFor(std::string(c.textLength, 'x'), "pw");
        EXPECT_EQ(file.size(), c.fileLength) << c.textLength;
        if (!c.ending.empty()) {
            const std::string_view content(reinterpret_cast<const char*>(file.data()), file.size());
            EXPECT_EQ(content.substr(content.size() - 1), c.ending.substr(1)) << c.textLength;
            EXPECT_EQ(content.substr(content.size() - 2, 1) == "=", c.ending == "==") << c.textLength;
        }
    }
}

TEST(File, CompressionThresholdOnSealedSize) {
    for (std::size_t sealedLength :
         {std::size_t{1023}, std::size_t{1024}, std::size_t{1025}, std::size_t{1026}}) {
        const Bytes sealed = seal(std::string(sealedLength - 80, 'q'), "pw");
        auto file = encodeDocumentFile(sealed);
        ASSERT_TRUE(file.ok());
        // The file does not say whether it is compressed, so the test infers it from the content
        // differing from plain Base64 of the sealed bytes.
        const bool compressed = file.value().view() != referenceBase64(sealed);
        // The literal 1024 pins the format: changing kCompressionThreshold alone would make this
        // fail, while the round-trip test would follow the constant.
        EXPECT_EQ(compressed, sealedLength > 1024) << sealedLength;
        auto payload = decodeDocumentFile(file.value().bytes());
        ASSERT_TRUE(payload.ok());
        EXPECT_EQ(toBytes(payload.value().bytes()), sealed) << sealedLength;
    }
}

TEST(File, CompressedPayloadIsValidRawDeflate) {
    // Several 64 KiB stored blocks; zlib's own inflater must reproduce the input.
    const Bytes sealed = seal(std::string(300000, 'z'), "pw");
    auto compressed = compressPayload(sealed);
    ASSERT_TRUE(compressed.ok());
    // The spare 16 bytes let a stream that inflates too long show up as a mismatch instead of
    // running out of room.
    Bytes inflated(sealed.size() + 16);
    z_stream zs{};
    // Negative window bits select raw DEFLATE, without a zlib or gzip wrapper.
    ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
    zs.next_in = compressed.value().data();
    zs.avail_in = static_cast<uInt>(compressed.value().size());
    zs.next_out = inflated.data();
    zs.avail_out = static_cast<uInt>(inflated.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    // Nothing may follow the final block; inflate stops there and would leave extra bytes unread.
    EXPECT_EQ(zs.avail_in, 0u);
    inflated.resize(zs.total_out);
    inflateEnd(&zs);
    EXPECT_EQ(inflated, sealed);
}

TEST(File, AcceptsRawDeflateFromOtherCompressors) {
    // Length 0 seals to 80 bytes, which the writer would never compress, so the reader must try to
    // inflate whatever the size.
    for (std::size_t textLength : {std::size_t{0}, std::size_t{2000}, std::size_t{400000}}) {
        const std::string text = repeatToLength("any compressor ", textLength);
        const Bytes sealed = seal(text, "pw");
        for (int level : {1, 6, 9}) {
            const Bytes file = base64File(zlibCompress(sealed, level, -15));
            auto opened = openFile(file, "pw");
            ASSERT_TRUE(opened.ok()) << "level " << level << ": " << opened.error().description;
            EXPECT_TRUE(opened.value().view() == text);
        }
    }
}

// Whole files as a reader meets them, each with the error of the layer and
// check that must catch it.
TEST(File, CorruptionTable) {
    for (const DamagedInput& c : damagedFiles()) {
        // Runs every layer with the row's own password, so an error raised by an earlier or later
        // check than the intended one fails the row.
        EXPECT_TRUE(failsWith(openFile(c.bytes, c.password), c.expected)) << c.name;
    }
}

// What the reader must return for a Base64 text of the given stream: the
// inflated bytes when zlib inflates the stream whole and exactly to its end,
// the stream itself otherwise.
Bytes expectedPayload(const Bytes& stream) {
    // Room for twice the stream plus 4096 bytes. A stream that needs more would not reach its end
    // here and would count as not inflating, so test streams must stay within this.
    Bytes inflated(2 * stream.size() + 4096);
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
    zs.next_in = const_cast<std::uint8_t*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = inflated.data();
    zs.avail_out = static_cast<uInt>(inflated.size());
    const int rc = inflate(&zs, Z_FINISH);
    // Both conditions matter: with a byte after the final block, zlib still reports the end of the
    // stream but leaves that byte in avail_in.
    const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
    inflated.resize(zs.total_out);
    inflateEnd(&zs);
    return whole ? inflated : stream;
}

struct StoredBlock {
    std::uint8_t type; // the header byte: bit 0 marks the final block, bits 3 to 7 are ignored by readers
    // Must not exceed 65535, since the header has only 16 bits for it.
    std::size_t length;
    std::uint16_t lengthDamage = 0; // XORed into NLEN
};

// Writes each block as a 5-byte header (type, length and its complement, low byte first) followed
// by random data. Stored data ends on a byte boundary, so blocks can simply be joined. The blocks
// are not checked for sense, which lets callers build broken streams.
Bytes storedStream(const std::vector<StoredBlock>& blocks, std::mt19937& rng) {
    Bytes stream;
    for (const StoredBlock& block : blocks) {
        // Damage of 0 gives the correct complement. For length 30 with damage 0x0100, 0xFFE1
        // becomes 0xFEE1.
        const auto nlen = static_cast<std::uint16_t>(~block.length ^ block.lengthDamage);
        stream.insert(stream.end(), {block.type, static_cast<std::uint8_t>(block.length),
                                     static_cast<std::uint8_t>(block.length >> 8),
                                     static_cast<std::uint8_t>(nlen), static_cast<std::uint8_t>(nlen >> 8)});
        for (std::size_t i = 0; i < block.length; ++i) {
            stream.push_back(static_cast<std::uint8_t>(rng()));
        }
    }
    return stream;
}

TEST(File, StoredStreamsDecodeAsZlibInflatesThem) {
    std::mt19937 rng(11);
    // A complete raw stream with its own final block, to be placed behind stored blocks.
    const Bytes huffman = zlibCompress(toBytes(repeatToLength("a compressed tail ", 500)), 6, -15);
    struct Case {
        const char* name;
        Bytes stream;
        // The table's own claim, checked against zlib before the reader is tested.
        bool inflates;
    };
    // The low three bits of the type decide: 0xF8 is a stored block that is not final and 0x09 a
    // final stored one, while 0x02, 0x03 and 7 are not stored blocks at all. Two rows are finished
    // below by index, so adding or moving rows above them means changing those indices.
    std::vector<Case> cases = {
        {"one empty final block", storedStream({{1, 0}}, rng), true},
        {"empty blocks in front", storedStream({{0, 0}, {0, 0}, {1, 7}}, rng), true},
        {"a full-sized block", storedStream({{0, 65535}, {1, 1}}, rng), true},
        {"ignored header bits set", storedStream({{0xF8, 40}, {0x09, 41}}, rng), true},
        {"NLEN damaged", storedStream({{0, 30}, {1, 30, 0x0100}}, rng), false},
        {"no final block", storedStream({{0, 30}, {0, 31}}, rng), false},
        {"byte after the final block", storedStream({{1, 30}}, rng), false},
        {"blocks after the final block", storedStream({{1, 30}, {1, 3}}, rng), false},
        {"length past the end", storedStream({{0, 30}, {1, 300}}, rng), false},
        {"reserved block type", storedStream({{0, 30}, {7, 3}}, rng), false},
        {"Huffman block type with stored-like lengths", storedStream({{0x02, 10}, {1, 5}}, rng), false},
        {"final Huffman block type with stored-like lengths", storedStream({{0x03, 10}}, rng), false},
    };
    // Completes "byte after the final block".
    cases[6].stream.push_back(0);
    // Completes "length past the end": 340 bytes shrink to 50, so the last block announces 300
    // bytes and holds 10.
    cases[8].stream.resize(cases[8].stream.size() - 290);
    // The first block is not marked final, so zlib reads on into the Huffman-coded part.
    Bytes mixed = storedStream({{0, 100}}, rng);
    mixed.insert(mixed.end(), huffman.begin(), huffman.end());
    cases.push_back({"stored blocks, then Huffman-coded ones", mixed, true});
    // Block edges at every offset against the 3-byte Base64 groups.
    for (std::size_t first = 0; first < 6; ++first) {
        for (std::size_t second = 0; second < 6; ++second) {
            cases.push_back(
                {"short blocks", storedStream({{0, first}, {0, second}, {1, 5 + first}}, rng), true});
        }
    }
    for (const Case& c : cases) {
        const Bytes expected = expectedPayload(c.stream);
        // Stored blocks inflate to fewer bytes than the stream, by 5 for each header, so equality
        // with the stream can only mean that inflation was rejected.
        ASSERT_EQ(expected != c.stream, c.inflates) << c.name << ": the table disagrees with zlib";
        auto payload = decodeDocumentFile(base64File(c.stream));
        // Success is required even for the broken streams, which must come back unchanged.
        ASSERT_TRUE(payload.ok()) << c.name;
        EXPECT_EQ(toBytes(payload.value().bytes()), expected) << c.name;
    }
}

TEST(File, InvalidBase64AnywhereInAStoredStreamIsRefused) {
    std::mt19937 rng(12);
    // With the last block not marked final the stream does not inflate; bad Base64 must be refused
    // in that case as well.
    for (const bool inflates : {true, false}) {
        const Bytes stream =
            storedStream({{0, 20}, {0, 0}, {inflates ? std::uint8_t{1} : std::uint8_t{0}, 31}}, rng);
        // 25, 5 and 36 bytes make 66, hence 88 characters without padding, so every position
        // carries data.
        const Bytes valid = base64File(stream);
        ASSERT_EQ(expectedPayload(stream) != stream, inflates);
        for (std::size_t position = 0; position < valid.size(); ++position) {
            // One character outside the alphabet, the padding sign out of place, and a byte beyond
            // ASCII.
            for (const std::uint8_t bad : {std::uint8_t{'.'}, std::uint8_t{'='}, std::uint8_t{0x80}}) {
                Bytes file = valid;
                file[position] = bad;
                if (bad == '=' && position + 1 == file.size()) {
                    continue; // might be valid padding
                }
                // The random content is no sealed document, so a reader that missed the bad
                // character would give a different error.
                EXPECT_TRUE(failsWith(openFile(file, "pw"), kBadBase64)) << position << " " << int{bad};
            }
        }
    }
}

TEST(File, BombInflationIsBounded) {
    // 64 MiB of zeros deflate to about 64 KiB; the reader must give up near
    // twice that instead of producing the 64 MiB (the check is the payload it
    // returns: the undecompressed bytes themselves).
    Bytes zeros(64u << 20, 0);
    const Bytes stream = zlibCompress(zeros, 9, -15);
    auto payload = decodeDocumentFile(base64File(stream));
    ASSERT_TRUE(payload.ok());
    // Getting the stream back shows that inflation was abandoned; through openFile, a bomb like
    // this ends as kInvalidFormat.
    EXPECT_EQ(toBytes(payload.value().bytes()), stream);
}

} // namespace
} // namespace plumewick::format::test
