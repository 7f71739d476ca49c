// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace plumewick::etxt {

// Removes a named file when SIGINT, SIGTERM or SIGHUP ends the process, so
// that an interrupted command leaves no temporary file behind: the handlers
// unlink the file, put back the handlers that were there before and raise the
// signal again, which then does what it would have done without them. A
// signal that was ignored when the object was made stays ignored. One object
// at a time; its life is the time the handlers are installed.
class InterruptCleanup {
public:
    InterruptCleanup();
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

    // Names the file to remove, from now on: a buffer that the caller may fill
    // in place afterwards (mkostemp writes the name's random part into it), so
    // that the file is covered from the moment it comes into being. Returns
    // nullptr when the path is too long for the buffer.
    char* arm(const std::string& path) noexcept;
    // The file is no longer ours to remove: renamed into place, or removed.
    void disarm() noexcept;
};

} // namespace plumewick::etxt
