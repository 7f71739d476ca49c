// SPDX-License-Identifier: Apache-2.0
#pragma once

// Damaged inputs, each named by its one defect and paired with the error the
// check that must catch it gives: sealed documents for the cipher, whole files
// for the file layer. The whole-buffer tests hold the readers to these errors;
// the stream tests hold the streaming reader to whatever the whole-buffer
// reader gives for the same bytes.

#include "TestSupport.h"

#include <algorithm>
#include <functional>
#include <random>

namespace plumewick::format::test {

// Builds two tables of broken inputs by sealing known texts and then changing, cutting or
// extending copies of the result. The first table damages the raw sealed bytes at fixed field
// offsets. The second damages either the finished Base64 text or the DEFLATE stream beneath it,
// which is encoded only afterwards, so the fault gets past the Base64 layer. The expected errors
// rely on the order of the checks: Base64, signature and length, password verifier, tag, and last
// the text's UTF-8. Random content comes from fixed seeds, so each run sees the same bytes.
inline constexpr std::string_view kDamagedPassword = "the right password";

// A row that gives three values is opened with the right password; a fourth value replaces it, as
// the rows with "wrong" do.
struct DamagedInput {
    std::string name;
    Bytes bytes;
    Expected expected;
    std::string password = std::string(kDamagedPassword);
};

// A sealed document, damaged byte by byte and cut at each edge of its fields.
inline std::vector<DamagedInput> damagedSealedDocuments() {
    const std::string text = "A document of some length, with a few words in it.";
    // The text is 50 bytes, so n is 130: the ciphertext fills offsets 64 to 113 and the tag 114 to
    // 129.
    const Bytes sealed = seal(text, kDamagedPassword);
    const std::size_t n = sealed.size();
    // Every offset below depends on this layout: 4 signature, 16 salt, 32 verifier, 12 nonce and
    // 16 tag bytes make 80, and the ciphertext is as long as the text. EXPECT is used because
    // gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(n, 80 + text.size());

    // Flipping one bit always changes the byte, and working on a copy leaves the other rows
    // undamaged.
    const auto flip = [&](std::size_t offset) {
        Bytes b = sealed;
        b[offset] ^= 0x01;
        return b;
    };
    // Keeps the first length bytes. Below 52 the header is incomplete, from 52 to 79 the nonce and
    // tag do not fit, and from 80 on only the tag can show the loss.
    const auto cut = [&](std::size_t length) {
        return Bytes(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(length));
    };
    Bytes appended = sealed;
    appended.push_back(0);
    // A damaged salt is expected to pass the verifier check and fail at the tag, so only damage to
    // the verifier itself reads as a wrong password. The last two rows are sealed intact around
    // bad UTF-8, so they pass the tag check and fail on the text.
    return {
        {"signature first byte", flip(0), kInvalidFormat},
        {"signature last byte", flip(3), kInvalidFormat},
        {"salt first byte", flip(4), kTagFails},
        {"salt last byte", flip(19), kTagFails},
        {"verifier first byte", flip(20), kWrongPassword},
        {"verifier last byte", flip(51), kWrongPassword},
        {"nonce first byte", flip(52), kTagFails},
        {"nonce last byte", flip(63), kTagFails},
        {"ciphertext first byte", flip(64), kTagFails},
        {"ciphertext last byte", flip(n - 17), kTagFails},
        {"tag first byte", flip(n - 16), kTagFails},
        {"tag last byte", flip(n - 1), kTagFails},
        {"empty", cut(0), kInvalidFormat},
        {"1 byte", cut(1), kInvalidFormat},
        {"3 bytes", cut(3), kInvalidFormat},
        {"signature only", cut(4), kInvalidFormat},
        {"inside the salt", cut(10), kInvalidFormat},
        {"one short of the header", cut(51), kInvalidFormat},
        {"header only", cut(52), kBoxTooShort},
        {"one short of nonce and tag", cut(79), kBoxTooShort},
        {"nonce and tag, no ciphertext", cut(80), kTagFails},
        {"last byte cut", cut(n - 1), kTagFails},
        {"byte appended", appended, kTagFails},
        {"not UTF-8 inside", seal("valid \xFF then", kDamagedPassword), kBadText},
        {"cut inside a character", seal("ends in \xE2\x82", kDamagedPassword), kBadText},
    };
}

// Whole files as a reader meets them.
inline std::vector<DamagedInput> damagedFiles() {
    const std::string password(kDamagedPassword);
    const Bytes small = fileFor("hello", password); // 116 bytes, ends "=="
    // 3080 bytes once sealed, above the 1024-byte threshold, so the file made from it holds a
    // compressed payload.
    const Bytes sealedLarge = seal(std::string(3000, 'L'), password);
    const Bytes large = toBytes(encodeDocumentFile(sealedLarge).value().bytes());
    // The same payload before Base64, so that rows can damage the DEFLATE layer and still encode
    // it as valid Base64.
    const Bytes storedStream = toBytes(compressPayload(sealedLarge).value().bytes());

    // Takes the bytes by value: each row starts from an intact copy of small, large or
    // storedStream.
    const auto edit = [](Bytes b, const std::function<void(Bytes&)>& change) {
        change(b);
        return b;
    };
    const Bytes zeros(16u << 20, 0);
    const Bytes bombStream = zlibCompress(zeros, 9, -15); // 16 MiB of zeros in about 16 KiB

    // A bomb's worth of zeros, then enough stored bytes that the whole stays
    // within the inflation bound while its start runs far ahead of it.
    const Bytes zerosThenStored = [&] {
        // Zeroed so that zlib finds null allocator fields and uses its default allocators.
        z_stream zs{};
        EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        const Bytes start(4u << 20, 0);
        // 10 MiB come out in all from a little over 6 MiB of stream, a ratio below 2, yet the
        // first 4 MiB come out of only a few KiB.
        Bytes rest(6u << 20);
        std::mt19937 rng(8);
        std::generate(rest.begin(), rest.end(), [&] { return static_cast<std::uint8_t>(rng()); });
        Bytes out(deflateBound(&zs, static_cast<uLong>(start.size() + rest.size())) + 64);
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        zs.next_in = const_cast<std::uint8_t*>(start.data());
        zs.avail_in = static_cast<uInt>(start.size());
        // Pushes out all the zeros at level 9 before the level changes.
        EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
        // Level 0 makes zlib write stored blocks. The random bytes are handed over only after this
        // call, because deflateParams would compress any input already waiting at the old level.
        EXPECT_EQ(deflateParams(&zs, 0, Z_DEFAULT_STRATEGY), Z_OK);
        zs.next_in = const_cast<std::uint8_t*>(rest.data());
        zs.avail_in = static_cast<uInt>(rest.size());
        EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
        out.resize(zs.total_out);
        deflateEnd(&zs);
        return out;
    }();

    // The fixed seed keeps this row's outcome the same on every run.
    std::mt19937 rng(7);
    Bytes randomBytes(500);
    std::generate(randomBytes.begin(), randomBytes.end(), [&] { return static_cast<std::uint8_t>(rng()); });

    // Bad Base64 wins over every later error, even a wrong password. A stream that does not
    // inflate cleanly is passed on as it stands and then fails as a sealed document, hence
    // kInvalidFormat. Raw DEFLATE has no checksum, so a changed byte inside a stored block is left
    // for the tag to catch.
    return {
        {"final newline", edit(small, [](Bytes& b) { b.push_back('\n'); }), kBadBase64},
        {"CRLF at the end",
         edit(small,
              [](Bytes& b) {
                  b.push_back('\r');
                  b.push_back('\n');
              }),
         kBadBase64},
        {"broken into lines", edit(large, [](Bytes& b) { b.insert(b.begin() + 76, '\n'); }), kBadBase64},
        {"space inside", edit(small, [](Bytes& b) { b[40] = ' '; }), kBadBase64},
        {"space replacing four characters", edit(small, [](Bytes& b) { b.insert(b.begin() + 40, 4, ' '); }),
         kBadBase64},
        {"leading byte-order mark",
         edit(small,
              [](Bytes& b) {
                  // Three mark bytes plus one letter keep the length a multiple of 4 (116 becomes
                  // 120), so the characters must be refused, not the length.
                  b.insert(b.begin(), {0xEF, 0xBB, 0xBF, 'A'});
              }),
         kBadBase64},
        {"not UTF-8", edit(small, [](Bytes& b) { b[10] = 0xFF; }), kBadBase64},
        {"UTF-8 but not ASCII",
         edit(small,
              [](Bytes& b) {
                  // Overwrites two characters with one two-byte UTF-8 sequence, leaving the length
                  // at 116.
                  b[10] = 0xC3;
                  b[11] = 0xA9;
              }),
         kBadBase64},
        {"URL-safe alphabet", edit(small, [](Bytes& b) { b[10] = '-'; }), kBadBase64},
        {"length not a multiple of 4", edit(small, [](Bytes& b) { b.pop_back(); }), kBadBase64},
        {"padding dropped", edit(small, [](Bytes& b) { b.erase(b.end() - 2, b.end()); }), kBadBase64},
        {"padding in the middle", edit(large, [](Bytes& b) { b[500] = '='; }), kBadBase64},
        {"padding deep in a long file", edit(large, [](Bytes& b) { b[b.size() - 9] = '='; }), kBadBase64},
        {"non-canonical padding bits", edit(small, [](Bytes& b) { b[b.size() - 3] = 'R'; }), kBadBase64},
        {"bad character after a wrong password's verifier",
         edit(large, [](Bytes& b) { b[b.size() - 5] = '*'; }), kBadBase64, "wrong"},
        {"empty file", Bytes{}, kInvalidFormat},
        {"Base64 of foreign bytes", base64File(randomBytes), kInvalidFormat},
        {"zlib-wrapped stream", base64File(zlibCompress(sealedLarge, 6, 15)), kInvalidFormat},
        {"gzip stream", base64File(zlibCompress(sealedLarge, 6, 31)), kInvalidFormat},
        {"DEFLATE stream cut short", base64File(Bytes(storedStream.begin(), storedStream.end() - 1)),
         kInvalidFormat},
        {"DEFLATE block length damaged", base64File(edit(storedStream, [](Bytes& b) { b[1] ^= 0x40; })),
         kInvalidFormat},
        {"bytes after the DEFLATE stream", base64File(edit(storedStream, [](Bytes& b) { b.push_back(0); })),
         kInvalidFormat},
        {"DEFLATE bomb", base64File(bombStream), kInvalidFormat},
        {"zeros running ahead, then stored bytes", base64File(zerosThenStored), kInvalidFormat},
        {"ciphertext damaged inside a stored block",
         base64File(edit(storedStream, [](Bytes& b) { b[200] ^= 1; })), kTagFails},
        {"compressed, wrong password", large, kWrongPassword, "wrong"},
        {"uncompressed, wrong password", small, kWrongPassword, "wrong"},
    };
}

} // namespace plumewick::format::test
