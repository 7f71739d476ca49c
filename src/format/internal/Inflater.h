// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the format library.

#include <zlib.h>

namespace plumewick::format::internal {

// A raw DEFLATE decompressor (no zlib header, no Adler-32 trailer) whose
// memory comes through the library's allocation check. zlib running out of
// memory throws std::bad_alloc, which the operation's boundary turns into the
// out-of-memory error: a file must not be taken for "not compressed" because
// memory ran short.
class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // False when zlib refused to start for a reason other than memory.
    bool ok() const noexcept { return ok_; }
    z_stream& stream() noexcept { return stream_; }

    // One call of inflate with Z_NO_FLUSH; returns its code.
    int run();

private:
    z_stream stream_{};
    bool ok_ = false;
};

} // namespace plumewick::format::internal
