// SPDX-License-Identifier: Apache-2.0
#include "SecretPages.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace plumewick::secure {

namespace {

// Maps private anonymous memory, rounding each request up to whole pages, and wipes it before
// unmapping. The capacity that allocation reports must be handed back on release, since it sets
// how many bytes are wiped, unlocked and unmapped.
std::size_t pageSize() noexcept {
    static const std::size_t size = [] {
        const long reported = ::sysconf(_SC_PAGESIZE);
        return reported > 0 ? static_cast<std::size_t>(reported) : std::size_t{4096};
    }();
    return size;
}

} // namespace

void* allocateSecretPages(std::size_t size, std::size_t& capacity) noexcept {
    const std::size_t page = pageSize();
    // The upper bound keeps the rounding sum below from wrapping to a small capacity.
    if (size == 0 || size > static_cast<std::size_t>(-1) - page) {
        capacity = 0;
        return nullptr;
    }
    // With 4096-byte pages, 32 bytes give 4127 / 4096 * 4096 = 4096, and 4097 bytes give 8192.
    capacity = (size + page - 1) / page * page;
    void* pages = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        capacity = 0;
        return nullptr;
    }
    (void)::mlock(pages, capacity);
#if defined(MADV_DONTDUMP)
    (void)::madvise(pages, capacity, MADV_DONTDUMP);
#endif
    return pages;
}

void releaseSecretPages(void* pages, std::size_t capacity) noexcept {
    if (pages == nullptr) {
        return;
    }
    // explicit_bzero is not removed as a dead store, however the pages are used next.
    ::explicit_bzero(pages, capacity);
    (void)::munlock(pages, capacity);
    (void)::munmap(pages, capacity);
}

} // namespace plumewick::secure
