// SPDX-License-Identifier: Apache-2.0
#include "Base64.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PLUMEWICK_BASE64_AVX2 1
#endif

namespace plumewick::format::internal {

namespace {

static_assert(std::endian::native == std::endian::little, "the Base64 tables assume a little-endian machine");

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for each 12-bit group, stored so that a little-endian
// 16-bit write puts them in order: half the lookups of a 64-entry table.
constexpr std::array<std::uint16_t, 4096> makePairTable() {
    std::array<std::uint16_t, 4096> table{};
    for (unsigned i = 0; i < 4096; ++i) {
        const auto first = static_cast<std::uint8_t>(kAlphabet[i >> 6]);
        const auto second = static_cast<std::uint8_t>(kAlphabet[i & 63]);
        table[i] = static_cast<std::uint16_t>(first | (second << 8));
    }
    return table;
}
constexpr auto kPairTable = makePairTable();

// Decoding tables, one per position in a group of four characters, holding the
// 6-bit value already shifted into place in the 24-bit group. Characters
// outside the alphabet (including "=") carry bits above the 24, so ORing the
// four lookups both assembles the group and flags an invalid character.
constexpr std::uint32_t kInvalid = 0xFF000000u;

constexpr std::array<std::uint32_t, 256> makeDecodeTable(unsigned shift) {
    std::array<std::uint32_t, 256> table{};
    for (auto& entry : table) {
        entry = kInvalid;
    }
    for (unsigned i = 0; i < 64; ++i) {
        table[static_cast<std::uint8_t>(kAlphabet[i])] = i << shift;
    }
    return table;
}
constexpr auto kDecode0 = makeDecodeTable(18);
constexpr auto kDecode1 = makeDecodeTable(12);
constexpr auto kDecode2 = makeDecodeTable(6);
constexpr auto kDecode3 = makeDecodeTable(0);

#ifdef PLUMEWICK_BASE64_AVX2
// Vector code after Muła and Lemire ("Faster Base64 encoding and decoding
// using AVX2 instructions", 2018): 24 bytes become 32 characters, and back,
// per step. It runs only on processors that report AVX2; everything else,
// and every piece too short for a step, takes the scalar code.

#define PW_B(x) static_cast<char>(x)

// Encodes whole 24-byte blocks; returns the number of bytes consumed.
__attribute__((target("avx2"))) std::size_t encodeBlocksAvx2(const std::uint8_t* in, std::size_t count,
                                                             std::uint8_t* out) noexcept {
    // Each 32-bit lane receives bytes b1 b0 b2 b1 of its 3-byte group, so
    // that the four 6-bit fields can be moved into place by two multiplies.
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    // Offset from each 6-bit value to its character, chosen by its range.
    const __m256i offsets =
        _mm256_setr_epi8(PW_B('a' - 26), PW_B('0' - 52), PW_B('0' - 52), PW_B('0' - 52), PW_B('0' - 52),
                         PW_B('0' - 52), PW_B('0' - 52), PW_B('0' - 52), PW_B('0' - 52), PW_B('0' - 52),
                         PW_B('0' - 52), PW_B('+' - 62), PW_B('/' - 63), PW_B('A'), 0, 0, //
                         PW_B('a' - 26), PW_B('0' - 52), PW_B('0' - 52), PW_B('0' - 52), PW_B('0' - 52),
                         PW_B('0' - 52), PW_B('0' - 52), PW_B('0' - 52), PW_B('0' - 52), PW_B('0' - 52),
                         PW_B('0' - 52), PW_B('+' - 62), PW_B('/' - 63), PW_B('A'), 0, 0);
    std::size_t i = 0;
    std::size_t o = 0;
    for (; i + 24 <= count; i += 24, o += 32) {
        // Exactly 24 bytes are read: 16, then 8 more shifted in behind the last 4 of the first load.
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i rest = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i + 16));
        const __m128i second = _mm_alignr_epi8(rest, first, 12);
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        v = _mm256_shuffle_epi8(v, spread);
        const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)),
                                                _mm256_set1_epi32(0x04000040));
        const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)),
                                               _mm256_set1_epi32(0x01000010));
        const __m256i values = _mm256_or_si256(high, low);
        // 0..25 -> 13, 26..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12.
        __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
        const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
        range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
        const __m256i chars = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), values);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), chars);
    }
    return i;
}

