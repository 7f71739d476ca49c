// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace plumewick {

// Hands the whole pages of freed memory back to the system (glibc's
// malloc_trim; elsewhere nothing), which gives them back zeroed when they are
// asked for again. Qt frees the buffers of a text document without wiping
// them, so a dropped text stays readable in freed memory until it is reused;
// this takes away each freed buffer but the page it starts in, which holds the
// allocator's own bookkeeping. Turning on glibc's wiping of every free
// (M_PERTURB) would take that page too, at about 1.5 times the time of a
// session with the preview, so it is left off.
void releaseFreedMemory() noexcept;

} // namespace plumewick
