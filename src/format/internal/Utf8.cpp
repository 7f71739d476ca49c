// SPDX-License-Identifier: Apache-2.0
#include "Utf8.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define PLUMEWICK_UTF8_AVX2 1
#endif

namespace plumewick::format::internal {

namespace {

enum class Scan { valid, invalid, cutOff };

// Byte-wise check of one sequence at p[i]; advances i past it.
Scan scanSequence(const std::uint8_t* p, std::size_t size, std::size_t& i) noexcept {
    const std::uint8_t lead = p[i];
    std::size_t length;
    std::uint8_t low = 0x80; // allowed range of the second byte
    std::uint8_t high = 0xBF;
    if (lead < 0x80) {
        ++i;
        return Scan::valid;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0; // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F; // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F; // nothing above U+10FFFF
        }
    } else {
        return Scan::invalid;
    }
    // Check the bytes that are there; a sequence that is right so far but
    // runs past the end is cut off, not wrong.
    const std::size_t available = size - i;
    if (available >= 2 && (p[i + 1] < low || p[i + 1] > high)) {
        return Scan::invalid;
    }
    for (std::size_t k = 2; k < length && k < available; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) {
            return Scan::invalid;
        }
    }
    if (available < length) {
        return Scan::cutOff;
    }
    i += length;
    return Scan::valid;
}

std::size_t scalarPrefix(const std::uint8_t* p, std::size_t size, std::size_t i, bool& valid) noexcept {
    while (i < size) {
        // Skip runs of ASCII 8 bytes at a time.
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) != 0) {
                break;
            }
            i += 8;
        }
        const std::size_t stop = i + 16 < size ? i + 16 : size;
        while (i < stop) {
            const std::size_t at = i;
            switch (scanSequence(p, size, i)) {
            case Scan::valid:
                break;
            case Scan::invalid:
                valid = false;
                return at;
            case Scan::cutOff:
                return at;
            }
        }
    }
    return size;
}

#ifdef PLUMEWICK_UTF8_AVX2
// Vectorised check of 32 bytes at a time, after the method of Keiser and
// Lemire ("Validating UTF-8 in less than one instruction per byte", 2021):
// three nibble lookups classify each pair of adjacent bytes by the errors it
// could be part of; their AND is non-zero exactly where the pair is malformed,
// and a further test catches missing or surplus third and fourth bytes.
constexpr std::uint8_t kTooShort = 1 << 0;
constexpr std::uint8_t kTooLong = 1 << 1;
constexpr std::uint8_t kOverlong3 = 1 << 2;
constexpr std::uint8_t kTooLarge = 1 << 3;
constexpr std::uint8_t kSurrogate = 1 << 4;
constexpr std::uint8_t kOverlong2 = 1 << 5;
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;
constexpr std::uint8_t kTwoConts = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

#define PW_TABLE(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)
#define PW_B(x) static_cast<char>(x)

