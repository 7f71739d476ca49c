// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plumewick::etxt {

// Exit statuses, as the help text documents them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Decrypted text for a stream (standard output, a pipe) is held in memory
// until the file has been verified, up to this length.
inline constexpr std::uint64_t kMaxHeldTextLength = std::uint64_t{1} << 30;

// Pieces read from the input at a time.
inline constexpr std::size_t kReadPiece = std::size_t{1} << 20;

struct CommandLine {
    std::string command; // "encrypt", "decrypt" or "check"
    std::optional<std::string> passwordFile;
    std::string input = "-";
    std::string output = "-";
};

// Runs one command; reports failures on standard error ("etxt: ..."), and
// returns the exit status.
int runCommand(const CommandLine& commandLine);

// Prints "etxt: <message>" on standard error; returns status.
int report(std::string_view message, int status);

} // namespace plumewick::etxt
