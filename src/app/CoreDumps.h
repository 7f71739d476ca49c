#pragma once

namespace plumewick {

// Keeps a crash from writing the process memory, and with it the open text
// and its password, to disk: no core file, and (on Linux) not dumpable, which
// also keeps other processes of the same user from attaching to read it.
// Returns whether every step took effect.
bool disableCoreDumps();

} // namespace plumewick
