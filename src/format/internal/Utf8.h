// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the format library, its tests and the etxt tool (which refuses
// to seal input that the editor could not open).

#include <cstddef>
#include <cstdint>
#include <span>

namespace plumewick::format::internal {

// Well-formed UTF-8 per RFC 3629 / Unicode table 3-7: no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequence at the end.
[[nodiscard]] bool isValidUtf8(std::span<const std::uint8_t> bytes) noexcept;

// Validates bytes that begin at a character boundary and may end inside a
// character, so that a long text can be checked piece by piece while it is
// still in cache. Returns how many bytes were settled: all of them, or up to
// the start of a sequence that the span cuts off (validate from there on with
// the next piece). valid becomes false on any malformed sequence.
[[nodiscard]] std::size_t validateUtf8Prefix(std::span<const std::uint8_t> bytes, bool& valid) noexcept;

// Checks a text that arrives in pieces cut anywhere, a character's bytes
// included: a sequence cut off at the end of one piece is completed from the
// next.
class Utf8StreamValidator {
public:
    // Checks the next piece; false once the text is known not to be UTF-8.
    bool update(std::span<const std::uint8_t> piece) noexcept;
    // Whether the whole text was UTF-8: nothing malformed, nothing left cut off at its end.
    [[nodiscard]] bool finish() const noexcept { return valid_ && carryLength_ == 0; }

private:
    std::uint8_t carry_[4] = {0, 0, 0, 0};
    std::size_t carryLength_ = 0;
    bool valid_ = true;
};

} // namespace plumewick::format::internal
