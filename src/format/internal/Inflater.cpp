// SPDX-License-Identifier: Apache-2.0
#include "Inflater.h"

#include "Allocation.h"

#include <cstdlib>
#include <new>

namespace plumewick::format::internal {

namespace {

// Negative window bits: raw DEFLATE.
constexpr int kRawDeflateWindowBits = -15;

extern "C" voidpf allocateForZlib(voidpf, uInt items, uInt size) {
    // zlib's C code calls this, so a refusal goes back as Z_NULL and the exception waits until
    // zlib has returned.
    if (!allocationAllowed()) {
        return Z_NULL;
    }
    return std::calloc(items, size);
}

extern "C" void freeForZlib(voidpf, voidpf address) {
    std::free(address);
}

} // namespace

Inflater::Inflater() {
    // Both hooks must be set before inflateInit2, which already allocates through them.
    stream_.zalloc = allocateForZlib;
    stream_.zfree = freeForZlib;
    const int rc = inflateInit2(&stream_, kRawDeflateWindowBits);
    if (rc == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    ok_ = rc == Z_OK;
}

Inflater::~Inflater() {
    if (ok_) {
        inflateEnd(&stream_);
    }
}

int Inflater::run() {
    const int rc = inflate(&stream_, Z_NO_FLUSH);
    // Memory can still run out here, because inflate allocates its window only when it first needs
    // one.
    if (rc == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    return rc;
}

} // namespace plumewick::format::internal