template <int N> __attribute__((target("avx2"))) inline __m256i shiftIn(__m256i input, __m256i prior) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prior, input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) std::size_t avx2Blocks(const std::uint8_t* p, std::size_t blocks, bool& valid,
                                                       bool& endsCutOff) noexcept {
    const __m256i byte1High = PW_TABLE(
        PW_B(kTooLong), PW_B(kTooLong), PW_B(kTooLong), PW_B(kTooLong), PW_B(kTooLong), PW_B(kTooLong),
        PW_B(kTooLong), PW_B(kTooLong), PW_B(kTwoConts), PW_B(kTwoConts), PW_B(kTwoConts), PW_B(kTwoConts),
        PW_B(kTooShort | kOverlong2), PW_B(kTooShort), PW_B(kTooShort | kOverlong3 | kSurrogate),
        PW_B(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4));
    const __m256i byte1Low = PW_TABLE(
        PW_B(kCarry | kOverlong3 | kOverlong2 | kOverlong4), PW_B(kCarry | kOverlong2), PW_B(kCarry),
        PW_B(kCarry), PW_B(kCarry | kTooLarge), PW_B(kCarry | kTooLarge | kTooLarge1000),
        PW_B(kCarry | kTooLarge | kTooLarge1000), PW_B(kCarry | kTooLarge | kTooLarge1000),
        PW_B(kCarry | kTooLarge | kTooLarge1000), PW_B(kCarry | kTooLarge | kTooLarge1000),
        PW_B(kCarry | kTooLarge | kTooLarge1000), PW_B(kCarry | kTooLarge | kTooLarge1000),
        PW_B(kCarry | kTooLarge | kTooLarge1000), PW_B(kCarry | kTooLarge | kTooLarge1000 | kSurrogate),
        PW_B(kCarry | kTooLarge | kTooLarge1000), PW_B(kCarry | kTooLarge | kTooLarge1000));
    const __m256i byte2High =
        PW_TABLE(PW_B(kTooShort), PW_B(kTooShort), PW_B(kTooShort), PW_B(kTooShort), PW_B(kTooShort),
                 PW_B(kTooShort), PW_B(kTooShort), PW_B(kTooShort),
                 PW_B(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4),
                 PW_B(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge),
                 PW_B(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge),
                 PW_B(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge), PW_B(kTooShort),
                 PW_B(kTooShort), PW_B(kTooShort), PW_B(kTooShort));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // Bytes above these in the last three positions start a sequence that
    // the block cuts off.
    const __m256i incompleteAbove =
        _mm256_setr_epi8(PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF),
                         PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF),
                         PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF),
                         PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF), PW_B(0xFF),
                         PW_B(0xFF), PW_B(0xF0 - 1), PW_B(0xE0 - 1), PW_B(0xC0 - 1));

    __m256i prior = _mm256_setzero_si256();
    __m256i error = _mm256_setzero_si256();
    __m256i priorIncomplete = _mm256_setzero_si256();
    for (std::size_t b = 0; b < blocks; ++b) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + b * 32));
        if (_mm256_movemask_epi8(input) == 0) {
            error = _mm256_or_si256(error, priorIncomplete); // a sequence cut off by ASCII
            priorIncomplete = _mm256_setzero_si256();
        } else {
            const __m256i prev1 = shiftIn<1>(input, prior);
            const __m256i b1h =
                _mm256_shuffle_epi8(byte1High, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
            const __m256i b1l = _mm256_shuffle_epi8(byte1Low, _mm256_and_si256(prev1, nibble));
            const __m256i b2h =
                _mm256_shuffle_epi8(byte2High, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
            const __m256i special = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
            const __m256i prev2 = shiftIn<2>(input, prior);
            const __m256i prev3 = shiftIn<3>(input, prior);
            const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(PW_B(0xE0 - 0x80)));
            const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(PW_B(0xF0 - 0x80)));
            const __m256i must23 =
                _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(PW_B(0x80)));
            error = _mm256_or_si256(error, _mm256_xor_si256(must23, special));
            priorIncomplete = _mm256_subs_epu8(input, incompleteAbove);
        }
        prior = input;
    }
    valid = _mm256_testz_si256(error, error) != 0;
    endsCutOff = _mm256_testz_si256(priorIncomplete, priorIncomplete) == 0;
    return blocks * 32;
}

bool haveAvx2() noexcept {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

} // namespace

std::size_t validateUtf8Prefix(std::span<const std::uint8_t> bytes, bool& valid) noexcept {
    const std::uint8_t* p = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
#ifdef PLUMEWICK_UTF8_AVX2
    if (haveAvx2() && size >= 64) {
        bool blocksValid = true;
        bool endsCutOff = false;
        i = avx2Blocks(p, size / 32, blocksValid, endsCutOff);
        if (!blocksValid) {
            valid = false;
            return 0;
        }
        if (endsCutOff) {
            // Back up to the lead byte of the sequence the last block cut
            // off; the byte-wise check goes on from there.
            std::size_t back = 1;
            while (back < 4 && (p[i - back] & 0xC0) == 0x80) {
                ++back;
            }
            i -= back;
        }
    }
#endif
    return scalarPrefix(p, size, i, valid);
}

bool isValidUtf8(std::span<const std::uint8_t> bytes) noexcept {
    bool valid = true;
    return validateUtf8Prefix(bytes, valid) == bytes.size() && valid;
}

bool Utf8StreamValidator::update(std::span<const std::uint8_t> piece) noexcept {
    if (!valid_ || piece.empty()) {
        return valid_;
    }
    if (carryLength_ != 0) {
        // The carried lead byte and its first continuation bytes, completed
        // with up to three bytes of the piece: enough for any sequence.
        std::uint8_t joined[7];
        std::memcpy(joined, carry_, carryLength_);
        const std::size_t borrowed = piece.size() < 3 ? piece.size() : 3;
        std::memcpy(joined + carryLength_, piece.data(), borrowed);
        const std::size_t settled = validateUtf8Prefix({joined, carryLength_ + borrowed}, valid_);
        if (!valid_) {
            return false;
        }
        if (settled == 0) { // still cut off: the piece was shorter than the rest of the sequence
            std::memcpy(carry_ + carryLength_, piece.data(), borrowed);
            carryLength_ += borrowed;
            return true;
        }
        piece = piece.subspan(settled - carryLength_);
        carryLength_ = 0;
    }
    const std::size_t settled = validateUtf8Prefix(piece, valid_);
    if (!valid_) {
        return false;
    }
    carryLength_ = piece.size() - settled;
    std::memcpy(carry_, piece.data() + settled, carryLength_);
    return true;
}

} // namespace plumewick::format::internal
