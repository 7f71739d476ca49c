// SPDX-License-Identifier: Apache-2.0
#include "TestSupport.h"
#include "internal/Base64.h"
#include "internal/Utf8.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <random>

namespace plumewick::format::test {
namespace {

std::string encodeInPieces(std::span<const std::uint8_t> bytes, std::mt19937& rng) {
    std::string out(internal::base64EncodedLength(bytes.size()), '?');
    internal::Base64Encoder encoder(reinterpret_cast<std::uint8_t*>(out.data()));
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t piece = std::min<std::size_t>(rng() % 11, bytes.size() - offset);
        encoder.update(bytes.subspan(offset, piece));
        offset += piece;
    }
    EXPECT_EQ(encoder.finish(), out.size());
    return out;
}

TEST(Base64, Rfc4648Vectors) {
    // RFC 4648, section 10.
    const struct {
        std::string_view bytes;
        std::string_view text;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    std::mt19937 rng(1);
    for (const auto& c : cases) {
        EXPECT_EQ(encodeInPieces(asSpan(c.bytes), rng), c.text);
        std::size_t length = 0;
        ASSERT_TRUE(internal::base64DecodedLength(asSpan(c.text), length));
        ASSERT_EQ(length, c.bytes.size());
        std::string decoded(length + 1, '?');
        ASSERT_TRUE(internal::base64Decode(asSpan(c.text), reinterpret_cast<std::uint8_t*>(decoded.data())));
        EXPECT_EQ(decoded.substr(0, length), c.bytes);
    }
}

TEST(Base64, AgreesWithOpenSslAtEveryLength) {
    // Lengths around every boundary of the 6- and 8-byte fast paths.
    std::mt19937 rng(2);
    for (std::size_t length = 0; length < 200; ++length) {
        Bytes bytes(length);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(rng());
        }
        std::string expected(4 * ((length + 2) / 3) + 1, '\0');
        expected.resize(static_cast<std::size_t>(EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(expected.data()), bytes.data(), static_cast<int>(length))));
        ASSERT_EQ(encodeInPieces(bytes, rng), expected) << length;

        // Decoding into an exactly sized heap buffer, so ASan sees any overrun.
        auto out = std::make_unique<std::uint8_t[]>(length + 1);
        ASSERT_TRUE(internal::base64Decode(asSpan(expected), out.get())) << length;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.get())) << length;
    }
}

TEST(Base64, RefusesEveryCharacterOutsideTheAlphabet) {
    const std::string valid = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"; // 32 characters, no padding
    std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint8_t out[32];
    for (int c = 0; c < 256; ++c) {
        if (alphabet.find(static_cast<char>(c)) != std::string::npos) {
            continue;
        }
        for (std::size_t position : {std::size_t{0}, std::size_t{13}, std::size_t{31}}) {
            std::string text = valid;
            text[position] = static_cast<char>(c);
            if (c == '=' && position == 31) {
                continue; // "...WY=" is valid padding: 'Y' leaves its two unused bits zero
            }
            EXPECT_FALSE(internal::base64Decode(asSpan(text), out)) << c << " at " << position;
        }
    }
}

// Encodes in pieces of random length up to maxPiece through the given path.
std::string encodeThrough(internal::Base64Path path, std::span<const std::uint8_t> bytes, std::mt19937& rng,
                          std::size_t maxPiece) {
    std::string out(internal::base64EncodedLength(bytes.size()), '?');
    internal::Base64Encoder encoder(reinterpret_cast<std::uint8_t*>(out.data()), path);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t piece = std::min<std::size_t>(rng() % (maxPiece + 1), bytes.size() - offset);
        encoder.update(bytes.subspan(offset, piece));
        offset += piece;
    }
    EXPECT_EQ(encoder.finish(), out.size());
    return out;
}

struct Decoded {
    bool ok;
    Bytes bytes; // meaningful only when ok
};

