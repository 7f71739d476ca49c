// SPDX-License-Identifier: Apache-2.0
#include "FreedMemory.h"

// Any C library header tells which library this is (glibc defines __GLIBC__).
#include <cstddef>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plumewick {

void releaseFreedMemory() noexcept {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace plumewick
