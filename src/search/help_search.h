// The help-play search (H#, HS#, HS=): a depth-first search of the whole tree to the move count,
// every line that reaches the goal recorded as a solution, transpositions and repetitions cut
// with the escape tables and the path tables. A node and its children exist only while the node
// is on the current line.
#pragma once

#include "search/pools.h"

namespace tavon {

struct HelpSearchState {
    int moveCount;        // N of the current iteration
    bool selfPlay;        // HS# or HS=
    bool stalemateGoal;   // HS=
    bool pawnDropGoal;    // 打歩 or 単純打歩: the last move is a pawn-class drop
    // Called with the final position of every line that reaches the goal, just before it is
    // recorded (the current line stands in the path positions); null: none.
    void (*solutionObserver)(const Position* position);
    void reset();
};
extern HelpSearchState helpSearch;

// The driver's entry: run mode 2, the root's procedure by stipulation and side to move, run mode
// back to 0. Answers the root procedure's answer.
int solve_help(Node* root);

// The four procedures; each answers 1 when the node itself recorded a solution, else 0.
int help_attacker(Node* node);
int help_defender(Node* node);
int help_self_attacker(Node* node);
int help_self_defender(Node* node);

// The counting perpetual-check test on the path positions: the child gives check at ply c >= 2;
// true when its keys appear, among the positions at c - 2, c - 4, ... reached by checks of the
// same side, more often than the /XL allowance.
bool checkRepeatsOnPath(const Position* child, bool attackersCheck);

// Installs the search's answers for the existence tests (perpetual checks, path slots, the
// drop-mate rule, the node count).
void installHelpExistenceHooks();

}  // namespace tavon
