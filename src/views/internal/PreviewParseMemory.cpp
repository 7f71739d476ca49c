// SPDX-License-Identifier: Apache-2.0
#include "internal/PreviewParseMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace plumewick::views::internal {

// A chunk's blocks follow its header, each behind a BlockHeader.
struct alignas(16) ParseChunk {
    std::size_t size = 0;
    std::size_t used = 0;
    std::size_t live = 0;
    // No more blocks come from it: it goes when its last block does.
    bool retired = false;
};

namespace {

struct alignas(16) BlockHeader {
    // Null for a block from malloc.
    ParseChunk* chunk;
    std::size_t size;
};

constexpr std::size_t kMinimumChunk = 256 * 1024;
constexpr std::size_t kMaximumChunk = 16 * 1024 * 1024;

thread_local ParseMemory* tCurrent = nullptr;

std::size_t roundUp(std::size_t size) {
    return (size + 15) & ~std::size_t(15);
}

BlockHeader* headerOf(void* block) {
    return static_cast<BlockHeader*>(block) - 1;
}

ParseChunk* mapChunk(std::size_t size) {
    // Populated in one go: faulting the pages in one by one costs more.
    void* mapped =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED)
        std::abort(); // as cmark-gfm's own allocator does when memory runs out
    auto* chunk = new (mapped) ParseChunk;
    chunk->size = size;
    chunk->used = sizeof(ParseChunk);
    return chunk;
}

void unmapChunk(ParseChunk* chunk) {
    munmap(chunk, chunk->size);
}

// Pages come zeroed from the system and no block is handed out twice, so
// every block is zeroed as calloc's are.
void* poolCalloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > (SIZE_MAX - 64) / size)
        std::abort();
    const std::size_t bytes = std::max<std::size_t>(count * size, 1);
    if (tCurrent)
        return tCurrent->allocate(bytes);
    auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + bytes));
    if (!header)
        std::abort();
    header->chunk = nullptr;
    header->size = bytes;
    return header + 1;
}

void poolFree(void* block) {
    if (!block)
        return;
    BlockHeader* header = headerOf(block);
    explicit_bzero(block, header->size);
    ParseChunk* chunk = header->chunk;
    if (!chunk) {
        std::free(header);
        return;
    }
    chunk->live -= 1;
    if (chunk->live == 0 && chunk->retired)
        unmapChunk(chunk);
}

void* poolRealloc(void* block, std::size_t size) {
    if (!block)
        return poolCalloc(1, size);
    BlockHeader* header = headerOf(block);
    if (size <= header->size)
        return block;
    if (tCurrent && header->chunk && tCurrent->growInPlace(block, size))
        return block;
    void* grown = poolCalloc(1, size);
    std::memcpy(grown, block, header->size);
    poolFree(block);
    return grown;
}

cmark_mem kPoolAllocator{poolCalloc, poolRealloc, poolFree};

} // namespace

ParseMemory::ParseMemory(std::size_t expectedBytes)
    : chunkSize_(std::clamp(roundUp(expectedBytes), kMinimumChunk, kMaximumChunk)) {}

ParseMemory::~ParseMemory() {
    if (current_)
        retire(current_);
}

ParseMemory::Use::Use(ParseMemory& memory)
    : previous_(tCurrent) {
    tCurrent = &memory;
}

ParseMemory::Use::~Use() {
    tCurrent = previous_;
}

cmark_mem* ParseMemory::allocator() {
    return &kPoolAllocator;
}

void ParseMemory::retire(ParseChunk* chunk) {
    chunk->retired = true;
    if (chunk->live == 0)
        unmapChunk(chunk);
}

void* ParseMemory::allocate(std::size_t size) {
    const std::size_t need = sizeof(BlockHeader) + roundUp(size);
    ParseChunk* chunk = current_;
    if (need > chunkSize_ / 8) {
        // A large block has a chunk of its own, given back with it.
        chunk = mapChunk(roundUp(sizeof(ParseChunk) + need));
        chunk->retired = true;
    } else if (!chunk || chunk->used + need > chunk->size) {
        if (current_)
            retire(current_);
        chunk = current_ = mapChunk(chunkSize_);
    }
    auto* header = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(chunk) + chunk->used);
    chunk->used += need;
    chunk->live += 1;
    header->chunk = chunk;
    header->size = roundUp(size);
    return header + 1;
}

bool ParseMemory::growInPlace(void* block, std::size_t size) {
    BlockHeader* header = headerOf(block);
    ParseChunk* chunk = header->chunk;
    char* end = static_cast<char*>(block) + header->size;
    if (chunk != current_ || end != reinterpret_cast<char*>(chunk) + chunk->used)
        return false;
    const std::size_t extra = roundUp(size) - header->size;
    if (chunk->used + extra > chunk->size)
        return false;
    chunk->used += extra;
    header->size += extra;
    return true;
}

} // namespace plumewick::views::internal
