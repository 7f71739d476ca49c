// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ByteBuffer.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace plumewick::etxt {

// Passwords come from a file named on the command line or from the
// controlling terminal, never from the arguments or the environment, which
// other users and the shell history can see. Both return the password's bytes
// in a secret buffer (locked, left out of core dumps, wiped when released).

// The longest password, typed or in a file.
inline constexpr std::size_t kMaxPasswordLength = 4096;

// Failures of askPassword that are the caller's to fix, reported as usage errors.
inline constexpr std::string_view kPasswordsDiffer = "Passwords do not match";
inline constexpr std::string_view kNoTerminal = "No terminal to ask for the password; use --password-file";

// What a password is for: sealing needs one the window could type, UTF-8;
// opening takes whatever bytes an older file was sealed under.
enum class PasswordUse { sealing, opening };

enum class PasswordFileResult {
    ok,
    unreadable, // the system's reason is in the error
    refused,    // the content is no password: too long, a NUL byte, not UTF-8 for sealing
};

// The file's content minus one trailing "\n" or "\r\n". A password of more
// than kMaxPasswordLength bytes is refused (without reading the file any
// further), and so is one holding a NUL byte, or, for sealing, bytes that are
// not UTF-8.
[[nodiscard]] PasswordFileResult readPasswordFile(const std::string& path, PasswordUse use,
                                                  format::ByteBuffer& password, std::string& error);

// Asks on /dev/tty; see askPasswordOn.
[[nodiscard]] bool askPassword(bool confirm, format::ByteBuffer& password, std::string& error);

// Asks on the terminal `tty`, asking twice when confirm is set and failing
// with kPasswordsDiffer when the two differ. Echo is turned off (flushing
// what was typed ahead) before the first prompt is shown and stays off until
// the last line is read, so no character typed after a prompt appears is ever
// echoed or thrown away. While it is off, SIGINT, SIGTERM, SIGHUP and SIGQUIT
// turn it back on before they take their course, and SIGTSTP turns it back on
// while the process is stopped and off again when it continues; the handlers
// that were there before are put back afterwards.
[[nodiscard]] bool askPasswordOn(int tty, bool confirm, format::ByteBuffer& password, std::string& error);

} // namespace plumewick::etxt
