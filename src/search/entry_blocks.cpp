/*
 * Keeps heap blocks of escape entries in a singly linked list, newest first, whose link sits in a
 * header before the entries.
 */
#include "search/entry_blocks.h"

#include <cstdlib>

#include "search/escape_table.h"

namespace tavon {

namespace {

struct BlockHeader {
    void* next;
};

}  // namespace

uint64_t entryBlockBytes(uint64_t entries) { return sizeof(BlockHeader) + sizeof(EscapeEntry) * entries; }

EscapeEntry* takeEntryBlock(void*& blocks, uint64_t entries) {
    size_t bytes = entryBlockBytes(entries);
    void* raw = std::malloc(bytes);
    if (!raw) return nullptr;
    static_cast<BlockHeader*>(raw)->next = blocks;
    blocks = raw;
    return reinterpret_cast<EscapeEntry*>(static_cast<char*>(raw) + sizeof(BlockHeader));
}

void freeEntryBlocks(void*& blocks) {
    while (blocks) {
        // The link lies inside the block, so it must be read before the block is freed.
        void* next = static_cast<BlockHeader*>(blocks)->next;
        std::free(blocks);
        blocks = next;
    }
}

}  // namespace tavon