// Decodes text into an exactly sized heap buffer (so ASan sees any overrun),
// as a whole text or as a run of groups from the middle of one.
Decoded decodeThrough(internal::Base64Path path, std::span<const std::uint8_t> text, bool groups) {
    std::size_t length = text.size() / 4 * 3;
    if (!groups && !internal::base64DecodedLength(text, length)) {
        return {false, {}};
    }
    auto out = std::make_unique<std::uint8_t[]>(length + 1); // +1: never a zero-sized array
    const bool ok = groups ? internal::base64DecodeGroups(text, out.get(), path)
                           : internal::base64Decode(text, out.get(), path);
    return {ok, ok ? Bytes(out.get(), out.get() + length) : Bytes{}};
}

void expectSameDecoding(std::span<const std::uint8_t> text, bool groups, const std::string& context) {
    const Decoded fast = decodeThrough(internal::Base64Path::fastest, text, groups);
    const Decoded scalar = decodeThrough(internal::Base64Path::scalar, text, groups);
    ASSERT_EQ(fast.ok, scalar.ok) << context;
    EXPECT_EQ(fast.bytes, scalar.bytes) << context;
}

bool inAlphabet(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

TEST(Base64, VectorPathAgreesWithScalarOnRandomInputs) {
    if (!internal::base64HasVectorPath()) {
        GTEST_SKIP() << "no vector path on this processor";
    }
    std::mt19937 rng(4);
    for (int round = 0; round < 3000; ++round) {
        // Mostly short texts around the 24-byte and 32-character blocks, some long ones.
        const std::size_t length = round % 100 == 0 ? 20000 + rng() % 100 : rng() % 300;
        Bytes bytes(length);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(rng());
        }
        const std::string scalar = encodeThrough(internal::Base64Path::scalar, bytes, rng, 7);
        const std::string fast = encodeThrough(internal::Base64Path::fastest, bytes, rng, 1 + rng() % 400);
        ASSERT_EQ(fast, scalar) << length;

        // Decoded at every alignment of the text in memory.
        const std::size_t shift = rng() % 4;
        std::vector<std::uint8_t> shifted(shift, 'A');
        shifted.insert(shifted.end(), fast.begin(), fast.end());
        const auto text = std::span<const std::uint8_t>(shifted).subspan(shift);
        const Decoded decoded = decodeThrough(internal::Base64Path::fastest, text, false);
        ASSERT_TRUE(decoded.ok) << length;
        EXPECT_EQ(decoded.bytes, bytes) << length;
        const std::size_t unpadded = length / 3 * 4;
        expectSameDecoding(text.first(unpadded), true, "groups of " + std::to_string(length));
    }
}

TEST(Base64, VectorPathAgreesWithScalarOnEverySingleCorruption) {
    if (!internal::base64HasVectorPath()) {
        GTEST_SKIP() << "no vector path on this processor";
    }
    // Texts of 3 vector blocks and a part, ending without padding and with
    // one or two "="; each position in turn gets each of the 256 byte values,
    // so every invalid character meets every lane of a block.
    std::mt19937 rng(5);
    for (const std::size_t length : {std::size_t{76}, std::size_t{77}, std::size_t{78}}) {
        Bytes bytes(length);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(rng());
        }
        const std::string valid = encodeThrough(internal::Base64Path::scalar, bytes, rng, 7);
        ASSERT_EQ(valid.size(), 104u);
        for (std::size_t position = 0; position < valid.size(); ++position) {
            for (int c = 0; c < 256; ++c) {
                Bytes text = toBytes(valid);
                text[position] = static_cast<std::uint8_t>(c);
                const std::string context = std::to_string(length) + " bytes, " + std::to_string(c) + " at " +
                                            std::to_string(position);
                expectSameDecoding(text, false, context);
                // A run of groups holds no padding: it decodes exactly when
                // every character is in the alphabet.
                const auto body = std::span<const std::uint8_t>(text).first(96);
                const bool allValid = std::all_of(body.begin(), body.end(), inAlphabet);
                ASSERT_EQ(decodeThrough(internal::Base64Path::fastest, body, true).ok, allValid) << context;
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
        }
    }
}

