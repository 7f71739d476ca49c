#pragma once

// Internal to the format library, its tests and the etxt tool (which refuses
// to seal input that the editor could not open).

#include <cstdint>
#include <span>

namespace plumewick::format::internal {

// Well-formed UTF-8 per RFC 3629 / Unicode table 3-7: no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequence at the end.
[[nodiscard]] bool isValidUtf8(std::span<const std::uint8_t> bytes) noexcept;

} // namespace plumewick::format::internal
