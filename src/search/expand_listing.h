// Listings of the expansion for checking it by hand and for regression signatures: one line per
// child of a position (its move, board, hands and check state) and the node counts per ply of
// the tree grown with the two children generators alternately.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/pools.h"

namespace tavon {

// "<moveText>\tB:<162 hex digits> A:<hand 1-14> D:<hand 1-14> C:<2 hex digits>", no line end.
std::string childLine(const Position* child);

// The children of the position made by the generator of the side to move, in child-list order;
// the caller gives them back with releaseChildren.
Node* expandPosition(Position* position);
void releaseChildren(Node* parent);

// counts[p - 1] = nodes at ply p, for p = 1 .. depth, alternating the attacker's checking moves
// and the defender's replies from the side to move of the position.
std::vector<uint64_t> countPlies(Position* position, int depth);

}  // namespace tavon
