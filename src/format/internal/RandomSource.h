// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the format library and its tests: not installed, not on the
// include path of other layers.

#include <cstdint>
#include <span>

namespace plumewick::format::internal {

// Fills the bytes from the system's cryptographically secure random source
// (OpenSSL's RAND_bytes). Returns false when the source fails; callers turn
// that into an error and never fall back to fixed bytes.
[[nodiscard]] bool fillRandom(std::span<std::uint8_t> bytes) noexcept;

// Replaces the random source on the current thread for the life of the object,
// so that a test can fix the salt and the nonce (known-answer vectors) or make
// the source fail. Production code has no reason to construct one.
class ScopedRandomOverride {
public:
    using Source = bool (*)(std::span<std::uint8_t> bytes, void* context);

    ScopedRandomOverride(Source source, void* context) noexcept;
    ~ScopedRandomOverride();
    ScopedRandomOverride(const ScopedRandomOverride&) = delete;
    ScopedRandomOverride& operator=(const ScopedRandomOverride&) = delete;

private:
    Source previousSource_;
    void* previousContext_;
};

} // namespace plumewick::format::internal
