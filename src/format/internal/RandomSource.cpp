// SPDX-License-Identifier: Apache-2.0
#include "RandomSource.h"

#include <climits>
#include <openssl/rand.h>

namespace plumewick::format::internal {

namespace {

thread_local ScopedRandomOverride::Source overrideSource = nullptr;
thread_local void* overrideContext = nullptr;

} // namespace

bool fillRandom(std::span<std::uint8_t> bytes) noexcept {
    if (overrideSource != nullptr) {
        return overrideSource(bytes, overrideContext);
    }
    // Salts and nonces are a few bytes; nothing here asks for more than an int holds.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    return RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1;
}

ScopedRandomOverride::ScopedRandomOverride(Source source, void* context) noexcept
    : previousSource_(overrideSource)
    , previousContext_(overrideContext) {
    overrideSource = source;
    overrideContext = context;
}

ScopedRandomOverride::~ScopedRandomOverride() {
    overrideSource = previousSource_;
    overrideContext = previousContext_;
}

} // namespace plumewick::format::internal