// Bytes cut off by truncate and everything cleared are wiped, so that no
// plaintext or key survives in freed memory; a public buffer skips the wipe.
TEST(ByteBuffer, TruncateWipesWhatItCutsOff) {
    const struct {
        const char* name;
        std::function<ByteBuffer()> make;
        bool markPublic;
        bool wiped;
    } cases[] = {
        {"small", [] { return ByteBuffer::uninitialized(4096); }, false, true},
        {"large, own pages", [] { return ByteBuffer::uninitialized(5u << 20); }, false, true},
        {"secret", [] { return ByteBuffer::secret(300); }, false, true},
        {"public", [] { return ByteBuffer::uninitialized(4096); }, true, false},
        {"secret marked public", [] { return ByteBuffer::secret(300); }, true, true},
    };
    for (const auto& c : cases) {
        ByteBuffer buffer = c.make();
        if (c.markPublic) {
            buffer.markContentsPublic();
        }
        const std::size_t size = buffer.size();
        std::memset(buffer.data(), 0xA5, size);
        buffer.truncate(10);
        ASSERT_EQ(buffer.size(), 10u) << c.name;
        // The storage is still the buffer's own: reading past the size is reading owned memory.
        const std::uint8_t* cut = buffer.data() + 10;
        const bool allZero = std::all_of(cut, cut + (size - 10), [](std::uint8_t b) { return b == 0; });
        EXPECT_EQ(allZero, c.wiped) << c.name;
        EXPECT_EQ(buffer.data()[9], 0xA5) << c.name << ": kept bytes changed";
    }
}

TEST(ByteBuffer, SecretnessMovesWithTheBytes) {
    ByteBuffer secret = ByteBuffer::secret(32);
    ASSERT_TRUE(secret.isSecret());
    EXPECT_TRUE(
        std::all_of(secret.bytes().begin(), secret.bytes().end(), [](std::uint8_t b) { return b == 0; }));
    ByteBuffer moved = std::move(secret);
    EXPECT_TRUE(moved.isSecret());
    EXPECT_FALSE(secret.isSecret());
    ByteBuffer assigned = ByteBuffer::uninitialized(8);
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.isSecret());
    EXPECT_EQ(assigned.size(), 32u);
}

TEST(Utf8, ValidatorTable) {
    const std::string run(17, 'a'); // puts the sequence after the 16-byte ASCII skip
    const struct {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"\xC2\x80", true},          // U+0080
        {"\xDF\xBF", true},          // U+07FF
        {"\xE0\xA0\x80", true},      // U+0800
        {"\xEF\xBB\xBF", true},      // U+FEFF
        {"\xED\x9F\xBF", true},      // U+D7FF, just below the surrogates
        {"\xF0\x90\x80\x80", true},  // U+10000
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\x80", false},             // lone continuation byte
        {"\xC0\x80", false},         // overlong NUL
        {"\xC1\xBF", false},         // overlong
        {"\xE0\x9F\xBF", false},     // overlong 3-byte
        {"\xED\xA0\x80", false},     // U+D800 surrogate
        {"\xF0\x8F\xBF\xBF", false}, // overlong 4-byte
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\xE2\x82", false},     // truncated at the end
        {"\xE2\x28\xA1", false}, // bad continuation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(internal::isValidUtf8(asSpan(c.bytes)), c.valid) << testing::PrintToString(c.bytes);
        const std::string late = run + std::string(c.bytes) + run;
        EXPECT_EQ(internal::isValidUtf8(asSpan(late)), c.valid)
            << "after ASCII: " << testing::PrintToString(c.bytes);
    }
}