// Decodes whole 32-character blocks. Returns the number of characters
// consumed; stops in front of the first block that holds a character outside
// the alphabet ("=" included), which the caller then hands to the scalar code.
__attribute__((target("avx2"))) std::size_t decodeBlocksAvx2(const std::uint8_t* in, std::size_t count,
                                                             std::uint8_t* out) noexcept {
    // Two lookups by the low and the high nibble of each character give bit
    // sets whose AND is zero exactly for the 64 characters of the alphabet.
    const __m256i lowNibbleClass = _mm256_setr_epi8(
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A, //
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highNibbleClass = _mm256_setr_epi8(
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, //
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // Offset from a valid character to its 6-bit value, by its high nibble
    // ("/" shares "+"'s nibble and is told apart by one compare).
    const __m256i offsets =
        _mm256_setr_epi8(0, 16, 19, 4, PW_B(-65), PW_B(-65), PW_B(-71), PW_B(-71), 0, 0, 0, 0, 0, 0, 0, 0, //
                         0, 16, 19, 4, PW_B(-65), PW_B(-65), PW_B(-71), PW_B(-71), 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    // From each 32-bit lane of a 24-bit group, its three bytes in order, then
    // the two 12-byte halves joined.
    const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                            2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t i = 0;
    std::size_t o = 0;
    for (; i + 32 <= count; i += 32, o += 24) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
        const __m256i lowClass = _mm256_shuffle_epi8(lowNibbleClass, _mm256_and_si256(chars, nibble));
        const __m256i highClass = _mm256_shuffle_epi8(highNibbleClass, high);
        if (!_mm256_testz_si256(lowClass, highClass)) {
            break;
        }
        const __m256i isSlash = _mm256_cmpeq_epi8(chars, slash);
        const __m256i values =
            _mm256_add_epi8(chars, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(isSlash, high)));
        // Pairs of 6-bit values into 12 bits, pairs of those into 24.
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, gather), join);
        // Exactly 24 bytes are written, so the output needs no slack.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o + 16), _mm256_extracti128_si256(packed, 1));
    }
    return i;
}

#undef PW_B

bool haveAvx2() noexcept {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// Encodes whole 3-byte groups: count must be a multiple of 3.
std::size_t encodeGroups(const std::uint8_t* in, std::size_t count, std::uint8_t* out, bool vector) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
#ifdef PLUMEWICK_BASE64_AVX2
    if (vector) {
        i = encodeBlocksAvx2(in, count, out);
        o = i / 3 * 4;
    }
#else
    (void)vector;
#endif
    // Six input bytes per step through one 8-byte load (the loop stops while
    // two bytes of slack remain, so the load never reads past the input).
    while (i + 8 <= count) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        word = __builtin_bswap64(word) >> 16; // the 48 bits of six bytes, first byte highest
        const std::uint64_t chars = std::uint64_t{kPairTable[(word >> 36) & 0xFFF]} |
                                    std::uint64_t{kPairTable[(word >> 24) & 0xFFF]} << 16 |
                                    std::uint64_t{kPairTable[(word >> 12) & 0xFFF]} << 32 |
                                    std::uint64_t{kPairTable[word & 0xFFF]} << 48;
        std::memcpy(out + o, &chars, 8);
        i += 6;
        o += 8;
    }
    for (; i + 3 <= count; i += 3, o += 4) {
        const std::uint32_t group = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
        const std::uint16_t high = kPairTable[group >> 12];
        const std::uint16_t low = kPairTable[group & 0xFFF];
        std::memcpy(out + o, &high, 2);
        std::memcpy(out + o + 2, &low, 2);
    }
    return o;
}

} // namespace

bool base64HasVectorPath() noexcept {
#ifdef PLUMEWICK_BASE64_AVX2
    return haveAvx2();
#else
    return false;
#endif
}

void Base64Encoder::update(std::span<const std::uint8_t> bytes) noexcept {
    const std::uint8_t* in = bytes.data();
    std::size_t count = bytes.size();
    while (carryLength_ != 0 && carryLength_ < 3 && count != 0) {
        if (carryLength_ == 2) {
            const std::uint8_t group[3] = {carry_[0], carry_[1], *in};
            written_ += encodeGroups(group, 3, out_ + written_, false);
            carryLength_ = 0;
        } else {
            carry_[carryLength_++] = *in;
        }
        ++in;
        --count;
    }
    if (count == 0) {
        return;
    }
    const std::size_t whole = count / 3 * 3;
    written_ += encodeGroups(in, whole, out_ + written_, vector_);
    for (std::size_t i = whole; i < count; ++i) {
        carry_[carryLength_++] = in[i];
    }
}

std::size_t Base64Encoder::finish() noexcept {
    if (carryLength_ != 0) {
        const std::uint32_t group =
            std::uint32_t{carry_[0]} << 16 | (carryLength_ == 2 ? std::uint32_t{carry_[1]} << 8 : 0u);
        std::uint8_t* out = out_ + written_;
        out[0] = static_cast<std::uint8_t>(kAlphabet[group >> 18]);
        out[1] = static_cast<std::uint8_t>(kAlphabet[(group >> 12) & 63]);
        out[2] =
            carryLength_ == 2 ? static_cast<std::uint8_t>(kAlphabet[(group >> 6) & 63]) : std::uint8_t{'='};
        out[3] = '=';
        written_ += 4;
        carry_[0] = carry_[1] = 0;
        carryLength_ = 0;
    }
    return written_;
}

