// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the format library and its tests.

#include <cstddef>

namespace plumewick::format::internal {

// Asks whether the next allocation of this library may go ahead. Every
// ByteBuffer storage and every zlib allocation asks first, so that a test can
// make the Nth one fail and see out of memory end as an error value.
[[nodiscard]] bool allocationAllowed() noexcept;

// Lets the next `allowed` allocations on the current thread succeed and makes
// every one after them fail, for the life of the object. Production code has
// no reason to construct one.
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(std::size_t allowed) noexcept;
    ~ScopedAllocationFailure();
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

    // Whether an allocation was refused while the object lived.
    bool refusedAny() const noexcept;

private:
    bool previousActive_;
    std::size_t previousAllowed_;
    bool previousRefused_;
};

} // namespace plumewick::format::internal