// A plain reference decoder: reads each sequence's code point and checks
// its range, the definition that the table of lead and continuation bytes
// encodes.
bool referenceUtf8(const Bytes& b) {
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t lead = b[i];
        std::size_t length = lead < 0x80         ? 1
                             : (lead >> 5) == 6  ? 2
                             : (lead >> 4) == 14 ? 3
                             : (lead >> 3) == 30 ? 4
                                                 : 0;
        if (length == 0 || b.size() - i < length) {
            return false;
        }
        std::uint32_t cp = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (b[i + k] & 0x3Fu);
        }
        const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Each sequence, well-formed or not, at every position of a long ASCII text:
// the vector path checks 32 bytes at a time and carries state from one block
// into the next, so a sequence that starts in the last bytes of a block, or a
// cut-off one followed by a block of plain ASCII, is where it can go wrong.
TEST(Utf8, SequencesAtEveryPositionOfLongTexts) {
    const struct {
        std::string_view bytes;
        bool valid;
    } sequences[] = {
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x94\x92", true},
        {"\xC3", false},
        {"\xE2\x82", false},
        {"\xF0\x9F\x94", false},
        {"\x80", false},
        {"\xC0\x80", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xE0\x9F\xBF", false},
        {"\xFF", false},
    };
    for (const std::size_t length : {std::size_t{64}, std::size_t{65}, std::size_t{96}, std::size_t{200}}) {
        for (const auto& sequence : sequences) {
            for (std::size_t position = 0; position + sequence.bytes.size() <= length; ++position) {
                std::string text(length, 'a');
                text.replace(position, sequence.bytes.size(), sequence.bytes);
                const Bytes bytes = toBytes(text);
                ASSERT_EQ(referenceUtf8(bytes), sequence.valid) << "the table is wrong";
                EXPECT_EQ(internal::isValidUtf8(bytes), sequence.valid)
                    << testing::PrintToString(sequence.bytes) << " at " << position << " of " << length;
            }
        }
    }
    // The case that a vector path without its carry between blocks lets through.
    const std::string cutOffByAscii = std::string(31, 'a') + "\xC3" + std::string(32, 'a');
    EXPECT_FALSE(internal::isValidUtf8(asSpan(cutOffByAscii)));
}

TEST(Utf8, AgreesWithReferenceOnMutatedTexts) {
    // Long enough for the 32-byte vector path, with sequences across block
    // edges, and damaged at random places; also split into pieces as
    // decryptDocument checks them.
    const std::string pieces[] = {"a", "bc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x94\x92", "\xEF\xBB\xBF",
                                  "\n"};
    std::mt19937 rng(3);
    int invalidSeen = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t target = rng() % 300;
        while (text.size() < target) {
            text += pieces[rng() % std::size(pieces)];
        }
        Bytes bytes = toBytes(text);
        const int mutations = static_cast<int>(rng() % 3);
        for (int m = 0; m < mutations && !bytes.empty(); ++m) {
            bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        }
        const bool expected = referenceUtf8(bytes);
        invalidSeen += expected ? 0 : 1;
        ASSERT_EQ(internal::isValidUtf8(bytes), expected) << testing::PrintToString(bytes);

        bool valid = true;
        std::size_t settled = 0;
        std::size_t end = 0;
        while (end < bytes.size() && valid) {
            end = std::min(bytes.size(), end + 1 + rng() % 100);
            settled += internal::validateUtf8Prefix(std::span(bytes).subspan(settled, end - settled), valid);
        }
        ASSERT_EQ(valid && settled == bytes.size(), expected)
            << "in pieces: " << testing::PrintToString(bytes);

        // The same through the stream validator, cut anywhere, characters included.
        internal::Utf8StreamValidator stream;
        for (std::size_t offset = 0; offset < bytes.size();) {
            const std::size_t step = std::min<std::size_t>(bytes.size() - offset, 1 + rng() % 7);
            (void)stream.update(std::span(bytes).subspan(offset, step));
            offset += step;
        }
        ASSERT_EQ(stream.finish(), expected) << "streamed: " << testing::PrintToString(bytes);
    }
    EXPECT_GT(invalidSeen, 1000) << "the mutations should break many texts";
}

} // namespace
} // namespace plumewick::format::test
