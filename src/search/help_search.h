// The help-play search (H#, HS#, HS=): a depth-first search of the whole tree to the move count,
// every line that reaches the goal recorded as a solution, transpositions and repetitions cut
// with the escape tables and the path tables. A node and its children exist only while the node
// is on the current line.
#pragma once

#include <climits>
#include <vector>

#include "search/pools.h"

namespace tavon {

struct HelpSearchState {
    int moveCount;       // N of the current iteration
    bool selfPlay;       // HS# or HS=
    bool stalemateGoal;  // HS=
    bool pawnDropGoal;   // 打歩 or 単純打歩: the last move is a pawn-class drop
    // Called with the final position of every line that reaches the goal, just before it is
    // recorded (the current line stands in the path positions); null: none.
    void (*solutionObserver)(const Position* position);
    // Called for every node counted, before the monitor's checkpoint is looked at; null: none.
    void (*nodeObserver)();
    // A resumed search replays the line of its save file: while replaying, a node keeps the
    // children restored from the file (no entry steps, generation or judging) and searches only
    // the child whose move replayLine holds for the child's ply; the node at the end of the saved
    // line is entered afresh. replayLine is indexed by ply and null past the end of the line.
    bool replaying;
    const MoveEntry* const* replayLine;
    // The expanded-position count just before the node entered last was counted: an interrupt
    // always stops the search inside that node's entry, and a resumed search enters it again, so
    // a save counts the node once and nothing that its generation and judging counted.
    bool entered;
    uint32_t enteredMillions;
    uint32_t enteredUnits;
    // An escape stands for every line that reaches its position, so it may only be stored when
    // nothing that made the subtree come out empty depended on the line above the node. floors[p]
    // is the floor of the node at ply p of the current line: the shallowest ply of the line that a
    // cut inside its subtree depended on so far (a repetition of a position of the line or of a
    // judged sibling, a perpetual check counted along the line, a given move), kNoFloor when none.
    // The node stores its escape only when its floor lies deeper than its own ply. activePly is the
    // ply of the node being entered, judged or searched: cuts are noted there and passed up to the
    // parent when the node is done.
    std::vector<int> floors;
    int activePly;
    void reset();
};
extern HelpSearchState helpSearch;

// Node flag of a help node whose children are judged and being searched (the save file writes
// the children of such nodes only).
constexpr uint16_t kHelpNodeSearching = 0x0002;

// The driver's entry: run mode 2, the root's procedure by stipulation and side to move, run mode
// back to 0. Answers the root procedure's answer.
int solve_help(Node* root);

// The pieces of solve_help for a search shared out between workers (analysis/parallel_help):
// help_prepare sets the search up for the root as solve_help does; help_enter_root enters the
// root (its children generated and judged, the solutions found on the way recorded) and answers
// as a node that ends there, or -1; help_search_root_child searches one of the root's children
// as the root's children loop would; help_leave_root releases the children. The caller sets the
// run mode.
void help_prepare(Node* root);
int help_enter_root(Node* root);
void help_search_root_child(Node* root, Node* child);
void help_leave_root(Node* root);
// One share of a root child's subtree, for a root with few children: the child is entered (its
// children generated and judged) and, of its children, those whose index modulo shares is share
// are searched as searchNode's loop would; the child stores no escape. atSlot(slot, count) is
// called as each part begins: slot 0 the entry, slot k + 1 the child's k-th child (count the
// number of the child's children), and slot -1 at the end.
// A resumed search shared out (its root is not entered again: its children are the restored
// ones): the root child on the saved line, null when the search replays none; taking that child
// as searchNode's loop takes it (its move gets the saved flags) answers whether the saved line
// goes on inside it. Then help_search_root_child on that child replays the rest of the line;
// otherwise the search replays no more.
Node* help_saved_root_child(Node* root);
bool help_take_saved_root_child(Node* root, Node* child);
// The nodes of the saved line as restored, root first, to the node at its end (empty when the
// search replays none).
std::vector<Node*> help_saved_line(Node* root);
// Lets go of the saved line restored inside that child, deepest node first, as the search would
// leave it: a worker that does not replay it must not find the line's positions in its path
// tables.
void help_release_saved_line(Node* child);
void help_search_root_share(Node* root, Node* child, int share, int shares, void (*atSlot)(int slot, int count));

// The four procedures; each answers 1 when the node itself recorded a solution, else 0.
int help_attacker(Node* node);
int help_defender(Node* node);
int help_self_attacker(Node* node);
int help_self_defender(Node* node);

constexpr int kNoFloor = INT_MAX;

// Notes a cut that depended on the line from ply floor on, for the node being searched.
void help_note_floor(int floor);

// The counting perpetual-check test on the path positions: the child gives check at ply c >= 2;
// true when its keys appear, among the positions at c - 2, c - 4, ... reached by checks of the
// same side, more often than the /XL allowance. *examined (when given) is lowered to the
// shallowest ply whose position the walk looked at: the answer depends on the line from there on.
bool checkRepeatsOnPath(const Position* child, bool attackersCheck, int* examined = nullptr);

// A child restored from a save file: enters the path table of its side as judging it did, and
// carries the mark that makes leaving its parent take the entry out again.
void help_restore_path(Node* child, bool attackerMoved);

// Installs the search's answers for the existence tests (perpetual checks, path slots, the
// drop-mate rule, the node count).
void installHelpExistenceHooks();

}  // namespace tavon
