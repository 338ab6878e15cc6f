// What the four best-play procedures do differently: how a freshly generated child is judged,
// how a node without moves or at the end of the line is settled, the order of the defender's
// replies and the quick refutation tests at defender nodes. Shared by best_search.cpp and
// best_judge.cpp only.
#pragma once

#include <cstdint>

#include "problem/setup.h"
#include "search/best_search.h"
#include "search/pools.h"

namespace tavon {

enum class BestProc : uint8_t { MateAttacker, MateDefender, SelfAttacker, SelfDefender };

// Flags kept when a terminal state is set (the table bits and the pending mark), the flags a
// terminal mate or escape adds, and the mask that reopens a pending node.
constexpr uint16_t kKeepOnTerminal = 0x080C;
constexpr uint16_t kTerminalMateFlags = kNodeTerminal | kNodeTerminalMate;
constexpr uint16_t kTerminalEscapeFlags = kNodeTerminal | kNodeTerminalEscape;
constexpr uint16_t kReopenMask = 0xD7FF;
constexpr uint16_t kReplyFlags = kNodeChecksAttacker | kNodeLandsOnLast | kNodeDropCategory3 | kNodeDropCategory2 |
                                 kNodeDropCategory1;

inline Position* pathPosition(int ply) { return setupState.positions[ply]; }

// Marks a node busy for the pruning while its children are not yet in a state the pruning may
// change (being generated and judged, or tried by the strong defence).
struct BusyNode {
    explicit BusyNode(Node* node) {
        BestSearchState& s = bestSearch;
        if (s.busyCount < int(sizeof s.busy / sizeof s.busy[0])) s.busy[s.busyCount++] = node;
    }
    ~BusyNode() {
        if (bestSearch.busyCount > 0) --bestSearch.busyCount;
    }
};

// Releases the node's children with their subtrees.
void releaseBestChildren(Node* node);
// Frees the positions of a sibling list whose children are still being judged.
void freeSiblingPositions(Node* from);

bool procIsOr(BestProc proc);
BestProc procChild(BestProc proc);
BestProc procAtPly(int ply);

// The node's procedure (the body shared by the four).
int best_procedure(Node* node, BestProc proc);

// The child generator of the procedure; afterwards every child carries its own position and the
// open count of the node's position equals the number of children, which is answered.
int generateChildren(Node* node, Position* position, BestProc proc);

// A terminal state: proven (0, ∞) or disproven (∞, 0), the terminal flags, the length.
void settleNode(Node* node, bool proven, uint16_t length);
// The same with length 0, the word as the node's word line, and the node entered in its table.
void settleAndEnter(Node* node, BestProc proc, bool proven, const char* word);

constexpr int kExpansionGoOn = 0;
constexpr int kExpansionSettled = 1;
// Generates and judges the children (both passes, the reply order, the no-move rule). Answers
// kExpansionSettled when the node was settled here; category receives the node's reply category.
int expandNode(Node* node, Position* position, BestProc proc, int* category);

// mate_defender at ply >= N: mated ("詰*"), a mate that is not accepted (the node removes itself
// from its parent: kBestRemoved), or short of the required end.
int judgeEndPosition(Node* node, Position* position);

// Defender nodes, on the visit that expanded them: true when a reply refutes the node at once.
bool strong_defence(Node* node, BestProc proc, int category);

// The replies grouped by checking, landing and the three drop categories, each group reversed.
void order_replies(Node* node);

// The reply category of a child by its flags: 9, 8, 3, 2, 1 or 0.
int replyCategory(const Node* child);

}  // namespace tavon
