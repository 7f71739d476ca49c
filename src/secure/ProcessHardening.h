// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace plumewick::secure {

// Keeps a crash or a fatal signal from writing the process memory, and with it
// the open text and its password, to disk: no core file (RLIMIT_CORE 0), and
// on Linux not dumpable, which a core pattern piping to a crash handler would
// otherwise ignore, and which also keeps other processes of the same user from
// attaching to read the memory. Every executable calls it first, before it can
// hold a secret. Returns whether every step took effect.
bool disableCoreDumps() noexcept;

} // namespace plumewick::secure