bool base64DecodedLength(std::span<const std::uint8_t> text, std::size_t& length) noexcept {
    const std::size_t size = text.size();
    if (size % 4 != 0) {
        return false;
    }
    std::size_t padding = 0;
    if (size != 0 && text[size - 1] == '=') {
        padding = text[size - 2] == '=' ? 2 : 1;
    }
    length = size / 4 * 3 - padding;
    return true;
}

namespace {

// Decodes groupCount groups of four characters without padding. Returns the
// accumulated lookups; any bit in kInvalid marks a refused character.
std::uint32_t decodeGroups(const std::uint8_t* in, std::size_t groupCount, std::uint8_t* out,
                           Base64Path path) noexcept {
    std::uint32_t flags = 0;
    std::size_t g = 0;
    std::size_t o = 0;
#ifdef PLUMEWICK_BASE64_AVX2
    // The vector code stops at a block it refuses; the scalar code below
    // then reads that block and reaches the same verdict as on its own.
    if (path == Base64Path::fastest && haveAvx2()) {
        g = decodeBlocksAvx2(in, groupCount * 4, out) / 4;
        o = g * 3;
    }
#else
    (void)path;
#endif
    // Two groups per step, written as one 8-byte store of which 6 bytes count;
    // a third group of this run always follows, so the two slack bytes land
    // on output that it overwrites next.
    for (; g + 3 <= groupCount; g += 2, o += 6) {
        const std::uint8_t* p = in + g * 4;
        const std::uint32_t a = kDecode0[p[0]] | kDecode1[p[1]] | kDecode2[p[2]] | kDecode3[p[3]];
        const std::uint32_t b = kDecode0[p[4]] | kDecode1[p[5]] | kDecode2[p[6]] | kDecode3[p[7]];
        flags |= a | b;
        const std::uint64_t word = __builtin_bswap64(std::uint64_t{a} << 40 | std::uint64_t{b} << 16);
        std::memcpy(out + o, &word, 8);
    }
    for (; g < groupCount; ++g, o += 3) {
        const std::uint8_t* p = in + g * 4;
        const std::uint32_t a = kDecode0[p[0]] | kDecode1[p[1]] | kDecode2[p[2]] | kDecode3[p[3]];
        flags |= a;
        out[o] = static_cast<std::uint8_t>(a >> 16);
        out[o + 1] = static_cast<std::uint8_t>(a >> 8);
        out[o + 2] = static_cast<std::uint8_t>(a);
    }
    return flags;
}

} // namespace

bool base64DecodeGroups(std::span<const std::uint8_t> text, std::uint8_t* out, Base64Path path) noexcept {
    if (text.size() % 4 != 0) {
        return false;
    }
    return (decodeGroups(text.data(), text.size() / 4, out, path) & kInvalid) == 0;
}

bool base64Decode(std::span<const std::uint8_t> text, std::uint8_t* out, Base64Path path) noexcept {
    const std::size_t size = text.size();
    if (size % 4 != 0) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    const std::uint8_t* in = text.data();
    // Every group but the last is free of padding; the last one yields at
    // least one byte, which is not enough slack for the 8-byte stores.
    const std::size_t fullGroups = size / 4 - 1;
    if ((decodeGroups(in, fullGroups, out, path) & kInvalid) != 0) {
        return false;
    }
    const std::size_t o = fullGroups * 3;

    const std::uint8_t* p = in + fullGroups * 4;
    if (p[3] != '=') {
        const std::uint32_t a = kDecode0[p[0]] | kDecode1[p[1]] | kDecode2[p[2]] | kDecode3[p[3]];
        if ((a & kInvalid) != 0) {
            return false;
        }
        out[o] = static_cast<std::uint8_t>(a >> 16);
        out[o + 1] = static_cast<std::uint8_t>(a >> 8);
        out[o + 2] = static_cast<std::uint8_t>(a);
    } else if (p[2] != '=') {
        const std::uint32_t a = kDecode0[p[0]] | kDecode1[p[1]] | kDecode2[p[2]];
        if ((a & kInvalid) != 0 || (a & 0xFF) != 0) {
            return false;
        }
        out[o] = static_cast<std::uint8_t>(a >> 16);
        out[o + 1] = static_cast<std::uint8_t>(a >> 8);
    } else {
        const std::uint32_t a = kDecode0[p[0]] | kDecode1[p[1]];
        if ((a & kInvalid) != 0 || (a & 0xFFFF) != 0) {
            return false;
        }
        out[o] = static_cast<std::uint8_t>(a >> 16);
    }
    return true;
}

} // namespace plumewick::format::internal
