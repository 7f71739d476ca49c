#pragma once

#include "ByteBuffer.h"

#include <cstdint>
#include <span>
#include <string>

namespace plumewick::etxt {

// Reads a whole file ("-" is standard input) into a buffer that is wiped when
// released, since the input may be plaintext. On failure returns false and
// sets error to a description naming the path and the system's reason.
bool readWholeFile(const std::string& path, format::ByteBuffer& out, std::string& error);

// Writes bytes as the whole content of path ("-" is standard output). A file
// is written to a temporary file in the same folder, flushed to disk and then
// renamed over the target, so that the target is either left as it was or
// replaced completely: a failure never leaves a partial or empty file, and the
// temporary file is removed. Plaintext output is created readable by the owner
// only (privateFile); other output gets the usual umask-based mode.
bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, bool privateFile,
                    std::string& error);

} // namespace plumewick::etxt
