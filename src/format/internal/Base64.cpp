#include "Base64.h"

#include <array>
#include <bit>
#include <cstring>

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

// Encodes whole 3-byte groups: count must be a multiple of 3.
std::size_t encodeGroups(const std::uint8_t* in, std::size_t count, std::uint8_t* out) noexcept {
    std::size_t i = 0;
    std::size_t o = 0;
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

void Base64Encoder::update(std::span<const std::uint8_t> bytes) noexcept {
    const std::uint8_t* in = bytes.data();
    std::size_t count = bytes.size();
    while (carryLength_ != 0 && carryLength_ < 3 && count != 0) {
        if (carryLength_ == 2) {
            const std::uint8_t group[3] = {carry_[0], carry_[1], *in};
            written_ += encodeGroups(group, 3, out_ + written_);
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
    written_ += encodeGroups(in, whole, out_ + written_);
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
std::uint32_t decodeGroups(const std::uint8_t* in, std::size_t groupCount, std::uint8_t* out) noexcept {
    std::uint32_t flags = 0;
    std::size_t g = 0;
    std::size_t o = 0;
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

bool base64DecodeGroups(std::span<const std::uint8_t> text, std::uint8_t* out) noexcept {
    if (text.size() % 4 != 0) {
        return false;
    }
    return (decodeGroups(text.data(), text.size() / 4, out) & kInvalid) == 0;
}

bool base64Decode(std::span<const std::uint8_t> text, std::uint8_t* out) noexcept {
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
    if ((decodeGroups(in, fullGroups, out) & kInvalid) != 0) {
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
