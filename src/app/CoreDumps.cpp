#include "CoreDumps.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace plumewick {

bool disableCoreDumps() {
    bool ok = true;
#ifdef Q_OS_UNIX
    const rlimit none{0, 0};
    ok = setrlimit(RLIMIT_CORE, &none) == 0 && ok;
#endif
#ifdef Q_OS_LINUX
    // A core pattern piping to a crash handler ignores RLIMIT_CORE; this does not.
    ok = prctl(PR_SET_DUMPABLE, 0L, 0L, 0L, 0L) == 0 && ok;
#endif
    return ok;
}

} // namespace plumewick
