// SPDX-License-Identifier: Apache-2.0
#include "ProcessHardening.h"
#include "SecretPages.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace plumewick::secure {
namespace {

// The calls change the whole process, so tests that run later in the same binary inherit them. The
// hard limit must be 0 too, or the soft limit could be raised again.
TEST(ProcessHardening, CoreDumpsAreOffAndTheProcessIsNotDumpable) {
    ASSERT_TRUE(disableCoreDumps());
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, rlim_t{0});
    EXPECT_EQ(limit.rlim_max, rlim_t{0});
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0L, 0L, 0L, 0L), 0);
}

// The kernel's own view of the mapping that holds address: its "Locked:" size
// in KiB and its "VmFlags:" line, from /proc/self/smaps.
struct Mapping {
    bool found = false;
    // Stays -1 if no "Locked:" line was seen, which differs from a reported 0.
    long lockedKiB = -1;
    std::string flags;
};

Mapping mappingOf(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    Mapping mapping;
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        // Headers look like "7f00-7f10 rw-p 0 08:01", with the first colon after the first space.
        // Field lines such as "Locked: 4 kB" have it before, so they are not taken for ranges.
        if (range >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = begin <= target && target < end;
            // Stays true once set, although inside goes false at the next mapping.
            mapping.found = mapping.found || inside;
            continue;
        }
        if (!inside) {
            continue;
        }
        if (line.rfind("Locked:", 0) == 0) {
            // Skips the 7 characters of the label. std::stol passes over the blanks and stops
            // before "kB".
            mapping.lockedKiB = std::stol(line.substr(7));
        } else if (line.rfind("VmFlags:", 0) == 0) {
            mapping.flags = line.substr(8);
        }
    }
    return mapping;
}

TEST(SecretPages, AreZeroedLockedAndLeftOutOfCoreDumps) {
    std::size_t capacity = 0;
    void* pages = allocateSecretPages(100, capacity);
    ASSERT_NE(pages, nullptr);
    // The request for 100 bytes is rounded up to one page, and capacity reports the real size.
    EXPECT_EQ(capacity, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    const auto* bytes = static_cast<const std::uint8_t*>(pages);
    for (std::size_t i = 0; i < capacity; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
    std::memset(pages, 0x5A, capacity);

    const Mapping mapping = mappingOf(pages);
    ASSERT_TRUE(mapping.found);
    // Padding both ends with a space lets "dd" match as a whole flag even in first or last
    // position.
    EXPECT_NE((" " + mapping.flags + " ").find(" dd "), std::string::npos)
        << "not MADV_DONTDUMP: " << mapping.flags;
    rlimit memlock{};
    ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &memlock), 0);
#if !defined(__SANITIZE_ADDRESS__) // AddressSanitizer turns mlock into a no-op
    // Root is normally not bound by the limit. For other users a smaller limit may make locking
    // fail, so nothing is required then.
    if (geteuid() == 0 || memlock.rlim_cur >= 64 * 1024) {
        EXPECT_GT(mapping.lockedKiB, 0) << "not locked although the limit allows it";
    }
#endif
    // Release takes the rounded capacity, not the 100 bytes requested.
    releaseSecretPages(pages, capacity);
    EXPECT_FALSE(mappingOf(pages).found) << "the pages were not returned";
}

TEST(SecretPages, RefuseWhatNoAddressSpaceHolds) {
    // Starts at 1 so that the final check for 0 shows the refusals reset it.
    std::size_t capacity = 1;
    EXPECT_EQ(allocateSecretPages(0, capacity), nullptr);
    // Half the range of size_t is more than a process can map.
    EXPECT_EQ(allocateSecretPages(static_cast<std::size_t>(-1) / 2, capacity), nullptr);
    EXPECT_EQ(capacity, 0u);
}

} // namespace
} // namespace plumewick::secure
