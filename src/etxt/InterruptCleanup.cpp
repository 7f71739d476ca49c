// SPDX-License-Identifier: Apache-2.0
#include "InterruptCleanup.h"

#include <cassert>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace plumewick::etxt {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler, so plain memory and a flag it can read atomically.
char pathToRemove[PATH_MAX];
volatile std::sig_atomic_t armed = 0;
struct sigaction previousActions[std::size(kSignals)];
bool installed[std::size(kSignals)];
bool instanceExists = false;

extern "C" void removeAndRaise(int signal) {
    // The previous action may return and let the program go on, so the interrupted code must find
    // its errno unchanged.
    const int savedErrno = errno;
    if (armed != 0) {
        (void)::unlink(pathToRemove);
        armed = 0;
    }
    // Put back before the raise, or the signal would come straight to this handler again.
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] == signal) {
            (void)::sigaction(signal, &previousActions[i], nullptr);
        }
    }
    // Blocked while the handler runs; delivered with the previous action as it returns.
    (void)::raise(signal);
    errno = savedErrno;
}

} // namespace

InterruptCleanup::InterruptCleanup() {
    assert(!instanceExists);
    instanceExists = true;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        installed[i] = false;
        struct sigaction current {};
        // A signal that is ignored, or whose action cannot be read, is passed over and stays
        // marked as not installed.
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction handler {};
        handler.sa_handler = removeAndRaise;
        sigemptyset(&handler.sa_mask);
        for (const int other : kSignals) {
            sigaddset(&handler.sa_mask, other); // one cleanup at a time
        }
        installed[i] = ::sigaction(kSignals[i], &handler, &previousActions[i]) == 0;
    }
}

InterruptCleanup::~InterruptCleanup() {
    disarm();
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        // Restoring a skipped signal would apply an entry that was never filled in for it, and
        // could end its being ignored.
        if (installed[i]) {
            (void)::sigaction(kSignals[i], &previousActions[i], nullptr);
        }
    }
    instanceExists = false;
}

char* InterruptCleanup::arm(const std::string& path) noexcept {
    // Lowered before the name changes and raised after the copy, so that the handler does not act
    // on a half-written path.
    armed = 0;
    // The terminator needs a place too: with a 4096-byte buffer, 4095 characters fit and 4096 are
    // refused, leaving nothing armed.
    if (path.size() >= sizeof pathToRemove) {
        return nullptr;
    }
    std::memcpy(pathToRemove, path.c_str(), path.size() + 1);
    armed = 1;
    return pathToRemove;
}

void InterruptCleanup::disarm() noexcept {
    armed = 0;
}

} // namespace plumewick::etxt
