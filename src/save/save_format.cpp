// The binary sections of a save file. The tree is written and read without recursion: a help
// line may be thousands of plies deep.
#include "save/save_format.h"

#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "console/finish.h"
#include "problem/problem.h"
#include "save/saved_state.h"
#include "search/escape_table.h"
#include "search/keys.h"
#include "search/pools.h"

namespace tavon {

static_assert(std::endian::native == std::endian::little, "the position image is stored as it stands in memory");

namespace {

constexpr size_t kPositionBodyOffset = 16;
constexpr size_t kPositionBodyBytes = sizeof(Position) - kPositionBodyOffset;
constexpr uint64_t kTickNodes = 100000;
constexpr size_t kTextLengthMax = 0xFFFF;
constexpr uint32_t kNoFloorSaved = 0xFFFFFFFFu;  // a floor of none
constexpr uint8_t kSavedFlagsKnown = kSavedHasPosition | kSavedLastSibling | kSavedChildrenFollow;

// The flags of a node record: every record has its position, and no other bit is written.
bool recordFlagsSound(uint8_t flags) { return (flags & kSavedHasPosition) && !(flags & ~kSavedFlagsKnown); }

int moveEntries(const MoveEntry* entries) { return entries ? entries->count : 0; }

// A move of n entries from the move pool, read from the file; null when the file ends or the
// entries are not a move the generator could have made.
MoveBlock* readMove(SaveReader& in, int n) {
    MoveBlock* block = move_block_alloc(n);
    if (!in.bytes(block, size_t(n) * sizeof(MoveEntry)) || !savedMoveSound(block, n)) {
        move_block_free(block);
        return nullptr;
    }
    block->count = uint8_t(n);
    return block;
}

void writeNodeRecord(SaveWriter& out, const Node* node, uint8_t flags) {
    const Position* position = nodePosition(node);
    out.key(node->ply);
    out.unsignedLE(flags, 1);
    out.unsignedLE(uint32_t(position ? position->childCount : 0), 4);
    const MoveEntry* move = position ? position->lastMove : node->move;
    out.move(moveEntries(move) > 0 ? move : nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Primitives

void SaveWriter::unsignedLE(uint64_t value, int count) {
    uint8_t buffer[8];
    for (int i = 0; i < count; ++i) buffer[i] = uint8_t(value >> (8 * i));
    bytes(buffer, size_t(count));
}

void SaveWriter::move(const MoveEntry* entries) {
    int n = moveEntries(entries);
    unsignedLE(uint64_t(n), 1);
    if (n > 0) bytes(entries, size_t(n) * sizeof(MoveEntry));
}

bool SaveReader::bytes(void* data, size_t count) {
    if (failed) return false;
    if (std::fread(data, 1, count, file) != count) failed = true;
    return !failed;
}

uint64_t SaveReader::unsignedLE(int count) {
    uint8_t buffer[8] = {};
    if (!bytes(buffer, size_t(count))) return 0;
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= uint64_t(buffer[i]) << (8 * i);
    return value;
}

bool SaveReader::anyTag(char* text) {
    text[kSaveTagBytes] = '\0';
    return bytes(text, kSaveTagBytes);
}

bool SaveReader::tag(const char* tag) {
    char text[kSaveTagBytes + 1];
    return anyTag(text) && std::memcmp(text, tag, kSaveTagBytes) == 0;
}

// ---------------------------------------------------------------------------------------------
// "#LM#"

void writeLineSection(SaveWriter& out, const MoveEntry* const* line, int count) {
    out.tag(kTagLine);
    out.unsignedLE(uint64_t(count), 2);
    for (int ply = 1; ply <= count; ++ply) out.move(line[ply]);
    out.tag(kTagLine);
}

SectionResult readLineSection(SaveReader& in, const MoveEntry** line, int slots, int* count) {
    if (!in.tag(kTagLine)) return kSectionNotOpened;
    int plies = int(in.unsignedLE(2));
    if (in.failed || plies + 1 >= slots) return kSectionNotClosed;
    line[0] = nullptr;
    for (int ply = 1; ply <= plies; ++ply) {
        int n = int(in.unsignedLE(1));
        if (in.failed || n == 0 || n > kMaxBlockEntries) return kSectionNotClosed;
        MoveBlock* block = readMove(in, n);
        if (!block) return kSectionNotClosed;
        line[ply] = block;
    }
    for (int ply = plies + 1; ply < slots; ++ply) line[ply] = nullptr;
    *count = plies;
    return in.tag(kTagLine) ? kSectionRead : kSectionNotClosed;
}

// ---------------------------------------------------------------------------------------------
// "#MT#"

void writeSolutionSection(SaveWriter& out, const Position& solution, const char* text) {
    out.tag(kTagSolution);
    const MoveEntry* move = solution.lastMove;
    int n = moveEntries(move);
    bool withMove = n > 0 && n <= kMaxBlockEntries;
    out.unsignedLE(0, 8);  // the pool link means nothing in a file
    out.unsignedLE(withMove ? 1 : 0, 8);
    out.bytes(reinterpret_cast<const char*>(&solution) + kPositionBodyOffset, kPositionBodyBytes);
    if (withMove) out.move(move);
    size_t length = text ? std::strlen(text) : 0;
    if (length > kTextLengthMax) length = kTextLengthMax;
    out.unsignedLE(length, 2);
    if (length > 0) out.bytes(text, length);
    out.tag(kTagSolution);
}

SectionResult readSolutionSection(SaveReader& in, Position& solution, char* text, size_t capacity, int plySlots) {
    in.unsignedLE(8);
    uint64_t marker = in.unsignedLE(8);
    // Read aside: a damaged image must leave the solution as it was.
    Position image = solution;
    in.bytes(reinterpret_cast<char*>(&image) + kPositionBodyOffset, kPositionBodyBytes);
    image.poolLink = nullptr;
    image.lastMove = nullptr;
    if (in.failed || !savedPositionSound(image, plySlots)) return kSectionNotClosed;
    solution = image;
    if (marker != 0) {
        int n = int(in.unsignedLE(1));
        if (in.failed || n == 0 || n > kMaxBlockEntries) return kSectionNotClosed;
        MoveBlock* block = readMove(in, n);
        if (!block) return kSectionNotClosed;
        solution.lastMove = block;
    }
    size_t length = size_t(in.unsignedLE(2));
    if (in.failed) return kSectionNotClosed;
    std::vector<char> buffer(length);
    if (length > 0 && !in.bytes(buffer.data(), length)) return kSectionNotClosed;
    if (text && capacity > 0) {
        // A search saved before its first solution writes an empty text; the buffer then has no
        // storage at all.
        size_t kept = length < capacity ? length : capacity - 1;
        if (kept > 0) std::memcpy(text, buffer.data(), kept);
        text[kept] = '\0';
    }
    return in.tag(kTagSolution) ? kSectionRead : kSectionNotClosed;
}

// ---------------------------------------------------------------------------------------------
// "#HN#"

void writeTreeSection(SaveWriter& out, const Node* root, bool (*withChildren)(const Node* node)) {
    out.tag(kTagTree);
    auto flagsOf = [&](const Node* node, bool last) {
        uint8_t flags = kSavedHasPosition;
        if (last) flags |= kSavedLastSibling;
        if (node->first_child && withChildren(node)) flags |= kSavedChildrenFollow;
        return flags;
    };
    uint8_t rootFlags = flagsOf(root, true);
    writeNodeRecord(out, root, rootFlags);
    // Pre-order: a node, its children's subtrees, then its next sibling.
    std::vector<const Node*> pending;
    if (rootFlags & kSavedChildrenFollow) pending.push_back(root->first_child);
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        uint8_t flags = flagsOf(node, node->next_sibling == nullptr);
        writeNodeRecord(out, node, flags);
        if (node->next_sibling) pending.push_back(node->next_sibling);
        if (flags & kSavedChildrenFollow) pending.push_back(node->first_child);
    }
    out.tag(kTagTree);
}

bool readTreeSection(SaveReader& in, Node* root, TreeRestore& restore) {
    // 1. The root: the file's search starts where the set-up put it.
    Position* rootPosition = nodePosition(root);
    uint64_t rootPly = in.key();
    uint8_t rootFlags = uint8_t(in.unsignedLE(1));
    in.unsignedLE(4);
    int n = int(in.unsignedLE(1));
    if (in.failed || n > kMaxBlockEntries || rootPly != root->ply || !recordFlagsSound(rootFlags)) return false;
    if (n > 0) {
        MoveBlock* block = readMove(in, n);
        if (!block) return false;
        rootPosition->lastMove = block;
    }
    auto keepOnLine = [&](Node* node) {
        if (restore.pathPositions) restore.pathPositions[node->ply] = nodePosition(node);
        if (restore.lineNodes && node->ply < restore.lineSlots) restore.lineNodes[node->ply] = node;
    };
    if (root->ply + 1 >= restore.lineSlots) return false;
    keepOnLine(root);
    if (!(rootFlags & kSavedChildrenFollow)) return true;

    // 3. The children of each parent in turn; a parent waits on the stack while the subtree of
    // one of its children is read.
    struct Level {
        Node* parent;
        Node* previous;
    };
    std::vector<Level> stack{{root, nullptr}};
    while (!stack.empty()) {
        Level& level = stack.back();
        Node* parent = level.parent;
        Position* parentPosition = nodePosition(parent);
        // a. Count the node.
        if (++restore.nodesRead % kTickNodes == 0 && restore.tick) restore.tick();
        // b. A node with a position.
        Node* node = node_alloc(1);
        Position* position = nodePosition(node);
        // c. Its record.
        node->ply = uint16_t(in.key());
        uint8_t flags = uint8_t(in.unsignedLE(1));
        in.unsignedLE(4);
        int entries = int(in.unsignedLE(1));
        bool attackerMoved = ((node->ply + restore.moveCount) % 2 == 0) == restore.attackerMovesOnEven;
        MoveBlock* block = nullptr;
        if (!in.failed && recordFlagsSound(flags) && entries > 0 && entries <= kMaxBlockEntries &&
            node->ply == parent->ply + 1 && node->ply < restore.lineSlots)
            block = readMove(in, entries);
        // The move is made on the parent's board: its origins must hold the mover's pieces and
        // its drops come out of the mover's hand.
        if (block && !savedMoveFits(*parentPosition, block, entries, attackerMoved)) {
            move_block_free(block);
            block = nullptr;
        }
        if (!block) {
            position_free(position);
            node->position_or_chain.position = nullptr;
            node_release(node);
            return false;
        }
        node->move = block;
        // d. Its position from the parent's, with its keys.
        (attackerMoved ? restore.attackerMove : restore.defenderMove)(parentPosition, block, position);
        keys_step(*parentPosition, *position);
        position->ply = node->ply;
        position->childCount = 0;
        node->board_key = position->board_key;
        node->hand_key = position->hand_key;
        // b., f. Linked after the previous sibling, counted in the parent's childCount.
        if (!level.previous)
            parent->first_child = node;
        else
            level.previous->next_sibling = node;
        level.previous = node;
        ++parentPosition->childCount;
        // g. The last sibling ends its parent's level (before e., which may push a new one).
        if (flags & kSavedLastSibling) stack.pop_back();
        // e. Its children.
        if (flags & kSavedChildrenFollow) {
            keepOnLine(node);
            stack.push_back({node, nullptr});
        }
    }
    // 4.
    if (restore.tick) restore.tick();
    return true;
}

// ---------------------------------------------------------------------------------------------
// "#HE#", "#YE#"

void writeEscapeSection(SaveWriter& out, const EscapeTable& table, const char* tag) {
    out.tag(tag);
    for (uint64_t bucket = 0; table.buckets && bucket < table.bucketCount; ++bucket) {
        const EscapeEntry* entry = table.buckets[bucket];
        if (!entry) continue;
        out.unsignedLE(bucket, 4);
        for (; entry; entry = entry->next) {
            out.key(entry->depth);
            out.unsignedLE(entry->board_key, 8);
            out.unsignedLE(entry->hand_key, 4);
            out.unsignedLE(entry->refs, 1);
        }
        out.key(0);
    }
    out.tag(tag);
}

bool readEscapeSection(SaveReader& in, EscapeTable& table, const char* tag, const char* areaName) {
    uint32_t tagValue;
    std::memcpy(&tagValue, tag, sizeof tagValue);
    for (;;) {
        uint64_t bucket = in.unsignedLE(4);
        if (in.failed) return false;
        if (bucket == tagValue) return true;
        if (!table.buckets || bucket >= table.bucketCount) return false;
        // The entries go back in the order they were written, head first: a position stored
        // twice (at plies 1 and 2 a store does not look for it) is found as before.
        EscapeEntry** tail = &table.buckets[bucket];
        while (*tail) tail = &(*tail)->next;
        for (;;) {
            uint64_t depth = in.key();
            if (in.failed) return false;
            if (depth == 0) break;
            // An entry stands for the moves left to search, never more than the problem has.
            if (depth > problem.moveCount) return false;
            // A restored entry is never made room for by reuse: that would lose entries the
            // interrupted search still had.
            if (!escapeHasFree(table) && (table.named || !escapeAddBlock(table))) fatalAllocation(areaName);
            EscapeEntry* entry = escapeTakeEntry(table);
            entry->depth = uint16_t(depth);
            entry->board_key = in.unsignedLE(8);
            entry->hand_key = uint32_t(in.unsignedLE(4));
            entry->refs = uint8_t(in.unsignedLE(1));
            if (in.failed) return false;
            entry->next = nullptr;
            *tail = entry;
            tail = &entry->next;
            if (table.histogram) ++table.histogram[entry->refs];
        }
    }
}

// ---------------------------------------------------------------------------------------------
// "#KD#"

void writePassOverSection(SaveWriter& out, uint32_t count) {
    out.tag(kTagPassOver);
    out.unsignedLE(count, 4);
    out.tag(kTagPassOver);
}

bool readPassOverSection(SaveReader& in, uint32_t* count) {
    uint32_t value = uint32_t(in.unsignedLE(4));
    if (in.failed || !in.tag(kTagPassOver)) return false;
    *count = value;
    return true;
}

void writeReuseDepthSection(SaveWriter& out, uint16_t keepDepth) {
    out.tag(kTagReuseDepth);
    out.unsignedLE(keepDepth, 2);
    out.tag(kTagReuseDepth);
}

bool readReuseDepthSection(SaveReader& in, uint16_t* keepDepth) {
    uint16_t value = uint16_t(in.unsignedLE(2));
    if (in.failed || !in.tag(kTagReuseDepth)) return false;
    *keepDepth = value;
    return true;
}

void writeFloorSection(SaveWriter& out, const int* floors, int count) {
    out.tag(kTagFloors);
    out.unsignedLE(uint64_t(count), 2);
    for (int k = 0; k < count; ++k)
        out.unsignedLE(floors[k] < 0 || floors[k] == INT_MAX ? kNoFloorSaved : uint32_t(floors[k]), 4);
    out.tag(kTagFloors);
}

bool readFloorSection(SaveReader& in, int* floors, int capacity, int* count) {
    int n = int(in.unsignedLE(2));
    if (in.failed || n > capacity) return false;
    for (int k = 0; k < n; ++k) {
        uint64_t value = in.unsignedLE(4);
        floors[k] = value == kNoFloorSaved ? INT_MAX : int(value);
    }
    if (in.failed || !in.tag(kTagFloors)) return false;
    *count = n;
    return true;
}

}  // namespace tavon
