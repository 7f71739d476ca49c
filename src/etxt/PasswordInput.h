#pragma once

#include "ByteBuffer.h"

#include <string>
#include <string_view>

namespace plumewick::etxt {

// Passwords come from a file named on the command line or from the
// controlling terminal, never from the arguments or the environment, which
// other users and the shell history can see. Both return the password's bytes
// in a buffer that is wiped when released.

// Failures of askPassword that are the caller's to fix, reported as usage errors.
inline constexpr std::string_view kPasswordsDiffer = "Passwords do not match";
inline constexpr std::string_view kNoTerminal = "No terminal to ask for the password; use --password-file";

// The file's content minus one trailing newline ("\n").
bool readPasswordFile(const std::string& path, format::ByteBuffer& password, std::string& error);

// Asks on /dev/tty with echo turned off; asks twice when confirm is set and
// fails with "Passwords do not match" when the two differ.
bool askPassword(bool confirm, format::ByteBuffer& password, std::string& error);

} // namespace plumewick::etxt
