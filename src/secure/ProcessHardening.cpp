// SPDX-License-Identifier: Apache-2.0
#include "ProcessHardening.h"

#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace plumewick::secure {

// Lowers the core limit, then on Linux clears the dumpable flag, and folds both results into one.
bool disableCoreDumps() noexcept {
    const rlimit none{0, 0};
    bool ok = ::setrlimit(RLIMIT_CORE, &none) == 0;
#if defined(__linux__)
    // The call stands before "&& ok" so that it still runs when setrlimit has failed.
    ok = ::prctl(PR_SET_DUMPABLE, 0L, 0L, 0L, 0L) == 0 && ok;
#endif
    return ok;
}

} // namespace plumewick::secure
