#include "search/expand_listing.h"

#include <cstdio>

#include "problem/notation.h"
#include "search/children.h"

namespace tavon {

namespace {

void appendHand(std::string& line, const int8_t* hand) {
    // Eight bytes suffice: the longest int8_t text is ",-128", five characters and the terminator.
    char number[8];
    for (int kind = 1; kind <= 14; ++kind) {
        std::snprintf(number, sizeof number, kind == 1 ? "%d" : ",%d", hand[kind]);
        line += number;
    }
}

void generateFor(Node* node, Position* position) {
    if (position->flags & kFlagDefenderToMove)
        generateDefenderMoves(node, position);
    else
        generateAttackerMoves(node, position);
}

// The last ply is counted, not kept: every child is made and tested as on the other plies and
// copied into the sink's storage, which the next child overwrites, so no node, position or move
// block is taken for it.
struct CountingSink final : ChildSink {
    Position* newPosition() override { return &child; }
    MoveEntry* newMove(int) override { return move; }
    ChildAnswer take(Position*, uint8_t) override {
        ++count;
        return ChildAnswer::Keep;
    }
    void giveBack(Position*, MoveEntry*) override {}  // take keeps every child

    Position child;
    MoveEntry move[kMaxBlockEntries];
    uint64_t count = 0;
};

uint64_t countChildren(Position* position) {
    CountingSink sink;
    generateInto(&sink, position, !(position->flags & kFlagDefenderToMove));
    return sink.count;
}

// Depth-first: the children of one node are counted, searched and given back before the next
// sibling's, so only the current line of the tree is held.
void countBelow(Position* position, int ply, int depth, std::vector<uint64_t>& counts) {
    if (ply + 1 == depth) {
        counts[ply] += countChildren(position);
        return;
    }
    Node* node = node_alloc(0);
    generateFor(node, position);
    for (Node* child = node->first_child; child; child = child->next_sibling) {
        ++counts[ply];
        countBelow(nodePosition(child), ply + 1, depth, counts);
    }
    releaseChildren(node);
    node_release(node);
}

}  // namespace

std::string childLine(const Position* child) {
    char text[kMoveTextSize];
    std::string line;
    moveText(child, text);  // the null move leaves it empty, a malformed move shows its message
    line = text;
    line += "\tB:";
    static const char hex[] = "0123456789abcdef";
    for (int s = 0; s < kSquareCount; ++s) {
        line += hex[child->board[s] >> 4];
        line += hex[child->board[s] & 15];
    }
    line += " A:";
    appendHand(line, child->attackerHand);
    line += " D:";
    appendHand(line, child->defenderHand);
    line += " C:";
    line += hex[child->checkFlags >> 4];
    line += hex[child->checkFlags & 15];
    return line;
}

Node* expandPosition(Position* position) {
    Node* node = node_alloc(0);
    generateFor(node, position);
    return node;
}

void releaseChildren(Node* parent) {
    for (Node* child = parent->first_child; child; child = child->next_sibling) {
        // Positions go back first, while the sibling links can still be walked.
        if (nodePosition(child)) position_free(nodePosition(child));
        child->position_or_chain.position = nullptr;
    }
    subtree_release(parent->first_child);
    parent->first_child = nullptr;
}

std::vector<uint64_t> countPlies(Position* position, int depth) {
    // A zero or negative depth gives an empty vector and generates nothing.
    std::vector<uint64_t> counts(depth > 0 ? depth : 0, 0);
    if (depth > 0) countBelow(position, 0, depth, counts);
    return counts;
}

}  // namespace tavon
