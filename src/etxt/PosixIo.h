// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace plumewick::etxt {

// The system's reason for the last failure (errno), after what failed and on
// which path ("-" reads as the standard stream).
std::string systemError(const std::string& what, const std::string& path);

// Writes all the bytes, through short writes and interruptions; false with
// errno set on failure.
[[nodiscard]] bool writeAll(int fd, std::span<const std::uint8_t> bytes);

} // namespace plumewick::etxt
