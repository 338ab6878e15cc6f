// The heap blocks of escape entries that the escape tables and the path tables grow by: each block
// carries a link in front of its entries, so that a reset can give every block back.
#pragma once

#include <cstdint>

namespace tavon {

struct EscapeEntry;

// The heap bytes of a block of `entries` entries.
uint64_t entryBlockBytes(uint64_t entries);
// A block of `entries` entries linked in front of `blocks`; null when the heap has no room.
EscapeEntry* takeEntryBlock(void*& blocks, uint64_t entries);
// Gives every block of the list back to the heap and empties it.
void freeEntryBlocks(void*& blocks);

}  // namespace tavon
