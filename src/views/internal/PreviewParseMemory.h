// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the views: the memory cmark-gfm parses the preview's text into.

#include <cmark-gfm.h>
#include <cstddef>

namespace plumewick::views::internal {

struct ParseChunk;

// Blocks for one parse, handed out front to back from large chunks mapped at
// once. A parse on a thread of its own would otherwise grow a fresh malloc
// arena a few pages at a time, which cost it a third of its time, and its
// tree is freed block by block as the preview is built. A freed block is
// wiped at once (it may hold the document's text) and never handed out
// again; a chunk goes back to the system when its last block is freed.
class ParseMemory {
public:
    // expectedBytes: about how much the parse will ask for, to size the chunks.
    explicit ParseMemory(std::size_t expectedBytes);
    ~ParseMemory();
    ParseMemory(const ParseMemory&) = delete;
    ParseMemory& operator=(const ParseMemory&) = delete;

    // While one lives, cmark-gfm's allocations on this thread come from the
    // memory; elsewhere they come from malloc. Blocks of either kind may be
    // freed on any thread, one thread at a time.
    class Use {
    public:
        explicit Use(ParseMemory& memory);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        ParseMemory* previous_;
    };

    // The allocator to give cmark-gfm.
    static cmark_mem* allocator();

    void* allocate(std::size_t size);
    // Grows the last block handed out where it lies; false when it cannot.
    bool growInPlace(void* block, std::size_t size);

private:
    void retire(ParseChunk* chunk);

    std::size_t chunkSize_;
    ParseChunk* current_ = nullptr;
};

} // namespace plumewick::views::internal
