// What the help-play search hands to the solution output: every goal it reaches, and the
// listing-mode line of every node it enters. Also the solution block, the current search line
// ("最終検索手順") that the monitor, the interrupt path and the save file show, and the printed
// form of proof and disproof numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/position.h"

namespace tavon {

struct Node;

// A help-play line has reached its goal; position is the final position of the line (its ply
// may be below the move count: a mate before the last ply). Raises solution_count, marks the
// entries of the position's move as a recorded solution (byte 5 bit 7), prints the solution (or
// the goal line in listing mode), and marks the moves of the current line so that none of its
// positions is stored as an escape (byte 5 bit 6). A solution to pass over (one of the resumed
// search's first ones, printed and counted before the save) is only marked.
void help_solution_found(Position* position);
// What help_solution_found does besides printing (a worker of a shared-out search, whose
// solutions the parent prints): the count and both marks.
void help_count_solution(Position* position);
// The rejection marks of the current line alone (and the dancing display switched off).
void help_mark_solution(Position* position);

// Listing mode: prints the move that led to the position when its ply is within the trace level.
// Answers (ply > level + 1) for a ply beyond the level; otherwise 1 when ply equals the level and
// the move count plus the level is odd, else 0.
int trace_move_line(Position* position);

// Listing mode: the goal line "%2d: *** 詰 ***" of a line that reached its goal.
void trace_goal_line(Position* position);

// The search monitor's lines around a best-play child search: "探索入：" before it with the node's
// numbers and the thresholds of its ply, "探索戻：" after it with the numbers it had before (p, d).
void trace_enter(const Node* node);
void trace_leave(const Node* node, uint32_t proof, uint32_t disproof);

// The solution just found: stamps and the block on the console and in the output file, then the
// solution-limit message when the limit is reached.
void print_found_solution(Position* position);
// The same for a solution found by another run (a part of a search in parts): position holds its
// end position (board, hands and ply) and text the block's text as buildSolutionText built it.
void print_given_solution(const Position* position, const std::string& text);

// A new search begins: the move texts kept from the last solution printed are forgotten (the
// pieces' names may differ from one problem to the next).
void help_output_new_search();

// One solution block to the console (stream stdout) or the output file: the diagram, the label,
// the moves, the "まで" line and the leftover pieces.
void print_solution(const Position* position, FILE* stream);

// Builds the text of a solution block (label, moves, end line, leftover pieces) into text, which
// holds at least capacity bytes; answers its length. The moves are those of the current line.
size_t buildSolutionText(const Position* position, char* text, size_t capacity);
// The same text as a string (empty for a solution of 0 plies, which prints "0手" alone).
std::string solutionBlockText(const Position* position);

// The current search line: kind 0 the interrupt summary, 1 the periodic display, 4 the key "C",
// 2 the save file.
void print_current_line(int kind, FILE* stream);
// The number of plies on the current line (at most the move count).
int currentLineLength();

// PN_INFINITY as "∞", above 8,388,608 "∞-1", otherwise formatCount. Answers text.
constexpr int kPnTextSize = 40;
char* pn_text(uint32_t number, char* text);

// The solution output's state: the saved solution position (a copy of the last solution position
// taken whenever a diagram is printed; the save file writes it).
struct SolutionOutputState {
    Position savedSolution;
    // Solutions a resumed search counts and marks but does not print: the first ones found below
    // the node at the end of the saved line, which the interrupted run had printed already.
    uint32_t passOver;
    // The solutions below the node at the end of the current line that are printed already (a
    // search shared out between workers prints a root child's solutions as they come): a save
    // writes them, with those still to pass over, as the resumed search's pass-over count.
    uint32_t printedAhead;
    void reset();
};
extern SolutionOutputState solutionOutput;

// The output file receives no stamps, diagrams or verdict (/B2).
bool outputFileQuiet();

}  // namespace tavon
