// SPDX-License-Identifier: Apache-2.0
#include "ByteBuffer.h"

#include "SecretPages.h"
#include "internal/Allocation.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <utility>

namespace plumewick::format {

namespace {

// Buffers from this size on get their own 2 MiB aligned storage with the
// advice to back it with transparent huge pages. On a system whose THP mode is
// "madvise", the first write into such a buffer takes a fault per 2 MiB
// instead of per 4 KiB, which makes it several times cheaper; for documents of
// many MiB, page faults otherwise cost more than the cipher.
constexpr std::size_t kHugePageSize = std::size_t{2} << 20;
constexpr std::size_t kHugePageThreshold = std::size_t{4} << 20;

std::uint8_t* allocateStorage(std::size_t size, std::size_t& capacity) {
    if (size == 0) {
        capacity = 0;
        return nullptr;
    }
    if (!internal::allocationAllowed()) {
        throw std::bad_alloc();
    }
    void* storage = nullptr;
    if (size >= kHugePageThreshold) {
        if (size > static_cast<std::size_t>(-1) - kHugePageSize) {
            throw std::bad_alloc();
        }
        capacity = (size + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
        if (posix_memalign(&storage, kHugePageSize, capacity) != 0) {
            throw std::bad_alloc();
        }
        // Advice only: a kernel without THP ignores it, which costs speed, not correctness.
        (void)madvise(storage, capacity, MADV_HUGEPAGE);
    } else {
        capacity = size;
        storage = std::malloc(size);
        if (storage == nullptr) {
            throw std::bad_alloc();
        }
    }
    return static_cast<std::uint8_t*>(storage);
}

} // namespace

ByteBuffer::ByteBuffer(std::size_t size)
    : ByteBuffer(uninitialized(size)) {
    if (size_ != 0) {
        std::memset(data_, 0, size_);
    }
}

ByteBuffer ByteBuffer::uninitialized(std::size_t size) {
    ByteBuffer buffer;
    buffer.data_ = allocateStorage(size, buffer.capacity_);
    buffer.size_ = size;
    return buffer;
}

ByteBuffer ByteBuffer::secret(std::size_t size) {
    ByteBuffer buffer;
    if (size == 0) {
        return buffer;
    }
    if (!internal::allocationAllowed()) {
        throw std::bad_alloc();
    }
    void* pages = secure::allocateSecretPages(size, buffer.capacity_);
    if (pages == nullptr) {
        throw std::bad_alloc();
    }
    buffer.data_ = static_cast<std::uint8_t*>(pages);
    buffer.size_ = size;
    buffer.storage_ = Storage::secretPages;
    return buffer;
}

ByteBuffer ByteBuffer::copyOf(std::span<const std::uint8_t> bytes) {
    ByteBuffer buffer = uninitialized(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(buffer.data_, bytes.data(), bytes.size());
    }
    return buffer;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr))
    , size_(std::exchange(other.size_, 0))
    , capacity_(std::exchange(other.capacity_, 0))
    , wipe_(std::exchange(other.wipe_, true))
    , storage_(std::exchange(other.storage_, Storage::heap)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        clear();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        wipe_ = std::exchange(other.wipe_, true);
        storage_ = std::exchange(other.storage_, Storage::heap);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() {
    clear();
}

std::string_view ByteBuffer::view() const noexcept {
    return {reinterpret_cast<const char*>(data_), size_};
}

void ByteBuffer::truncate(std::size_t newSize) noexcept {
    if (newSize < size_) {
        if (wipe_) {
            OPENSSL_cleanse(data_ + newSize, size_ - newSize);
        }
        size_ = newSize;
    }
}

void ByteBuffer::clear() noexcept {
    if (storage_ == Storage::secretPages) {
        secure::releaseSecretPages(data_, capacity_); // wipes every page
    } else if (data_ != nullptr) {
        // Bytes past size_ were either wiped by truncate or never written.
        if (wipe_) {
            OPENSSL_cleanse(data_, size_);
        }
        std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    wipe_ = true;
    storage_ = Storage::heap;
}

} // namespace plumewick::format
