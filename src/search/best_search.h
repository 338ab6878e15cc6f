// The best-play search (# and S#): a depth-first proof-number search over a tree of nodes. At a
// node where the attacker is to move one winning move suffices (an OR node), where the defender
// is to move every reply must lose (an AND node). Each ply has a proof and a disproof threshold;
// a node is searched until its numbers reach one of them or it settles, then its parent may
// choose another child. Settled nodes stay in the tree and in the node tables, so that a
// transposition is recognised and a proven root can be turned into its solution.
#pragma once

#include <cstdint>

#include "search/pools.h"

namespace tavon {

// A procedure's answer: the node unlinked itself from its parent and was released (the end
// judgement of a defender node whose mate fails the acceptance test).
constexpr int kBestRemoved = 1;

// Reply categories (the strong-defence counters are kept per category by the driver).
constexpr int kCategoryChecking = 9;
constexpr int kCategoryLanding = 8;

struct BestSearchState {
    bool selfMate;        // S#
    uint16_t traceFlags;  // /XX: 1 node lines and result words, 2 the children's numbers
    uint32_t visits;      // node visits; the monitor is called at the checkpoint
    uint32_t checkpoint;
    int category;  // the reply category of the node judged last (defender nodes)
    // Nodes whose children are being generated, judged or tried by the strong defence: the
    // pruning of a node shortage leaves them alone.
    Node* busy[512];
    int busyCount;
    // Called by solve_best with a proven root (the solution analysis); null: none in this build.
    void (*analyse)(Node* root);
    void reset();
};
extern BestSearchState bestSearch;

// The driver's entry: run mode 2, the root on the path with infinite thresholds, the expanded-
// position total 1, the root's procedure; a proven root goes to the analysis. Answers 1 when the
// root is proven.
int solve_best(Node* root);

// The four procedures: the node's position is the path position of its ply.
int mate_attacker(Node* node);
int mate_defender(Node* node);
int self_mate_attacker(Node* node);
int self_mate_defender(Node* node);

// The procedure of the stipulation for a node at ply (side to move by ply and N).
int best_search_node(Node* node);

// Whether the pruning must leave the node alone.
bool bestNodeBusy(const Node* node);

// Installs the search's answers for the existence tests (perpetual checks, path slots, the
// drop-mate rule, the node count).
void installBestExistenceHooks();

}  // namespace tavon
