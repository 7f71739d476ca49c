// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>

namespace plumewick::secure {

// Memory for key material and passwords, in whole pages of its own: locked
// into RAM where the process's RLIMIT_MEMLOCK allows, so that it never reaches
// swap, and marked MADV_DONTDUMP, so that it stays out of any core dump. Both
// are best effort: a limit that is too small, or a kernel without the advice,
// leaves ordinary zero-filled memory, and no error is reported for it.

// Returns zero-filled pages holding at least size bytes (capacity receives
// their length), or nullptr when the system has no memory to give.
[[nodiscard]] void* allocateSecretPages(std::size_t size, std::size_t& capacity) noexcept;

// Wipes all capacity bytes, unlocks and returns the pages.
void releaseSecretPages(void* pages, std::size_t capacity) noexcept;

} // namespace plumewick::secure
